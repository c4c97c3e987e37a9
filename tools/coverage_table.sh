#!/bin/sh
# Measures the coverage of the summary's 95 % intervals and writes docs/coverage.csv,
# docs/coverage_reference.csv, docs/coverage_headline.csv and experiments/coverage_lookup.inc
# (see docs/experiments.md, "Intervals: what they say, and when to doubt them").
#
#   tools/coverage_table.sh [BUILD_DIR] [WORK_DIR]
#
# BUILD_DIR (default build) holds fuelsim and tests/coverage_table; WORK_DIR (default a new
# directory under /tmp) the batches' files, about 3 GB. The twelve configurations (one and two
# pumps, each hour, 100 and 300 litres) run three batches each: the reference (seed 101, 20,000
# runs), the lookup's (seed 102, 30,000 runs: 300 batches of each n) and the table's (seed 103,
# 20,000 runs: 200 batches of each n). The lookup is written, the program rebuilt with it, and
# the table measured with the rebuilt program's cautions. About 15 minutes on six cores.
set -eu
build=${1:-build}
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/fuelsim-coverage.XXXXXX")}
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-6}
batch() { # seed runs capacity
    out="$work/s$1_c$3"
    [ -d "$out" ] || "$build/fuelsim" batch --pumps 1,2 --hours peak,moderate,offpeak \
        --capacity "$3" --runs "$2" --seed "$1" --jobs "$jobs" --events none --out "$out" \
        >/dev/null
}
cmake --build "$build" --target fuelsim -j"$jobs" >/dev/null
for capacity in 100 300; do
    batch 101 20000 "$capacity"
    batch 102 30000 "$capacity"
    batch 103 20000 "$capacity"
done
cmake --build "$build" --target fuelsim coverage_table -j"$jobs" >/dev/null
"$build/tests/coverage_table" reference "$root/docs/coverage_reference.csv" \
    "$work/s101_c100" "$work/s101_c300"
"$build/tests/coverage_table" lookup "$root/docs/coverage_reference.csv" \
    "$root/experiments/coverage_lookup.inc" "$work/s102_c100" "$work/s102_c300"
cmake --build "$build" --target coverage_table -j"$jobs" >/dev/null
"$build/tests/coverage_table" table "$root/docs/coverage_reference.csv" \
    "$root/docs/coverage.csv" "$work/s103_c100" "$work/s103_c300" \
    >"$root/docs/coverage_headline.csv"
cat "$root/docs/coverage_headline.csv"
echo "the batches' files are in $work"
