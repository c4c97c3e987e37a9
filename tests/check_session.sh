#!/usr/bin/env bash
# Scripted sessions of the real program: the whole path through every screen with a run that
# empties the tank, a run ended by a key, and every way out with its exit status.
# Usage: check_session.sh FUELSIM SOURCE_DIR BUILD_DIR
set -u
exe=$(realpath "$1")
# shellcheck source=support/check_common.sh
source "$(dirname "$0")/support/check_common.sh"
cd "$tmp" || exit 1

# run NAME: runs the script NAME.script in a fresh directory of its own; sets $status and
# leaves the output in NAME.out / NAME.err and report.dat in NAME/. The program sees the
# buttons only when it polls, so every click is followed by a short pause, as a hand would.
run() {
    mkdir -p "$1"
    sed -i 's/^click .*/&\nwait 0.1/' "$1.script"
    (cd "$1" && "$exe" --script "../$1.script" >"../$1.out" 2>"../$1.err")
    status=$?
}

# The records of a report.dat as "kind litres seconds" lines.
records() { od -An -v -t d2 -w6 "$1" | awk 'NF == 3 { print $1, $2, $3 }'; }

# Clicks on one of the options dialog's capacity buttons (options.less or options.more).
capacity_clicks() {
    local button=$1 n=$2 i
    for ((i = 0; i < n; i++)); do echo "click $button"; done
}

# ---- The whole path --------------------------------------------------------------------------
{
    cat <<'SCRIPT'
clock 10:00:00
seed 7
# Welcome
waitpixel 400 12 1 5
click welcome.next
# Options: both pump settings, every hour
waitpixel 30 300 3 5
click options.double
waitpixel 248 175 0 2
waitpixel 248 145 15 2
click options.single
waitpixel 248 145 0 2
waitpixel 248 175 15 2
click options.offpeak
waitpixel 248 300 0 2
waitpixel 248 270 15 2
click options.moderate
waitpixel 248 330 0 2
waitpixel 248 300 15 2
click options.peak
waitpixel 248 270 0 2
waitpixel 248 330 15 2
# The capacity held at 100 and at 800, then back down to 150
SCRIPT
    capacity_clicks options.less 1
    capacity_clicks options.more 15
    capacity_clicks options.less 15
    capacity_clicks options.more 1
    cat <<'SCRIPT'
click options.double
waitpixel 248 175 0 2
# Help, twice, and back with the options kept
click options.help
waitpixel 360 505 7 5
click help.return
waitpixel 360 505 3 5
waitpixel 248 175 0 2
waitpixel 248 270 0 2
click options.help
waitpixel 360 505 7 5
click help.return
waitpixel 360 505 3 5
waitpixel 248 175 0 2
# Start: a run on two pumps until the tank is empty
click options.start
waitpixel 100 305 222 10
waitpixel 300 285 14 1200
wait 1
waitpixel 300 285 14 1
click notice.ok
# Reports
waitpixel 271 181 7 5
click menu.summary
waitpixel 500 128 1 5
click summary.close
waitpixel 400 105 1 5
click menu.details
waitpixel 195 45 79 5
click details.next
wait 0.5
click details.previous
wait 0.5
click details.close
waitpixel 400 105 1 5
click menu.graph
waitpixel 100 300 0 5
click graph.return
waitpixel 400 105 1 5
click menu.close
SCRIPT
} >path.script
run path
[ "$status" = 0 ] || fail "whole path: status $status, expected 0: $(cat path.err)"
if [ -f path/report.dat ]; then
    size=$(stat -c %s path/report.dat)
    { [ $((size % 6)) = 0 ] && [ "$size" -gt 0 ]; } || fail "report.dat holds $size bytes"
    litres=$(records path/report.dat | awk '{ s += $2 } END { print s + 0 }')
    [ "$litres" = 150 ] || fail "the run took $litres litres out of a tank of 150"
    bad=$(records path/report.dat | awk '$1 < 0 || $1 > 2 || $2 < 0 || $3 < 0' | wc -l)
    [ "$bad" = 0 ] || fail "$bad records out of range"
else
    fail "no report.dat after the run"
fi

# ---- A run ended by a key, with fuel left: no notice, straight to the menu -----------------------
{
    cat <<'SCRIPT'
clock 14:30:00
seed 3
waitpixel 400 12 1 5
click welcome.next
waitpixel 30 300 3 5
click options.offpeak
SCRIPT
    capacity_clicks options.more 14
    cat <<'SCRIPT'
click options.start
waitpixel 100 190 222 10
wait 45
key q
waitpixel 271 181 7 5
click menu.close
SCRIPT
} >key.script
# An earlier, longer run's records are cut away: the file holds this run's and nothing else.
mkdir -p key
head -c 6000 /dev/zero >key/report.dat
run key
[ "$status" = 0 ] || fail "key run: status $status, expected 0: $(cat key.err)"
size=$(stat -c %s key/report.dat)
{ [ "$size" -gt 0 ] && [ "$size" -lt 6000 ] && [ $((size % 6)) = 0 ]; } ||
    fail "report.dat holds $size bytes after a shorter run"
litres=$(records key/report.dat | awk '{ s += $2 } END { print s + 0 }')
{ [ "$litres" -gt 0 ] && [ "$litres" -lt 800 ]; } || fail "the key run took $litres litres"
bad=$(records key/report.dat | awk '$1 < 0 || $1 > 2 || $2 <= 0' | wc -l)
[ "$bad" = 0 ] || fail "$bad records of the key run are not its own"

# ---- A write limit (ulimit -f): the run goes on without its report --------------------------------
printf 'waitpixel 400 12 1 5\nclick welcome.next\nwaitpixel 30 300 3 5\nclick options.start\nwaitpixel 300 285 14 1200\nclick notice.ok\nwaitpixel 271 181 7 5\nclick menu.close\n' >limit.script
sed -i 's/^click .*/&\nwait 0.1/' limit.script
mkdir -p limit
head -c 600 /dev/zero | tr '\0' '\1' >limit/report.dat
# Standard error goes through a pipe, which the limit does not cover.
(cd limit && ulimit -f 0 && exec "$exe" --script ../limit.script) 2>&1 >/dev/null | cat >limit.err
status=${PIPESTATUS[0]}
[ "$status" = 0 ] || fail "write limit: status $status, expected 0: $(cat limit.err)"
grep -q "report.dat: File too large" limit.err || fail "write limit: message '$(cat limit.err)'"
[ "$(stat -c %s limit/report.dat)" = 0 ] || fail "write limit: report.dat holds more than this run's no record"

# ---- Two runs in one directory, and the signals that end a run ---------------------------------
# The first run takes the 800 litres of its tank, shows the notice (its screenshot tells the check
# so), then waits 35 virtual days there, which takes the machine minutes: it holds report.dat
# until the signal ends it. A second run in the same directory meanwhile saves nothing and says so.
{
    printf 'passrate 10000\nwaitpixel 400 12 1 5\nclick welcome.next\nwaitpixel 30 300 3 5\n'
    capacity_clicks options.more 14
    printf 'click options.start\nwaitpixel 300 285 14 36000\nshot ../held-notice.png\nwait 3000000\n'
} >held.script
sed -i 's/^click .*/&\nwait 0.1/' held.script
# A second run of the whole session: Start, the empty tank's notice, the menu closed.
second_script=$check_source/tests/support/second_run.script
raw_status=$check_source/tests/support/raw_status.py
# The litres of a report.dat's records.
litres_of() { records "$1" | awk '{ s += $2 } END { print s + 0 }'; }
for signal in TERM:143 INT:130 HUP:129; do
    name=${signal%:*} expected=${signal#*:}
    mkdir -p "held-$name"
    rm -f held-notice.png
    # A shell's background job ignores SIGINT; a terminal's foreground run would not. Python
    # waits for it, so that an end by the signal itself (a negative status) shows as such.
    rm -f "held-$name.status"
    (cd "held-$name" && exec "$py" "$raw_status" "../held-$name.status" \
        "$exe" --script ../held.script 2>"../held-$name.err") &
    waiter=$!
    for _ in $(seq 100); do [ -s "held-$name.status.pid" ] && break; sleep 0.1; done
    pid=$(cat "held-$name.status.pid")
    for _ in $(seq 600); do [ -e held-notice.png ] || ! kill -0 "$pid" 2>/dev/null && break; sleep 0.1; done
    if [ ! -e held-notice.png ]; then
        fail "held run ($name): never reached the notice: $(cat "held-$name.err")"
        kill "$pid" 2>/dev/null
        wait "$waiter"
        continue
    fi
    [ "$(litres_of "held-$name/report.dat")" = 800 ] || fail "held run ($name): the run did not save 800 litres"
    if [ "$name" = TERM ]; then
        saved=$(od -An -v -tx1 "held-$name/report.dat")
        (cd "held-$name" && "$exe" --script "$second_script" >../second.out 2>../second.err)
        status=$?
        [ "$status" = 0 ] || fail "second run: status $status, expected 0: $(cat second.err)"
        grep -qx "fuelsim: report.dat is in use by another fuelsim; this run's records are not saved" second.err ||
            fail "second run: message '$(cat second.err)'"
        [ "$(wc -l <second.err)" = 1 ] || fail "second run: told more than once: $(cat second.err)"
        [ "$(od -An -v -tx1 "held-$name/report.dat")" = "$saved" ] || fail "the second run changed the first's report.dat"
    fi
    kill -"$name" "$pid"
    wait "$waiter"
    status=$(cat "held-$name.status")
    [ "$status" = "$expected" ] || fail "SIG$name: status $status, expected $expected: $(cat "held-$name.err")"
    [ "$(litres_of "held-$name/report.dat")" = 800 ] || fail "SIG$name: the run's records were not kept"
done

# ---- The ways out ------------------------------------------------------------------------------
printf 'waitpixel 400 12 1 5\nclick welcome.exit\n' >welcome_exit.script
run welcome_exit
[ "$status" = 0 ] || fail "welcome Exit: status $status"

printf 'waitpixel 400 12 1 5\nclick welcome.next\nwaitpixel 30 300 3 5\nclick options.exit\n' >options_exit.script
run options_exit
[ "$status" = 0 ] || fail "options Exit: status $status"

printf 'waitpixel 400 12 1 5\nclick welcome.next\nwaitpixel 30 300 3 5\nclick options.close\n' >options_close.script
run options_close
[ "$status" = 0 ] || fail "options close box: status $status"
[ ! -e options_close/report.dat ] || fail "report.dat written without a run"

printf 'nomouse\nkey x\n' >nomouse.script
run nomouse
[ "$status" = 1 ] || fail "no mouse: status $status, expected 1"
grep -qx 'Mouse driver not installed.  Exiting' nomouse.out || fail "no mouse: stdout was '$(cat nomouse.out)'"

# A script command that fails ends the session with status 3 and says why.
printf 'waitpixel 400 12 9 2\n' >failed.script
run failed
[ "$status" = 3 ] || fail "failed waitpixel: status $status, expected 3"
[ -s failed.err ] || fail "failed waitpixel: no message"

# A shot under a name that holds a FIFO (no reader at its other end) or a symbolic link, dangling
# or not: the session fails at once with status 3 and says what the name holds; nothing waits
# on the FIFO and nothing is written through a link (F12 passes such names by). timeout's
# SIGTERM, should a shot wait after all, shows as its status 124.
mkdir -p shot_names
mkfifo shot_names/fifo.png
echo kept >shot_names/target
ln -s target shot_names/link.png
ln -s planted.png shot_names/dangling.png
while IFS='|' read -r name what; do
    printf 'waitpixel 400 12 1 5\nshot %s\n' "$name" >shot_names.script
    (cd shot_names && timeout 60 "$exe" --script ../shot_names.script >/dev/null 2>../shot_names.err)
    status=$?
    [ "$status" = 3 ] || fail "shot to $name: status $status, expected 3"
    grep -qxF "fuelsim: cannot write the picture $name: not a regular file but $what" shot_names.err ||
        fail "shot to $name: message '$(cat shot_names.err)'"
done <<'CASES'
fifo.png|a FIFO
link.png|a symbolic link
dangling.png|a symbolic link
CASES
[ "$(cat shot_names/target)" = kept ] || fail "a shot wrote through a symbolic link"
[ ! -e shot_names/planted.png ] || fail "a shot made a file through a dangling link"

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all sessions passed"
