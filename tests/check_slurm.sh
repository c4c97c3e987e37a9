#!/usr/bin/env bash
# The experiments guide's Slurm job array, run for real on a one-node Slurm cluster that this
# check starts in its own directory (munged, slurmctld and slurmd on loopback, on ports of their
# own) and stops again: the array's shards, merged by summarize, are byte for byte the whole
# experiment run by one batch. The guide's script is taken as it stands, with only its number of
# runs made small and one CPU a task (on sbatch's command line, which overrides the script's
# #SBATCH lines), on a node that declares a CPU for each shard so that all run at once. Skipped,
# with a line saying so, where Slurm or MUNGE is not installed (`./build.sh deps` installs them).
# Then the guide's two stages to a precision target: a pilot array, and an array of the runs the
# pilot's merge says are needed.
# Usage: check_slurm.sh FUELSIM SOURCE_DIR BUILD_DIR
set -u
exe=$(realpath "$1")
# shellcheck source=support/check_common.sh
source "$(dirname "$0")/support/check_common.sh"
guide=$check_source/docs/experiments.md

for tool in munged mungekey slurmctld slurmd sbatch sinfo scontrol; do
    if ! command -v "$tool" >/dev/null && [ ! -x "/usr/sbin/$tool" ]; then
        echo "SKIP: no $tool here (Debian's munge, slurmctld, slurmd and slurm-client give it)"
        exit 77
    fi
done
PATH=$PATH:/usr/sbin

# The guide's job array: the first ```sh block that sets up an array.
awk '/^```sh$/ { block = ""; inside = 1; next }
     /^```$/ && inside { if (block ~ /#SBATCH --array/) { printf "%s", block; exit } inside = 0; next }
     inside { block = block $0 "\n" }' "$guide" >"$tmp/array.sh"
grep -q '^#SBATCH --array=1-' "$tmp/array.sh" || fail "no Slurm job array in $guide"
grep -q -- '--runs [0-9]' "$tmp/array.sh" || fail "the job array in $guide has no --runs"
shards=$(sed -n 's/^#SBATCH --array=1-\([0-9]*\)$/\1/p' "$tmp/array.sh")
[ "$failures" -eq 0 ] || finish "Slurm checks"
sed -i 's/--runs [0-9]*/--runs 4/' "$tmp/array.sh"
# What the whole experiment is: the array's batch line without its shard and directory.
whole=$(sed -n '/fuelsim batch/,/[^\\]$/p' "$tmp/array.sh" | tr -d '\\\n' |
    sed 's/--shard [^ ]*//; s/--out [^ ]*//')

# ---- A cluster of one node, all of it inside $tmp -----------------------------------------------
cluster=$tmp/cluster
mkdir -p "$cluster/state" "$cluster/spool" "$cluster/log"
chmod 700 "$tmp" "$cluster"
free_port() { "$py" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
on_exit() {
    local pid
    for daemon in slurmd slurmctld munged; do
        pid=$(cat "$cluster/$daemon.pid" 2>/dev/null) && kill "$pid" 2>/dev/null
    done
    for daemon in slurmd slurmctld munged; do
        pid=$(cat "$cluster/$daemon.pid" 2>/dev/null) || continue
        for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    done
}
mungekey -c -k "$cluster/munge.key" || fail "mungekey: status $?"
munged -f --socket="$cluster/munge.sock" --key-file="$cluster/munge.key" \
    --log-file="$cluster/log/munged.log" --pid-file="$cluster/munged.pid" \
    --seed-file="$cluster/munged.seed" || fail "munged: status $?"
host=$(hostname -s)
cat >"$cluster/slurm.conf" <<CONF
ClusterName=fuelsim
SlurmctldHost=$host(127.0.0.1)
SlurmUser=$(id -un)
SlurmdUser=$(id -un)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
AuthType=auth/munge
AuthInfo=socket=$cluster/munge.sock
CredType=cred/munge
StateSaveLocation=$cluster/state
SlurmdSpoolDir=$cluster/spool
SlurmctldPidFile=$cluster/slurmctld.pid
SlurmdPidFile=$cluster/slurmd.pid
SlurmctldLogFile=$cluster/log/slurmctld.log
SlurmdLogFile=$cluster/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SlurmdParameters=config_overrides
NodeName=$host NodeAddr=127.0.0.1 CPUs=$shards State=UNKNOWN
PartitionName=fuelsim Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$cluster/slurm.conf
slurmctld -f "$SLURM_CONF" || fail "slurmctld: status $?"
slurmd -f "$SLURM_CONF" || fail "slurmd: status $?"
# The node comes up idle once slurmd has registered with the controller.
state=
for _ in $(seq 600); do
    state=$(sinfo -h -o %T 2>/dev/null)
    [ "$state" = idle ] && break
    sleep 0.1
done
if [ "$state" != idle ]; then
    fail "the node is '$state', not idle, after 60 s: $(tail -n 3 "$cluster/log/slurmd.log")"
    finish "Slurm checks"
fi

# ---- The guide's array against one whole batch ----------------------------------------------------
mkdir "$tmp/job"
cd "$tmp/job" || exit 1
PATH=$(dirname "$exe"):$PATH timeout 900 sbatch --wait --quiet --cpus-per-task=1 \
    --output='slurm-%a.out' "$tmp/array.sh" || fail "sbatch --wait: status $? ($(cat slurm-*.out 2>/dev/null | tail -n 5))"
for i in $(seq "$shards"); do
    [ -f "shard-$i/experiment.json" ] || fail "shard $i of $shards wrote no experiment.json"
done
"$exe" summarize shard-* --out all >/dev/null 2>summarize.err || fail "summarize: status $? ($(cat summarize.err))"
# shellcheck disable=SC2086 # the batch line's words, as the guide writes them
"$exe" ${whole#*fuelsim } --out whole >/dev/null 2>whole.err || fail "the whole batch: status $? ($(cat whole.err))"
for file in whole/*; do
    name=$(basename "$file")
    [ "$name" = experiment.json ] && continue
    cmp -s "$file" "all/$name" || fail "the shards merged give another $name than the whole batch"
done
[ "$(cd whole && echo *)" = "$(cd all && echo *)" ] ||
    fail "the merge wrote other files than the whole batch: $(cd all && echo *)"

# ---- The guide's two stages to a precision target ------------------------------------------------
# Its pilot array (the ```sh block of an array with --precision) and the step after the pilot's
# merge (the next block), as they stand but for a target that a test reaches in seconds; the
# second step's sbatch waits for its array. The final shards merged are a batch of the runs the
# pilot said were needed, and they meet the target or say how many runs still lack.
blocks() { # blocks: the guide's ```sh blocks, each ended by a line "@@@"
    awk '/^```sh$/ { inside = 1; next } /^```$/ && inside { print "@@@"; inside = 0; next }
         inside { print }' "$guide"
}
mkdir "$tmp/stages"
cd "$tmp/stages" || exit 1
blocks | awk -v RS='@@@\n' '/#SBATCH --array/ && /--precision/ { printf "%s", $0; exit }' >pilot.sh
blocks | awk -v RS='@@@\n' 'found { printf "%s", $0; exit } /#SBATCH --array/ && /--precision/ { found = 1 }' >second.sh
grep -q -- '--precision waiting_mean_s=' pilot.sh || fail "no pilot array with --precision in $guide"
grep -q 'runs_needed' second.sh || fail "no step after the pilot that reads its runs_needed in $guide"
sed -i 's/--precision waiting_mean_s=[0-9.]*/--precision waiting_mean_s=2/' pilot.sh
sed -i 's/sbatch /sbatch --wait --quiet --cpus-per-task=1 --output=slurm-final-%a.out /' second.sh
PATH=$(dirname "$exe"):$PATH timeout 900 sbatch --wait --quiet --cpus-per-task=1 \
    --output='slurm-pilot-%a.out' pilot.sh || fail "the pilot array: status $? ($(tail -n 5 slurm-pilot-*.out))"
"$exe" summarize pilot-* --out pilot >pilot.txt 2>pilot.err || fail "summarize of the pilot: status $?"
grep -q "runs of each configuration would meet them" pilot.txt ||
    fail "the pilot's summary does not say the runs needed: $(grep -A2 Precision pilot.txt)"
PATH=$(dirname "$exe"):$PATH timeout 900 sh second.sh || fail "the second step: status $?"
"$exe" summarize final-* --out final >final.txt 2>final.err || fail "summarize of the final array: status $?"
needed=$("$py" -c 'import json; print(json.load(open("pilot/experiment.json"))["precision"]["runs_needed"])')
"$py" - final "$needed" <<'PY' || fail "the final array is not the $needed runs the pilot needed, judged"
import json, sys
r = json.load(open(sys.argv[1] + "/experiment.json"))
p, runs = r["precision"], int(sys.argv[2])
assert r["experiment"]["runs"] == runs and all(c["runs"] == runs for c in p["configurations"]), r
assert p["met"] or p["runs_needed"] > runs, p
PY
# The pilot's batch line without its shard, directory and target, of the runs needed.
line=$(sed -n '/fuelsim batch/,/[^\\]$/p' pilot.sh | tr -d '\\\n' |
    sed "s/--shard [^ ]*//; s/--out [^ ]*//; s/--precision [^ ]*//; s/--runs [0-9]*/--runs $needed/")
# shellcheck disable=SC2086 # the line's words, as the guide writes them
"$exe" ${line#*fuelsim } --out whole >/dev/null 2>whole.err ||
    fail "the whole batch of $needed runs: status $? ($(cat whole.err))"
for name in runs.csv vehicles.csv events.csv summary.csv; do
    cmp -s "whole/$name" "final/$name" || fail "the final shards merged give another $name than a batch of $needed runs"
done

finish "Slurm checks"
