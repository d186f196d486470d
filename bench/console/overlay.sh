#!/usr/bin/env bash
# The stream overlay's cost: CPU of the console with a pad's frame open, without and with
# one overlay viewer, beside a bare Qt window; and the commands per second the pad
# receives in each case (the pad is a stepbox-sim that logs every command frame).
# Usage: bench/console/overlay.sh [build-dir] [seconds]   (needs Xvfb and xdotool)
set -euo pipefail
build=${1:-build/release}
seconds=${2:-${IDLE_SECONDS:-30}}
console="$build/vantrelle_console/vantrelle-console"
bare="$build/bench/console/bench_bare_window"
viewer="$build/tests/support/overlay_viewer"
sim="$build/stepbox_sim/stepbox-sim"
for program in "$console" "$bare" "$viewer" "$sim"; do
    [ -x "$program" ] || { echo "build $build first (make PRESET=release build): no $program"; exit 1; }
done

if [ -z "${DISPLAY:-}" ]; then
    exec "$(dirname "$0")/../../tests/with-xvfb" "$0" "$@"
fi
export QT_QPA_PLATFORM=xcb
export XDG_DATA_HOME=$(mktemp -d)
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/windows.sh"
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
commands() { grep -c '^command ' "$work/sim.log" || true; }
# free_port: a port nothing answers on now.
. "$(dirname "$0")/../../vantrelle_console/tests/e2e/e2e_support.sh"

# Prints "cpu_percent commands_per_second" over `seconds` for the console at pid $1.
measure() {
    local pid=$1 ticks a b c0 c1
    ticks=$(getconf CLK_TCK)
    a=$(cpu_ticks "$pid"); c0=$(commands)
    sleep "$seconds"
    b=$(cpu_ticks "$pid"); c1=$(commands)
    awk -v d=$((b - a)) -v t="$ticks" -v s="$seconds" -v n=$((c1 - c0)) \
        'BEGIN { printf "%.2f %.1f\n", 100 * d / t / s, n / s }'
}

"$sim" --listen 127.0.0.1:0 --ignore-stdin --log-commands >"$work/sim.log" 2>&1 &
pids+=($!)
deadline=$(( $(date +%s) + 10 ))
until grep -q '^listening on' "$work/sim.log"; do
    [ "$(date +%s)" -lt "$deadline" ] || { echo "stepbox-sim did not start" >&2; exit 1; }
    sleep 0.1
done
pad=$(sed -n 's/^listening on \(.*\)$/\1/p' "$work/sim.log" | head -1)
overlay_port=$(free_port)

"$console" --no-serial --connect "$pad" --overlay="$overlay_port" >"$work/console.log" 2>&1 &
console_pid=$!
pids+=("$console_pid")
window=$(wait_window "Vantrelle Console")
sleep 2
xdotool mousemove --window "$window" 355 250 click 1 # the pad's card: its general page
sleep 3

read -r cpu_none cmd_none < <(measure "$console_pid")
"$viewer" "ws://127.0.0.1:$overlay_port/ws" $((seconds + 4)) >"$work/viewer.out" &
viewer_pid=$!
pids+=("$viewer_pid")
sleep 2
read -r cpu_one cmd_one < <(measure "$console_pid")
wait "$viewer_pid" || { echo "the viewer lost its connection" >&2; exit 1; }
frames=$(cat "$work/viewer.out")

"$bare" >/dev/null 2>&1 &
bare_pid=$!
pids+=("$bare_pid")
wait_window "Bare Window" >/dev/null
sleep 2
read -r cpu_bare _ < <(measure "$bare_pid")

echo "CPU over ${seconds} s, the pad's general page open: console ${cpu_none} % of one core without an overlay viewer, ${cpu_one} % with one; bare window ${cpu_bare} %"
echo "  ratio with a viewer / without: $(awk -v a="$cpu_one" -v b="$cpu_none" 'BEGIN{if (b > 0) printf "%.2f", a/b; else printf "n/a"}'), with a viewer / bare window: $(awk -v a="$cpu_one" -v b="$cpu_bare" 'BEGIN{if (b > 0) printf "%.2f", a/b; else printf "n/a (the bare window used no measurable CPU)"}')"
echo "commands per second the pad receives: ${cmd_none} without a viewer, ${cmd_one} with one (the viewer got $(awk -v f="$frames" -v s=$((seconds + 4)) 'BEGIN{printf "%.1f", f/s}') frames per second)"
