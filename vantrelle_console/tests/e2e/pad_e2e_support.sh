# Sourced by the end-to-end scripts that run the console against a virtual pad in another
# process, once $console and $sim are set: a work folder removed at the end together with
# the processes started here, fail() with both programs' output, and the pieces below.
. "$(dirname "${BASH_SOURCE[0]}")/e2e_support.sh"

work=$(mktemp -d)
cpid="" spid=""
e2e_cleanup() {
    for p in $cpid $spid; do kill "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap e2e_cleanup EXIT
fail() {
    echo "FAIL: $*"
    shot failure
    echo "--- console:"; cat "$work/console.log"
    echo "--- pad (last lines, the pending-changes polls left out):"
    grep -v '^command 0x30$' "$work/pad.log" | tail -30
    exit 1
}

export XDG_DATA_HOME="$work/data" VANTRELLE_MANIFEST_HOST=127.0.0.1:0 QT_QPA_PLATFORM=xcb
# The console and the CLI wait up to 10 s for the pad's answers instead of 100 ms: on a
# loaded machine (a sanitized console, the pad and X in one busy box) an answer can come
# later than that, and a settings export that meets a late answer fails as a whole (the
# card says so; one such run in thirty lost its export with both cores kept busy).
export VANTRELLE_REPLY_LIMIT_MS=10000

# The pad, its commands logged one per line; sets $address ("127.0.0.1:PORT") and $pad
# (the console's id for it). Nothing may outlive the script holding its output open: the
# test runner waits for that.
start_pad() {
    "$sim" --listen 127.0.0.1:0 --log-commands </dev/null >"$work/pad.log" 2>&1 &
    spid=$!
    address=""
    get_address() { address=$(sed -n 's/^listening on //p' "$work/pad.log" | head -1); [ -n "$address" ]; }
    within 30 get_address || fail "the virtual pad did not start"
    pad="tcp:$address"
}

# The console on the pad alone, with any further arguments given; sets $cpid and $window.
start_console() {
    "$console" --no-serial --connect "$address" "$@" >>"$work/console.log" 2>&1 &
    cpid=$!
    window=""
    find_window() { window=$(xdotool search --onlyvisible --name '^Vantrelle Console$' 2>/dev/null | head -1); [ -n "$window" ]; }
    within 90 find_window || fail "no console window"
}

# How many pixels of colour $1 (#RRGGBB) the window shows in the rectangle $4x$5+$2+$3.
pixels() { import -window "$window" png:- 2>/dev/null | convert - -crop "$4x$5+$2+$3" txt:- | grep -c "$1"; }
# The pad's card is drawn on the device list of the 1000 x 700 window (the list redraws
# every 500 ms after reading the pad).
card_drawn() { [ "$(pixels "#1E212A" 445 330 30 30)" -gt 800 ]; }

# The pad's command log tells where the console is: the list reads the alias (0x10), an
# opened pad polls its pending changes (0x30), the sensors page reads the curve (0x86) and
# then polls the arrow (0x87). Counted from the last mark.
mark=0
mark_now() { mark=$(wc -l <"$work/pad.log"); }
since() { tail -n +$((mark + 1)) "$work/pad.log" | grep -c "^command $1"; }
seen() { [ "$(since "$1")" -ge "${2:-1}" ]; }
