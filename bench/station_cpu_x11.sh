#!/usr/bin/env bash
# A running station's CPU as seen from outside: Xvfb at 1920 x 1080 with a window manager
# (openbox), the real fuelsim window driven by xdotool to a run (Next, Start), in full screen
# (Alt+Enter) or in its window, then the whole process's user + system time from /proc over
# SECONDS seconds. Prints "MODE cpu_percent P" (of one core), and beside it the same from
# the threads' run time, which counts finer than clock ticks. A measurement, not a test.
# Usage: station_cpu_x11.sh FUELSIM [full|window] [SECONDS] [SOURCE_DIR]
set -u
exe=$(realpath "$1")
mode=${2:-full}
seconds=${3:-15}
source_dir=$(realpath "${4:-$(dirname "$0")/..}")
for tool in Xvfb xdotool openbox xprop; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (./build.sh deps)" >&2; exit 1; }
done
# $tmp (removed at the end), until_true and place, as the shell checks have them; place reads
# the button places of SOURCE_DIR.
# shellcheck source=../tests/support/check_common.sh
source "$(dirname "$0")/../tests/support/check_common.sh"
check_source=$source_dir
pids=()
on_exit() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
}

exec 3>"$tmp/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
pids+=("$!")
until_true 30 test -s "$tmp/display" || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(head -1 "$tmp/display")"
export DISPLAY
unset SDL_VIDEODRIVER WAYLAND_DISPLAY
export HOME=$tmp XDG_CONFIG_HOME=$tmp/.config XDG_CACHE_HOME=$tmp/.cache
openbox >"$tmp/openbox.log" 2>&1 &
pids+=("$!")
until_true 30 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
    { echo "no window manager" >&2; exit 1; }

mkdir "$tmp/run"
(cd "$tmp/run" && exec "$exe" >"$tmp/out" 2>"${STATION_CPU_ERR:-$tmp/err}") &
pid=$!
pids+=("$pid")
shown() {
    win=$(xdotool search --onlyvisible --name '^Fuel Station Simulation' 2>/dev/null | head -1)
    [ -n "$win" ]
}
until_true 60 shown || { echo "no window" >&2; exit 1; }
sleep 2 # the welcome screen drawn
click() {
    local x y
    read -r x y < <(place "$1")
    xdotool mousemove --window "$win" "$x" "$y" click 1
}
click welcome.next
sleep 2
click options.start
sleep 1
if [ "$mode" = full ]; then
    xdotool windowactivate --sync "$win" key alt+Return
    full() { xdotool getwindowgeometry "$win" | grep -q "Geometry: 1920x1080\$"; }
    until_true 30 full || { echo "no full screen" >&2; exit 1; }
fi
sleep 2
# The process's user + system time in clock ticks, and the time its threads have run in
# nanoseconds (finer: the first field of each thread's schedstat).
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
ran_ns() { cat /proc/"$pid"/task/*/schedstat | awk '{ n += $1 } END { printf "%.0f", n }'; }
t0=$(ticks)
n0=$(ran_ns)
s0=$(date +%s.%N)
sleep "$seconds"
t1=$(ticks)
n1=$(ran_ns)
s1=$(date +%s.%N)
kill -0 "$pid" 2>/dev/null || { echo "the program ended during the measurement" >&2; exit 1; }
# STATION_CPU_SHOT=FILE.xwd: what the screen showed at the end, to look at.
[ -n "${STATION_CPU_SHOT:-}" ] && xwd -silent -root >"$STATION_CPU_SHOT"
awk -v a="$t0" -v b="$t1" -v na="$n0" -v nb="$n1" -v s="$s0" -v e="$s1" \
    -v hz="$(getconf CLK_TCK)" -v m="$mode" 'BEGIN {
        printf "%s cpu_percent %.2f (threads run %.3f %%)\n", m, 100 * (b - a) / hz / (e - s),
            100 * (nb - na) / 1e9 / (e - s) }'
