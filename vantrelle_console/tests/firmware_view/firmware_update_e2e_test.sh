#!/usr/bin/env bash
# The whole firmware update of the demo pad, driven from the outside like a user would:
# "Firmware update" in the sidebar, the first pad and the latest release are chosen for
# us, UPDATE, the dialog runs to "Update done", BACK, and after a reload the pad is listed
# again with the new firmware (its version mark turns green). The dialogs' window titles
# say where the run is; the positions are those of the 1000x700 window.
set -u
program=$1
log=$(mktemp)
shots=${E2E_SCREENSHOTS:-}

for _ in $(seq 1 50); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.2
done
xdpyinfo >/dev/null 2>&1 || { echo "FAIL: no X display at ${DISPLAY:-<unset>}"; exit 1; }

"$program" --demo >"$log" 2>&1 &
pid=$!
shot() { [ -n "$shots" ] && import -window root "$shots/$1.png"; }
fail() {
    echo "FAIL: $*"
    shot failure
    echo "--- program output:"; cat "$log"
    kill "$pid" 2>/dev/null
    exit 1
}
# Waits up to $2 tenths of a second for a visible window named exactly $1.
await_window() {
    local found=""
    for _ in $(seq 1 "$2"); do
        found=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
        [ -n "$found" ] && { echo "$found"; return 0; }
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
# How many pure green pixels the window shows in the given rectangle.
green_pixels() {
    import -window root png:- 2>/dev/null | convert - -crop "$3x$4+$1+$2" txt:- | grep -c "#00FF00"
}

window=$(await_window 'Vantrelle Console' 300) || fail "no visible window titled 'Vantrelle Console'"
eval "$(xdotool getwindowgeometry --shell "$window")"
x=$X
y=$Y
sleep 1

xdotool mousemove $((x + 100)) $((y + 105)) click 1 # the sidebar's "Firmware update"
sleep 3                                           # the device list (250 ms) and the catalogue
shot firmware-screen
xdotool mousemove $((x + 298)) $((y + 670)) click 1 # UPDATE
dialog=$(await_window 'Updating firmware\.\.\.' 50) || fail "the update dialog did not open"
shot running
dialog=$(await_window 'Update done' 900) || fail "the run did not reach 'Update done'"
shot done
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xdotool mousemove $((X + WIDTH - 60)) $((Y + HEIGHT - 32)) click 1 # BACK
for _ in $(seq 1 50); do
    xdotool search --onlyvisible --name '^Update done$' >/dev/null 2>&1 || break
    sleep 0.1
done
xdotool search --onlyvisible --name '^Update done$' >/dev/null 2>&1 && fail "BACK did not close the dialog"

# The pad restarts after its write; reload the list until it answers again.
back=""
for _ in $(seq 1 8); do
    xdotool mousemove $((x + 556)) $((y + 116)) click 1 # reload the device list
    sleep 3
    if [ "$(green_pixels $((x + 430)) $((y + 340)) 40 40)" -gt 10 ]; then
        back=yes
        break
    fi
done
shot reloaded
[ -n "$back" ] || fail "the pad is not back with its new firmware marked as the newest"

kill "$pid"
wait "$pid" 2>/dev/null
echo "PASS: demo pad updated to the newest release and listed again"
