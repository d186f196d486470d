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
