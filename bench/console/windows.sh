# Shared by the console benchmarks (sourced).

# Prints the id of the visible window titled $1 once there is one; gives up after 30 s.
wait_window() {
    local deadline=$(( $(date +%s) + 30 )) window=""
    while [ -z "$window" ]; do
        window=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
        [ "$(date +%s)" -lt "$deadline" ] || { echo "no window titled '$1' within 30 s" >&2; exit 1; }
    done
    echo "$window"
}
