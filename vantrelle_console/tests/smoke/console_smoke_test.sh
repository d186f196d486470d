#!/usr/bin/env bash
# Runs `vantrelle-console --demo` on the current X display and checks the window from the
# outside, the way a window manager sees it. Exits non-zero on the first failure.
set -u
program=$1
log=$(mktemp)
# A first run: nothing remembered about the window yet.
XDG_DATA_HOME=$(mktemp -d)
export XDG_DATA_HOME

# The X server may still be coming up (or busy) when we start.
for _ in $(seq 1 50); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.2
done
xdpyinfo >/dev/null 2>&1 || { echo "FAIL: no X display at ${DISPLAY:-<unset>}"; exit 1; }

fail() { echo "FAIL: $*"; echo "--- program output:"; cat "$log"; kill "$pid" 2>/dev/null; exit 1; }

# Starts the program and waits for its window; sets pid, window, width, height, x and y.
start() {
    "$program" --demo >"$log" 2>&1 &
    pid=$!
    window=""
    for _ in $(seq 1 150); do
        window=$(xdotool search --onlyvisible --name '^Vantrelle Console$' 2>/dev/null | head -1)
        [ -n "$window" ] && break
        kill -0 "$pid" 2>/dev/null || fail "the program ended before showing its window"
        sleep 0.2
    done
    [ -n "$window" ] || fail "no visible window titled 'Vantrelle Console'"
    read_geometry
}

read_geometry() {
    geometry=$(xwininfo -id "$window")
    width=$(awk '/Width:/ {print $2}' <<<"$geometry")
    height=$(awk '/Height:/ {print $2}' <<<"$geometry")
    x=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$geometry")
    y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$geometry")
}

# Presses the right-most caption button of the title bar and waits for a clean exit.
close_from_title_bar() {
    xdotool mousemove $((x + width - 20)) $((y + 14)) click 1
    for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
    done
    kill -0 "$pid" 2>/dev/null && fail "the program is still running after its close button was pressed"
    wait "$pid"
    status=$?
    [ "$status" = 0 ] || fail "the program exited with status $status"
}

start
[ "$width" = 1000 ] && [ "$height" = 700 ] || fail "window is ${width}x${height}, expected 1000x700"
# Centred on the 1280x800 screen.
[ "$x" = 140 ] && [ "$y" = 50 ] || fail "window at ${x},${y}, expected centred at 140,50"
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
grep -q "minimum size: 800 by 500" <<<"$hints" || fail "minimum size hint missing: $hints"

if [ -n "${SMOKE_SCREENSHOT:-}" ]; then
    sleep 1.5 # let the virtual pad's card appear
    import -window root "$SMOKE_SCREENSHOT"
fi

first="window 1000x700 at ${x},${y}, min 800x500"

# Moved and resized by the user, closed, started again: it comes back as it was left.
xdotool windowsize "$window" 900 600 windowmove "$window" 40 30
for _ in $(seq 1 50); do
    read_geometry
    [ "$x,$y,$width,$height" = "40,30,900,600" ] && break
    sleep 0.1
done
[ "$x,$y,$width,$height" = "40,30,900,600" ] || fail "could not move the window: ${width}x${height} at ${x},${y}"
close_from_title_bar
start
[ "$x,$y,$width,$height" = "40,30,900,600" ] \
    || fail "reopened as ${width}x${height} at ${x},${y}, expected 900x600 at 40,30"
close_from_title_bar
rm -rf "$XDG_DATA_HOME"
echo "PASS: $first, closed cleanly; reopened 900x600 at 40,30 where it was left"
