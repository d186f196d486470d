#!/usr/bin/env bash
# The pad's health checked in the console against a virtual pad whose up arrow's left sensor
# is dead, with the mouse through xdotool, then by the command line:
#   1. open the pad; the general page's Pad health card names no fault yet;
#   2. CHECK THE PAD: the arrows are read back to back; the owner stands off the pad as told,
#      then steps when told; the card names a sensor at fault (its words in amber);
#   3. vantrelle-cli check names the same sensor and ends with status 3.
#   pad_health_e2e.sh CONSOLE STEPBOX_SIM CLI       (E2E_SHOTS=dir keeps screenshots)
set -u
[ -n "${OWN_X_SERVER:-}" ] ||
    exec "$(dirname "$0")/../../../tests/with-xvfb" env OWN_X_SERVER=1 "$0" "$@"
console=$1 sim=$2 cli=$3
. "$(dirname "$0")/pad_e2e_support.sh"

# The pad, told over its standard input when the owner steps (nobody on it at first).
mkfifo "$work/knobs"
"$sim" --listen 127.0.0.1:0 --log-commands --read-stdin --seed 5 --step-rate 0 \
    --sensor-fault up.left=dead <"$work/knobs" >"$work/pad.log" 2>&1 &
spid=$!
exec 4>"$work/knobs"
knob() { echo "$1" >&4; }
address=""
get_address() { address=$(sed -n 's/^listening on //p' "$work/pad.log" | head -1); [ -n "$address" ]; }
within 30 get_address || fail "the virtual pad did not start"
pad="tcp:$address"
start_console

# Pixels of colour $1 in the page (the sidebar, whose selected row is the accent, left out),
# counted by ImageMagick itself: a text dump of the whole page takes seconds a look.
page_pixels() {
    import -window "$window" png:- 2>/dev/null | convert - -crop 790x600+210+100 +repage \
        -fill '#010203' -opaque "$1" -fill black +opaque '#010203' -fill white -opaque '#010203' \
        -format '%[fx:round(mean*w*h)]' info: 2>/dev/null
}
# The amber of a finding: the card's summary, the fault's name in its cell, the warning mark.
amber_shown() { [ "$(page_pixels '#FFB800')" -gt 60 ]; }
# The one primary (accent) button of the general page, CHECK THE PAD: its centre in $bx,$by.
find_check_button() {
    local box
    box=$(import -window "$window" png:- 2>/dev/null | convert - -crop 790x600+210+100 +repage \
          -fill black +opaque '#3AA7DF' -trim -format '%w %h %X %Y' info: 2>/dev/null) || return 1
    read -r w h x y <<<"$box"
    [ "${w:-0}" -gt 60 ] && [ "${h:-0}" -gt 20 ] || return 1
    bx=$((210 + ${x#+} + w / 2)) by=$((100 + ${y#+} + h / 2))
}

within 60 seen 0x10 || fail "the list did not read the pad"
within 30 card_drawn || fail "the pad's card was not drawn"
mark_now
click 355 250
within 30 seen 0x30 2 || fail "the pad did not open"
# 1. Down to the Pad health card, at the foot of the page.
xdotool mousemove --window "$window" 600 400
for _ in $(seq 1 20); do xdotool click 5; sleep 0.05; done
within 20 find_check_button || fail "CHECK THE PAD is not on the page"
amber_shown && fail "a fault is named before anything was checked"
shot before

# 2. CHECK THE PAD: the recorder reads the arrows back to back.
mark_now
click "$bx" "$by"
within 20 seen 0x87 200 || fail "CHECK THE PAD did not start reading the arrows"
shot resting
# The owner keeps off the pad through the rest the card asks for, then steps.
sleep 11
knob "step-rate 5"
# The findings grow the card at the foot of the page: the owner scrolls down to read them.
named() { xdotool mousemove --window "$window" 600 400 click 5; amber_shown; }
within 90 named || fail "the card named no sensor"
shot named
stop_console

# 3. The command line, on the same pad, stepped on all along (its rest is cut short, which
#    a dead sensor does not need): the same sensor, status 3.
status=0
VANTRELLE_CHECK_REST_MS=1000 timeout 150 "$cli" --no-serial --connect "$address" --json check "$pad" \
    --seconds 60 >"$work/check.json" 2>"$work/check.log" || status=$?
[ "$status" = 3 ] || { cat "$work/check.log"; fail "vantrelle-cli check ended with $status, not 3"; }
python3 - "$work/check.json" <<'PY' || fail "vantrelle-cli check did not name the up arrow's left sensor: $(cat "$work/check.json")"
import json, sys
findings = json.load(open(sys.argv[1]))
sys.exit(0 if any(f["kind"] == "dead" and f["arrow"] == "up" and f["sensor"] == "left"
                  for f in findings) else 1)
PY
echo "1 passed, 0 failed"
