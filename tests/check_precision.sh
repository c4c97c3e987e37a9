#!/usr/bin/env bash
# Precision targets through the real program: a batch adds replications in stages by its rule
# and stops at the first stage whose intervals are all narrow enough, with the same files as a
# batch of that many runs and whatever --jobs; a target --max-runs cannot meet is told as not met
# (status 0, the files complete); a batch that fails keeps its whole stages; merged shards are
# judged, with the runs each configuration needs; the options' misuse is refused.
# Usage: check_precision.sh FUELSIM SOURCE_DIR BUILD_DIR
set -u
exe=$(realpath "$1")
# shellcheck source=support/check_common.sh
source "$(dirname "$0")/support/check_common.sh"
cd "$tmp" || exit 1
export TMPDIR=$tmp/tmpdir # the workers' directories are looked for here
mkdir "$TMPDIR"

# same A B WHAT: every file of A is in B with the same bytes, experiment.json but for the times,
# the command line and the jobs.
same() {
    local f
    for f in $(cd "$1" && ls); do
        [ "$f" = experiment.json ] && continue
        cmp -s "$1/$f" "$2/$f" || fail "$3: $f differs"
    done
    $py - "$1/experiment.json" "$2/experiment.json" <<'PY' || fail "$3: experiment.json differs"
import json, sys
a, b = (json.load(open(p)) for p in sys.argv[1:])
for d in (a, b):
    for key in ("started", "ended", "command_line", "jobs"):
        d.pop(key, None)
assert a == b, (a, b)
PY
}

# ---- A target met, stage by stage ---------------------------------------------------------------
# shellcheck disable=SC2054 # the commas are the options' own
targets=(--pumps 1,2 --runs 5 --max-runs 400 --precision waiting_mean_s=1.5,served=3%)
"$exe" batch "${targets[@]}" --jobs 3 --out met >met.out 2>met.err ||
    fail "a batch to a target: status $? ($(cat met.err))"
"$exe" batch "${targets[@]}" --jobs 1 --out met1 >met1.out 2>/dev/null ||
    fail "the same with --jobs 1: status $?"
same met met1 "--jobs 1 against --jobs 3"
cmp -s met.out met1.out || fail "--jobs 1 printed another summary"
# The stages as the rule makes them from each stage's runs, in runs.csv: each stage's intervals
# are Student's t, the stop the first stage at which every configuration's are narrow enough.
stages=$($py - met <<'PY'
import csv, json, math, sys
from scipy.stats import t as student
d = sys.argv[1]
record = json.load(open(d + "/experiment.json"))
p = record["precision"]
stages = p["stages"]
assert p["met"] is True, p
assert stages[0] == 5, stages
assert record["experiment"]["runs"] == stages[-1], (record["experiment"], stages)
assert record["experiment"]["precision"] == ["served=3%", "waiting_mean_s=1.5"], record
assert record["experiment"]["max_runs"] == 400, record
assert record["replications"][0]["indices"] == [{"first": 0, "last": stages[-1] - 1, "step": 1}]
runs = {}
for row in csv.DictReader(open(d + "/runs.csv", newline="")):
    runs.setdefault(row["pumps"], []).append(row)
assert sorted(runs) == ["1", "2"] and all(len(r) == stages[-1] for r in runs.values()), stages
assert all([int(r["replication"]) for r in rs] == list(range(stages[-1])) for rs in runs.values())
def check(values, wanted):
    n = len(values)
    mean = sum(values) / n
    sd = math.sqrt(sum((v - mean) ** 2 for v in values) / (n - 1))
    q = student.ppf(0.975, n - 1)
    h = wanted(mean)
    met = sd > 0 and q * sd / math.sqrt(n) <= h
    needed = math.ceil((q * sd / h) ** 2) if sd > 0 else 2 * n
    return met, max(needed, n if met else n + 1)
wants = {"waiting_mean_s": lambda m: 1.5, "served": lambda m: 0.03 * abs(m)}
for k, n in enumerate(stages):
    results = [check([float(r[f]) for r in rs[:n]], w) for rs in runs.values() for f, w in wants.items()]
    if k + 1 == len(stages):
        assert all(m for m, _ in results), (n, results)
        break
    assert not all(m for m, _ in results), (n, results)
    needed = max(x for m, x in results if not m)
    expected = min(max(needed, n + max(1, math.ceil(n / 10))), max(2 * n, n + max(1, math.ceil(n / 10))), 400)
    assert stages[k + 1] == expected, (n, needed, stages)
assert len(stages) >= 3, stages
print(" ".join(map(str, stages)))
PY
) || fail "the stages do not follow the rule"
last=${stages##* }
[ "$last" -ge 10 ] 2>/dev/null || fail "no stages: '$stages'"
# The files are those of a batch of as many runs; the summary says the target was met, and when.
"$exe" batch --pumps 1,2 --runs "$last" --jobs 2 --out fixed >fixed.out 2>/dev/null ||
    fail "a batch of $last runs: status $?"
for f in $(cd fixed && ls); do
    [ "$f" = experiment.json ] || cmp -s "met/$f" "fixed/$f" || fail "$f differs from a batch of $last runs"
done
grep -q "^Precision (the 95 % intervals' half-widths): waiting_mean_s within +-1.5, served within +-3 %: met after $last runs of each configuration (checked at ${stages// /, })\.$" met.out ||
    fail "the summary does not say the targets were met: $(grep -A3 Precision met.out)"
[ "$(grep -c '^  [12] pumps\?: waiting_mean_s +-[0-9.]* (wanted 1.5) met; served +-[0-9.]* (wanted [0-9.]*) met$' met.out)" -eq 2 ] ||
    fail "the summary does not show each configuration's targets met: $(grep -A3 Precision met.out)"
[ "$(grep -c "runs of each configuration: .*; going on to" met.err)" -eq $(($(wc -w <<<"$stages") - 1)) ] ||
    fail "standard error does not tell each stage: $(cat met.err)"

# ---- A target not met by --max-runs -------------------------------------------------------------
"$exe" batch --pumps 1,2 --runs 3 --max-runs 12 --precision waiting_mean_s=0.001 --jobs 3 --out short \
    >short.out 2>short.err
status=$?
[ $status -eq 0 ] || fail "a target not met: status $status, not 0 ($(cat short.err))"
grep -q "the precision targets are not met" short.err || fail "not met, and not told: $(cat short.err)"
grep -q "not met after 12 runs (--max-runs 12) of each configuration (checked at 3, 6, 12)\.$" short.out ||
    fail "the summary does not say the target was not met: $(grep -A3 Precision short.out)"
$py - short <<'PY' || fail "short/experiment.json does not say the target was not met"
import json, sys
r = json.load(open(sys.argv[1] + "/experiment.json"))
assert r["complete"] is True and r["precision"]["met"] is False, r["precision"]
assert r["precision"]["stages"] == [3, 6, 12] and r["experiment"]["runs"] == 12, r
for c in r["precision"]["configurations"]:
    assert c["runs"] == 12 and c["more_runs"] == c["runs_needed"] - 12 > 0, c
    assert [f["met"] for f in c["figures"]] == [False], c
PY
[ "$(($(wc -l <short/runs.csv) - 1))" -eq 24 ] || fail "short/runs.csv has not 12 runs of each configuration"

# ---- A batch that fails keeps its whole stages --------------------------------------------------
"$exe" batch --pumps 1,2 --capacity 800 --runs 2 --max-runs 100000 --precision waiting_mean_s=0.0001 \
    --jobs 1 --out failed >failed.out 2>failed.err &
batch=$!
until_true 120 grep -q "^fuelsim: 4 runs of each configuration" failed.err ||
    fail "no second stage told: $(cat failed.err)"
worker=$(awk '{ print $1 }' "/proc/$batch/task/$batch/children" 2>/dev/null)
[ -n "$worker" ] && kill -KILL "$worker"
wait $batch
status=$?
[ $status -eq 3 ] || fail "a worker killed: status $status, not 3 ($(cat failed.err))"
kept=$(sed -n 's/^fuelsim: \([0-9]*\) runs of each configuration.*/\1/p' failed.err | tail -1)
grep -q "failed holds vehicles.csv, runs.csv and events.csv of the first $((2 * kept)) runs only" failed.err ||
    fail "a failed batch does not say what it kept ($kept runs each): $(tail -2 failed.err)"
"$exe" batch --pumps 1,2 --capacity 800 --runs "$kept" --out kept >/dev/null 2>&1 ||
    fail "a batch of $kept runs: status $?"
for f in runs.csv vehicles.csv events.csv; do
    cmp -s "failed/$f" "kept/$f" || fail "a failed batch kept $f other than $kept runs' of each configuration"
done
$py - failed "$kept" <<'PY' || fail "failed/experiment.json does not say the $kept runs it kept"
import json, sys
r = json.load(open(sys.argv[1] + "/experiment.json"))
runs = int(sys.argv[2])
assert r["complete"] is False and r["experiment"]["runs"] == runs, r
assert all(c["indices"] == [{"first": 0, "last": runs - 1, "step": 1}] for c in r["replications"]), r
PY
[ -z "$(ls -A "$TMPDIR")" ] || fail "a failed batch left $(ls -A "$TMPDIR")"
[ -z "$(find failed -name '.fuelsim-*')" ] || fail "a failed batch left $(ls -A failed)"

# ---- Shards, judged when merged -----------------------------------------------------------------
for i in 1 2 3; do
    "$exe" batch --pumps 1,2 --runs 8 --precision waiting_mean_s=1 --shard $i/3 --out shard-$i \
        >/dev/null 2>&1 || fail "shard $i: status $?"
done
"$exe" summarize shard-1 shard-2 shard-3 --out merged >merged.out 2>merged.err ||
    fail "summarize: status $? ($(cat merged.err))"
"$exe" summarize shard-1 shard-2 shard-3 --precision waiting_mean_s=50 --out loose >loose.out 2>/dev/null ||
    fail "summarize --precision: status $?"
grep -q "waiting_mean_s within +-50: met by these results\.$" loose.out ||
    fail "summarize --precision does not judge by its own targets: $(grep -A3 Precision loose.out)"
# The runs each configuration needs, from the merged runs' standard deviations.
needed=$($py - merged <<'PY'
import csv, json, math, sys
from scipy.stats import t as student
d = sys.argv[1]
runs = {}
for row in csv.DictReader(open(d + "/runs.csv", newline="")):
    runs.setdefault(int(row["pumps"]), []).append(float(row["waiting_mean_s"]))
p = json.load(open(d + "/experiment.json"))["precision"]
most = 0
for c, (pumps, v) in zip(p["configurations"], sorted(runs.items())):
    n = len(v)
    mean = sum(v) / n
    sd = math.sqrt(sum((x - mean) ** 2 for x in v) / (n - 1))
    q = student.ppf(0.975, n - 1)
    met = q * sd / math.sqrt(n) <= 1
    need = max(math.ceil((q * sd) ** 2), n if met else n + 1)
    assert c["pumps"] == pumps and c["runs"] == n == 8, c
    assert c["runs_needed"] == need and c["more_runs"] == need - n, (c, need)
    assert c["figures"][0]["met"] == met, c
    most = max(most, need)
assert p["runs_needed"] == most and p["met"] is (most == 8), p
print(most)
PY
) || fail "summarize's runs needed are not the merged runs' own"
grep -q "not met by these results; $needed runs of each configuration would meet them" merged.out ||
    fail "summarize does not say the runs needed ($needed): $(grep -A3 Precision merged.out)"
grep -q "the precision targets are not met" merged.err || fail "summarize did not tell the targets not met"

# ---- Refused ------------------------------------------------------------------------------------
expect5() { # expect5 TEXT COMMAND...: status 5, TEXT on standard error, nothing made
    local text=$1
    shift
    "$@" >refused.out 2>refused.err
    local got=$?
    [ $got -eq 5 ] || fail "$*: status $got, not 5"
    grep -qF -- "$text" refused.err || fail "$*: no \"$text\" in $(cat refused.err)"
    [ ! -e never ] || fail "$*: made its --out"
}
expect5 "it needs --precision" "$exe" batch --max-runs 20 --out never
expect5 "--max-runs 5 is less than --runs 10" "$exe" batch --runs 10 --max-runs 5 --precision served=1 --out never
expect5 "no configuration has pump2_busy_share" "$exe" batch --precision pump2_busy_share=0.1 --out never
expect5 "names served twice" "$exe" batch --precision served=1,served=2% --out never
for bad in waiting=1 served=0 served=-1 served= =1 served=1e3 served=x% served=1%%; do
    expect5 "--precision wants FIGURE=HALF_WIDTH" "$exe" batch --precision "$bad" --out never
done

finish "precision checks"
