#!/usr/bin/env bash
# The console's CPU while it records, beside the same console showing the same page without
# recording: the console (release build) in an X server of its own against stepbox-sim,
# the sensors page opened and scrolled to the force history as a user would (xdotool), then
# SECONDS of watching and SECONDS of recording. Prints CPU seconds per second of each, their
# ratio, and the readings per second the pad answered while recording.
#   bench/recorder/console_cpu.sh [BUILD_DIR] [SECONDS]
set -u
[ -n "${OWN_X_SERVER:-}" ] ||
    exec "$(dirname "$0")/../../tests/with-xvfb" env OWN_X_SERVER=1 "$0" "$@"
build=${1:-build/release} seconds=${2:-10}
console=$build/vantrelle_console/vantrelle-console sim=$build/stepbox_sim/stepbox-sim
e2e=$(dirname "$0")/../../vantrelle_console/tests/e2e
. "$e2e/pad_e2e_support.sh"

start_pad
start_console
within 60 seen 0x10 || fail "the list did not read the pad"
within 30 card_drawn || fail "the pad's card was not drawn"
mark_now
click 355 250
within 30 seen 0x30 2 || fail "the pad did not open"
mark_now
click 70 170
within 30 seen 0x87 3 || fail "the sensors page does not watch the arrow"
xdotool mousemove --window "$window" 900 240
for _ in $(seq 1 15); do xdotool click 5; sleep 0.05; done
sleep 2

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$cpid/stat"; }
hz=$(getconf CLK_TCK)
measure() { # prints CPU seconds per second of the console over $seconds
    local before after
    before=$(cpu_ticks); sleep "$seconds"; after=$(cpu_ticks)
    awk -v a="$after" -v b="$before" -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.3f", (a - b) / hz / s }'
}
watching=$(measure)
click 305 468            # RECORD
within 10 seen 0x87 400 || fail "RECORD did not start"
mark_now
recording=$(measure)
readings=$(since 0x87)
click 305 468            # STOP
printf 'console CPU, sensors page watched: %s s/s\n' "$watching"
printf 'console CPU, recording:            %s s/s (%s readings/s)\n' "$recording" \
    "$(awk -v n="$readings" -v s="$seconds" 'BEGIN { printf "%.0f", n / s }')"
awk -v r="$recording" -v w="$watching" 'BEGIN { printf "ratio recording / watching: %.1f\n", r / w }'
stop_console >/dev/null
