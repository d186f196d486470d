#!/usr/bin/env bash
# Runs `vantrelle-console --demo` in an X server of its own and checks the window from the
# outside, the way a window manager sees it: size, place, minimum size, and that the title
# bar's close button ends the process with status 0 (under the sanitizers: no leak, no
# error at exit). Exits non-zero on the first failure.
#
#   console_smoke_test.sh PROGRAM            one start-and-close cycle
#   SMOKE_CYCLES=300 console_smoke_test.sh PROGRAM    many cycles in the same X server
#   SMOKE_SCREENSHOT=shot.png ...            also keeps a picture of the screen
set -u
# An X server of its own (tests/with-xvfb), unless the caller already gave one.
[ -n "${OWN_X_SERVER:-}" ] ||
    exec "$(dirname "$0")/../../../tests/with-xvfb" env OWN_X_SERVER=1 "$0" "$@"
program=$1
cycles=${SMOKE_CYCLES:-1}
work=$(mktemp -d)
# A settings folder of this run's own: nothing remembered about the window yet.
export XDG_DATA_HOME="$work/data"
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The catalogue is asked once a card shows; a test never reaches the real one. Nothing can
# listen on port 0, so the request is refused at once, on this machine.
export VANTRELLE_MANIFEST_HOST=127.0.0.1:0
export QT_QPA_PLATFORM=xcb


fail() {
    echo "FAIL (cycle $cycle): $*"
    echo "--- program output:"
    cat "$work/program.log"
    exit 1
}

# Polls for something outside our control (another process's window or exit) every 0.2 s
# for up to $1 seconds; the bounds are generous because only the order of events matters.
within() {
    local seconds=$1
    shift
    for _ in $(seq 1 $((seconds * 5))); do
        "$@" && return 0
        sleep 0.2
    done
    "$@"
}

# The program ends, after $1, with status 0 (under the sanitizers: no leak, no error).
ends_cleanly() {
    ended() { ! kill -0 "$pid" 2>/dev/null; }
    within 60 ended || fail "the program is still running after $1"
    wait "$pid"
    status=$?
    pid=""
    [ "$status" = 0 ] || fail "the program exited with status $status after $1"
}

for cycle in $(seq 1 "$cycles"); do
    "$program" --demo >"$work/program.log" 2>&1 &
    pid=$!

    window=""
    find_window() {
        window=$(xdotool search --onlyvisible --name '^Vantrelle Console$' 2>/dev/null | head -1)
        [ -n "$window" ] || ! kill -0 "$pid" 2>/dev/null
    }
    within 90 find_window
    [ -n "$window" ] || {
        kill -0 "$pid" 2>/dev/null || fail "the program ended before showing its window"
        fail "no visible window titled 'Vantrelle Console'"
    }

    geometry=$(xwininfo -id "$window")
    width=$(awk '/Width:/ {print $2}' <<<"$geometry")
    height=$(awk '/Height:/ {print $2}' <<<"$geometry")
    x=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$geometry")
    y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$geometry")
    [ "$width" = 1000 ] && [ "$height" = 700 ] || fail "window is ${width}x${height}, expected 1000x700"
    # Centred on the 1280x800 screen.
    [ "$x" = 140 ] && [ "$y" = 50 ] || fail "window at ${x},${y}, expected centred at 140,50"
    hints=$(xprop -id "$window" WM_NORMAL_HINTS)
    grep -q "minimum size: 800 by 500" <<<"$hints" || fail "minimum size hint missing: $hints"

    if [ -n "${SMOKE_SCREENSHOT:-}" ]; then
        card_shown() { grep -q "Virtual pad listening" "$work/program.log"; }
        within 10 card_shown
        sleep 1.5 # a picture for people: let the virtual pad's card appear
        import -window root "$SMOKE_SCREENSHOT"
    fi

    # The close button is the right-most caption button of the title bar.
    xdotool mousemove $((x + width - 20)) $((y + 14)) click 1
    ends_cleanly "its close button was pressed"
done
echo "PASS ($cycles cycle(s)): window 1000x700 at ${x},${y}, min 800x500, closed cleanly"

# Moved and resized by the user, closed, started again: it comes back as it was left.
read_geometry() {
    geometry=$(xwininfo -id "$window")
    width=$(awk '/Width:/ {print $2}' <<<"$geometry")
    height=$(awk '/Height:/ {print $2}' <<<"$geometry")
    x=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$geometry")
    y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$geometry")
}
start() {
    "$program" --demo >"$work/program.log" 2>&1 &
    pid=$!
    window=""
    within 90 find_window
    [ -n "$window" ] || fail "no visible window titled 'Vantrelle Console'"
    read_geometry
}
close_from_title_bar() {
    xdotool mousemove $((x + width - 20)) $((y + 14)) click 1
    ends_cleanly "its close button was pressed"
}
cycle=reopen
start
xdotool windowsize "$window" 900 600 windowmove "$window" 40 30
moved() { read_geometry; [ "$x,$y,$width,$height" = "40,30,900,600" ]; }
within 10 moved || fail "could not move the window: ${width}x${height} at ${x},${y}"
close_from_title_bar
start
[ "$x,$y,$width,$height" = "40,30,900,600" ] \
    || fail "reopened as ${width}x${height} at ${x},${y}, expected 900x600 at 40,30"
close_from_title_bar
echo "PASS: reopened 900x600 at 40,30 where it was left"

# Ended by the session (SIGTERM, as a desktop does at logout): it closes as from its close
# button, with status 0 and no sanitizer report, and its place is kept.
cycle=sigterm
start
xdotool windowsize "$window" 880 560 windowmove "$window" 60 50
moved() { read_geometry; [ "$x,$y,$width,$height" = "60,50,880,560" ]; }
within 10 moved || fail "could not move the window: ${width}x${height} at ${x},${y}"
kill -TERM "$pid"
ends_cleanly "SIGTERM"
start
[ "$x,$y,$width,$height" = "60,50,880,560" ] \
    || fail "after SIGTERM reopened as ${width}x${height} at ${x},${y}, expected 880x560 at 60,50"
close_from_title_bar
echo "PASS: SIGTERM closed it cleanly and kept its place"
