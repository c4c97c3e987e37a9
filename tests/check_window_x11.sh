#!/usr/bin/env bash
# The window on a real X server, driven by real X events: Xvfb on a free display with a small
# window manager (openbox), the real fuelsim window, xdotool for the mouse and keyboard, xwd to
# read back what the window shows. Pictures are compared with the headless machine's pictures of
# the same steps (through the palette, as the headless tests compare them).
# Usage: check_window_x11.sh FUELSIM SOURCE_DIR BUILD_DIR
set -u
exe=$(realpath "$1")
build_dir=$(realpath "$3")
source "$(dirname "$0")/support/check_common.sh"
# The X server, the window manager and the programs started end with the check.
pids=()
# The longest a step waits for what the window shows, long enough for a machine whose every
# core is busy; a wait ends as soon as the window shows it.
patience=60
# until_true SECONDS COMMAND...: true as soon as COMMAND is, false when SECONDS pass first.
until_true() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.05
    done
}
on_exit() {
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
export HOME=$tmp XDG_CONFIG_HOME=$tmp/.config XDG_CACHE_HOME=$tmp/.cache

# ---- The X server and the window manager ---------------------------------------------------
# Xvfb picks a free display and names it; with other X servers starting and ending at the same
# time (other test runs on the machine) the display it names can turn out not to be its own for
# long: the server and the window manager are started again, until both answer.
x_answers() { xprop -root >/dev/null 2>&1; }
# The window manager is there once it has named its check window on the root.
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
desktop_started() {
    : >"$tmp/display"
    exec 3>"$tmp/display"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
    local xvfb=$! wm=
    pids+=($xvfb)
    exec 3>&-
    if until_true $patience test -s "$tmp/display"; then
        export DISPLAY=:$(head -1 "$tmp/display")
        x_or_gone() { x_answers || ! kill -0 "$xvfb" 2>/dev/null; }
        if until_true $patience x_or_gone && x_answers; then
            openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
            wm=$!
            pids+=($wm)
            wm_or_gone() { wm_ready || ! kill -0 "$wm" 2>/dev/null; }
            until_true $patience wm_or_gone && wm_ready && return 0
        fi
    fi
    kill $wm "$xvfb" 2>/dev/null
    return 1
}
for try in 1 2 3 4 5; do
    desktop_started && break
    [ "$try" -lt 5 ] || {
        echo "FAIL: no X server with its window manager"
        cat "$tmp/xvfb.log" "$tmp/openbox.log" 2>/dev/null
        exit 1
    }
done

# A data directory with a window icon of our own.
mkdir -p data/icons run
for f in "$FUELSIM_DATA"/*; do ln -s "$f" data/; done
"$py" -c "
from PIL import Image
im = Image.new('RGBA', (64, 64), (200, 30, 40, 255))
im.save('data/icons/fuelsim-64.png')"

cat >"$tmp/win.py" <<'PY'
import struct, sys
from PIL import Image, ImageChops

def xwd(path):
    d = open(path, 'rb').read()
    h = struct.unpack('>25I', d[:100])
    size, w, ht, bpl, ncolours = h[0], h[4], h[5], h[12], h[19]
    off = size + ncolours * 12
    return Image.frombuffer('RGB', (w, ht), d[off:off + bpl * ht], 'raw', 'BGRX', bpl, 1)

def worst(a, b):
    return max(hi for lo, hi in ImageChops.difference(a, b).getextrema())

cmd = sys.argv[1]
if cmd == 'png':  # png WINDOW.xwd OUT.png
    xwd(sys.argv[2]).save(sys.argv[3])
elif cmd == 'same':  # same A B [TOLERANCE [BOX]]: window picture and reference agree
    a = Image.open(sys.argv[2]).convert('RGB')
    b = Image.open(sys.argv[3]).convert('RGB')
    tol = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    if len(sys.argv) > 5:
        box = tuple(int(v) for v in sys.argv[5].split(','))
        a, b = a.crop(box), b.crop(box)
    if a.size != b.size:
        sys.exit('sizes differ: %s %s' % (a.size, b.size))
    w = worst(a, b)
    if w > tol:
        bb = ImageChops.difference(a, b).getbbox()
        sys.exit('differ by %d (tolerance %d) in %s' % (w, tol, bb))
elif cmd == 'scaled':  # scaled WINDOW.png REF.png W H: the reference as the window scales it
    win = Image.open(sys.argv[2]).convert('RGB')
    ref = Image.open(sys.argv[3]).convert('RGB')
    w, h = int(sys.argv[4]), int(sys.argv[5])
    if win.size != (w, h):
        sys.exit('window is %s, not %dx%d' % (win.size, w, h))
    pw, ph = (w, w * 3 // 4) if w * 3 <= h * 4 else (h * 4 // 3, h)
    x0, y0 = (w - pw) // 2, (h - ph) // 2
    pic = win.crop((x0, y0, x0 + pw, y0 + ph))
    if pw < 800:  # each window pixel the average of what it covers
        from math import gcd
        a, b = pw // gcd(pw, 800), 800 // gcd(pw, 800)
        expect = ref.resize((800 * a, 600 * a), Image.NEAREST).reduce(b)
    else:  # whole factor 1 here: linear between the screen pixels
        expect = ref.resize((pw, ph), Image.BILINEAR)
    w_ = worst(pic, expect)
    if w_ > 6:
        sys.exit('scaled picture differs by %d in %s' % (w_, ImageChops.difference(pic, expect).getbbox()))
    bars = [win.crop((0, 0, x0, h)), win.crop((x0 + pw, 0, w, h))] if x0 > 0 else []
    for b in bars:
        if b.getextrema() != ((0, 0), (0, 0), (0, 0)):
            sys.exit('the bars are not black')
elif cmd == 'light':  # light WINDOW.png BOX: light letters somewhere in the box
    box = tuple(int(v) for v in sys.argv[3].split(','))
    r, g, b = Image.open(sys.argv[2]).convert('RGB').crop(box).split()
    least = ImageChops.darker(ImageChops.darker(r, g), b)
    if least.point(lambda v: 255 if v >= 200 else 0).getbbox() is None:
        sys.exit('nothing light in %s' % (box,))
elif cmd == 'differ':  # differ A B BOX: something changed in the box
    box = tuple(int(v) for v in sys.argv[4].split(','))
    a = Image.open(sys.argv[2]).convert('RGB').crop(box)
    b = Image.open(sys.argv[3]).convert('RGB').crop(box)
    if worst(a, b) == 0:
        sys.exit('nothing changed')
PY

# capture WINDOW NAME: what the window shows, as NAME.png
capture() { xwd -silent -id "$1" >"$tmp/$2.xwd" && "$py" "$tmp/win.py" png "$tmp/$2.xwd" "$tmp/$2.png"; }
# shows HOW NAME ARGS...: waits until what the window shows, captured as NAME.png, passes
# `win.py HOW NAME.png ARGS...`; says why not when the patience runs out.
shows() {
    local how=$1 name=$2
    shift 2
    local end=$((SECONDS + patience))
    until capture "$win" "$name" && "$py" "$tmp/win.py" "$how" "$tmp/$name.png" "$@" 2>"$tmp/$name.why"; do
        [ "$SECONDS" -lt "$end" ] || { cat "$tmp/$name.why"; return 1; }
        sleep 0.1
    done
}
# find_window: the station's window once it is shown, in $win. Searched for again and again
# rather than with --sync: a search that meets a window being destroyed (the last run's, or
# the window manager's frame of it) fails at once.
shown_window() {
    win=$(xdotool search --onlyvisible --name '^Fuel Station Simulation' 2>/dev/null | head -1)
    [ -n "$win" ]
}
find_window() { until_true $patience shown_window; }
# start LOG [ENV...]: starts fuelsim in run/, sets $pid and $win, and waits for the welcome
# screen
start() {
    local log=$1
    shift
    (cd run && exec env FUELSIM_DATA="$tmp/data" "$@" "$exe" >"$tmp/$log.out" 2>"$tmp/$log.err") &
    pid=$!
    pids+=($pid)
    find_window || { fail "$log: no window"; return 1; }
    shows same "$log-welcome" ref-welcome.png 0 400,12,401,13 || { fail "$log: no welcome screen"; return 1; }
}
# ended PID: waits for the program to end; sets $status
ended() {
    status=timeout
    until_true $patience gone "$1" || return 1
    wait "$1"
    status=$?
}
gone() { ! kill -0 "$1" 2>/dev/null; }
# size_is W H: the window is W x H
size_is() { xdotool getwindowgeometry "$win" | grep -q "Geometry: $1x$2\$"; }
# title_is TEXT: the window's title is TEXT; title_like PATTERN: it matches the pattern
title_is() { [ "$(title)" = "$1" ]; }
# shellcheck disable=SC2053
title_like() { [[ "$(title)" == $1 ]]; }
at() { xdotool mousemove --window "$win" "$1" "$2"; }
# at_scaled X Y W H: the pointer over screen pixel (X, Y) in a window of W x H
at_scaled() {
    local pw=$3 ph=$(($3 * 3 / 4))
    if [ $(($3 * 3)) -gt $(($4 * 4)) ]; then pw=$(($4 * 4 / 3)) ph=$4; fi
    local x0=$((($3 - pw) / 2)) y0=$((($4 - ph) / 2))
    at $((x0 + ($1 * pw + 799) / 800)) $((y0 + ($2 * ph + 599) / 600))
}
# click NAME: a click on the button NAME (options.start, ...)
click() { at $(place "$1") && xdotool click 1; }
# The window's name as the window manager shows it (UTF-8).
title() { xprop -id "$win" -notype _NET_WM_NAME | sed -e 's/^_NET_WM_NAME = "//' -e 's/"$//'; }

# ---- The headless machine's pictures of the same steps -------------------------------------------
cat >ref.script <<'SCRIPT'
waitpixel 400 12 1 5
shot ref-welcome.png
click welcome.next
waitpixel 30 300 3 5
wait 0.5
shot ref-options.png
SCRIPT
for _ in $(seq 10); do printf 'click options.more\nwait 0.15\n' >>ref.script; done
cat >>ref.script <<'SCRIPT'
wait 0.5
shot ref-600.png
move options.more
press left
wait 0.3
move 600 456
wait 0.3
release left
wait 0.3
shot ref-600-dragged.png
key escape
key enter
key a
click options.start
wait 3
shot ref-run.png
SCRIPT
(cd run && FUELSIM_DATA="$tmp/data" "$exe" --script ../ref.script >/dev/null 2>"$tmp/ref.err")
[ -f run/ref-run.png ] || { echo "FAIL: the reference run failed"; cat "$tmp/ref.err"; exit 1; }
mv run/ref-*.png .

# ---- One session: title, icon, clicks, a drag, sizes, keys, F12, a window closed from outside -
if start session; then
    [ "$(title)" = "Fuel Station Simulation" ] || fail "title is '$(title)'"
    xprop -id "$win" _NET_WM_ICON | grep -q "Icon (64 x 64)" || fail "no 64 x 64 icon"
    click welcome.next
    shows same win-options ref-options.png 0 30,300,31,301 || fail "no options dialog"
    # Instant clicks (press and release in one go): every one counts.
    for _ in $(seq 10); do
        click options.more
        sleep 0.15
    done
    shows same win-600 ref-600.png || fail "ten instant clicks did not give 600 litres"
    # A press held and dragged off the button: as on the headless machine.
    at $(place options.more)
    xdotool mousedown 1
    sleep 0.3
    at 600 456
    sleep 0.3
    xdotool mouseup 1
    shows same win-dragged ref-600-dragged.png || fail "a drag off the button differs from the headless machine"
    # The pointer that leaves the window, past a corner or an edge, leaves the arrow where it
    # left (SDL reports it at the window's edge on the way out).
    eval "$(xdotool getwindowgeometry --shell "$win")"
    for out in "$((X + WIDTH + 200)) $((Y + HEIGHT + 150))" "5 $((Y + 300))" "$((X + 400)) 1"; do
        # shellcheck disable=SC2086
        xdotool mousemove $out
        sleep 0.5
        shows same win-left ref-600-dragged.png || fail "the arrow moved when the pointer left to $out"
        at 600 456
        shows same win-back ref-600-dragged.png || fail "the arrow did not follow the pointer back"
    done
    # Smaller and larger windows: the picture as the window scales it, no line lost.
    for size in "400 300" "300 225" "200 150" "1000 700"; do
        set -- $size
        xdotool windowsize --sync "$win" "$1" "$2"
        at_scaled 600 456 "$1" "$2"
        shows scaled "win-$1" ref-600-dragged.png "$1" "$2" || fail "at $1 x $2"
    done
    # Alt+Enter: full screen at 1920 x 1080 and back.
    xdotool windowsize --sync "$win" 800 600
    xdotool windowactivate --sync "$win"
    xdotool key alt+Return
    until_true $patience size_is 1920 1080 || fail "alt+Enter: no full screen"
    at_scaled 600 456 1920 1080
    shows scaled win-full ref-600-dragged.png 1920 1080 || fail "in full screen"
    # F12 in full screen, where the title cannot be seen: the note in light letters in the bar
    # beside the picture, and in no screenshot, not even in one taken while it shows; after
    # its time the bar is black again.
    xdotool key F12
    shows light win-note 0,0,240,1080 || fail "F12 in full screen: no note in the bar"
    xdotool key F12
    two_shots() { [ "$(ls run/fuelsim-*.png 2>/dev/null | wc -l)" -eq 2 ]; }
    until_true $patience two_shots || fail "two F12 in full screen gave $(ls run/fuelsim-*.png | wc -l) files"
    for shot in run/fuelsim-*.png; do
        "$py" win.py same "$shot" ref-600-dragged.png || fail "$shot in full screen is not the screen's"
    done
    shows scaled win-full-later ref-600-dragged.png 1920 1080 || fail "the note stays in full screen"
    rm -f run/fuelsim-*.png
    xdotool key alt+Return
    until_true $patience size_is 800 600 || fail "alt+Enter: still in full screen"
    at 600 456
    shows same win-back ref-600-dragged.png || fail "after full screen"
    # Keys typed on the options dialog do not end the run that Start begins.
    xdotool key Escape Return a
    click options.start
    shows same win-run ref-run.png 0 6,512,290,589 || fail "no run after keys typed before it"
    # Time enough for a key wrongly kept to end the run: the run screen is still there.
    sleep 3
    capture "$win" win-run-later
    "$py" win.py same win-run-later.png ref-run.png 0 0,495,800,512 ||
        fail "the run did not go on after keys typed before it"
    # Three screenshots at once: three files, the last one's name in the title for about two
    # seconds.
    xdotool key F12 F12 F12
    three_shots() { [ "$(ls run/fuelsim-*.png 2>/dev/null | wc -l)" -eq 3 ]; }
    until_true $patience three_shots || fail "three F12 gave $(ls run/fuelsim-*.png 2>/dev/null | wc -l) files"
    last=$(ls -t run/fuelsim-*.png 2>/dev/null | head -1)
    until_true $patience title_is "Fuel Station Simulation — saved ${last#run/}" ||
        fail "title after F12 is '$(title)', the last screenshot is $last"
    # Within one second the names are fuelsim-TIME.png, -2.png and -3.png.
    if [ "$(ls run/fuelsim-*.png | sed 's/-[23]\.png$/.png/' | sort -u | wc -l)" -eq 1 ]; then
        case "$last" in *-3.png) ;; *) fail "three screenshots in one second: the last is $last" ;; esac
    fi
    until_true $patience title_is "Fuel Station Simulation" || fail "title stays '$(title)'"
    # The window destroyed from outside ends the program as the close button does.
    xdotool windowclose "$win"
    ended "$pid" || fail "still running after its window was destroyed"
    [ "$status" = 0 ] || fail "window destroyed: status $status, $(cat session.err)"
fi

# ---- Pause and speed: a run at ×8, paused on the way, is the run at ×1 -------------------------
# The same seed and the same clicks (two pumps, the smallest tank) at ×1 and at ×8 give the same
# report.dat, pause and all; the machine's keys (F9, F10, Shift+F10, Pause) end no run: each run
# ends by the empty tank's notice. Before the run they do nothing.
cat >notice.script <<'SCRIPT'
waitpixel 400 12 1 5
click welcome.next
waitpixel 30 300 3 5
click options.double
wait 0.3
click options.start
waitpixel 540 233 1 3600
wait 0.5
shot ref-notice.png
SCRIPT
(cd run && FUELSIM_DATA="$tmp/data" "$exe" --script ../notice.script >/dev/null 2>"$tmp/notice.err")
mv run/ref-notice.png . 2>/dev/null || fail "the headless machine showed no empty tank's notice"
notice_box=250,225,553,353
# until_notice SECONDS: waits for the empty tank's notice in the window
until_notice() {
    local deadline=$((SECONDS + $1))
    while [ "$SECONDS" -lt "$deadline" ]; do
        capture "$win" win-notice && "$py" win.py same win-notice.png ref-notice.png 0 "$notice_box" \
            2>/dev/null && return 0
        sleep 1
    done
    return 1
}
# until_title WANT: waits at most 10 s for the title WANT
until_title() {
    for _ in $(seq 100); do
        [ "$(title)" = "$1" ] && return 0
        sleep 0.1
    done
    fail "title is '$(title)', not '$1'"
    return 1
}
report_size() { stat -c %s run/report.dat 2>/dev/null || echo 0; }
name="Fuel Station Simulation"
rm -f run/report.dat
if start speed1 FUELSIM_SEED=7; then
    click welcome.next
    sleep 1
    click options.double
    sleep 0.3
    click options.start
    began=$SECONDS
    until_notice 600 || fail "no empty tank's notice at ×1"
    echo "the run at ×1 took about $((SECONDS - began)) s"
    cp run/report.dat report-x1.dat 2>/dev/null || fail "no report.dat at ×1"
    xdotool windowclose "$win"
    ended "$pid" || fail "the ×1 window did not close"
fi
rm -f run/report.dat
if start speed8 FUELSIM_SEED=7; then
    click welcome.next
    sleep 1
    click options.double
    sleep 0.3
    xdotool windowactivate --sync "$win"
    # Outside a run the pace keys do nothing (and hold nothing): the click on Start goes in,
    # and the run starts at ×1.
    xdotool key F10 F10 F9
    click options.start
    began=$SECONDS
    for _ in $(seq 100); do [ "$(report_size)" -gt 0 ] && break; sleep 0.1; done
    xdotool key F10
    until_title "$name — ×2"
    xdotool key F10 F10 F10
    until_title "$name — ×16"
    xdotool key shift+F10
    until_title "$name — ×8"
    # Paused: the picture stands and no record comes; F10 changes the speed behind the pause.
    xdotool key Pause
    until_title "$name — paused"
    held=$(report_size)
    capture "$win" paused-1
    xdotool key F10 shift+F10 a Return
    at 600 300
    sleep 2
    capture "$win" paused-2
    "$py" win.py same paused-1.png paused-2.png || fail "the station moved while paused"
    [ "$(report_size)" = "$held" ] || fail "report.dat grew while paused"
    xdotool key F9
    until_title "$name — ×8"
    xdotool key F9 F9
    until_notice 300 || fail "no empty tank's notice at ×8"
    echo "the run at ×8 took about $((SECONDS - began)) s, 2 s of pause included"
    cmp -s report-x1.dat run/report.dat ||
        fail "the run at ×8 differs from the run at ×1 ($(report_size) and $(stat -c %s report-x1.dat) bytes)"
    xdotool windowclose "$win"
    ended "$pid" || fail "the ×8 window did not close"
fi

# ---- A lasting note stays in the title; a screenshot's name shows over it for a while -------
note="report.dat could not be saved"
helper=$build_dir/tests/window_title_helper
(cd run && exec "$helper" "$note" >"$tmp/note.out" 2>"$tmp/note.err") &
pid=$!
pids+=($pid)
if find_window; then
    until_true $patience title_is "Fuel Station Simulation — $note" || fail "title with the note is '$(title)'"
    # Links planted under the names of the next seconds, pointing nowhere: the screenshot
    # takes the next free name and never creates what a link points at.
    now=$(date +%s)
    for later in 0 1 2 3 4 5; do
        ln -s "$tmp/planted-$later.png" "run/fuelsim-$(date -d "@$((now + later))" +%Y%m%d-%H%M%S).png"
    done
    xdotool windowactivate --sync "$win" key F12
    until_true $patience title_like "Fuel Station Simulation — saved fuelsim-*.png" ||
        fail "title after F12 over the note and the planted links is '$(title)'"
    last=$(title)
    shot=${last#*saved }
    { [ -f "run/$shot" ] && [ ! -L "run/$shot" ]; } || fail "the screenshot $shot is not a file of its own"
    ls "$tmp"/planted-*.png >/dev/null 2>&1 && fail "a screenshot was written through a planted link"
    until_true $patience title_is "Fuel Station Simulation — $note" || fail "the note did not come back: '$(title)'"
    xdotool windowclose "$win"
    ended "$pid" || fail "the helper's window did not close"
else
    fail "no window with a note"
fi

# ---- Any key but the machine's own ends a run ----------------------------------------------------
# Keys with Ctrl or Alt, the keypad's with Num Lock off and keys the PC never had: each ends the
# run as a letter does, and the report menu comes.
cat >>win.py <<'PY'
if cmd == 'pixel':  # pixel PNG X Y R,G,B: the pixel has that colour
    im = Image.open(sys.argv[2]).convert('RGB')
    want = tuple(int(v) for v in sys.argv[5].split(','))
    if im.getpixel((int(sys.argv[3]), int(sys.argv[4]))) != want:
        sys.exit('pixel %s, not %s' % (im.getpixel((int(sys.argv[3]), int(sys.argv[4]))), want))
PY
for key in ctrl+a alt+q KP_End Menu; do
    start "key-$key" || continue
    click welcome.next
    shows same "key-options" ref-options.png 0 30,300,31,301 || fail "$key: no options dialog"
    click options.start
    shows same "key-run" ref-run.png 0 6,512,290,589 || fail "$key: no run"
    xdotool key --window "$win" "$key"
    # The report menu: its grey at 271,181.
    shows pixel "key-menu" 271 181 170,170,170 || fail "$key did not end the run"
    kill "$pid"
    ended "$pid" || fail "$key: the window did not end on SIGTERM"
done

# ---- Started from the desktop's menu: screenshots in the pictures folder ---------------------
mkdir -p "$tmp/dhome"
(cd run && exec env -u XDG_CONFIG_HOME -u XDG_DATA_HOME FUELSIM_DATA="$tmp/data" HOME="$tmp/dhome" \
    "$exe" --desktop >"$tmp/desktop.out" 2>"$tmp/desktop.err") &
pid=$!
pids+=($pid)
if find_window; then
    xdotool windowactivate --sync "$win" key F12
    until_true $patience title_like "Fuel Station Simulation — saved ~/Pictures/fuelsim/fuelsim-*.png" ||
        fail "title after F12 with --desktop is '$(title)'"
    ls "$tmp"/dhome/Pictures/fuelsim/fuelsim-*.png >/dev/null 2>&1 ||
        fail "--desktop: no screenshot in ~/Pictures/fuelsim"
    [ -d "$tmp/dhome/.local/share/fuelsim" ] || fail "--desktop: no ~/.local/share/fuelsim"
    kill "$pid"
    ended "$pid" || fail "--desktop: the window did not end on SIGTERM"
else
    fail "no window with --desktop"
fi

# ---- The window manager's close ------------------------------------------------------------
# (and a seed that is no number is told, once, and ignored)
if start wmclose FUELSIM_SEED=-7; then
    xdotool windowactivate --sync "$win" key alt+F4
    ended "$pid" || fail "still running after the window manager closed it"
    [ "$status" = 0 ] || fail "closed by the window manager: status $status"
    want="fuelsim: FUELSIM_SEED=\"-7\" is not a whole number from 0 to 4294967295; using the calendar's seed"
    # Told once, and nothing else from the program (a sanitizer adds its own summary).
    [ "$(grep '^fuelsim: ' "$tmp/wmclose.err")" = "$want" ] ||
        fail "a bad seed told as '$(cat "$tmp/wmclose.err")'"
fi

# ---- An icon that is no file to read: refused with its name, the window opens without it ---
# Each case: how the icon is made | why it is refused.
while IFS='|' read -r make reason; do
    rm -rf "$tmp/odd-data" && mkdir "$tmp/odd-data"
    for f in "$FUELSIM_DATA"/*; do [ "${f##*/}" = icons ] || ln -s "$f" "$tmp/odd-data/"; done
    mkdir "$tmp/odd-data/icons"
    icon=$tmp/odd-data/icons/fuelsim-64.png
    eval "$make"
    if start odd-icon FUELSIM_DATA="$tmp/odd-data"; then
        grep -qxF "fuelsim: cannot use the icon $icon: $reason" "$tmp/odd-icon.err" ||
            fail "icon made by '$make': says '$(cat "$tmp/odd-icon.err")'"
        xdotool windowclose "$win"
        ended "$pid" || fail "icon made by '$make': the window did not close"
    fi
done <<'CASES'
mkfifo "$icon"|not a regular file but a FIFO
ln -s /dev/zero "$icon"|not a regular file but a device
head -c 1048577 /dev/zero >"$icon"|1048577 bytes, larger than any icon (at most 1048576)
echo "not a picture" >"$icon"|not a PNG picture
CASES

# ---- A daylight-saving fall-back during a run changes nothing ------------------------------
if [ "$sanitized" = 0 ]; then
    # 03:00 summer time in Berlin falls back to 02:00. The program's clock is set twenty
    # seconds before it: room for the window to open and the run to start first.
    fallback=$(date -d '2026-10-25 01:00:00 UTC' +%s)
    off=$((fallback - 20 - $(date +%s)))
    [ "$off" -ge 0 ] && off="+$off"
    # The program's time now, as faketime gives it.
    faked_now() { echo $(($(date +%s) + off)); }
    past_fallback() { [ "$(faked_now)" -ge $((fallback + 5)) ]; }
    # libfaketime preloaded without the faketime wrapper, whose named semaphore outlives a
    # wrapper killed with its program and, its name taken from the process id, makes a later
    # wrapper of a reused id fail at its start.
    faketime_lib=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -1)
    [ -n "$faketime_lib" ] || fail "dst: no libfaketime (./build.sh deps)"
    if [ -n "$faketime_lib" ] &&
        start dst TZ=Europe/Berlin FUELSIM_PASS_RATE=1000 LD_PRELOAD="$faketime_lib" FAKETIME="$off"; then
        click welcome.next
        shows same dst-options ref-options.png 0 30,300,31,301 || fail "dst: no options dialog"
        click options.start
        shows same dst-run ref-run.png 0 0,495,800,512 || fail "dst: no run"
        [ "$(faked_now)" -lt "$fallback" ] || fail "dst: the run started after the fall-back"
        # Well after the fall-back the run goes on (vehicles come, services end, the panes
        # count down); a frozen clock would leave the picture still.
        until_true $((patience + 30)) past_fallback
        capture "$win" dst-1
        shows differ dst-2 dst-1.png 0,0,800,600 || fail "the run froze after the daylight-saving fall-back"
        kill "$pid"
    fi
fi

# ---- Two runs in one directory; SIGTERM, SIGINT and SIGHUP during a run ----------------------
# Python waits for the window, so that an end by the signal itself shows as such (a negative
# status), not as 128 + n; the window gets the signals' usual handling (a shell's background job
# would ignore SIGINT).
cat >raw_status.py <<'PY'
import subprocess, sys
p = subprocess.Popen(['env', '--default-signal'] + sys.argv[2:])
open(sys.argv[1] + '.pid', 'w').write(str(p.pid))
status = p.wait()
open(sys.argv[1], 'w').write(str(status))
PY
# shows REF X Y: waits (30 s at most) until the window shows at (X, Y) what REF.png has there.
shows() {
    local i
    for i in $(seq 60); do
        capture "$win" shows
        "$py" win.py same shows.png "$1.png" 0 "$2,$3,$(($2 + 1)),$(($3 + 1))" 2>/dev/null && return 0
        sleep 0.5
    done
    return 1
}
# bytes_at_least N: waits (60 s at most) until run/report.dat holds N bytes or more.
bytes_at_least() {
    local i
    for i in $(seq 600); do
        [ "$(stat -c %s run/report.dat 2>/dev/null || echo 0)" -ge "$1" ] && return 0
        sleep 0.1
    done
    return 1
}
# launch LOG [COMMAND...]: as start, but $win is a window that was not there before (a window
# of an earlier check may still be closing, or be a run that never ends).
launch() {
    local log=$1 before i
    shift
    before=$(xdotool search --onlyvisible --name '^Fuel Station Simulation' 2>/dev/null)
    (cd run && exec env FUELSIM_DATA="$tmp/data" "$@" "$exe" >"$tmp/$log.out" 2>"$tmp/$log.err") &
    pid=$!
    pids+=($pid)
    win=
    for i in $(seq 100); do
        win=$(xdotool search --onlyvisible --name '^Fuel Station Simulation' 2>/dev/null | grep -vxF "${before:-none}" | head -1)
        [ -n "$win" ] && break
        sleep 0.1
    done
    [ -n "$win" ] || { fail "$log: no window"; return 1; }
    sleep 0.5
}
# start_run LOG: a window whose run has begun and saved a record; sets $pid (the program's,
# its status in LOG.status once it ends) and $win.
start_run() {
    rm -f "$tmp/$1.status" "$tmp/$1.status.pid" run/report.dat
    launch "$1" "$py" "$tmp/raw_status.py" "$tmp/$1.status" || return 1
    pid=$(cat "$tmp/$1.status.pid")
    pids+=($pid)
    click welcome.next
    shows ref-options 30 300 || { fail "$1: no options dialog"; return 1; }
    click options.start
    bytes_at_least 6 || { fail "$1: no record saved"; return 1; }
}
for signal in TERM:143 INT:130 HUP:129; do
    name=${signal%:*} expected=${signal#*:}
    start_run "sig-$name" || continue
    if [ "$name" = TERM ]; then
        # A second run, scripted, then in a window, in the same directory: nothing of it is
        # saved, and each says so.
        first=$win first_pid=$pid
        printf 'waitpixel 400 12 1 5\nclick welcome.next\nwait 0.1\nwaitpixel 30 300 3 5\nclick options.start\nwait 0.1\nwaitpixel 300 285 14 1200\nclick notice.ok\nwait 0.1\nwaitpixel 271 181 7 5\nclick menu.close\n' >second.script
        (cd run && FUELSIM_DATA="$tmp/data" "$exe" --script ../second.script >/dev/null 2>"$tmp/second.err")
        status=$?
        [ "$status" = 0 ] || fail "second run beside a window: status $status: $(cat second.err)"
        grep -qx "fuelsim: report.dat is in use by another fuelsim; this run's records are not saved" second.err ||
            fail "second run beside a window: message '$(cat second.err)'"
        if launch second-window; then
            click welcome.next
            shows ref-options 30 300 || fail "second window: no options dialog"
            click options.start
            note="report.dat is in use by another fuelsim; this run's records are not saved"
            for _ in $(seq 100); do [ "$(title)" = "Fuel Station Simulation — $note" ] && break; sleep 0.1; done
            [ "$(title)" = "Fuel Station Simulation — $note" ] || fail "second window: title '$(title)'"
            xwd -silent -root >"$tmp/second-window.xwd" && "$py" win.py png second-window.xwd second-window.png
            xdotool windowclose "$win"
            ended "$pid" || fail "second window: still running after its close"
        fi
        win=$first pid=$first_pid
    fi
    seen=$(stat -c %s run/report.dat)
    kill -"$name" "$pid"
    for _ in $(seq 300); do [ -s "sig-$name.status" ] && break; sleep 0.1; done
    status=$(cat "sig-$name.status" 2>/dev/null || echo "still running")
    [ "$status" = "$expected" ] || fail "SIG$name during a run: status $status, expected $expected"
    size=$(stat -c %s run/report.dat)
    [ "$size" -ge "$seen" ] && [ $((size % 6)) = 0 ] || fail "SIG$name: report.dat holds $size bytes, $seen before"
    bad=$(od -An -v -t d2 -w6 run/report.dat | awk 'NF == 3 && ($1 < 0 || $1 > 2 || $2 <= 0)' | wc -l)
    [ "$bad" = 0 ] || fail "SIG$name: $bad records of report.dat are not the run's"
done

# ---- Without a display ---------------------------------------------------------------------
# One line, which names the display that could not be opened, and no library's noise before it
# (no XDG_RUNTIME_DIR either, as in a bare ssh session).
while IFS='|' read -r settings why; do
    # shellcheck disable=SC2086
    err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR $settings FUELSIM_DATA="$tmp/data" \
        DBUS_SESSION_BUS_ADDRESS=disabled: timeout $patience "$exe" 2>&1 >/dev/null)
    status=$?
    [ "$status" = 4 ] || fail "no display ($settings): status $status"
    want="fuelsim: no display: $why; run it inside a desktop session, or use --script"
    [ "$err" = "$want" ] || fail "no display ($settings): '$err'"
done <<'CASES'
|neither DISPLAY nor WAYLAND_DISPLAY is set
DISPLAY=:64999|cannot open the X display :64999
CASES
# The offscreen driver chosen on purpose still runs (until timeout stops it).
env -u DISPLAY SDL_VIDEODRIVER=offscreen FUELSIM_DATA="$tmp/data" timeout 2 "$exe" >/dev/null 2>&1
status=$?
[ "$status" = 124 ] || fail "SDL_VIDEODRIVER=offscreen: status $status"

if [ "$failures" -ne 0 ]; then
    keep=$build_dir/window-check
    rm -rf "$keep" && mkdir -p "$keep" && cp "$tmp"/*.png "$tmp"/*.err "$keep"/ 2>/dev/null
    echo "$failures failure(s); pictures and logs kept in $keep"
    exit 1
fi
echo "window checks passed"
