#!/usr/bin/env bash
# The whole firmware update of the demo pad, driven from the outside like a user would:
# "Firmware update" in the sidebar, the first pad and the latest release are chosen for
# us, UPDATE, the dialog runs to "Update done", BACK, and after a reload the pad is listed
# again with the new firmware (its version mark turns green). Then the window is closed
# as a desktop would, and the console must end with status 0: under the sanitizers, no
# leak and no use after free at teardown after a real run. The dialogs' window titles say
# where the run is, the screen's colours what it shows; the positions are those of the
# 1000x700 window. Each click waits for what it clicks.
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
# How many pixels of colour $1 (#RRGGBB) the screen shows in the rectangle $4x$5+$2+$3.
pixels() {
    import -window root png:- 2>/dev/null | convert - -crop "$4x$5+$2+$3" txt:- | grep -c "$1"
}
green_pixels() { pixels "#00FF00" "$@"; }
# Polls every 0.1 s, for up to $1 tenths of a second, until the command succeeds; the
# bound only guards against a hang.
within() {
    local tenths=$1
    shift
    for _ in $(seq 1 "$tenths"); do
        "$@" && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    "$@"
}

window=$(await_window 'Vantrelle Console' 300) || fail "no visible window titled 'Vantrelle Console'"
eval "$(xdotool getwindowgeometry --shell "$window")"
x=$X
y=$Y
accent="#3AA7DF"
# The sidebar is drawn once its selected row ("Devices") shows in the accent colour.
sidebar_drawn() { [ "$(pixels "$accent" "$x" $((y + 35)) 200 40)" -gt 2000 ]; }
within 300 sidebar_drawn || fail "the sidebar was not drawn"

xdotool mousemove $((x + 100)) $((y + 105)) click 1 # the sidebar's "Firmware update"
# A release is offered once UPDATE is enabled (filled with the accent colour): the device
# list (250 ms) and the catalogue have loaded.
update_offered() { [ "$(pixels "$accent" $((x + 250)) $((y + 652)) 90 26)" -gt 1000 ]; }
within 300 update_offered || fail "no release offered for the demo pad"
shot firmware-screen
xdotool mousemove $((x + 298)) $((y + 670)) click 1 # UPDATE
dialog=$(await_window 'Updating firmware\.\.\.' 50) || fail "the update dialog did not open"
shot running
dialog=$(await_window 'Update done' 900) || fail "the run did not reach 'Update done'"
shot done
eval "$(xdotool getwindowgeometry --shell "$dialog")"
# BACK once the dialog has the keyboard focus and shows the button.
back_ready() {
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$dialog" ] &&
        [ "$(pixels "$accent" $((X + WIDTH - 100)) $((Y + HEIGHT - 45)) 80 26)" -gt 1000 ]
}
within 100 back_ready || fail "the finished dialog did not take the focus with BACK shown"
xdotool mousemove $((X + WIDTH - 60)) $((Y + HEIGHT - 32)) click 1 # BACK
dialog_gone() { ! xdotool search --onlyvisible --name '^Update done$' >/dev/null 2>&1; }
within 50 dialog_gone || fail "BACK did not close the dialog"

# The pad restarts after its write; reload the list until it answers again. The reload
# button is white while it can be clicked (a spinner takes its place while loading).
reload_shown() { [ "$(pixels "#FFFFFF" $((x + 546)) $((y + 106)) 20 20)" -gt 20 ]; }
marked_newest() { [ "$(green_pixels $((x + 430)) $((y + 340)) 40 40)" -gt 10 ]; }
back=""
for _ in $(seq 1 8); do
    within 100 reload_shown || fail "the device list's reload button did not come back"
    xdotool mousemove $((x + 556)) $((y + 116)) click 1 # reload the device list
    if within 50 marked_newest; then
        back=yes
        break
    fi
done
shot reloaded
[ -n "$back" ] || fail "the pad is not back with its new firmware marked as the newest"

# Closed as a desktop session ends it (SIGTERM closes the window); a leak, a use after
# free or a crash at teardown shows in the status.
kill -TERM "$pid"
ended() { ! kill -0 "$pid" 2>/dev/null; }
within 600 ended || fail "the console did not end after SIGTERM"
wait "$pid"
status=$?
[ "$status" = 0 ] || fail "the console ended with status $status"
echo "PASS: demo pad updated to the newest release and listed again"
