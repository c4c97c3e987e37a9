#!/usr/bin/env bash
# The window on a real X server and what ends it from outside: SIGTERM, SIGINT and SIGHUP
# during a run, each with its usual status and report.dat whole; a second run in the same
# directory (scripted, then in a window) that saves nothing and says so; and the same signals
# ending a paused window (a logout, a kill, a Ctrl+C in its terminal) as a running one.
# Usage: check_window_signals.sh FUELSIM SOURCE_DIR BUILD_DIR
set -u
# shellcheck source=support/window_check.sh
source "$(dirname "$0")/support/window_check.sh" "$@"

options_script >ref.script
references ref ref-welcome.png ref-options.png
desktop
name="Fuel Station Simulation"
in_use="report.dat is in use by another fuelsim; this run's records are not saved"

# Python waits for the window, so that an end by the signal itself shows as such (a negative
# status), not as 128 + n.
raw_status=$support/raw_status.py
# start_run LOG: a window whose run has begun and saved a record; sets $pid (the program's,
# its status in LOG.status once it ends) and $win.
has_record() { [ "$(report_size)" -ge 6 ]; }
start_run() {
    rm -f "$tmp/$1.status" "$tmp/$1.status.pid" run/report.dat
    wrap=("$py" "$raw_status" "$tmp/$1.status")
    start "$1"
    local started=$?
    wrap=()
    [ "$started" = 0 ] || return 1
    pid=$(cat "$tmp/$1.status.pid")
    pids+=("$pid")
    click welcome.next
    shows same "$1-options" ref-options.png 0 30,300,31,301 || { fail "$1: no options dialog"; return 1; }
    click options.start
    until_true "$patience" has_record || { fail "$1: no record saved"; return 1; }
}
status_told() { [ -s "$1" ]; }
for signal in TERM:143 INT:130 HUP:129; do
    sig=${signal%:*} expected=${signal#*:}
    start_run "sig-$sig" || continue
    if [ "$sig" = TERM ]; then
        # A second run, scripted, then in a window, in the same directory: nothing of it is
        # saved, and each says so.
        first=$win first_pid=$pid
        (cd run && FUELSIM_DATA="$tmp/data" "$exe" --script "$support/second_run.script" \
            >/dev/null 2>"$tmp/second.err")
        status=$?
        [ "$status" = 0 ] || fail "second run beside a window: status $status: $(cat second.err)"
        grep -qxF "fuelsim: $in_use" second.err || fail "second run beside a window: message '$(cat second.err)'"
        if start second-window; then
            click welcome.next
            shows same second-options ref-options.png 0 30,300,31,301 || fail "second window: no options dialog"
            click options.start
            until_true "$patience" title_is "$name — $in_use" || fail "second window: title '$(title)'"
            xdotool windowclose "$win"
            ended "$pid" || fail "second window: still running after its close"
        fi
        win=$first pid=$first_pid
    fi
    seen=$(report_size)
    kill -"$sig" "$pid"
    until_true "$patience" status_told "sig-$sig.status"
    status=$(cat "sig-$sig.status" 2>/dev/null || echo "still running")
    [ "$status" = "$expected" ] || fail "SIG$sig during a run: status $status, expected $expected"
    size=$(report_size)
    { [ "$size" -ge "$seen" ] && [ $((size % 6)) = 0 ]; } || fail "SIG$sig: report.dat holds $size bytes, $seen before"
    bad=$(od -An -v -t d2 -w6 run/report.dat | awk 'NF == 3 && ($1 < 0 || $1 > 2 || $2 <= 0)' | wc -l)
    [ "$bad" = 0 ] || fail "SIG$sig: $bad records of report.dat are not the run's"
done

# ---- SIGTERM, SIGINT and SIGHUP while paused -------------------------------------------------
# Paused with a real Pause key during its run, the window ends on each signal with 128 + its number. The wait
# for its end has a deadline a loaded machine meets; the time it took is printed.
now_ms() { date +%s%3N; }
# The key goes to the window once it has the focus.
focused() {
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$win" ] && return 0
    xdotool windowactivate "$win" 2>/dev/null
    return 1
}
for signal in TERM:143 INT:130 HUP:129; do
    sig=${signal%:*} expected=${signal#*:}
    # The signals get their usual handling (a background job of a script would ignore SIGINT).
    wrap=(env --default-signal)
    rm -f run/report.dat
    start "paused-$sig"
    started=$?
    wrap=()
    [ "$started" = 0 ] || continue
    until_true "$patience" focused || { fail "SIG$sig: the window never had the focus"; continue; }
    # Pause acts during a run only: the run is begun first.
    click welcome.next
    shows same "paused-$sig-options" ref-options.png 0 30,300,31,301 ||
        { fail "SIG$sig: no options dialog"; continue; }
    click options.start
    until_true "$patience" has_record || { fail "SIG$sig: no record saved"; continue; }
    # Pressed once (a second press would let the station go on), the title says it is paused.
    xdotool key --clearmodifiers Pause
    until_title "$name — paused" || continue
    # The deadline: a window still there after it, killed, shows as status 137.
    (sleep "$patience" && kill -KILL "$pid") >/dev/null 2>&1 &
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
        fail "SIG$sig while paused: status $status, expected $expected: $(cat "$tmp/paused-$sig.err")"
    else
        echo "SIG$sig ended the paused window in $took ms"
    fi
    window_gone() { ! windows_shown | grep -qxF "$win"; }
    until_true "$patience" window_gone || fail "SIG$sig: the window stays on the screen"
done
window_finish
