#!/usr/bin/env bash
# The console's settings card against a virtual pad in another process, driven with the
# mouse and the keyboard through xdotool:
#   1. export the pad's settings to a file, change a curve (with vantrelle-cli), import
#      the file: after the preview and APPLY the pad's curve reads back equal to the
#      exported one;
#   2. an update run (vantrelle-cli --demo flash) leaves its backup in the library; the
#      console lists it at once, and APPLY on its row puts its curves on the pad.
#   settings_presets_e2e.sh CONSOLE STEPBOX_SIM CLI     (E2E_SHOTS=dir keeps screenshots)
set -u
[ -n "${OWN_X_SERVER:-}" ] ||
    exec "$(dirname "$0")/../../../tests/with-xvfb" env OWN_X_SERVER=1 "$0" "$@"
console=$1 sim=$2 cli=$3
. "$(dirname "$0")/pad_e2e_support.sh"

start_pad
padcli() { "$cli" --no-serial --connect "$address" "$@"; }
curve_of() { padcli --json curve "$pad" "$1" | python3 -c 'import json,sys; print(json.load(sys.stdin)["points"])'; }
file_curve() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["curves"][sys.argv[2]]["points"])' "$1" "$2"; }

start_console
# The whole screen (1280 x 800): the cards side by side, the settings card below them with
# its buttons at y 553 and, under the one-line status, the library's first row at y 657.
xdotool windowmove "$window" 0 0 windowsize "$window" 1280 800
# Types a path into the file dialog titled $1 and accepts it.
choose_file() {
    local title=$1
    within 30 window_titled "$1" || fail "the file dialog \"$1\" did not open"
    local chooser=$found
    within 30 focused_on "$chooser" || fail "the file dialog \"$1\" did not take the keyboard focus"
    xdotool key ctrl+a
    xdotool type --delay 20 "$2"
    # The name field's completer may hold the first Return for its own popup.
    closed() { ! xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1; }
    for _ in 1 2 3 4 5; do
        xdotool key Return
        within 2 closed && return 0
    done
    fail "the file dialog \"$1\" did not close"
}
# Where an export went when it did not reach the path typed: the dialog's default name.
stray_exports() { find "$work" "$PWD" "$HOME" -maxdepth 2 -name 'stepbox-*.json' 2>/dev/null; }

within 60 seen 0x10 || fail "the list did not read the pad"
within 30 card_drawn || fail "the pad's card was not drawn"
mark_now
click 355 250
within 30 seen 0x30 2 || fail "the pad did not open"
shot general

# 1. Export, change, import.
click 339 553
choose_file "Export settings" "$work/exported.json"
exported() { [ -s "$work/exported.json" ]; }
within 20 exported || fail "nothing was exported to $work/exported.json (elsewhere: $(stray_exports))"
padcli curve "$pad" left move 1 -0.3 0.2 >/dev/null || fail "the curve could not be changed"
padcli save "$pad" >/dev/null
[ "$(curve_of left)" != "$(file_curve "$work/exported.json" left)" ] || fail "the curve did not change"
click 535 553
choose_file "Import settings" "$work/exported.json"
await_dialog "the preview of the import"
shot import-preview
xdotool key Return          # APPLY is the preview's default button
same_left() { [ "$(curve_of left)" = "$(file_curve "$work/exported.json" left)" ]; }
within 20 same_left || fail "the left curve reads back as $(curve_of left), not as exported"
pending_curves() { padcli pending "$pad" | grep -q sensorProfile; }
pending_curves || fail "the import is not a pending change"
shot imported
padcli save "$pad" >/dev/null

# 2. The backup an update run makes shows up in the library; two clicks put it back.
padcli curve "$pad" down add 0.1 0.9 >/dev/null || fail "the down curve could not be changed"
padcli save "$pad" >/dev/null
"$cli" --demo flash demo --latest >"$work/flash.log" 2>&1 || { cat "$work/flash.log"; fail "the update run failed"; }
backup=$(ls "$XDG_DATA_HOME/Vantrelle/Vantrelle Console/backups/")
[ -n "$backup" ] || fail "the update run left no backup"
# The card follows the library's folder: the row's APPLY button is drawn on the card.
row_shown() {
    local colour
    colour=$(import -window root -crop 1x1+1125+657 -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1)
    [ -n "$colour" ] && [ "$colour" != "#1E212A" ]
}
within 20 row_shown || fail "the backup did not show up in the library"
shot presets
click 1152 657
await_dialog "the preview of the backup"
shot backup-preview
xdotool key Return
backup_file="$XDG_DATA_HOME/Vantrelle/Vantrelle Console/backups/$backup"
same_down() { [ "$(curve_of down)" = "$(file_curve "$backup_file" down)" ]; }
within 20 same_down || fail "the down curve reads back as $(curve_of down), not as the backup's"
shot backup-applied

# 3. Closed: the console ends cleanly after all this.
stop_console
echo "1 passed, 0 failed"
