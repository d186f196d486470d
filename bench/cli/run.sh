#!/usr/bin/env bash
# Readings per second of `vantrelle-cli state DEVICE left --watch --interval 0` against the
# virtual pad (stepbox-sim), printed beside the raw write/read loop of protocol_bench.
#
#   bench/cli/run.sh [BUILD_DIR] [SECONDS]         programs taken from BUILD_DIR
#   bench/cli/run.sh --cli P --sim P --protocol-bench P [SECONDS]
#
# BUILD_DIR defaults to build/release; build it optimised (cmake --preset release).
# The watch is counted after a one-second warm-up, so the scan and the connection set-up
# are not part of the figure.
set -euo pipefail

cli="" sim="" protocol_bench="" seconds=5
while [ $# -gt 0 ]; do
    case "$1" in
    --cli) cli=$2; shift 2 ;;
    --sim) sim=$2; shift 2 ;;
    --protocol-bench) protocol_bench=$2; shift 2 ;;
    [0-9]*) seconds=$1; shift ;;
    *)
        build=$1
        cli=$build/vantrelle_cli/vantrelle-cli
        sim=$build/stepbox_sim/stepbox-sim
        protocol_bench=$build/bench/protocol/protocol_bench
        shift
        ;;
    esac
done
if [ -z "$cli" ]; then
    build=build/release
    cli=$build/vantrelle_cli/vantrelle-cli
    sim=$build/stepbox_sim/stepbox-sim
    protocol_bench=$build/bench/protocol/protocol_bench
fi
for program in "$cli" "$sim" "$protocol_bench"; do
    [ -x "$program" ] || { echo "missing $program (build it first)" >&2; exit 1; }
done

work=$(mktemp -d)
sim_pid="" watch_pid=""
cleanup() {
    [ -n "$watch_pid" ] && kill "$watch_pid" 2>/dev/null || true
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$sim" --listen 127.0.0.1:0 --ignore-stdin >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 1 100); do
    grep -q '^listening on ' "$work/sim.out" 2>/dev/null && break
    sleep 0.05
done
endpoint=$(sed -n 's/^listening on //p' "$work/sim.out")
[ -n "$endpoint" ] || { echo "stepbox-sim did not start" >&2; exit 1; }

"$cli" --no-serial --connect "$endpoint" state "tcp:$endpoint" left --watch --interval 0 \
    >"$work/readings" 2>"$work/cli.err" &
watch_pid=$!
sleep 1
before=$(wc -l <"$work/readings")
start=$(date +%s.%N)
sleep "$seconds"
after=$(wc -l <"$work/readings")
end=$(date +%s.%N)
kill -INT "$watch_pid"
watch_status=0
wait "$watch_pid" || watch_status=$?
watch_pid=""
if [ "$watch_status" -ne 0 ] || [ "$before" -eq 0 ]; then
    echo "the watch failed (exit $watch_status):" >&2
    cat "$work/cli.err" >&2
    exit 1
fi
cli_rate=$(awk -v n=$((after - before)) -v a="$start" -v b="$end" 'BEGIN { print n / (b - a) }')

# protocol_bench prints one row per round: round, raw exch/s, engine exch/s, ...
"$protocol_bench" 20000 3 >"$work/protocol"
read -r raw_rate engine_rate < <(awk '$1 ~ /^[0-9]+$/ { raw += $2; engine += $3; n++ }
    END { if (n) printf "%.0f %.0f\n", raw / n, engine / n }' "$work/protocol")

printf '%-44s %14s %10s\n' "loop over loopback TCP" "per second" "vs raw"
printf '%-44s %14.0f %10.2f\n' "raw write/read loop (protocol_bench)" "$raw_rate" 1
printf '%-44s %14.0f %10.2f\n' "command engine (protocol_bench)" "$engine_rate" \
    "$(awk -v x="$engine_rate" -v y="$raw_rate" 'BEGIN { print x / y }')"
printf '%-44s %14.0f %10.2f\n' "vantrelle-cli state --watch --interval 0" "$cli_rate" \
    "$(awk -v x="$cli_rate" -v y="$raw_rate" 'BEGIN { print x / y }')"
echo "(the raw loop and the engine talk to protocol_bench's minimal answering peer; the"
echo " watch talks to stepbox-sim and prints one line per reading to a file)"
