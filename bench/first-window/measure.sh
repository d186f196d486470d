#!/usr/bin/env bash
# A newcomer's wait: from a fresh clone to the demo window of `make demo`. Clones REV of
# this repository into a temporary folder, runs `make demo` there on a private X server
# with ccache off, and prints the time until the window is on screen and the CPU time the
# build took. Slow (a whole cold build), so `make bench` leaves it out.
#   bench/first-window/measure.sh [REV]      (default: HEAD)
set -euo pipefail

if [ "${1:-}" = "--inside-x" ]; then
    # On the X server: start `make demo`, wait for the window, stop the program.
    clone=$2
    start=$(date +%s.%N)
    # The shell's `time` counts the CPU of everything make runs, once make has ended.
    (
        TIMEFORMAT='%U %S'
        { time (cd "$clone" && CCACHE_DISABLE=1 make demo >"$clone/../make.log" 2>&1); } \
            2>"$clone/../cpu"
    ) &
    make_pid=$!
    window=""
    while [ -z "$window" ]; do
        kill -0 "$make_pid" 2>/dev/null || { tail -20 "$clone/../make.log"; echo "make demo ended without a window"; exit 1; }
        sleep 0.5
        window=$(xdotool search --onlyvisible --name '^Vantrelle Console$' 2>/dev/null | head -1 || true)
    done
    end=$(date +%s.%N)
    kill "$(xdotool getwindowpid "$window")" # the console's own, from its window
    wait "$make_pid" || true
    read -r user system <"$clone/../cpu"
    printf 'to window: %.0f s wall; build and run: %.0f s user + %.0f s system CPU\n' \
        "$(echo "$end - $start" | bc)" "$user" "$system"
    exit 0
fi

repo=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
revision=$(git -C "$repo" rev-parse "${1:-HEAD}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q "$repo" "$work/clone"
git -C "$work/clone" checkout -q "$revision"
echo "fresh clone of $(git -C "$work/clone" log -1 --format='%h %s' | cut -c1-70)"
"$(dirname "$(realpath "$0")")/../../tests/with-xvfb" "$(realpath "$0")" --inside-x "$work/clone"
