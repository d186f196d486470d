#!/usr/bin/env bash
# Hours of streaming, shortened: the console with a pad open on its sensors page and its
# stream overlay serving one viewer, against a virtual pad that drops or corrupts 10 % of
# its answers and answers late, for SOAK_SECONDS (30 minutes unless set). Prints the
# console's memory (RSS), open file descriptors, log size and CPU at the start and at the
# end, and fails when one of them grew past its bound, when the pad's settings (read with
# vantrelle-cli before and after, the faults off) changed, or when the console no longer
# answers at the end (its window, its overlay page and a new viewer, its polls of the pad),
# or does not end cleanly on SIGTERM.
#
#   bench/soak/run.sh [BUILD_DIR]          (needs Xvfb, xdotool, ImageMagick, python3)
#
# BUILD_DIR defaults to build/release; a sanitized build (build/debug) works too, its
# allocator's quarantine kept small so that memory shows what the console holds. The suite
# runs a half-minute of it (ConsoleSoak.*) with bounds for a loaded machine.
#
# Settings (environment):
#   SOAK_SECONDS            length of the faulty stretch (1800)
#   SOAK_FAULTS             the pad's fault knobs during it, ";"-separated
#                           ("drop-rate 0.05;corrupt-rate 0.05;latency 40")
#   SOAK_MAX_RSS_GROWTH_MIB growth of resident memory from start to end (32)
#   SOAK_MAX_FD_GROWTH      more open descriptors at the end than at the start (2)
#   SOAK_MAX_LOG_GROWTH_KIB growth of the console's output and its diagnostic log (2048)
#   SOAK_MAX_CPU_RATIO      CPU at the end / at the start (2.0; 0: reported only)
# "start" is after a warm-up of a tenth of the run (5 s to 2 min): the page's history
# fills, caches settle. CPU is averaged over a tenth of the run (5 s to 1 min) at each end.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-build/release}
console="$build/vantrelle_console/vantrelle-console"
sim="$build/stepbox_sim/stepbox-sim"
cli="$build/vantrelle_cli/vantrelle-cli"
viewer="$build/tests/support/overlay_viewer"
for program in "$console" "$sim" "$cli" "$viewer"; do
    [ -x "$program" ] || { echo "FAIL: build $build first: no $program"; exit 1; }
done
[ -n "${OWN_X_SERVER:-}" ] || exec "$root/tests/with-xvfb" env OWN_X_SERVER=1 "$0" "$@"

seconds=${SOAK_SECONDS:-1800}
faults=${SOAK_FAULTS:-drop-rate 0.05;corrupt-rate 0.05;latency 40}
max_rss_mib=${SOAK_MAX_RSS_GROWTH_MIB:-32}
max_fds=${SOAK_MAX_FD_GROWTH:-2}
max_log_kib=${SOAK_MAX_LOG_GROWTH_KIB:-2048}
max_cpu_ratio=${SOAK_MAX_CPU_RATIO:-2.0}
clamp() { local v=$1; [ "$v" -lt "$2" ] && v=$2; [ "$v" -gt "$3" ] && v=$3; echo "$v"; }
warmup=$(clamp $((seconds / 10)) 5 120)
window_s=$(clamp $((seconds / 10)) 5 60)

# The e2e scripts' pieces: a work folder, fail(), clicks, the pad's command log.
. "$root/vantrelle_console/tests/e2e/pad_e2e_support.sh"
# The console's real 100 ms reply limit: late and lost answers are what this is about.
unset VANTRELLE_REPLY_LIMIT_MS
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=4}"
vpid=""
trap 'for p in $vpid; do kill "$p" 2>/dev/null; done; exec 5>&- 2>/dev/null; e2e_cleanup' EXIT

# The pad reads its fault knobs from a FIFO this script holds open (its end would end it).
mkfifo "$work/knobs"
"$sim" --listen 127.0.0.1:0 --read-stdin --log-commands --seed 35 --alias "Soak pad" \
    <"$work/knobs" >"$work/pad.log" 2>&1 &
spid=$!
exec 5>"$work/knobs"
knob() { echo "$*" >&5; }
get_address() { address=$(sed -n 's/^listening on //p' "$work/pad.log" | head -1); [ -n "$address" ]; }
within 30 get_address || fail "the virtual pad did not start"
pad="tcp:$address"
padcli() { "$cli" --no-serial --connect "$address" "$@"; }

padcli backup "$pad" "$work/before.json" >/dev/null 2>"$work/cli.err" ||
    fail "the pad's settings could not be read before: $(cat "$work/cli.err")"

port=$(free_port)
served() { [ "$(overlay_status "$port" 2>/dev/null)" = "HTTP/1.1 200 OK" ]; }

# The console, the pad opened from its card, then its sensors page (as pad_flows_e2e.sh).
start_console --overlay="$port"
within 60 seen 0x10 || fail "the list did not read the pad"
within 30 card_drawn || fail "the pad's card was not drawn"
mark_now
click 355 250
within 30 seen 0x30 2 || fail "the pad did not open"
click 70 170
within 30 seen 0x86 || fail "the sensors page did not read the curve"
within 30 seen 0x87 3 || fail "the sensors page does not watch the arrow"
within 30 served || fail "the overlay is not served on port $port"
"$viewer" "ws://127.0.0.1:$port/ws" $((seconds + 600)) >"$work/viewer.out" 2>&1 &
vpid=$!

# Figures of the console process.
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$cpid/status"; }
fds() { ls "/proc/$cpid/fd" | wc -l; }
log_bytes() {
    cat "$work/console.log" "$XDG_DATA_HOME/Vantrelle/Vantrelle Console/console.log"* 2>/dev/null | wc -c
}
cpu_ticks() { awk '{print $14 + $15}' "/proc/$cpid/stat"; }
# CPU of the console over the next $window_s seconds, in % of one core.
cpu_percent() {
    local a b
    a=$(cpu_ticks); sleep "$window_s"; b=$(cpu_ticks)
    awk -v d=$((b - a)) -v t="$(getconf CLK_TCK)" -v s="$window_s" 'BEGIN { printf "%.1f", 100 * d / t / s }'
}
alive() { kill -0 "$cpid" 2>/dev/null || fail "the console ended during the run"; }

IFS=';' read -r -a knobs <<<"$faults"
for k in "${knobs[@]}"; do knob "$k"; done
begin=$(date +%s)
sleep "$warmup"
alive
rss0=$(rss_kib); fds0=$(fds); log0=$(log_bytes)
cpu0=$(cpu_percent)

rest=$((begin + seconds - window_s - $(date +%s)))
[ "$rest" -gt 0 ] && sleep "$rest"
alive
mark_now
cpu1=$(cpu_percent)
rss1=$(rss_kib); fds1=$(fds); log1=$(log_bytes)
polls=$(since 0x87)

# Still answering, the faults still on: the window, the overlay's page, a new viewer, and
# the pad still polled by the sensors page.
xdotool search --onlyvisible --pid "$cpid" >/dev/null 2>&1 || fail "the console's window is gone"
within 30 served || fail "the overlay's page no longer answers"
kill -0 "$vpid" 2>/dev/null || fail "the viewer lost its connection: $(cat "$work/viewer.out")"
"$viewer" "ws://127.0.0.1:$port/ws" 3 >"$work/probe.out" 2>&1 || fail "a new viewer was not served"
probe_frames=$(cat "$work/probe.out")
[ "$polls" -gt 0 ] || fail "the sensors page stopped polling the pad"

# The faults off (the pad takes its knobs a moment later: a read that still met one is
# read again), the pad's settings as the console left them.
for k in "${knobs[@]}"; do knob "${k%% *} 0"; done
read_after() { padcli backup "$pad" "$work/after.json" >/dev/null 2>"$work/cli.err"; }
within 30 read_after || fail "the pad's settings could not be read after: $(cat "$work/cli.err")"
read_pending() { pending=$(padcli pending "$pad" 2>&1); }
within 30 read_pending || fail "the pad's pending changes could not be read: $pending"
stop_console

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
echo "soak: ${seconds} s with \"$faults\" ($build), start after ${warmup} s, CPU over ${window_s} s"
printf "%-22s %12s %12s %12s\n" "" start end growth
printf "%-22s %12s %12s %12s\n" "resident memory (MiB)" "$(mib "$rss0")" "$(mib "$rss1")" "$(mib $((rss1 - rss0)))"
printf "%-22s %12s %12s %12s\n" "file descriptors" "$fds0" "$fds1" "$((fds1 - fds0))"
printf "%-22s %12s %12s %12s\n" "log (KiB)" "$((log0 / 1024))" "$((log1 / 1024))" "$(((log1 - log0) / 1024))"
printf "%-22s %12s %12s %12s\n" "CPU (% of a core)" "$cpu0" "$cpu1" \
    "$(awk -v a="$cpu1" -v b="$cpu0" 'BEGIN { if (b > 0) printf "x%.2f", a / b; else print "n/a" }')"
echo "end: $polls arrow polls in the last ${window_s} s, a new viewer got $probe_frames frames in 3 s"

problems=()
[ $((rss1 - rss0)) -le $((max_rss_mib * 1024)) ] ||
    problems+=("resident memory grew by $(mib $((rss1 - rss0))) MiB (bound: $max_rss_mib MiB)")
[ $((fds1 - fds0)) -le "$max_fds" ] ||
    problems+=("$((fds1 - fds0)) more file descriptors (bound: $max_fds)")
[ $((log1 - log0)) -le $((max_log_kib * 1024)) ] ||
    problems+=("the log grew by $(((log1 - log0) / 1024)) KiB (bound: $max_log_kib KiB)")
if awk -v r="$max_cpu_ratio" -v a="$cpu1" -v b="$cpu0" \
    'BEGIN { exit !(r > 0 && a > r * b + 1) }'; then
    problems+=("CPU went from $cpu0 % to $cpu1 % (bound: x$max_cpu_ratio, +1 point)")
fi
cmp -s "$work/before.json" "$work/after.json" ||
    problems+=("the pad's settings changed: $(diff "$work/before.json" "$work/after.json" | head -20)")
[ "$pending" = none ] || problems+=("the pad holds pending changes: $pending")
[ "$probe_frames" -gt 0 ] || problems+=("a new viewer got no frame")
[ ${#problems[@]} -eq 0 ] || fail "$(printf '%s; ' "${problems[@]}")"
echo "PASS"
