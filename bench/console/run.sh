#!/usr/bin/env bash
# Start-up time to a visible window, peak memory, and idle CPU over 30 s of the console
# in demo mode (device list refreshing the virtual pad), each beside a bare Qt window.
# Usage: bench/console/run.sh [build-dir] [runs]   (needs Xvfb and xdotool)
#        bench/console/run.sh --history [build-dir] [runs]
# --history measures only the sensors page scrolled to its force history, each run beside a
# bare window and the device list, over HISTORY_SECONDS (60 unless set), and prints the
# medians and their ratios.
set -euo pipefail
history_only=
if [ "${1:-}" = --history ]; then history_only=1; shift; fi
build=${1:-build/release}
runs=${2:-5}
console="$build/vantrelle_console/vantrelle-console"
bare="$build/bench/console/bench_bare_window"
[ -x "$console" ] && [ -x "$bare" ] || { echo "build $build first (make PRESET=release build)"; exit 1; }

if [ -z "${DISPLAY:-}" ]; then
    exec "$(dirname "$0")/../../tests/with-xvfb" "$0" ${history_only:+--history} "$@"
fi
export QT_QPA_PLATFORM=xcb
export XDG_DATA_HOME=$(mktemp -d)

now_ms() { date +%s%3N; }

. "$(dirname "$0")/windows.sh"

# Prints "startup_ms peak_kib" for one run of a program until its window is visible.
measure_start() {
    local title=$1; shift
    local t0 pid window t1
    t0=$(now_ms)
    "$@" >/dev/null 2>&1 &
    pid=$!
    window=$(wait_window "$title")
    t1=$(now_ms)
    sleep 1.5 # settle: the demo's first device refresh has happened by now
    local peak
    peak=$(awk '/VmHWM/ {print $2}' /proc/$pid/status)
    kill $pid; wait $pid 2>/dev/null || true
    echo "$((t1 - t0)) $peak"
}

# Prints the CPU time used over `seconds` as a percentage of one core.
measure_idle_cpu() {
    local title=$1 seconds=$2; shift 2
    "$@" >/dev/null 2>&1 &
    local pid=$!
    wait_window "$title" >/dev/null
    sleep 2
    local ticks=$(getconf CLK_TCK)
    local a b
    a=$(awk '{print $14 + $15}' /proc/$pid/stat)
    sleep "$seconds"
    b=$(awk '{print $14 + $15}' /proc/$pid/stat)
    kill $pid; wait $pid 2>/dev/null || true
    awk -v d=$((b - a)) -v t="$ticks" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * d / t / s }'
}

# As measure_idle_cpu, with the demo pad opened from its card first and then the sidebar row
# at (x, y) of the window clicked, if given: the pad's page polling the pad. With a count of
# wheel notches, the page is then scrolled down that far (to the force history).
measure_page_cpu() {
    local seconds=$1 row_x=${2:-} row_y=${3:-} notches=${4:-0}
    "$console" --demo >/dev/null 2>&1 &
    local pid=$! window
    window=$(wait_window "Vantrelle Console")
    sleep 2
    xdotool mousemove --window "$window" 355 250 click 1 # the demo pad's card
    sleep 2
    [ -n "$row_x" ] && { xdotool mousemove --window "$window" "$row_x" "$row_y" click 1; sleep 2; }
    if [ "$notches" -gt 0 ]; then
        xdotool mousemove --window "$window" 700 500 click --repeat "$notches" --delay 50 5
        sleep 2
        [ -n "${BENCH_SHOT:-}" ] && import -window root "$BENCH_SHOT"
    fi
    local ticks=$(getconf CLK_TCK) a b
    a=$(awk '{print $14 + $15}' /proc/$pid/stat)
    sleep "$seconds"
    b=$(awk '{print $14 + $15}' /proc/$pid/stat)
    kill $pid; wait $pid 2>/dev/null || true
    awk -v d=$((b - a)) -v t="$ticks" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * d / t / s }'
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

if [ -n "$history_only" ]; then
    seconds=${HISTORY_SECONDS:-60}
    declare -a hs ls ws
    for i in $(seq 1 "$runs"); do
        ws+=("$(measure_idle_cpu "Bare Window" "$seconds" "$bare")")
        ls+=("$(measure_idle_cpu "Vantrelle Console" "$seconds" "$console" --demo)")
        hs+=("$(measure_page_cpu "$seconds" 70 170 30)")
        echo "run $i: history ${hs[-1]} %, device list ${ls[-1]} %, bare window ${ws[-1]} %"
    done
    h=$(printf '%s\n' "${hs[@]}" | median); l=$(printf '%s\n' "${ls[@]}" | median)
    w=$(printf '%s\n' "${ws[@]}" | median)
    echo "CPU over ${seconds} s (median of $runs), % of one core: sensors page at its force history ${h}," \
        "device list ${l}, bare window ${w}; history / device list $(awk -v a=$h -v b=$l 'BEGIN{printf "%.2f", (b > 0 ? a / b : 0)}')"
    exit 0
fi

declare -a cs cm bs bm
for i in $(seq 1 "$runs"); do
    read -r t m < <(measure_start "Bare Window" "$bare"); bs+=("$t"); bm+=("$m")
    read -r t m < <(measure_start "Vantrelle Console" "$console" --demo); cs+=("$t"); cm+=("$m")
done
bare_t=$(printf '%s\n' "${bs[@]}" | median); con_t=$(printf '%s\n' "${cs[@]}" | median)
bare_m=$(printf '%s\n' "${bm[@]}" | median); con_m=$(printf '%s\n' "${cm[@]}" | median)
echo "start-up to visible window (median of $runs): console ${con_t} ms, bare window ${bare_t} ms, ratio $(awk -v a=$con_t -v b=$bare_t 'BEGIN{printf "%.2f", a/b}')"
echo "peak memory (VmHWM, median):                console ${con_m} KiB, bare window ${bare_m} KiB, ratio $(awk -v a=$con_m -v b=$bare_m 'BEGIN{printf "%.2f", a/b}')"

seconds=${IDLE_SECONDS:-30}
con_cpu=$(measure_idle_cpu "Vantrelle Console" "$seconds" "$console" --demo)
bare_cpu=$(measure_idle_cpu "Bare Window" "$seconds" "$bare")
echo "CPU over ${seconds} s showing the device list: console ${con_cpu} % of one core, bare window ${bare_cpu} %"
general_cpu=$(measure_page_cpu "$seconds")
echo "CPU over ${seconds} s with the demo pad's general page open: console ${general_cpu} % of one core, bare window ${bare_cpu} %"
sensors_cpu=$(measure_page_cpu "$seconds" 70 170) # "Sensors" in the device sidebar
echo "CPU over ${seconds} s with the demo pad's sensors page open: console ${sensors_cpu} % of one core, bare window ${bare_cpu} %"
history_cpu=$(measure_page_cpu "$seconds" 70 170 30) # scrolled down to the force history
echo "CPU over ${seconds} s with the sensors page scrolled to its force history: console ${history_cpu} % of one core, bare window ${bare_cpu} %"
if [ -x "$build/tests/support/overlay_viewer" ]; then
    "$(dirname "$0")/overlay.sh" "$build" "$seconds"
fi
