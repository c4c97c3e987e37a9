#!/usr/bin/env bash
# Many comparisons and the factors' effects through the real program: comparisons.csv has a row
# for every pair of configurations and figure (or, with --baseline, for each against the
# baseline), its differences are those of runs.csv's replications paired by index, its p-values
# agree with its intervals and Holm's adjustment of them; effects.csv's main effects and
# interactions are those of runs.csv's cell means, replication by replication; summarize writes
# both as the batch did; a design that is not every combination gives no effects and says why;
# and the experiments guide's example lines are those the program writes.
# Usage: check_comparisons.sh FUELSIM SOURCE_DIR BUILD_DIR
set -u
exe=$(realpath "$1")
# shellcheck source=support/check_common.sh
source "$(dirname "$0")/support/check_common.sh"
cd "$tmp" || exit 1

# The experiments guide's example: both pump counts at two hours, 20 replications each.
# shellcheck disable=SC2054 # the commas are the options' own
options=(--pumps 1,2 --hours peak,moderate --capacity 200 --runs 20)
"$exe" batch "${options[@]}" --jobs 2 --out sweep >/dev/null 2>sweep.err ||
    fail "batch: status $? ($(cat sweep.err))"
"$exe" summarize sweep --out again >/dev/null 2>again.err ||
    fail "summarize: status $? ($(cat again.err))"
for f in comparisons.csv effects.csv; do
    cmp -s "sweep/$f" "again/$f" || fail "summarize wrote another $f than the batch"
done
"$exe" summarize sweep --baseline pumps=2 --out based >/dev/null 2>based.err ||
    fail "summarize --baseline: status $? ($(cat based.err))"
grep -q "effects.csv" sweep.err && fail "a full factorial design's batch said: $(cat sweep.err)"

"$py" - sweep based <<'PY' || fail "comparisons.csv or effects.csv is not what runs.csv gives"
import csv, itertools, math, statistics, sys
config = ["pumps", "hour", "capacity", "start", "passrate"]
from results_csv import rows
def key(row, prefix=""):
    return tuple(row[prefix + c] for c in config)
runs = rows("sweep/runs.csv")
# The figures runs.csv has as columns (rounded as written), by configuration and replication.
names = ["served", "waiting_mean_s", "waiting_median_s", "waiting_p90_s", "waiting_max_s",
         "queued_mean", "in_station_mean", "full_share", "queue_time_mean_s"]
by = {(key(r), int(r["replication"])): {n: float(r[n]) for n in names} for r in runs}
configs = sorted({key(r) for r in runs}, key=lambda k: (int(k[0]), ["peak", "moderate"].index(k[1])))
n = 20
t975 = 2.093024  # t(0.975, 19)

for d, baseline in (("sweep", None), ("based", ("2", "peak", "200", "10:00:00", "120"))):
    table = rows(f"{d}/comparisons.csv")
    assert list(table[0]) == config + ["versus_" + c for c in config] + [
        "figure", "pairs", "difference", "ci95_low", "ci95_high", "p_value", "holm_p_value",
        "simultaneous_ci95_low", "simultaneous_ci95_high", "caution"], list(table[0])
    pairs = ([(b, a) for a, b in itertools.combinations(configs, 2)] if baseline is None
             else [(c, baseline) for c in configs if c != baseline])
    seen = []
    for r in table:
        if not seen or seen[-1] != (key(r), key(r, "versus_")):
            seen.append((key(r), key(r, "versus_")))
    assert seen == pairs, (seen, pairs)
    tested = [r for r in table if r["p_value"]]
    m = len(tested)
    # Holm's step-down adjustment of the p-values as written (four digits).
    order = sorted(range(m), key=lambda i: float(tested[i]["p_value"]))
    largest = 0
    for j, i in enumerate(order):
        largest = max(largest, min(1, (m - j) * float(tested[i]["p_value"])))
        written = float(tested[i]["holm_p_value"])
        assert abs(written - largest) <= 2e-3 * largest, (tested[i], largest)
    for r in table:
        assert r["pairs"] == str(n), r
        diff, low, high = float(r["difference"]), float(r["ci95_low"]), float(r["ci95_high"])
        all_low, all_high = float(r["simultaneous_ci95_low"]), float(r["simultaneous_ci95_high"])
        assert all_low <= low <= diff <= high <= all_high, r
        if r["caution"] == "constant":
            assert low == high == diff and not r["p_value"], r
            continue
        assert r["caution"] in ("", "mostly_zero") and r["p_value"], r
        p, holm = float(r["p_value"]), float(r["holm_p_value"])
        # An interval leaves out 0 where its test rejects at its level; away from the edges,
        # where the rounding of the numbers written could tip it.
        if abs(p - 0.05) > 0.005:
            assert (low > 0 or high < 0) == (p < 0.05), r
        if abs(p * m - 0.05) > 0.005:
            assert (all_low > 0 or all_high < 0) == (p * m < 0.05), r
        # An interval for all rows together that leaves out 0 goes with an adjusted p below 0.05.
        if all_low > 0 or all_high < 0:
            assert holm < 0.05, r
        name = r["figure"]
        if name not in names:
            continue
        values = [by[(key(r), i)][name] - by[(key(r, "versus_"), i)][name] for i in range(n)]
        assert abs(diff - statistics.mean(values)) < 2e-3, (r, statistics.mean(values))
        half = t975 * statistics.stdev(values) / math.sqrt(n)
        assert abs((high - low) / 2 - half) < 3e-3, (r, half)

# effects.csv: cell means per replication, then their contrasts.
table = rows("sweep/effects.csv")
assert list(table[0]) == ["term", "factor", "level", "base_level", "by_factor", "by_level",
                          "by_base_level", "figure", "replications", "effect", "ci95_low",
                          "ci95_high", "p_value", "caution"], list(table[0])
terms = []
for r in table:
    t = (r["term"], r["factor"], r["level"], r["base_level"], r["by_factor"], r["by_level"],
         r["by_base_level"])
    if not terms or terms[-1] != t:
        terms.append(t)
assert terms == [("main", "pumps", "2", "1", "", "", ""),
                 ("main", "hour", "moderate", "peak", "", "", ""),
                 ("interaction", "pumps", "2", "1", "hour", "moderate", "peak")], terms
def cell(pumps, hour, i, name):
    return by[((pumps, hour, "200", "10:00:00", "120"), i)][name]
for r in table:
    name = r["figure"]
    assert name != "pump2_busy_share", r
    if name not in names:
        continue
    values = []
    for i in range(n):
        c = lambda p, h: cell(p, h, i, name)
        if r["term"] == "interaction":
            values.append((c("2", "moderate") - c("1", "moderate")) - (c("2", "peak") - c("1", "peak")))
        elif r["factor"] == "pumps":
            values.append((c("2", "peak") + c("2", "moderate")) / 2 - (c("1", "peak") + c("1", "moderate")) / 2)
        else:
            values.append((c("1", "moderate") + c("2", "moderate")) / 2 - (c("1", "peak") + c("2", "peak")) / 2)
    effect, low, high = float(r["effect"]), float(r["ci95_low"]), float(r["ci95_high"])
    assert abs(effect - statistics.mean(values)) < 3e-3, (r, statistics.mean(values))
    half = t975 * statistics.stdev(values) / math.sqrt(n)
    assert abs((high - low) / 2 - half) < 3e-3, (r, half)
PY

# ---- A design that is not every combination -----------------------------------------------------
"$exe" batch --pumps 1 --hours peak,moderate --capacity 200 --runs 3 --out one-pump >/dev/null 2>&1 ||
    fail "batch of one pump: status $?"
"$exe" batch --pumps 2 --hours peak --capacity 200 --runs 3 --out two-pumps >/dev/null 2>&1 ||
    fail "batch of two pumps: status $?"
rm one-pump/experiment.json two-pumps/experiment.json
"$exe" summarize --partial one-pump two-pumps --out uneven >/dev/null 2>uneven.err ||
    fail "summarize --partial of two experiments: status $? ($(cat uneven.err))"
grep -Fxq "fuelsim: effects.csv has no rows: the 3 configurations are not every combination of the levels of pumps (1, 2) and hour (peak, moderate), which make 4" \
    uneven.err || fail "an uneven design: $(cat uneven.err)"
[ "$(wc -l <uneven/effects.csv)" -eq 1 ] || fail "an uneven design's effects.csv has rows"
[ "$(cut -d, -f1-10 uneven/comparisons.csv | sort -u | wc -l)" -eq 4 ] ||
    fail "an uneven design's comparisons.csv does not compare its three pairs"

# ---- The experiments guide's example lines ------------------------------------------------------
for line in "$(head -1 sweep/comparisons.csv)" \
    "$(grep "^2,peak,[^,]*,[^,]*,[^,]*,1,peak,.*,waiting_mean_s," sweep/comparisons.csv)" \
    "$(grep "^1,moderate,[^,]*,[^,]*,[^,]*,1,peak,.*,served," sweep/comparisons.csv)" \
    "$(head -1 sweep/effects.csv)" \
    "$(grep ",waiting_mean_s," sweep/effects.csv)"; do
    while IFS= read -r one; do
        one=${one%$'\r'}
        grep -Fxq "    $one" "$2/docs/experiments.md" ||
            fail "docs/experiments.md lacks the example's line: $one"
    done <<<"$line"
done

finish "comparison checks"
