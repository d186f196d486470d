#!/usr/bin/env bash
# The console against a virtual pad in another process, driven with the mouse and the
# keyboard through xdotool:
#   1. open the pad, rename it in the alias dialog, SAVE, go back to the list;
#   2. open the sensors page, press on a curve point, drag it and release: the pad must see
#      no edit command during the drag and exactly one move at the end, and then hold the
#      point where it was dropped;
#   3. close the window: the console must end with status 0 (no leak, no error at exit).
# The pad's state is read back with vantrelle-cli; the pad prints each command it gets.
#   pad_flows_e2e.sh CONSOLE STEPBOX_SIM CLI       (E2E_SHOTS=dir keeps screenshots)
set -u
# An X server of its own (tests/with-xvfb).
[ -n "${OWN_X_SERVER:-}" ] ||
    exec "$(dirname "$0")/../../../tests/with-xvfb" env OWN_X_SERVER=1 "$0" "$@"
console=$1 sim=$2 cli=$3
. "$(dirname "$0")/pad_e2e_support.sh"

start_pad
padcli() { "$cli" --no-serial --connect "$address" "$@"; }
start_console
dialog_open() { [ "$(xdotool search --onlyvisible --pid "$cpid" 2>/dev/null | wc -l)" -ge 2 ]; }

# The dialog has the keyboard focus: typing goes to its field.
dialog_focused() { local f; f=$(xdotool getwindowfocus 2>/dev/null) && [ -n "$f" ] && [ "$f" != "$window" ]; }

# 1. The card (shown once the list has read the pad), the general page, the alias.
within 60 seen 0x10 || fail "the list did not read the pad"
within 30 card_drawn || fail "the pad's card was not drawn"
mark_now
click 355 250
within 30 seen 0x30 2 || fail "the pad did not open"
shot general
click 940 360            # the alias's edit button (stacked cards at this width)
within 20 dialog_open || fail "the alias dialog did not open"
within 20 dialog_focused || fail "the alias dialog did not take the keyboard focus"
xdotool key --window "$window" ctrl+a
xdotool type --window "$window" --delay 30 "Stage left"
xdotool key --window "$window" Return
alias_pending() { [ "$(padcli alias "$pad" 2>/dev/null)" = "Stage left" ]; }
within 20 alias_pending || fail "the pad did not get the new alias"
mark_now                 # two pending-changes polls later, UNDO and SAVE are there
within 20 seen 0x30 2 || fail "the pending changes were not read again"
shot renamed
click 947 64             # SAVE
saved() { local out; out=$(padcli pending "$pad" 2>/dev/null) && ! grep -qi alias <<<"$out"; }
within 20 saved || fail "the change was not saved"
shot saved
mark_now
click 28 64              # back
within 60 seen 0x10 || fail "the list did not come back"
within 30 card_drawn || fail "the pad's card was not drawn again"
shot list

# 2. The sensors page of the same pad; the left arrow's curve point at (-0.4, 0.38).
mark_now
click 355 250
within 30 seen 0x30 2 || fail "the pad did not open again"
mark_now
click 70 170             # "Sensors" in the device sidebar
within 30 seen 0x86 || fail "the sensors page did not read the curve"
within 30 seen 0x87 3 || fail "the sensors page does not watch the arrow"
shot sensors
# The plot spans x 286..947 for -1.1..1.1 and y 363..647 for 1..0 at 1000 x 700.
px() { awk -v p="$1" 'BEGIN { printf "%d", 286 + (p + 1.1) / 2.2 * 661 + 0.5 }'; }
py() { awk -v f="$1" 'BEGIN { printf "%d", 363 + (1 - f) * 284 + 0.5 }'; }
moves() { grep -c '^command 0x8A' "$work/pad.log"; }
edits() { grep -cE '^command 0x8(8|9|A)' "$work/pad.log"; }
before_edits=$(edits)
xdotool mousemove --window "$window" "$(px -0.4)" "$(py 0.38)" mousedown 1
for step in 1 2 3 4 5 6 7 8 9 10; do
    p=$(awk -v s=$step 'BEGIN { print -0.4 + 0.015 * s }')
    f=$(awk -v s=$step 'BEGIN { print 0.38 + 0.022 * s }')
    xdotool mousemove --window "$window" "$(px "$p")" "$(py "$f")"
    sleep 0.1 # the hand's pace, not a wait for the console
done
# Anything the moves sent has reached the pad before the arrow polls that follow them.
mark_now
within 30 seen 0x87 3 || fail "the sensors page stopped watching the arrow during the drag"
[ "$(edits)" = "$before_edits" ] || fail "the pad got an edit command during the drag"
xdotool mouseup 1
one_move() { [ "$(moves)" = 1 ] && [ "$(edits)" = $((before_edits + 1)) ]; }
within 10 one_move || fail "expected exactly one move command after the drop, got $(moves)"
mark_now
within 30 seen 0x87 5 || fail "the sensors page stopped watching the arrow after the drop"
[ "$(moves)" = 1 ] || fail "more than one move command"
shot dropped
point=$(padcli --json curve "$pad" left | python3 -c '
import json, sys
p = json.load(sys.stdin)["points"][1]
print(p["position"], p["force"])')
python3 - "$point" <<'PY' || fail "the pad holds ($point), not the dropped point near (-0.25, 0.60)"
import sys
position, force = map(float, sys.argv[1].split())
sys.exit(0 if abs(position + 0.25) < 0.02 and abs(force - 0.60) < 0.02 else 1)
PY

# 3. Closed as a desktop session ends it (SIGTERM closes the window): a leak, a use after
# free or a crash at teardown shows in the console's status.
stop_console
echo "1 passed, 0 failed"
