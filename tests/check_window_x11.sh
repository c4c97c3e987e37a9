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
exec 3>"$tmp/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || { echo "FAIL: Xvfb did not start"; cat "$tmp/xvfb.log"; exit 1; }
export DISPLAY=:$(head -1 "$tmp/display")
openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
pids+=($!)
sleep 0.5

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
elif cmd == 'differ':  # differ A B BOX: something changed in the box
    box = tuple(int(v) for v in sys.argv[4].split(','))
    a = Image.open(sys.argv[2]).convert('RGB').crop(box)
    b = Image.open(sys.argv[3]).convert('RGB').crop(box)
    if worst(a, b) == 0:
        sys.exit('nothing changed')
PY

# capture WINDOW NAME: what the window shows, as NAME.png
capture() { xwd -silent -id "$1" >"$tmp/$2.xwd" && "$py" "$tmp/win.py" png "$tmp/$2.xwd" "$tmp/$2.png"; }
# start LOG [ENV...]: starts fuelsim in run/, sets $pid and $win
start() {
    local log=$1
    shift
    (cd run && exec env FUELSIM_DATA="$tmp/data" "$@" "$exe" >"$tmp/$log.out" 2>"$tmp/$log.err") &
    pid=$!
    pids+=($pid)
    win=$(timeout 10 xdotool search --sync --onlyvisible --name '^Fuel Station Simulation' | head -1)
    [ -n "$win" ] || { fail "$log: no window"; return 1; }
    sleep 0.5
}
# ended PID: waits at most 5 s for the program to end; sets $status
ended() {
    status=timeout
    for _ in $(seq 50); do
        if ! kill -0 "$1" 2>/dev/null; then
            wait "$1"
            status=$?
            return 0
        fi
        sleep 0.1
    done
    return 1
}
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
    sleep 1
    # Instant clicks (press and release in one go): every one counts.
    for _ in $(seq 10); do
        click options.more
        sleep 0.15
    done
    sleep 0.5
    capture "$win" win-600
    "$py" win.py same win-600.png ref-600.png || fail "ten instant clicks did not give 600 litres"
    # A press held and dragged off the button: as on the headless machine.
    at $(place options.more)
    xdotool mousedown 1
    sleep 0.3
    at 600 456
    sleep 0.3
    xdotool mouseup 1
    sleep 0.3
    capture "$win" win-dragged
    "$py" win.py same win-dragged.png ref-600-dragged.png || fail "a drag off the button differs from the headless machine"
    # The pointer that leaves the window, past a corner or an edge, leaves the arrow where it
    # left (SDL reports it at the window's edge on the way out).
    eval "$(xdotool getwindowgeometry --shell "$win")"
    for out in "$((X + WIDTH + 200)) $((Y + HEIGHT + 150))" "5 $((Y + 300))" "$((X + 400)) 1"; do
        # shellcheck disable=SC2086
        xdotool mousemove $out
        sleep 0.3
        capture "$win" win-left
        "$py" win.py same win-left.png ref-600-dragged.png || fail "the arrow moved when the pointer left to $out"
        at 600 456
        sleep 0.3
    done
    # Smaller and larger windows: the picture as the window scales it, no line lost.
    for size in "400 300" "300 225" "200 150" "1000 700"; do
        set -- $size
        xdotool windowsize --sync "$win" "$1" "$2"
        at_scaled 600 456 "$1" "$2"
        sleep 0.5
        capture "$win" "win-$1"
        "$py" win.py scaled "win-$1.png" ref-600-dragged.png "$1" "$2" || fail "at $1 x $2"
    done
    # Alt+Enter: full screen at 1920 x 1080 and back.
    xdotool windowsize --sync "$win" 800 600
    xdotool windowactivate --sync "$win"
    xdotool key alt+Return
    sleep 1
    at_scaled 600 456 1920 1080
    sleep 0.3
    capture "$win" win-full
    "$py" win.py scaled win-full.png ref-600-dragged.png 1920 1080 || fail "in full screen"
    xdotool key alt+Return
    sleep 1
    at 600 456
    sleep 0.3
    capture "$win" win-back
    "$py" win.py same win-back.png ref-600-dragged.png || fail "after full screen"
    # Keys typed on the options dialog do not end the run that Start begins.
    xdotool key Escape Return a
    click options.start
    sleep 3
    capture "$win" win-run
    "$py" win.py same win-run.png ref-run.png 0 6,512,290,589 ||
        fail "the run did not go on after keys typed before it"
    # Three screenshots at once: three files, the name in the title for about two seconds.
    xdotool key F12 F12 F12
    sleep 0.5
    shots=$(ls run/fuelsim-*.png 2>/dev/null | wc -l)
    [ "$shots" -eq 3 ] || fail "three F12 gave $shots files"
    ls run/fuelsim-*-3.png >/dev/null 2>&1 || fail "no -3 screenshot"
    case "$(title)" in
    "Fuel Station Simulation — saved fuelsim-"*-3.png) ;;
    *) fail "title after F12 is '$(title)'" ;;
    esac
    sleep 2.5
    [ "$(title)" = "Fuel Station Simulation" ] || fail "title stays '$(title)'"
    # The window destroyed from outside ends the program as the close button does.
    xdotool windowclose "$win"
    ended "$pid" || fail "still running after its window was destroyed"
    [ "$status" = 0 ] || fail "window destroyed: status $status, $(cat session.err)"
fi

# ---- Pause and speed: a run at ×8, paused on the way, is the run at ×1 -------------------------
# The same seed and the same clicks (two pumps, the smallest tank) at ×1 and at ×8 give the same
# report.dat, pause and all; the machine's keys (F9, F10, Shift+F10, Pause) end no run: each run
# ends by the empty tank's notice.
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
    xdotool key F10 F10 F10 F10
    until_title "$name — ×16"
    xdotool key shift+F10
    until_title "$name — ×8"
    click options.start
    began=$SECONDS
    for _ in $(seq 100); do [ "$(report_size)" -gt 0 ] && break; sleep 0.1; done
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
win=$(timeout 10 xdotool search --sync --onlyvisible --name '^Fuel Station Simulation' | head -1)
if [ -n "$win" ]; then
    sleep 0.5
    [ "$(title)" = "Fuel Station Simulation — $note" ] || fail "title with the note is '$(title)'"
    xdotool windowactivate --sync "$win" key F12
    sleep 0.3
    case "$(title)" in
    "Fuel Station Simulation — saved fuelsim-"*.png) ;;
    *) fail "title after F12 over the note is '$(title)'" ;;
    esac
    sleep 2.5
    [ "$(title)" = "Fuel Station Simulation — $note" ] || fail "the note did not come back: '$(title)'"
    xdotool windowclose "$win"
    ended "$pid" || fail "the helper's window did not close"
else
    fail "no window with a note"
fi

# ---- The window manager's close ------------------------------------------------------------
# (and a seed that is no number is told, once, and ignored)
if start wmclose FUELSIM_SEED=-7; then
    xdotool windowactivate --sync "$win" key alt+F4
    ended "$pid" || fail "still running after the window manager closed it"
    [ "$status" = 0 ] || fail "closed by the window manager: status $status"
    want="fuelsim: FUELSIM_SEED=-7 is not a whole number from 0 to 4294967295; the calendar seeds the runs"
    [ "$(cat "$tmp/wmclose.err")" = "$want" ] || fail "a bad seed told as '$(cat "$tmp/wmclose.err")'"
fi

# ---- A daylight-saving fall-back during a run changes nothing ------------------------------
if [ "$sanitized" = 0 ]; then
    # Five seconds before 03:00 summer time in Berlin, which falls back to 02:00.
    off=$(($(date -d '2026-10-25 00:59:55 UTC' +%s) - $(date +%s)))
    [ "$off" -ge 0 ] && off="+$off"
    if start dst TZ=Europe/Berlin FUELSIM_PASS_RATE=1000 faketime -f "$off"; then
        click welcome.next
        sleep 1
        click options.start
        # Well after the fall-back: the run goes on (vehicles come, services end, the panes
        # count down); a frozen clock would leave the picture still.
        sleep 12
        capture "$win" dst-1
        sleep 6
        capture "$win" dst-2
        "$py" win.py differ dst-1.png dst-2.png 0,0,800,600 ||
            fail "the run froze after the daylight-saving fall-back"
        kill "$pid"
    fi
fi

# ---- Without a display ---------------------------------------------------------------------
# One line, which names the display that could not be opened, and no library's noise before it
# (no XDG_RUNTIME_DIR either, as in a bare ssh session).
while IFS='|' read -r settings why; do
    # shellcheck disable=SC2086
    err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR $settings FUELSIM_DATA="$tmp/data" \
        DBUS_SESSION_BUS_ADDRESS=disabled: timeout 10 "$exe" 2>&1 >/dev/null)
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
