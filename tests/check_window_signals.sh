#!/usr/bin/env bash
# A paused window ends on SIGTERM, SIGINT and SIGHUP as a running one does (a logout, a kill, a
# Ctrl+C in its terminal), with 128 + the signal's number: the real fuelsim window on Xvfb with
# a small window manager (openbox), paused with a real Pause key (xdotool), then signalled. The
# wait for its end has a deadline a loaded machine meets; the time it took is printed.
# Usage: check_window_signals.sh FUELSIM SOURCE_DIR BUILD_DIR
set -u
exe=$(realpath "$1")
source "$(dirname "$0")/support/check_common.sh"
pids=()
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

for tool in Xvfb xdotool openbox xprop; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (./build.sh deps)"; exit 1; }
done
if ldd "$exe" | grep -q libasan; then
    export SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0
    printf 'leak:libdbus-1.so\nleak:libX11.so\n' >"$tmp/lsan.supp"
    export LSAN_OPTIONS="suppressions=$tmp/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fi
unset SDL_VIDEODRIVER WAYLAND_DISPLAY
export HOME=$tmp XDG_CONFIG_HOME=$tmp/.config XDG_CACHE_HOME=$tmp/.cache

# ---- The X server and the window manager (started again until both answer) ----------------
x_answers() { xprop -root >/dev/null 2>&1; }
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
desktop_started() {
    : >"$tmp/display"
    exec 3>"$tmp/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
    local xvfb=$! wm=
    pids+=("$xvfb")
    exec 3>&-
    if until_true $patience test -s "$tmp/display"; then
        DISPLAY=:$(head -1 "$tmp/display")
        export DISPLAY
        x_or_gone() { x_answers || ! kill -0 "$xvfb" 2>/dev/null; }
        if until_true $patience x_or_gone && x_answers; then
            openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
            wm=$!
            pids+=("$wm")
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

name="Fuel Station Simulation"
shown_window() {
    win=$(xdotool search --onlyvisible --name "^$name" 2>/dev/null | head -1)
    [ -n "$win" ]
}
title() { xprop -id "$win" -notype _NET_WM_NAME 2>/dev/null | sed -e 's/^_NET_WM_NAME = "//' -e 's/"$//'; }
title_is() { [ "$(title)" = "$1" ]; }
now_ms() { date +%s%3N; }

mkdir run
for signal in TERM:143 INT:130 HUP:129; do
    sig=${signal%:*} expected=${signal#*:}
    # The last window is gone with its program; the signals get their usual handling (a
    # background job of a script would ignore SIGINT).
    (cd run && exec env --default-signal "$exe" >"$tmp/$sig.out" 2>"$tmp/$sig.err") &
    pid=$!
    pids+=("$pid")
    until_true $patience shown_window || { fail "SIG$sig: no window"; kill "$pid"; continue; }
    # The key goes to the window once it has the focus; pressed once (a second press would
    # let the station go on), the title says the window is paused.
    focused() {
        [ "$(xdotool getactivewindow 2>/dev/null)" = "$win" ] && return 0
        xdotool windowactivate "$win" 2>/dev/null
        return 1
    }
    until_true $patience focused || { fail "SIG$sig: the window never had the focus"; kill "$pid"; continue; }
    xdotool key --clearmodifiers Pause
    until_true $patience title_is "$name — paused" || {
        fail "SIG$sig: the window did not pause (title '$(title)')"
        kill "$pid"
        continue
    }
    # The deadline: a window still there after it is killed, which shows as status 137.
    (sleep $patience && kill -KILL "$pid") >/dev/null 2>&1 &
    deadline=$!
    began=$(now_ms)
    kill -"$sig" "$pid"
    wait "$pid"
    status=$?
    took=$(($(now_ms) - began))
    kill "$deadline" 2>/dev/null
    wait "$deadline" 2>/dev/null
    if [ "$status" = 137 ]; then
        fail "SIG$sig: the paused window still ran $patience s after the signal"
    elif [ "$status" != "$expected" ]; then
        fail "SIG$sig while paused: status $status, expected $expected: $(cat "$tmp/$sig.err")"
    else
        echo "SIG$sig ended the paused window in $took ms"
    fi
    until_true $patience bash -c "! xdotool search --onlyvisible --name '^$name' >/dev/null 2>&1" ||
        fail "SIG$sig: the window stays on the screen"
done

finish "paused window signal checks"
