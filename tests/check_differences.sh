#!/usr/bin/env bash
# Paired comparisons through the real program: differences.csv of a batch has a row for every
# other configuration and figure, and its differences are those of runs.csv's replications paired
# by index; --baseline chooses the configuration compared with, in batch and summarize alike, and
# one that names none of the experiment's is refused before anything runs.
# Usage: check_differences.sh FUELSIM SOURCE_DIR BUILD_DIR
set -u
exe=$(realpath "$1")
# shellcheck source=support/check_common.sh
source "$(dirname "$0")/support/check_common.sh"
cd "$tmp" || exit 1

"$exe" batch --pumps 1,2 --runs 3 --capacity 100 --jobs 2 --out first >/dev/null 2>first.err ||
    fail "batch: status $? ($(cat first.err))"
"$exe" summarize first --baseline pumps=2 --out second >/dev/null 2>second.err ||
    fail "summarize --baseline pumps=2: status $? ($(cat second.err))"
"$exe" batch --pumps 1,2 --runs 3 --capacity 100 --jobs 2 --baseline hour=peak,pumps=2 \
    --out third >/dev/null 2>third.err || fail "batch --baseline: status $? ($(cat third.err))"
cmp -s second/differences.csv third/differences.csv ||
    fail "summarize --baseline and batch --baseline wrote different differences.csv"

"$py" - first second <<'PY' || fail "differences.csv is not runs.csv's paired differences"
import csv, statistics, sys
config = ["pumps", "hour", "capacity", "start", "passrate"]
from results_csv import rows
def figures(run):
    length, arrivals = int(run["length_s"]), int(run["arrivals"])
    return {"served": int(run["served"]), "waiting_mean_s": float(run["waiting_mean_s"]),
            "waiting_median_s": float(run["waiting_median_s"]),
            "waiting_p90_s": float(run["waiting_p90_s"]), "waiting_max_s": int(run["waiting_max_s"]),
            "turned_away_share": int(run["turned_away"]) / arrivals,
            "vehicles_per_hour": int(run["served"]) * 3600 / length,
            "pump1_busy_share": int(run["pump1_busy_s"]) / length,
            **{name: float(run[name]) for name in queue_figures}}
# The queues' figures, as runs.csv gives them (rounded), that one pump and two both have.
queue_figures = ["lane1_queued_mean", "queued_mean", "lane1_in_station_mean", "in_station_mean",
                 "full_share", "queue_time_mean_s", "station_time_mean_s", "departed_per_hour"]
for d, base, other in (("first", "1", "2"), ("second", "2", "1")):
    runs = rows(f"{d}/runs.csv")
    by = {(r["pumps"], r["replication"]): figures(r) for r in runs}
    diffs = rows(f"{d}/differences.csv")
    assert list(diffs[0]) == config + ["baseline_" + c for c in config] + [
        "figure", "pairs", "mean", "baseline_mean", "difference", "paired_ci95_low",
        "paired_ci95_high", "method", "caution", "welch_illustration_ci95_low",
        "welch_illustration_ci95_high"], list(diffs[0])
    names = ["served", "waiting_mean_s", "waiting_median_s", "waiting_p90_s", "waiting_max_s",
             "turned_away_share", "vehicles_per_hour", "pump1_busy_share"] + queue_figures
    assert [r["figure"] for r in diffs] == names, [r["figure"] for r in diffs]
    for r in diffs:
        assert [r[c] for c in config] == [other, "peak", "100", "10:00:00", "120"], r
        assert [r["baseline_" + c] for c in config] == [base, "peak", "100", "10:00:00", "120"], r
        assert r["pairs"] == "3", r
        name = r["figure"]
        d_values = [by[(other, i)][name] - by[(base, i)][name] for i in "012"]
        mean = statistics.mean(d_values)
        # Rounded as printed: the waiting means of runs.csv to 3 decimals, the rest exact.
        assert abs(float(r["difference"]) - mean) < 2e-3, (name, r["difference"], mean)
        low, high = float(r["paired_ci95_low"]), float(r["paired_ci95_high"])
        assert low <= float(r["difference"]) <= high, r
        # t(0.975, 2) = 4.302653 over three pairs.
        half = 4.302653 * statistics.stdev(d_values) / 3 ** 0.5
        assert abs((high - low) / 2 - half) < 2e-3, (name, low, high, half)
        assert float(r["welch_illustration_ci95_low"]) <= float(r["difference"]) <= float(r["welch_illustration_ci95_high"]), r
PY

# ---- The experiments guide's example of what pairing buys ----------------------------------------
"$exe" batch --capacity 200,250 --runs 20 --jobs 2 --out tank >/dev/null 2>&1 ||
    fail "the experiments guide's tank example: status $?"
line=$(grep ",waiting_mean_s," tank/differences.csv | tr -d '\r')
grep -Fxq "    $line" "$2/docs/experiments.md" ||
    fail "docs/experiments.md lacks the tank example's line: $line"

# ---- A baseline that is none of the experiment's ------------------------------------------------
for bad in "pumps=3" "capacity=200" "hour=offpeak" "pump=2" "pumps" "pumps=1,pumps=2" \
    "capacity=abc"; do
    "$exe" batch --pumps 1,2 --runs 3 --capacity 100 --baseline "$bad" --out bad >/dev/null 2>bad.err
    [ $? -eq 5 ] || fail "batch --baseline $bad: not status 5"
    grep -q -- "--baseline" bad.err || fail "batch --baseline $bad: the message does not say so"
    "$exe" summarize first --baseline "$bad" --out bad >/dev/null 2>&1
    [ $? -eq 5 ] || fail "summarize --baseline $bad: not status 5"
done
[ ! -e bad ] || fail "a refused --baseline left a directory"

finish "difference checks"
