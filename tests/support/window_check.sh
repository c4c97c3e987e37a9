# shellcheck shell=bash
# Its variables are for the checks that source it, and the functions defined inside others are
# run through until_true:
# shellcheck disable=SC2034,SC2317
# What the real-window checks (tests/check_window_*.sh) share; sourced, never run, as
#   source "$(dirname "$0")/support/window_check.sh" FUELSIM SOURCE_DIR BUILD_DIR
# It sources check_common.sh, goes to $tmp and makes data/, the program's data with a window
# icon of the check's own, and run/, where the program runs. The real fuelsim window is driven
# by real X events (xdotool); xwd reads back what it shows, and tests/support/window_pictures.py
# compares that with the headless machine's pictures of the same steps (through the palette, as
# the headless tests compare them). Everything started ends with the check.
#
#   $exe $build_dir  the program, the build tree
#   $support         this folder, tests/support, with what the checks run beside the program
#   $patience        the longest a step waits for what the window shows (s): long enough for
#                    a machine whose every core is busy; a wait ends as soon as it is shown
#   $sanitized       1 when the program runs under AddressSanitizer
#   desktop          starts an X server of the check's own (Xvfb on a free display, each check
#                    on its own, so that checks run side by side) with a small window manager
#                    (openbox) and sets DISPLAY
#   until_true SECONDS COMMAND...  true as soon as COMMAND is, false when SECONDS pass first
#   options_script   the start of a script for `references`: the welcome screen and the
#                    options dialog shot as ref-welcome.png and ref-options.png
#   references NAME REF...  runs the headless machine's script NAME.script (in $tmp) in run/
#                    and moves the pictures it shot (ref-*.png) to $tmp; ends the check when
#                    one of REF... is not among them
#   start LOG [ENV...] [-- ARG...]  starts fuelsim in run/ (LOG.out, LOG.err), sets $pid and
#                    $win, and waits for its welcome screen (ref-welcome.png, from `references`);
#                    ENV is NAME=VALUE, or -NAME for a variable unset
#   launch LOG [ENV...] [-- ARG...]  starts fuelsim and waits for its window only; sets $log
#   $wrap            a command that start and launch run fuelsim under (none by default)
#   ended PID        waits for the program to end; sets $status
#   capture NAME     what the window shows, as NAME.png
#   shows HOW NAME ARGS...  waits until the window, captured as NAME.png, passes
#                    `window_pictures.py HOW NAME.png ARGS...`; says why not when it does not
#   title, title_is TEXT, title_like PATTERN, until_title TEXT  the window's title
#   size_is W H      the window is W x H
#   at X Y, at_scaled X Y W H, click NAME  the pointer over a window point, over a screen
#                    pixel in a window of W x H, a click on the button NAME (options.start, ...)
#   files_like GLOB N  waits until N files match GLOB (ls's order in $files)
#   screenshot NAME  F12, and the screenshot saved, as NAME.png: the station's screen after
#                    every event sent before it
#   report_size      the bytes of run/report.dat
#   window_finish    ends the check; on failures the pictures and logs are kept in
#                    BUILD_DIR/window-check/CHECK

exe=$(realpath "$1")
build_dir=$(realpath "$3")
# shellcheck source=check_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/check_common.sh"
support=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
pictures=$support/window_pictures.py
check_name=$(basename "$0" .sh)
pids=()
patience=60
wrap=()

on_exit() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    wait 2>/dev/null
}
cd "$tmp" || exit 1

for tool in Xvfb xdotool openbox xwd xprop; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (./build.sh deps)"; exit 1; }
done

# Under AddressSanitizer the window draws without GL (whose own allocations outlive the
# program), and libfaketime cannot be preloaded before the sanitizer's runtime.
sanitized=0
if ldd "$exe" | grep -q libasan; then
    sanitized=1
    export SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0
    # What the system's D-Bus and X libraries keep to the end (SDL's session bus connection,
    # the X connection of a window destroyed from outside) is theirs, not a leak of ours.
    printf 'leak:libdbus-1.so\nleak:libX11.so\n' >"$tmp/lsan.supp"
    export LSAN_OPTIONS="suppressions=$tmp/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fi
unset SDL_VIDEODRIVER WAYLAND_DISPLAY
# The X server here has no GPU, so the window's GL is Mesa's software rasterizer, which starts a
# thread a core for each window and waits for all of them every frame: with every core busy a
# frame can take a good part of a second. The checks' windows rasterize in their own thread.
export LP_NUM_THREADS=0
export HOME=$tmp XDG_CONFIG_HOME=$tmp/.config XDG_CACHE_HOME=$tmp/.cache

# ---- The X server and the window manager ---------------------------------------------------
# Xvfb picks a free display and names it; with other X servers starting and ending at the same
# time (other checks, other test runs on the machine) the display it names can turn out not to
# be its own for long: the server and the window manager are started again, until both answer.
x_answers() { xprop -root >/dev/null 2>&1; }
# The window manager is there once it has named its check window on the root.
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
desktop_started() {
    : >"$tmp/display"
    exec 3>"$tmp/display"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
    local xvfb=$! wm=
    pids+=("$xvfb")
    exec 3>&-
    if until_true "$patience" test -s "$tmp/display"; then
        DISPLAY=:$(head -1 "$tmp/display")
        export DISPLAY
        x_or_gone() { x_answers || ! kill -0 "$xvfb" 2>/dev/null; }
        if until_true "$patience" x_or_gone && x_answers; then
            openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
            wm=$!
            pids+=("$wm")
            wm_or_gone() { wm_ready || ! kill -0 "$wm" 2>/dev/null; }
            until_true "$patience" wm_or_gone && wm_ready && return 0
        fi
    fi
    kill $wm "$xvfb" 2>/dev/null
    return 1
}
# desktop: the X server and its window manager, DISPLAY set to it.
desktop() {
    for _ in 1 2 3 4 5; do
        desktop_started && return 0
    done
    echo "FAIL: no X server with its window manager"
    cat "$tmp/xvfb.log" "$tmp/openbox.log" 2>/dev/null
    exit 1
}

# A data directory with a window icon of our own.
mkdir -p data/icons run
for f in "$FUELSIM_DATA"/*; do [ "${f##*/}" = icons ] || ln -s "$f" data/; done
"$py" -c "
from PIL import Image
Image.new('RGBA', (64, 64), (200, 30, 40, 255)).save('data/icons/fuelsim-64.png')"

# The headless machine's welcome screen and options dialog, as ref-welcome.png and
# ref-options.png: the start of a script for `references`.
options_script() {
    cat <<'SCRIPT'
waitpixel 400 12 1 5
shot ref-welcome.png
click welcome.next
waitpixel 30 300 3 5
wait 0.5
shot ref-options.png
SCRIPT
}
references() {
    local script=$1 shot
    shift
    (cd run && FUELSIM_DATA="$tmp/data" "$exe" --script "../$script.script" >/dev/null 2>"$tmp/$script.err")
    mv run/ref-*.png . 2>/dev/null
    for shot in "$@"; do
        [ -f "$shot" ] || { echo "FAIL: the headless machine's $script run shot no $shot"; cat "$tmp/$script.err"; exit 1; }
    done
}

# ---- The window ----------------------------------------------------------------------------
capture() { xwd -silent -id "$win" >"$tmp/$1.xwd" && "$py" "$pictures" png "$tmp/$1.xwd" "$tmp/$1.png"; }
shows() {
    local how=$1 name=$2
    shift 2
    local end=$((SECONDS + patience))
    until capture "$name" && "$py" "$pictures" "$how" "$tmp/$name.png" "$@" 2>"$tmp/$name.why"; do
        [ "$SECONDS" -lt "$end" ] || { cat "$tmp/$name.why"; return 1; }
        sleep 0.1
    done
}
# The station's window once it is shown, in $win; one that was not there before the program
# started (a window of an earlier step may still be closing), searched for again and again
# rather than with --sync: a search that meets a window being destroyed (the last run's, or the
# window manager's frame of it) fails at once.
windows_shown() { xdotool search --onlyvisible --name '^Fuel Station Simulation' 2>/dev/null; }
new_window() {
    win=$(windows_shown | grep -vxF "${before:-none}" | head -1)
    [ -n "$win" ]
}
find_window() { until_true "$patience" new_window; }
launch() {
    log=$1
    shift
    local unset=() set=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        case $1 in -*) unset+=(-u "${1#-}") ;; *) set+=("$1") ;; esac
        shift
    done
    [ $# -gt 0 ] && shift
    before=$(windows_shown)
    (cd run && exec env "${unset[@]}" FUELSIM_DATA="$tmp/data" "${set[@]}" "${wrap[@]}" "$exe" "$@" \
        >"$tmp/$log.out" 2>"$tmp/$log.err") &
    pid=$!
    pids+=("$pid")
    find_window || {
        fail "$log: no window"
        no_window_told
        return 1
    }
}
# What there is to know when the program shows no window: whether it still runs and where it
# waits, what it said, and the windows the X server has.
no_window_told() {
    if kill -0 "$pid" 2>/dev/null; then
        echo "  the program still runs: $(ps -o stat=,etime=,wchan:24= -p "$pid")"
    else
        wait "$pid"
        echo "  the program ended with status $?"
    fi
    echo "  its standard error: $(head -c 600 "$tmp/$log.err")"
    echo "  the X server's windows:"
    xwininfo -root -tree 2>&1 | grep -E '^ +0x' | head -12
}
start() {
    launch "$@" || return 1
    shows same "$log-welcome" ref-welcome.png 0 400,12,401,13 || { fail "$log: no welcome screen"; return 1; }
}
gone() { ! kill -0 "$1" 2>/dev/null; }
ended() {
    status=timeout
    until_true "$patience" gone "$1" || return 1
    wait "$1"
    status=$?
}
size_is() { xdotool getwindowgeometry "$win" | grep -q "Geometry: $1x$2\$"; }
# The window's name as the window manager shows it (UTF-8).
title() { xprop -id "$win" -notype _NET_WM_NAME | sed -e 's/^_NET_WM_NAME = "//' -e 's/"$//'; }
title_is() { [ "$(title)" = "$1" ]; }
# shellcheck disable=SC2053
title_like() { [[ "$(title)" == $1 ]]; }
until_title() { until_true "$patience" title_is "$1" || { fail "title is '$(title)', not '$1'"; return 1; }; }
at() { xdotool mousemove --window "$win" "$1" "$2"; }
at_scaled() {
    local pw=$3 ph=$(($3 * 3 / 4))
    if [ $(($3 * 3)) -gt $(($4 * 4)) ]; then pw=$(($4 * 4 / 3)) ph=$4; fi
    local x0=$((($3 - pw) / 2)) y0=$((($4 - ph) / 2))
    at $((x0 + ($1 * pw + 799) / 800)) $((y0 + ($2 * ph + 599) / 600))
}
# shellcheck disable=SC2046
click() { at $(place "$1") && xdotool click 1; }
count_is() {
    files=()
    local f
    for f in $1; do [ -e "$f" ] || [ -L "$f" ] && files+=("$f"); done
    [ "${#files[@]}" -eq "$2" ]
}
files_like() { until_true "$patience" count_is "$1" "$2"; }
# screenshot NAME: F12, and the screenshot the program says it saved (in LOG.err) as NAME.png.
# Events reach the program in order: what it shows is the screen after every event before.
saved_count() { grep -c '^fuelsim: saved ' "$tmp/$log.err"; }
saved_more() { [ "$(saved_count)" -gt "$1" ]; }
screenshot() {
    local n
    n=$(saved_count)
    xdotool key F12
    until_true "$patience" saved_more "$n" || { fail "F12 saved no screenshot"; return 1; }
    local shot
    shot=$(grep '^fuelsim: saved ' "$tmp/$log.err" | tail -1)
    mv "run/${shot#fuelsim: saved }" "$1.png"
}
report_size() { stat -c %s run/report.dat 2>/dev/null || echo 0; }

window_finish() {
    if [ "$failures" -ne 0 ]; then
        local keep=$build_dir/window-check/$check_name
        rm -rf "$keep" && mkdir -p "$keep" && cp "$tmp"/*.png "$tmp"/*.err "$keep"/ 2>/dev/null
        echo "$failures failure(s); pictures and logs kept in $keep"
        exit 1
    fi
    echo "all $check_name checks passed"
}
