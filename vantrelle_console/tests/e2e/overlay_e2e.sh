#!/usr/bin/env bash
# The stream overlay turned on and off from the settings page of the real console, with a
# virtual pad in another process, driven with the mouse and the keyboard through xdotool:
#   1. a free port typed into the port field and the switch turned on: the page is served
#      there (and refused to a request naming another host), and a viewer receives the
#      opened pad's frames;
#   2. turned off, nothing listens any more; the next start keeps the port and the switch.
#   overlay_e2e.sh CONSOLE STEPBOX_SIM OVERLAY_VIEWER     (E2E_SHOTS=dir keeps screenshots)
set -u
[ -n "${OWN_X_SERVER:-}" ] ||
    exec "$(dirname "$0")/../../../tests/with-xvfb" env OWN_X_SERVER=1 "$0" "$@"
console=$1 sim=$2 viewer=$3
. "$(dirname "$0")/pad_e2e_support.sh"
state="$XDG_DATA_HOME/Vantrelle/Vantrelle Console/state.json"

start_pad

port=$(free_port)

# The status line of a request for /overlay on the port, naming $1 as the host.
status_of() { overlay_status "$port" "${1:-}"; }
served() { [ "$(status_of 2>/dev/null)" = "HTTP/1.1 200 OK" ]; }
not_served() { ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
stored() { python3 - "$state" "$1" "$2" <<'PY'
import json, sys
try:
    settings = json.load(open(sys.argv[1])).get("OverlaySettings", {})
except (OSError, ValueError):
    sys.exit(1)
sys.exit(0 if settings.get("enabled") == (sys.argv[2] == "true") and settings.get("port") == int(sys.argv[3]) else 1)
PY
}

# The settings page scrolled to its end, where the overlay's card is: its switch at
# (938, 430) and its port field at (910, 508) of the 1000 x 700 window.
# The page is there once the port field's top edge (its outline colour) shows at y 490.
at_overlay_card() { [ "$(pixels "#BABABA" 870 488 80 4)" -ge 60 ]; }
scrolled_down() {
    xdotool mousemove --window "$window" 600 400 click --repeat 10 --delay 50 5
    at_overlay_card
}
settings_page() {
    click 75 628
    within 30 scrolled_down || fail "the settings page did not show the overlay's card"
}

# 1. On, on a port of our own, with the pad's general page open.
start_console
within 60 seen 0x10 || fail "the list did not read the pad"
within 30 card_drawn || fail "the pad's card was not drawn"
mark_now
click 355 250
within 30 seen 0x30 2 || fail "the pad did not open"
settings_page
shot overlay-off
not_served || fail "something listens on port $port before the overlay is on"
click 910 508
xdotool key ctrl+a
xdotool type --delay 20 "$port"
xdotool key Return
within 20 stored false "$port" || fail "the port field did not store port $port"
click 938 430
within 20 stored true "$port" || fail "the switch did not store the overlay as on"
within 20 served || fail "the page is not served on port $port"
[ "$(status_of "rebound.example:$port")" = "HTTP/1.1 421 Misdirected Request" ] ||
    fail "a request naming another host was answered: $(status_of "rebound.example:$port")"

# One viewer for a few seconds gets the pad's frames; the card counts it meanwhile.
"$viewer" "ws://127.0.0.1:$port/ws" 4 >"$work/viewer.out" 2>&1 &
vpid=$!
sleep 2
shot overlay-one-viewer
wait "$vpid" || fail "the viewer lost its connection: $(cat "$work/viewer.out")"
frames=$(cat "$work/viewer.out")
[ "$frames" -ge 10 ] || fail "the viewer got $frames frames in 4 s"

# 2. Off: nothing listens. The next start keeps both choices.
click 938 430
within 20 stored false "$port" || fail "the switch did not store the overlay as off"
within 20 not_served || fail "port $port still answers with the overlay off"
click 938 430
within 20 served || fail "turned on again, the page is not served"
stop_console
start_console
within 30 served || fail "the next start did not serve the overlay on port $port"
stop_console
stored true "$port" || fail "the settings were not kept"
echo "PASS"
