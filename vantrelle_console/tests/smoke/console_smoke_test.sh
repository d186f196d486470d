#!/usr/bin/env bash
# Runs `vantrelle-console --demo` on the current X display and checks the window from the
# outside, the way a window manager sees it. Exits non-zero on the first failure.
set -u
program=$1
log=$(mktemp)

# The X server may still be coming up (or busy) when we start.
for _ in $(seq 1 50); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.2
done
xdpyinfo >/dev/null 2>&1 || { echo "FAIL: no X display at ${DISPLAY:-<unset>}"; exit 1; }

"$program" --demo >"$log" 2>&1 &
pid=$!
fail() { echo "FAIL: $*"; echo "--- program output:"; cat "$log"; kill "$pid" 2>/dev/null; exit 1; }

window=""
for _ in $(seq 1 150); do
    window=$(xdotool search --onlyvisible --name '^Vantrelle Console$' 2>/dev/null | head -1)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended before showing its window"
    sleep 0.2
done
[ -n "$window" ] || fail "no visible window titled 'Vantrelle Console'"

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
    sleep 1.5 # let the virtual pad's card appear
    import -window root "$SMOKE_SCREENSHOT"
fi

# The close button is the right-most caption button of the title bar.
xdotool mousemove $((x + width - 20)) $((y + 14)) click 1
for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
done
kill -0 "$pid" 2>/dev/null && fail "the program is still running after its close button was pressed"
wait "$pid"
status=$?
[ "$status" = 0 ] || fail "the program exited with status $status"
echo "PASS: window 1000x700 at ${x},${y}, min 800x500, closed cleanly"
