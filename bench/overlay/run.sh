#!/usr/bin/env bash
# Memory of the stream overlay's server under hostile clients, beside a run with one
# well-behaved viewer. Each run starts a fresh `vantrelle-cli overlay` against a virtual
# pad (stepbox-sim), lets one kind of client (hostile_client.py) at it for SECONDS, and
# prints the process's peak resident memory (VmHWM) and its ratio to the baseline's, and
# how many connections the server closed on the client.
#
#   bench/overlay/run.sh [BUILD_DIR] [SECONDS]      KINDS="idle ping-flood" for some only
#
# BUILD_DIR defaults to build/release. A sanitizer build works too: its allocator then
# keeps freed memory for a while (quarantine), which is set small here so that the peak
# shows what the program holds rather than what ASan holds back.
set -euo pipefail
build=${1:-build/release}
seconds=${2:-10}
cli="$build/vantrelle_cli/vantrelle-cli"
sim="$build/stepbox_sim/stepbox-sim"
client="$(dirname "$0")/hostile_client.py"
for program in "$cli" "$sim"; do
    [ -x "$program" ] || { echo "build $build first: no $program"; exit 1; }
done
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=1:detect_leaks=0}"

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

wait_for() { # FILE PATTERN
    local deadline=$(( $(date +%s) + 20 ))
    until grep -q "$2" "$1" 2>/dev/null; do
        [ "$(date +%s)" -lt "$deadline" ] || { echo "no \"$2\" in $1" >&2; cat "$1" >&2; exit 1; }
        sleep 0.1
    done
}

"$sim" --listen 127.0.0.1:0 --ignore-stdin >"$work/sim.log" 2>&1 &
pids+=($!)
wait_for "$work/sim.log" '^listening on'
pad=$(sed -n 's/^listening on \(.*\)$/\1/p' "$work/sim.log" | head -1)

# Prints "peak_kib closed" for one kind of client against a fresh overlay.
measure() {
    local kind=$1 out="$work/$1.out" pid port closed
    "$cli" --no-serial --connect "$pad" overlay "tcp:$pad" --listen 127.0.0.1:0 >"$out" 2>&1 &
    pid=$!
    pids+=("$pid")
    wait_for "$out" '^http://'
    port=$(sed -n 's|^http://127.0.0.1:\([0-9]*\)/overlay$|\1|p' "$out" | head -1)
    sleep 1
    closed=$(python3 "$client" "$kind" "$port" "$seconds")
    local peak
    peak=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "$peak $closed"
}

read -r base base_closed < <(measure viewer)
printf "%-16s %10s %8s %14s\n" client "peak MiB" ratio "closed by it"
printf "%-16s %10.1f %8.2f %14s\n" viewer "$(awk -v k="$base" 'BEGIN{print k/1024}')" 1 "$base_closed"
for kind in ${KINDS:-big-body long-header idle ping-flood no-upgrade silent-viewers}; do
    read -r peak closed < <(measure "$kind")
    awk -v n="$kind" -v k="$peak" -v b="$base" -v c="$closed" \
        'BEGIN { printf "%-16s %10.1f %8.2f %14s\n", n, k / 1024, k / b, c }'
done
