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
