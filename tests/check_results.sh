#!/usr/bin/env bash
# Results that are never lost, mixed or half-written, tried as a user would: two batches given
# one --out, an --out nothing can be written in, `ulimit -f`, a full or closed standard output,
# inputs that are no regular files, hand-edited values, signals, a replication that hangs, a
# worker killed, a missing temporary directory.
# Usage: check_results.sh FUELSIM SOURCE_DIR BUILD_DIR
set -u
exe=$(realpath "$1")
# shellcheck source=support/check_common.sh
source "$(dirname "$0")/support/check_common.sh"
# listing DIR: the names in DIR, sorted, each followed by a space
listing() { find "$1" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort | tr '\n' ' '; }
cd "$tmp" || exit 1
export TMPDIR=$tmp/tmpdir # the workers' directories are looked for here
mkdir "$TMPDIR"

# expect STATUS TEXT WHAT COMMAND...: COMMAND ends with STATUS and says TEXT on standard error.
expect() {
    local want=$1 text=$2 what=$3
    shift 3
    "$@" >expect.out 2>expect.err
    local got=$?
    [ "$got" -eq "$want" ] || fail "$what: status $got, not $want ($(head -c 300 expect.err))"
    grep -qF -- "$text" expect.err || fail "$what: no \"$text\" in: $(head -c 300 expect.err)"
}


"$exe" batch --runs 3 --out good >/dev/null 2>&1 || fail "a batch: status $?"
"$exe" batch --runs 2 --out small >/dev/null 2>&1 || fail "a small batch: status $?"

# ---- One batch a directory ----------------------------------------------------------------------
# Started together, one takes the directory and the other is refused, whichever comes first.
"$exe" batch --runs 30 --out same >same1.out 2>same1.err &
first=$!
"$exe" batch --runs 30 --seed 100 --out same >same2.out 2>same2.err &
second=$!
wait $first
s1=$?
wait $second
s2=$?
[ "$(printf '%s\n' $s1 $s2 | sort | tr '\n' ' ')" = "0 5 " ] ||
    fail "two batches into one --out: statuses $s1 and $s2, not 0 and 5"
[ "$(($(wc -l <same/runs.csv) - 1))" -eq 30 ] || fail "two batches mixed their results in same/"
[ "$(tail -n +2 same/runs.csv | cut -d, -f6 | sort -un | wc -l)" -eq 30 ] ||
    fail "same/runs.csv does not hold one batch's 30 replications"
grep -Eq "another fuelsim is writing|not an empty directory" same1.err same2.err ||
    fail "the refused batch did not say why: $(cat same1.err same2.err)"
[ -z "$(find same -mindepth 1 ! -name '*.csv' ! -name '*.png' ! -name '*.svg' ! -name '*.pdf' ! -name experiment.json)" ] ||
    fail "same/ holds more than the results: $(ls -A same)"
# A directory that a batch is writing in is refused while it writes.
mkdir claimed && echo 1 >claimed/.fuelsim-writing
expect 5 "another fuelsim is writing" "a claimed --out" "$exe" batch --runs 1 --out claimed
expect 5 "another fuelsim is writing" "a claimed summarize --out" "$exe" summarize good --out claimed

# ---- Nothing written: found at once, and told ---------------------------------------------------
# Under `ulimit -f` a write fails as on a full disk (standard error goes to a pipe: a file would
# be cut too). The replications would fail here: the message shows the probe came first.
limited() { # limited BLOCKS COMMAND...: COMMAND under ulimit -f BLOCKS, its messages in limited.err
    local blocks=$1
    shift
    (
        ulimit -f "$blocks"
        exec "$@" >/dev/null
    ) 2>&1 | cat >limited.err
    return "${PIPESTATUS[0]}"
}
FUELSIM_DATA=/nonexistent limited 0 "$exe" batch --runs 2 --out limited0
[ $? -eq 3 ] || fail "a batch under ulimit -f 0: not status 3 ($(cat limited.err))"
grep -q "cannot write in limited0: File too large" limited.err ||
    fail "a batch under ulimit -f 0 did not say so before its replications: $(cat limited.err)"
[ ! -e limited0 ] || fail "a batch that could write nothing left its directory"
# A limit the first files fit in: they stay, and the message says where the writing stopped. One
# run's events.csv (4.9 kB) fits in 5 blocks, its summary.png (6 kB) does not.
"$exe" batch --runs 1 --out single >/dev/null 2>&1 || fail "a batch of one run: status $?"
for command in "batch --runs 1" "summarize single"; do
    # shellcheck disable=SC2086 # the command's words
    limited 5 "$exe" $command --out partial
    status=$?
    [ "$status" -eq 3 ] || fail "$command under ulimit -f 5: status $status, not 3"
    grep -q "cannot write partial/summary.png: File too large; partial holds vehicles.csv, runs.csv, events.csv, summary.csv, intervals.csv, differences.csv, comparisons.csv, effects.csv only" \
        limited.err || fail "$command under ulimit -f 5: $(cat limited.err)"
    [ "$(listing partial)" = "comparisons.csv differences.csv effects.csv events.csv experiment.json intervals.csv runs.csv summary.csv vehicles.csv " ] ||
        fail "$command under ulimit -f 5 left: $(ls -A partial)"
    grep -q '"complete": false' partial/experiment.json ||
        fail "$command under ulimit -f 5: experiment.json does not say the directory is incomplete"
    cmp -s partial/summary.csv single/summary.csv ||
        fail "summarize under ulimit -f 5: summary.csv is not whole"
    rm -rf partial
done
# A limit reached while the runs are written: the runs written whole stay, and the message says
# how many; summarize --partial takes them.
"$exe" batch --runs 40 --jobs 2 --out big >/dev/null 2>&1 || fail "a batch of 40 runs failed"
for command in "batch --runs 40 --jobs 2" "summarize big"; do
    # shellcheck disable=SC2086 # the command's words
    limited 64 "$exe" $command --out cut
    status=$?
    [ "$status" -eq 3 ] || fail "$command under ulimit -f 64: status $status, not 3"
    kept=$(grep -o "cut holds vehicles.csv, runs.csv and events.csv of the first [0-9]* runs only" \
        limited.err | grep -o "[0-9][0-9]*")
    [ -n "$kept" ] || fail "$command under ulimit -f 64: $(cat limited.err)"
    [ "$(listing cut)" = "events.csv experiment.json runs.csv vehicles.csv " ] ||
        fail "$command under ulimit -f 64 left: $(ls -A cut)"
    [ "$(($(wc -l <cut/runs.csv) - 1))" -eq "$kept" ] ||
        fail "$command under ulimit -f 64: runs.csv does not hold the $kept runs said"
    { grep -q "\"runs_kept\": $kept," cut/experiment.json && grep -q '"reason": "cannot write cut/' cut/experiment.json; } ||
        fail "$command under ulimit -f 64: experiment.json does not say where it stopped"
    "$exe" summarize cut --partial --out cut-merged >/dev/null 2>&1 ||
        fail "$command under ulimit -f 64: what was kept cannot be merged"
    rm -rf cut cut-merged
done
(
    ulimit -f 0
    exec "$exe" export good/summary.png >export.limited
) 2>&1 | cat >limited.err
[ "${PIPESTATUS[0]}" -eq 3 ] || fail "export under ulimit -f 0: not status 3"
grep -q "File too large" limited.err || fail "export under ulimit -f 0: $(cat limited.err)"
expect 3 "cannot create" "an --out that cannot be made" "$exe" batch --runs 1 --out /proc/fuelsim/out

# ---- Standard output: every write checked -------------------------------------------------------
printf '\x01\x00\x0c\x00\x07\x00' >one.dat
for command in "export one.dat" "batch --print-script 3" "--help" "batch --help" "--version" \
    "batch --runs 1 --out table-full"; do
    # shellcheck disable=SC2086
    "$exe" $command >/dev/full 2>full.err
    [ $? -eq 3 ] || fail "$command >/dev/full: not status 3"
    rm -rf table-full
    grep -q "standard output: No space left on device" full.err || fail "$command >/dev/full: $(cat full.err)"
    # shellcheck disable=SC2086
    "$exe" $command >&- 2>closed.err
    [ $? -eq 3 ] || fail "$command with standard output closed: not status 3"
    grep -q "standard output: Bad file descriptor" closed.err ||
        fail "$command with standard output closed: $(cat closed.err)"
    rm -rf table-full
done

# ---- Inputs: regular files only, bounded, quoted briefly ----------------------------------------
mkfifo fifo
mkdir -p fifo-dir adir/runs.csv
cp good/vehicles.csv good/experiment.json fifo-dir/ && mkfifo fifo-dir/runs.csv
cp good/experiment.json adir/
cp -r good zero-dir && ln -sf /dev/zero zero-dir/runs.csv
cp -r good no-events && rm no-events/events.csv
# A file export cannot read ends it with status 3; results summarize cannot read refuse the
# experiment, with 5. Each case: the status | the arguments | what standard error says.
while IFS='|' read -r status args text; do
    # shellcheck disable=SC2086
    expect "$status" "cannot read $text" "$args" timeout 60 "$exe" $args
done <<'CASES'
3|export adir|adir: a directory
3|export fifo|fifo: not a regular file
3|export /dev/zero|/dev/zero: not a regular file
5|summarize fifo-dir|fifo-dir/runs.csv: not a regular file
5|summarize zero-dir|zero-dir/runs.csv: not a regular file
5|summarize adir|adir/runs.csv: a directory
5|summarize no-events|no-events/events.csv: No such file or directory (a batch with --events none writes none; summarize needs the events of every run)
CASES

# ---- Hand-edited results: every value checked, refused with its line and column -----------------
# edited NAME FILE LINE COLUMN VALUE: a copy of good/ with that field changed.
edited() {
    rm -rf "$1" && cp -r good "$1"
    $py - "$1/$2" "$3" "$4" "$5" <<'PY'
import csv, sys
path, line, column, value = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
with open(path, newline="") as f:
    rows = list(csv.reader(f))
rows[line - 1][rows[0].index(column)] = value
with open(path, "w", newline="") as f:
    csv.writer(f, lineterminator="\r\n").writerows(rows)
PY
}
long=$(head -c 100000 /dev/zero | tr '\0' 'x')
# FILE LINE COLUMN VALUE | what the message says after "FILE, line LINE, column COLUMN: "
while IFS='|' read -r file line column value message; do
    edited edited "$file" "$line" "$column" "$value"
    what="$file line $line $column=${value:0:20}"
    expect 5 "edited/$file, line $line, column $column: $message" "$what" "$exe" summarize edited --out never
    [ "$(wc -c <expect.err)" -lt 300 ] || fail "$what: a message of $(wc -c <expect.err) bytes"
done <<EOF
runs.csv|2|litres|99999999999|"99999999999" is not within 0..800
runs.csv|3|arrivals|4294967316|"4294967316" is not within 0..2147483647
runs.csv|2|capacity|-5|"-5" is not within 100..800
runs.csv|2|capacity|125|125 is not a multiple of 50
runs.csv|2|length_s|0|"0" is not within 1..2147483647
runs.csv|2|length_s|-100|"-100" is not within 1..2147483647
runs.csv|2|pumps|7|"7" is not within 1..2
runs.csv|2|seed|4294967296|"4294967296" is not within 0..4294967295
runs.csv|2|hour|night|not peak, moderate or offpeak: "night"
runs.csv|2|start|25:00:00|not a time HH:MM:SS: "25:00:00"
runs.csv|2|served|abc|not a whole number: "abc"
runs.csv|2|served|$long|not a whole number: "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"...
runs.csv|2|arrivals|1000|1000 is not served + turned_away + left_queued
runs.csv|4|pump1_busy_s|99999|99999 is more than length_s
runs.csv|2|pump2_busy_s|10|a station with one pump has no second pump's time
runs.csv|2|litres|50|50 but its vehicles in vehicles.csv took 100
vehicles.csv|2|pump|2|2 is not a pump of a station with 1
vehicles.csv|2|pump|7|"7" is not within 1..2
vehicles.csv|3|serial|5|5 is not the next of its replication, 2
vehicles.csv|2|kind|Truck|not Bike, Car or Jeep: "Truck"
vehicles.csv|2|kind|$long|not Bike, Car or Jeep: "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"...
vehicles.csv|2|waiting_s|-1|"-1" is not within 0..2147483647
vehicles.csv|2|waiting_s|99999|99999 is longer than service_start_s - arrival_s
vehicles.csv|2|arrival_s|99999|99999 is after the run's end
vehicles.csv|3|service_end_s|1|1 is not between service_start_s
vehicles.csv|2|litres|900|"900" is not within 0..800
runs.csv|2|seed|12345|12345 is not the seed of replication 0, 
runs.csv|3|seed|1|1 is not the seed of replication 1, 
vehicles.csv|2|seed|12345|12345 but runs.csv has 
events.csv|3|seed|12345|12345 but runs.csv has 
runs.csv|2|waiting_mean_s|nan|"nan" but the run's vehicles and events make 
runs.csv|2|waiting_mean_s|1e999|"1e999" but the run's vehicles and events make 
runs.csv|3|queued_mean|inf|"inf" but the run's vehicles and events make 
runs.csv|4|waiting_p90_s|1.0|"1.0" but the run's vehicles and events make 
runs.csv|2|pump2_busy_share|0.5|"0.5" but the run's vehicles and events make none
EOF
# Rows no batch writes, whatever their fields hold: a column no batch writes or one twice, a
# field beyond the header row's, or fewer fields than it has, a line that goes on and on (it is
# read no further than a bound: a field of 128 MiB takes no more memory than the whole
# directory's reading). Each case: the file, the line, what is done to it | what the message
# says after "FILE, line LINE, column ", N the number of the file's columns.
max_rss() { # max_rss COMMAND...: the largest resident size COMMAND reached, in KiB
    $py -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$@"
}
usual=$(max_rss "$exe" summarize good --out usual-rss)
while IFS='|' read -r file line change message; do
    rm -rf edited && cp -r good edited
    $py - "edited/$file" "$line" "$change" <<'PY'
import sys
path, line, change = sys.argv[1], int(sys.argv[2]), sys.argv[3]
lines = open(path, "rb").read().split(b"\r\n")
fields = lines[line - 1].split(b",")
if change == "one more":
    fields.append(b"1")
elif change == "one fewer":
    fields.pop()
elif change == "a column more":
    fields.append(b"volume")
elif change == "its first column twice":
    fields.append(fields[0])
elif change == "a million more":
    fields += [b""] * 1000000
elif change == "a field of 128 MiB":
    fields[2] = b"1" * (128 << 20)
lines[line - 1] = b",".join(fields)
open(path, "wb").write(b"\r\n".join(lines))
PY
    n=$(head -n 1 "good/$file" | tr ',' '\n' | wc -l)
    message=${message//N+1/$((n + 1))}
    message=${message//N-1/$((n - 1))}
    message=${message//N/$n}
    expect 5 "edited/$file, line $line, column $message" "$file line $line: $change" \
        "$exe" summarize edited --out never
    [ "$(wc -c <expect.err)" -lt 300 ] || fail "$file line $line: $change: a message of $(wc -c <expect.err) bytes"
    rss=$(max_rss "$exe" summarize edited --out never)
    [ "$rss" -lt $((usual + 32768)) ] ||
        fail "$file line $line: $change: $rss KiB to refuse it, $usual KiB to read good/"
done <<'CASES'
runs.csv|3|one more|N+1: a field beyond the header row's N
vehicles.csv|2|a million more|N+1: a field beyond the header row's N
events.csv|4|one more|N+1: a field beyond the header row's N
vehicles.csv|3|one fewer|pump: missing: the row has N-1 fields, the header row N
runs.csv|1|a column more|volume: not a column of the file as fuelsim writes it
events.csv|1|its first column twice|pumps: twice in the header row
runs.csv|2|a field of 128 MiB|capacity: the line goes on past 1 MiB
vehicles.csv|1|a field of 128 MiB|3: the line goes on past 1 MiB
CASES
# A field that is no text (a NUL, bytes of no UTF-8 character, a line break, in quotes): the
# message spells its bytes out and shows it whole, on one line.
rm -rf edited && cp -r good edited
$py - edited/runs.csv <<'PY'
import sys
path = sys.argv[1]
lines = open(path, "rb").read().split(b"\r\n")
header, row = lines[0].split(b","), lines[1].split(b",")
row[header.index(b"hour")] = b'"pe\x00a\nk\xff"'
lines[1] = b",".join(row)
open(path, "wb").write(b"\r\n".join(lines))
PY
expect 5 'edited/runs.csv, line 2, column hour: not peak, moderate or offpeak: "pe\x00a\x0Ak\xFF"' \
    "a field with a NUL" "$exe" summarize edited --out never
[ "$(wc -l <expect.err)" -eq 1 ] || fail "a field with a NUL: not one line: $(cat -v expect.err)"
! grep -qaP '[^\x09\x0A\x20-\x7E]' expect.err || fail "a field with a NUL: raw bytes in $(cat -v expect.err)"
[ ! -e never ] || fail "a refused summarize left its --out"
# The results as written read back, whatever the configuration.
"$exe" batch --pumps 1,2 --hours peak,moderate,offpeak --capacity 100,450,800 --runs 4 \
    --out wide >/dev/null 2>&1 || fail "the wide batch: status $?"
"$exe" summarize wide --out wide-again >/dev/null 2>wide.err || fail "summarize refused a batch's own results: $(cat wide.err)"

# ---- Signals, a worker killed, a replication that hangs -----------------------------------------
# A long batch whose workers have their directories and a replication each under way.
start_long() { # start_long OUT [OPTION...]: its pid in $batch, its workers in $workers
    "$exe" batch --runs 100000 --capacity 800 --hours offpeak --jobs 2 --out "$@" >long.out 2>long.err &
    batch=$!
    workers_started() {
        workers=$(cat /proc/$batch/task/$batch/children 2>/dev/null)
        [ "$(echo "$workers" | wc -w)" -eq 2 ] && [ "$(find "$TMPDIR" -mindepth 1 -maxdepth 1 | wc -l)" -eq 2 ]
    }
    until_true 60 workers_started || fail "the long batch did not start its workers"
}
replications_of() { # the replications under way in the workers
    for w in $workers; do cat "/proc/$w/task/$w/children" 2>/dev/null; done
}
all_gone() { # all_gone PID...: none of them runs any more (a zombie that no one reaps has ended)
    for p in "$@"; do
        [ -e "/proc/$p" ] && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$p/stat" 2>/dev/null && return 1
    done
    return 0
}
set -m # no SIGINT ignored in what runs in the background; each job a process group of its own
# A signal stops a batch as a write that fails does: the runs written whole stay (an --out that
# was there before stays too), experiment.json says where it stopped and why, one line says so,
# the claim is given up, and the status is the signal's. A terminal's signals (Ctrl-C, Ctrl-\,
# a hangup) and a kill of the job go to the whole process group, workers and all. Each case:
# the signal, and whether it goes to the group.
while read -r sig group; do
    out=signalled-$sig
    [ "$sig" = USR1 ] && mkdir "$out" # there before, and empty
    start_long "$out"
    children=$(replications_of)
    some_written() { [ "$(wc -l <"$out/.runs.csv.part" 2>/dev/null)" -gt 3 ]; }
    until_true 60 some_written || fail "SIG$sig: no run written to $out"
    if [ "$group" = group ]; then kill -s "$sig" -- "-$batch"; else kill -s "$sig" "$batch"; fi
    wait "$batch"
    status=$?
    [ "$status" -eq $((128 + $(kill -l "$sig"))) ] || fail "SIG$sig: status $status"
    # shellcheck disable=SC2086 # lists of pids
    until_true 30 all_gone $workers $children || fail "SIG$sig left processes running"
    [ -z "$(ls "$TMPDIR")" ] || fail "SIG$sig left the workers' directories: $(ls "$TMPDIR")"
    [ "$(listing "$out")" = "events.csv experiment.json runs.csv vehicles.csv " ] ||
        fail "SIG$sig left in $out: $(ls -A "$out")"
    said=$(grep -v '^fuelsim: writing results in' long.err)
    kept=$(echo "$said" | sed -n "s|^fuelsim: stopped by SIG$sig; $out holds vehicles.csv, runs.csv and events.csv of the first \([0-9]*\) runs only\$|\1|p")
    { [ -n "$kept" ] && [ "$(echo "$said" | wc -l)" -eq 1 ]; } || fail "SIG$sig said: $said"
    [ "$(($(wc -l <"$out/runs.csv") - 1))" = "$kept" ] || fail "SIG$sig: runs.csv does not hold the $kept runs said"
    $py - "$out/experiment.json" "SIG$sig" "$kept" <<'PY' || fail "SIG$sig: experiment.json does not say where the batch stopped"
import json, sys
record = json.load(open(sys.argv[1]))
stopped, kept = record["stopped"], int(sys.argv[3])
assert record["complete"] is False and record["ended"]
assert stopped["signal"] == sys.argv[2] and stopped["runs_kept"] == kept, stopped
assert stopped["reason"].startswith("stopped by " + sys.argv[2] + "; "), stopped
assert stopped["kept"][0]["indices"] == [{"first": 0, "last": kept - 1, "step": 1}], stopped
PY
    expect 5 "$out is not complete: it was stopped by SIG$sig after $kept runs; --partial merges" \
        "SIG$sig: a merge of what was kept without --partial" "$exe" summarize "$out" --out never
    "$exe" summarize "$out" --partial --out "$out-merged" >/dev/null 2>&1 ||
        fail "SIG$sig: what was kept cannot be merged"
done <<'SIGNALS'
TERM
HUP group
INT group
QUIT group
PIPE
USR1
USR2
ALRM
SIGNALS
set +m

# A merge stopped by a signal keeps what it merged whole, as a batch does; stopped while it
# makes the summary (a bootstrap of a million resamples), the merged runs. The signal comes from
# a timer of the merge's own CPU time (SIGPROF, set before the program starts and kept across its
# exec) at 1/N of what the whole merge takes, N chosen so that the merge is then in the middle
# of the stage named, however busy the machine is (reading takes half of a merge's time, a
# bootstrap of a million resamples nine tenths). Each case: the directory, the options | N |
# what the directory holds then.
"$exe" batch --runs 1000 --jobs 4 --out many >/dev/null 2>&1 || fail "a batch of 1000 runs failed"
cpu_seconds() { # cpu_seconds COMMAND...: the CPU time COMMAND took
    $py -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print(usage.ru_utime + usage.ru_stime)' "$@"
}
while IFS='|' read -r options n held; do
    # shellcheck disable=SC2086 # the options' words
    whole=$(cpu_seconds "$exe" summarize $options --out whole-merge)
    rm -rf whole-merge stopped-merge
    # shellcheck disable=SC2086
    $py -c 'import os, signal, sys
signal.signal(signal.SIGPIPE, signal.SIG_DFL)
signal.setitimer(signal.ITIMER_PROF, float(sys.argv[1]) / float(sys.argv[2]))
os.execv(sys.argv[3], sys.argv[3:])' "$whole" "$n" "$exe" summarize $options --out stopped-merge \
        >/dev/null 2>stopped.err
    status=$?
    [ "$status" -eq $((128 + $(kill -l PROF))) ] || fail "$options, SIGPROF: status $status ($(cat stopped.err))"
    { [ "$(wc -l <stopped.err)" -eq 1 ] && grep -Eqx "fuelsim: stopped by SIGPROF; stopped-merge holds $held only" stopped.err; } ||
        fail "$options, SIGPROF: said $(cat stopped.err)"
    [ "$(listing stopped-merge)" = "events.csv experiment.json runs.csv vehicles.csv " ] ||
        fail "$options, SIGPROF: left $(ls -A stopped-merge)"
    grep -q '"signal": "SIGPROF"' stopped-merge/experiment.json ||
        fail "$options, SIGPROF: its experiment.json does not say so"
done <<'CASES'
many|4|vehicles.csv, runs.csv and events.csv of the first [0-9]+ runs
good --ci bootstrap --resamples 1000000|2|vehicles.csv, runs.csv and events.csv
CASES

# A standard output that no one reads: the batch's files are all written and the directory is
# complete; the table alone is lost, and that is told. unread FD COMMAND...: COMMAND with FD (1 or
# 2) a pipe whose reading end is closed before it starts, SIGPIPE as it usually is.
unread() {
    $py -c 'import os, signal, sys
fd, command = int(sys.argv[1]), sys.argv[2:]
r, w = os.pipe()
os.close(r)
os.dup2(w, fd)
signal.signal(signal.SIGPIPE, signal.SIG_DFL)
os.execv(command[0], command)' "$@"
}
unread 1 "$exe" batch --runs 3 --out unread 2>unread.err
status=$?
[ "$status" -eq 3 ] || fail "a batch into a pipe no one reads: status $status, not 3"
grep -qx "fuelsim: cannot write the table on standard output: Broken pipe; the results in unread are complete" \
    unread.err || fail "a batch into a pipe no one reads said: $(cat unread.err)"
grep -q '"complete": true' unread/experiment.json || fail "a batch into a pipe no one reads: not complete"
[ ! -e unread/.fuelsim-writing ] || fail "a batch into a pipe no one reads kept its claim"
cmp -s unread/summary.csv good/summary.csv || fail "a batch into a pipe no one reads: its summary.csv"
# A standard output that is read no more, but kept open: the table waits for room until a signal
# ends the wait. The pipe is filled before the batch starts; its reader keeps it open meanwhile.
$py - "$exe" batch --runs 3 --out waiting <<'PY' 2>waiting.err &
import os, subprocess, sys
r, w = os.pipe()
os.set_blocking(w, False)
try:
    while True:
        os.write(w, b"x" * 4096)
except BlockingIOError:
    pass
os.set_blocking(w, True)
child = subprocess.Popen(sys.argv[1:], stdout=w, restore_signals=True)
with open("waiting.pid", "w") as f:
    f.write(str(child.pid))
status = child.wait()
sys.exit(status if status >= 0 else 128 - status)
PY
held=$!
complete() { grep -qs '"complete": true' waiting/experiment.json && [ -s waiting.pid ]; }
until_true 60 complete || fail "a batch whose table waits: its directory is not complete"
kill -TERM "$(cat waiting.pid)"
wait "$held"
status=$?
[ "$status" -eq 143 ] || fail "a batch whose table waits, SIGTERM: status $status"
grep -qx "fuelsim: stopped by SIGTERM while the table was printed; the results in waiting are complete" \
    waiting.err || fail "a batch whose table waits, SIGTERM: $(cat waiting.err)"
# Nor its log: the batch goes on to the end.
unread 2 "$exe" batch --runs 3 --out unlogged >/dev/null
status=$?
[ "$status" -eq 0 ] || fail "a batch whose log no one reads: status $status"
cmp -s unlogged/summary.csv good/summary.csv || fail "a batch whose log no one reads: its summary.csv"

# A worker killed outright ends its replication, and the batch fails, naming it.
start_long killed-worker
# shellcheck disable=SC2086 # a list of pids
set -- $workers
children=$(cat "/proc/$1/task/$1/children" 2>/dev/null)
kill -KILL "$1"
wait "$batch"
status=$?
[ $status -eq 3 ] || fail "a worker killed: status $status, not 3: $(cat long.err)"
grep -Eq "replication [0-9]+ with seed [0-9]+ .* failed: the replication was ended by signal 9" long.err ||
    fail "a worker killed: $(cat long.err)"
# shellcheck disable=SC2086
until_true 30 all_gone $workers $children || fail "a worker killed left its replication running"
[ -z "$(ls "$TMPDIR")" ] || fail "a worker killed left its directory"

# A replication stopped for good (its worker stopped in the middle of it) hangs until its time
# limit, then fails the batch, named by its seed.
"$exe" batch --runs 100000 --capacity 800 --hours offpeak --jobs 1 --time-limit 3 --out hung \
    >/dev/null 2>hung.err &
batch=$!
stop_one() {
    local w
    w=$(cat "/proc/$batch/task/$batch/children" 2>/dev/null) && [ -n "$w" ] || return 1
    w=${w%% *}
    kill -STOP "$w" 2>/dev/null && grep -q '^[0-9]* ([^)]*) T' "/proc/$w/stat" 2>/dev/null
}
until_true 120 stop_one || fail "no replication could be stopped"
wait "$batch"
[ $? -eq 3 ] || fail "a hung replication: not status 3"
grep -Eq "replication [0-9]+ with seed [0-9]+ .* failed: it ran longer than the time limit of 3 s" hung.err ||
    fail "a hung replication: $(cat hung.err)"
[ -z "$(ls "$TMPDIR")" ] || fail "a hung replication left the workers' directories"
expect 5 "--time-limit" "--time-limit 0" "$exe" batch --time-limit 0 --out never

# ---- The temporary directory --------------------------------------------------------------------
for dir in "$tmp/missing" good/runs.csv; do
    TMPDIR=$dir expect 3 "cannot use the temporary directory $dir" "TMPDIR=$dir" \
        "$exe" batch --runs 3 --jobs 3 --out never
    # Besides the line that names the results directory (standard error is no terminal here).
    [ "$(grep -vc '^fuelsim: writing results in never$' expect.err)" -eq 1 ] ||
        fail "TMPDIR=$dir: said more than once: $(cat expect.err)"
done
[ ! -e never ] || fail "a failed batch left its --out"

finish "result checks"
