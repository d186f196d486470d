# Sourced by the end-to-end scripts of this folder.

# Runs "$@" every 0.2 s for up to $1 seconds until it succeeds: only the order of events
# matters here, never the time they take.
within() {
    local seconds=$1; shift
    for _ in $(seq 1 $((seconds * 5))); do "$@" && return 0; sleep 0.2; done
    "$@"
}

# A screenshot of the whole screen into $E2E_SHOTS, when that is set.
shot() { [ -n "${E2E_SHOTS:-}" ] && import -window root "$E2E_SHOTS/$1.png"; return 0; }

# The console started by the script ($cpid), ended as a desktop session ends it (SIGTERM
# closes the window): a leak, a use after free or a crash at teardown shows in its status,
# which must be 0. The script defines fail().
stop_console() {
    kill -TERM "$cpid"
    console_ended() { ! kill -0 "$cpid" 2>/dev/null; }
    within 60 console_ended || fail "the console did not end after SIGTERM"
    local status=0
    wait "$cpid" || status=$?
    cpid=""
    [ "$status" = 0 ] || fail "the console ended with status $status"
}

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }

# Dialogs are driven by what the screen shows, never by a pause: a dialog is found by its
# title or as the console's second window, and keys are typed only once X's input focus is
# on it (a dialog's first opening on a cold, loaded machine can take seconds; keys typed
# before would land in the main window, and a Return there could accept the dialog's
# default instead).
# The visible window titled exactly $1, in $found.
window_titled() { found=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1); [ -n "$found" ]; }
# The keyboard focus is on a visible window of the console other than its main one
# ($window): a dialog, whose id goes to $dialog. Asked of the focus itself, so that a
# tooltip or a popup of the console, which never takes the focus, is never taken for it.
dialog_has_focus() {
    local focus
    focus=$(xdotool getwindowfocus 2>/dev/null) || return 1
    [ -n "$focus" ] && [ "$focus" != "$window" ] || return 1
    xdotool search --onlyvisible --pid "$cpid" 2>/dev/null | grep -qx "$focus" || return 1
    dialog=$focus
}
# Window $1 has the keyboard focus.
focused_on() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
# Waits for the console's dialog to open and take the keyboard focus; its id in $dialog.
await_dialog() { within 30 dialog_has_focus || fail "$1 did not open and take the keyboard focus"; }

# A port nothing listens on now (never the default one, which a contributor's own console
# may hold).
free_port() {
    local candidate
    while :; do
        candidate=$((20000 + RANDOM % 40000))
        (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null || { echo "$candidate"; return; }
    done
}

# The status line of a request for the stream overlay's page on port $1, naming $2 as the
# host (127.0.0.1:$1 unless given).
overlay_status() {
    local port=$1 host=${2:-127.0.0.1:$1} line
    exec 3<>"/dev/tcp/127.0.0.1/$port" || return 1
    printf 'GET /overlay HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n' "$host" >&3
    IFS= read -r -t 10 line <&3
    exec 3<&-
    echo "${line%$'\r'}"
}
