#!/usr/bin/env bash
# experiment.json through the real program: a batch records its version, command line, options,
# shard and replications and says it is complete; --summarize names the shard and replications
# missing and refuses, merges them with --partial and records that, and refuses directories of
# another experiment, of another version, unfinished or without experiment.json.
# Usage: check_provenance.sh FUELSIM SOURCE_DIR BUILD_DIR
set -u
exe=$(realpath "$1")
# shellcheck source=support/check_common.sh
source "$(dirname "$0")/support/check_common.sh"
cd "$tmp" || exit 1

# Every replication tiny: two runs of two configurations, the smallest tank.
# shellcheck disable=SC2054 # the commas are the options' own
options=(--pumps 1,2 --capacity 100 --runs 2 --seed 7 --jobs 2)
for i in 1 2 3; do
    "$exe" batch "${options[@]}" --shard "$i/3" --out "shard-$i" >/dev/null 2>&1 ||
        fail "--shard $i/3: status $?"
done

# ---- A batch's record -----------------------------------------------------------------------------
version=$("$exe" --version | grep -o '[0-9][0-9.]*' | head -1)
$py - shard-1/experiment.json "$exe" "$version" <<'PY' || fail "shard-1/experiment.json is not what the batch was"
import json, sys, re
path, exe, version = sys.argv[1:]
r = json.load(open(path))
assert list(r) == ["program", "version", "command", "command_line", "baseline", "experiment",
                   "intervals", "jobs", "shards", "replications", "started", "ended", "complete"], list(r)
assert r["baseline"] is None, r  # no --baseline: the first configuration
assert r["version"] == version and r["command"] == "batch", r
assert r["command_line"] == [exe, "batch", "--pumps", "1,2", "--capacity", "100", "--runs", "2",
                             "--seed", "7", "--jobs", "2", "--shard", "1/3", "--out", "shard-1"], r["command_line"]
assert r["experiment"] == {"pumps": [1, 2], "hours": ["peak"], "capacities": [100], "clocks": ["10:00:00"],
                           "passrates": [120], "runs": 2, "seed": 7,
                           "seed_derivation": "the generator's state 4096 * index draws after splitmix64(seed << 32) >> 32",
                           "phase_us": "random",
                           "phase_derivation": "((mix64((mix64((seed ^ fnv1a64(\"phase\")) + 0x9E3779B97F4A7C15) ^ index) + "
                                               "0x9E3779B97F4A7C15) >> 32) * 1000000) >> 32"}, r["experiment"]
assert r["jobs"] == 2 and r["shards"] == ["1/3"] and r["complete"] is True, r
# Shard 1 of 3 takes the first and the fourth of the four replications.
held = {(x["pumps"], x["capacity"], x["passrate"]): x["indices"] for x in r["replications"]}
assert held == {(1, 100, 120): [{"first": 0, "last": 0, "step": 1}],
                (2, 100, 120): [{"first": 1, "last": 1, "step": 1}]}, held
stamp = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
assert stamp.match(r["started"]) and stamp.match(r["ended"]) and r["started"] <= r["ended"], r
PY
[ -z "$(find shard-1 -name '*.part')" ] || fail "a temporary file was left: $(ls -A shard-1)"

# The whole command line, whatever bytes it holds, read back by a JSON reader that is not ours.
"$exe" --batch --runs 1 --clock 11:00:00 --out $'odd "dir"\\\t\xe9' >/dev/null 2>&1 ||
    fail "--out with odd bytes: status $?"
$py - $'odd "dir"\\\t\xe9' <<'PY' || fail "the odd command line did not read back"
import json, os, sys
d = os.fsencode(sys.argv[1])
r = json.load(open(os.path.join(d, b"experiment.json"), encoding="utf-8", errors="surrogateescape"))
assert os.fsencode(r["command_line"][-1]) == d, r["command_line"]
assert r["command_line"][1] == "--batch" and r["experiment"]["clocks"] == ["11:00:00"], r
PY

# ---- Shards missing -------------------------------------------------------------------------------
"$exe" summarize shard-1 shard-3 --out lacking >/dev/null 2>lacking.err
[ $? -eq 5 ] || fail "a merge without shard 2/3 was not refused with status 5"
[ "$(wc -l <lacking.err)" -eq 1 ] || fail "not one line: $(cat lacking.err)"
# Shard 2 of 3 holds replication 1 of one pump and nothing of two.
grep -q "lacks shard 2/3, that is replications 1 of 1 pump, peak, 100 L" lacking.err ||
    fail "the missing shard and replication are not named: $(cat lacking.err)"
grep -q "of 2 pumps" lacking.err && fail "two pumps' replications named as missing: $(cat lacking.err)"
[ ! -e lacking ] || fail "a refused merge left a directory"

"$exe" summarize shard-1 shard-3 --partial --out partial >/dev/null 2>partial.err ||
    fail "--partial: status $? ($(cat partial.err))"
$py - partial/experiment.json <<'PY' || fail "partial/experiment.json does not record the partial merge"
import json, sys
r = json.load(open(sys.argv[1]))
assert r["command"] == "summarize" and r["partial"] is True and r["complete"] is True, r
assert r["shards"] == ["1/3", "3/3"], r["shards"]
assert [m["directory"] for m in r["merged"]] == ["shard-1", "shard-3"], r["merged"]
assert [m["shards"] for m in r["merged"]] == [["1/3"], ["3/3"]], r["merged"]
assert [(x["pumps"], x["indices"]) for x in r["missing"]] == \
    [(1, [{"first": 1, "last": 1, "step": 1}])], r["missing"]
assert r["experiment"]["seed"] == 7, r["experiment"]
PY

# The partial summary and the shard it lacked make the whole, merged without --partial.
"$exe" summarize partial shard-2 --out whole >/dev/null 2>whole.err ||
    fail "the partial merge and shard 2: status $? ($(cat whole.err))"
$py - whole/experiment.json <<'PY' || fail "whole/experiment.json is not the whole"
import json, sys
r = json.load(open(sys.argv[1]))
assert r["partial"] is False and r["missing"] == [] and r["shards"] == ["1/3", "2/3", "3/3"], r
assert all(x["indices"] == [{"first": 0, "last": 1, "step": 1}] for x in r["replications"]), r
PY

# ---- Directories that do not go together ----------------------------------------------------------
refused() { # refused WHAT EXPECTED-WORDS DIR...: --summarize of the DIRs says EXPECTED-WORDS, status 5
    local what=$1 words=$2
    shift 2
    "$exe" summarize "$@" --out refused >/dev/null 2>refused.err
    local code=$?
    [ $code -eq 5 ] || fail "$what: status $code, not 5"
    [ "$(wc -l <refused.err)" -eq 1 ] || fail "$what: not one line: $(cat refused.err)"
    grep -q -- "$words" refused.err || fail "$what: no \"$words\" in: $(cat refused.err)"
    [ ! -e refused ] || fail "$what: a refused merge left a directory"
    rm -rf refused
}
"$exe" batch --pumps 1,2 --capacity 100 --runs 2 --seed 8 --jobs 2 --shard 2/3 --out other-seed >/dev/null 2>&1 || fail "seed 8: status $?"
"$exe" batch "${options[@]}" --passrate 60 --shard 2/3 --out other-rate >/dev/null 2>&1 ||
    fail "--passrate 60: status $?"
refused "another seed" "other-seed is of another experiment than shard-1: its seed 8 (not 7)" \
    shard-1 shard-3 other-seed
"$exe" batch "${options[@]}" --phase 0 --shard 2/3 --out other-phase >/dev/null 2>&1 ||
    fail "--phase 0: status $?"
refused "another pass rate" 'other-rate is of another experiment than shard-1: its passrates \[60\] (not \[120\])' \
    shard-1 other-rate shard-3
refused "another phase" 'other-phase is of another experiment than shard-1: its phase_us 0 (not "random")' \
    shard-1 other-phase shard-3

# A replication's start within the clock's second is the experiment's, as experiment.json derives it.
cp -r shard-2 rephased
said=$(python3 - rephased/runs.csv <<'PY') || fail "cannot edit a phase"
import sys
path = sys.argv[1]
lines = open(path, newline="").read().split("\r\n")
fields = lines[1].split(",")
assert lines[0].split(",")[7] == "phase_us", lines[0]
fields[7] = str((int(fields[7]) + 1) % 1000000)
lines[1] = ",".join(fields)
open(path, "w", newline="").write("\r\n".join(lines))
print("has phase_us %s, not the experiment's %d" % (fields[7], (int(fields[7]) - 1) % 1000000))
PY
refused "an edited phase" "replication 1 of pumps=1,hour=peak,capacity=100,start=10:00:00,passrate=120 $said" \
    shard-1 rephased shard-3

cp -r shard-2 older && sed -i 's/"version": "[^"]*"/"version": "0.9.0"/' older/experiment.json
refused "another version" "older was made by fuelsim \"0.9.0\", shard-1 by fuelsim \"$version\"" \
    shard-1 older shard-3

cp -r shard-2 running && sed -i 's/"complete": true/"complete": false/' running/experiment.json
refused "an unfinished batch" "running is not complete" shard-1 running shard-3

cp -r shard-2 garbled && printf '{"version": "1.0' >garbled/experiment.json
refused "a garbled record" "garbled/experiment.json: line 1" shard-1 garbled shard-3

# A directory of an older fuelsim has no record: refused, and merged unchecked with --partial.
cp -r shard-2 unrecorded && rm unrecorded/experiment.json
refused "no experiment.json" "unrecorded has no experiment.json" shard-1 unrecorded shard-3
"$exe" summarize shard-1 unrecorded shard-3 --partial --out unchecked >/dev/null 2>&1 ||
    fail "--partial with a directory without experiment.json: status $?"
for f in runs.csv vehicles.csv summary.csv; do
    cmp -s "whole/$f" "unchecked/$f" || fail "$f merged unchecked differs from the whole's"
done
$py - unchecked/experiment.json <<'PY' || fail "unchecked/experiment.json does not say what it could not check"
import json, sys
r = json.load(open(sys.argv[1]))
assert r["merged"][1] == {"directory": "unrecorded", "version": None, "shards": None, "complete": None}, r
assert r["partial"] is True and r["missing"] == [], r
PY

# ---- A failed batch leaves nothing --------------------------------------------------------------
FUELSIM_DATA=/nonexistent "$exe" batch --runs 1 --jobs 1 --out failed >/dev/null 2>&1
[ $? -eq 3 ] || fail "a batch whose replications fail: not status 3"
[ ! -e failed ] || fail "a failed batch left its directory: $(ls -A failed)"

finish "provenance checks"
