#!/usr/bin/env bash
# A recording made in the console against a virtual pad in another process, with the mouse
# and keyboard through xdotool, and read back by the command line:
#   1. open the pad's sensors page, press RECORD: the arrows are read back to back;
#   2. STOP, SAVE RECORDING…, name the file in the dialog: the file is written;
#   3. vantrelle-cli reads it back whole; the console ends with status 0.
#   recording_e2e.sh CONSOLE STEPBOX_SIM CLI       (E2E_SHOTS=dir keeps screenshots)
set -u
[ -n "${OWN_X_SERVER:-}" ] ||
    exec "$(dirname "$0")/../../../tests/with-xvfb" env OWN_X_SERVER=1 "$0" "$@"
console=$1 sim=$2 cli=$3
. "$(dirname "$0")/pad_e2e_support.sh"

start_pad
start_console
# The force history card's row at 1000 x 700, scrolled to the bottom: RECORD / STOP on the
# left, SAVE RECORDING… at the right end once stopped.
RECORD_X=305 RECORD_Y=468 SAVE_X=880 SAVE_Y=468
dialog_window() { xdotool search --onlyvisible --name '^Save recording$' 2>/dev/null | head -1; }

within 60 seen 0x10 || fail "the list did not read the pad"
within 30 card_drawn || fail "the pad's card was not drawn"
mark_now
click 355 250
within 30 seen 0x30 2 || fail "the pad did not open"
mark_now
click 70 170             # "Sensors" in the device sidebar
within 30 seen 0x86 || fail "the sensors page did not read the curve"
within 30 seen 0x87 3 || fail "the sensors page does not watch the arrow"
# Down to the force history card, where RECORD is.
xdotool mousemove --window "$window" 900 240    # beside the profile switches
for _ in $(seq 1 15); do xdotool click 5; sleep 0.05; done
mark_now
within 30 seen 0x87 3 || fail "the page stopped watching the arrow"
shot history

# 1. RECORD: thousands of arrow readings instead of ten a second, of all four arrows.
mark_now
click "$RECORD_X" "$RECORD_Y"
# The page alone polls ten a second: 400 readings within 10 s are the recorder's.
within 10 seen 0x87 400 || fail "RECORD did not start reading the arrows back to back"
shot recording
# 2. STOP, then SAVE RECORDING… and the file's name typed into the dialog.
click "$RECORD_X" "$RECORD_Y"
mark_now
# The page's own poll goes on, ten a second: far fewer than a recording's.
sleep 1 # the hand's pace
[ "$(since 0x87)" -lt 100 ] || fail "the arrows are still read back to back after STOP"
shot stopped
click "$SAVE_X" "$SAVE_Y"
dialog=""
found_dialog() { dialog=$(dialog_window); [ -n "$dialog" ]; }
within 30 found_dialog || fail "the save dialog did not open"
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$dialog" ]; }
within 20 focused || xdotool windowactivate --sync "$dialog" 2>/dev/null
file="$work/session.jsonl"
xdotool key --window "$dialog" ctrl+a
xdotool type --window "$dialog" --delay 20 "$file"
xdotool key --window "$dialog" Return
saved() { [ -s "$file" ]; }
within 30 saved || fail "the recording was not saved to $file"
shot saved

# 3. The command line reads the whole file back.
summary=$("$cli" --json recording "$file") || fail "vantrelle-cli refused the recording: $summary"
python3 - "$summary" <<'PY' || fail "the recording does not hold the four arrows' readings: $summary"
import json, sys
s = json.loads(sys.argv[1])
arrows = {a["arrow"]: a["readings"] for a in s["arrows"]}
ok = (s["readings"] >= 400 and sorted(arrows) == ["down", "left", "right", "up"]
      and min(arrows.values()) >= 100 and s["serialNumber"] == 12345678 and not s["endedEarly"])
sys.exit(0 if ok else 1)
PY

stop_console
echo "1 passed, 0 failed"
