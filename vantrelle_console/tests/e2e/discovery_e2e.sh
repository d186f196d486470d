#!/usr/bin/env bash
# The console over the scripted serial library, on a desk with an Arduino-like board
# (2341:0043), the machine's UART and a Bluetooth port but no pad, driven with the mouse
# through xdotool:
#   1. the empty list names the 3 serial ports it did not check; none of them is opened;
#   2. its button leads to the settings, where "Look for pads on every serial port" is
#      turned on; back on the list every port is opened and written to;
#   3. the next start keeps the choice; turned off there, the start after leaves the ports
#      alone again.
# The fake library logs every listing, open and write of the ports.
#   discovery_e2e.sh CONSOLE_OVER_FAKE_SERIAL       (E2E_SHOTS=dir keeps screenshots)
set -u
[ -n "${OWN_X_SERVER:-}" ] ||
    exec "$(dirname "$0")/../../../tests/with-xvfb" env OWN_X_SERVER=1 "$0" "$@"
console=$1
work=$(mktemp -d)
cpid=""
cleanup() {
    [ -n "$cpid" ] && kill "$cpid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    echo "--- console:"; cat "$work/console.log"
    echo "--- ports (last lines):"; tail -20 "$work/ports.log"
    exit 1
}
. "$(dirname "$0")/e2e_support.sh"

export XDG_DATA_HOME="$work/data" VANTRELLE_MANIFEST_HOST=127.0.0.1:0 QT_QPA_PLATFORM=xcb
export FAKESP_MACHINE=/dev/ttyACM1=usb:2341:0043,/dev/ttyS0=native,/dev/rfcomm0=bluetooth
export FAKESP_LOG="$work/ports.log"
touch "$FAKESP_LOG"

mark=0
mark_now() { mark=$(wc -l <"$FAKESP_LOG"); }
since() { tail -n +$((mark + 1)) "$FAKESP_LOG" | grep -c "^$1"; }
# Two listings since the mark: the first scan after it has ended and been drawn (a scan
# starts only once the one before it is over).
scanned() { [ "$(since list)" -ge 2 ]; }
opened_all() {
    for port in /dev/ttyACM1 /dev/ttyS0 /dev/rfcomm0; do
        [ "$(since "open $port\$")" -ge 1 ] && [ "$(since "write $port ")" -ge 1 ] || return 1
    done
}

# The settings the console keeps (written in the background after each change).
stored() { grep -Eq "\"everySerialPort\": *$1" "$XDG_DATA_HOME/Vantrelle/Vantrelle Console/state.json"; }

window=""
start() {
    "$console" >>"$work/console.log" 2>&1 &
    cpid=$!
    window=""
    find_window() {
        window=$(xdotool search --onlyvisible --name '^Vantrelle Console$' 2>/dev/null | head -1)
        [ -n "$window" ]
    }
    within 90 find_window || fail "no console window"
}

# 1. The empty list and its line; nothing opened.
mark_now
start
within 60 scanned || fail "the list did not scan"
shot empty-list
[ "$(since open)" -eq 0 ] || fail "a port was opened by the default scan"

# 2. Its button, the switch, and back to the list, which now opens every port.
click 811 544            # LOOK ON EVERY PORT, beside the line
sleep 1                  # the page is built at once; this is only room for a slow machine
shot settings-off
click 938 341            # the switch of "Look for pads on every serial port"
within 20 stored true || fail "the switch did not store the choice"
shot settings-on
mark_now
click 73 57              # "Devices" in the sidebar
within 60 opened_all || fail "turned on, the list did not open every port"
shot list-every-port
stop_console

# 3. Kept for the next start; turned off, the start after leaves the ports alone.
mark_now
start
within 60 opened_all || fail "the choice was not kept"
click 75 628             # "Settings" in the sidebar
sleep 1
click 938 341
within 20 stored false || fail "the switch did not store the choice"
stop_console
mark_now
start
within 60 scanned || fail "the list did not scan"
[ "$(since open)" -eq 0 ] || fail "turned off, a port was still opened"
stop_console
echo "PASS"
