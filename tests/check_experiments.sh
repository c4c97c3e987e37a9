#!/usr/bin/env bash
# Experiments through the real program: every replication of --batch is the session that
# --print-script prints, to the byte of report.dat, with the seed derived from --seed and the
# replication's index and its start within the clock's second, the same in every configuration,
# lists of start times and pass rates too; a fixed start's offset and the random phase that takes
# it away; the results do not depend on --jobs or
# --draw; three shards merged with --summarize give the whole experiment's files, and --ci
# bootstrap the same intervals however made; the CSV files read back with Python's csv module and add up, the
# summary being runs.csv grouped; nothing is overwritten; --export and the usage errors.
# Usage: check_experiments.sh FUELSIM SOURCE_DIR BUILD_DIR
set -u
exe=$(realpath "$1")
# shellcheck source=support/check_common.sh
source "$(dirname "$0")/support/check_common.sh"
cd "$tmp" || exit 1

# A small experiment: both pump counts, two hours, two tank sizes, three replications each.
# shellcheck disable=SC2054 # the commas are the options' own
options=(--pumps 1,2 --hours peak,offpeak --capacity 100,150 --runs 3 --seed 41)
"$exe" --batch "${options[@]}" --jobs 3 --out whole >whole.out 2>whole.err ||
    fail "--batch: status $? ($(cat whole.err))"
for f in vehicles.csv runs.csv summary.csv intervals.csv differences.csv comparisons.csv effects.csv summary.png waiting.png queue.png summary.svg waiting.svg queue.svg summary.pdf waiting.pdf queue.pdf events.csv; do
    [ -s "whole/$f" ] || fail "--batch wrote no $f"
done
# The pictures are whole PNGs of the station's screen: every chunk's CRC right, the image 800 x 600
# in 8-bit colour indices, its rows decompressing to exactly the screen's bytes.
python3 - whole/summary.png whole/waiting.png whole/queue.png <<'PY' || fail "a picture is not a whole 800 x 600 PNG"
import struct, sys, zlib
for path in sys.argv[1:]:
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    at, chunks, idat = 8, [], b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc, = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        assert zlib.crc32(kind + body) == crc, (path, kind)
        chunks.append(kind)
        if kind == b"IHDR":
            assert struct.unpack(">IIBB", body[:10]) == (800, 600, 8, 3), (path, body)
        if kind == b"IDAT":
            idat += body
        at += 12 + length
    assert chunks[0] == b"IHDR" and chunks[-1] == b"IEND" and b"PLTE" in chunks, (path, chunks)
    assert len(zlib.decompress(idat)) == 600 * (1 + 800), path
PY
# The same pictures as vectors: SVG documents an XML parser reads whole, 800 x 600 with the
# pictures' words drawn (each letter a shape), and PDF files of one page.
python3 - whole/summary.svg whole/waiting.svg whole/queue.svg <<'PY' || fail "a picture is not a whole SVG"
import sys, xml.etree.ElementTree as ET
svg = "{http://www.w3.org/2000/svg}"
for path in sys.argv[1:]:
    root = ET.parse(path).getroot()
    assert root.tag == svg + "svg", (path, root.tag)
    assert (root.get("width"), root.get("height")) == ("800px", "600px"), path
    assert root.get("viewBox") in (None, "0 0 800 600"), path
    assert len(root.findall(".//" + svg + "path")) > 10, path
    assert root.findall(".//" + svg + "use"), (path, "no letters")
PY
for picture in summary waiting queue; do
    head -c 5 "whole/$picture.pdf" | grep -q '^%PDF-' || fail "$picture.pdf is no PDF"
    tail -c 6 "whole/$picture.pdf" | grep -q '%%EOF' || fail "$picture.pdf is not whole"
    grep -aq '/Count 1' "whole/$picture.pdf" || fail "$picture.pdf has not one page"
done
# The table on standard output: one line of headers, one a configuration, and where the rest is.
# What all configurations share above it, and it fits a terminal of 100 columns.
[ "$(wc -l <whole.out)" -eq 13 ] || fail "the table has $(wc -l <whole.out) lines, not 13"
head -1 whole.out | grep -q "^All runs: from 10:00:00, 120 passes/s, 3 runs each\.$" ||
    fail "the table does not say what all runs share: $(head -1 whole.out)"
sed -n 2p whole.out | grep -q "^pumps  hour     litres  served  wait_s  95 % interval" ||
    fail "the table has no header line: $(sed -n 2p whole.out)"
tail -1 whole.out | grep -q "summary.csv" || fail "the table does not say where the rest is"
awk 'length($0) > 100 { exit 1 }' whole.out || fail "the table is wider than 100 columns"

# ---- The experiments guide's worked example ------------------------------------------------------
# Its table, differences and pictures are this run's: docs/experiments.md shows every line of the
# table, the header and the mean waiting's row of differences.csv, and the pictures in
# docs/images/ are this run's to the byte.
guide=$2/docs/experiments.md
"$exe" --batch --pumps 1,2 --hours peak --capacity 200 --runs 20 --jobs 4 --out peak \
    >peak.out 2>/dev/null || fail "the worked example: status $?"
while IFS= read -r line; do
    grep -Fxq "    $line" "$guide" || fail "the experiments guide's table lacks the line: $line"
done <peak.out
{ head -1 peak/differences.csv && grep ",waiting_mean_s," peak/differences.csv; } | tr -d '\r' >peak.diff
[ "$(wc -l <peak.diff)" -eq 2 ] || fail "the worked example's differences.csv has no mean waiting row"
while IFS= read -r line; do
    grep -Fxq "    $line" "$guide" || fail "the experiments guide's differences lack the line: $line"
done <peak.diff
# The rows of intervals.csv it shows, with t and with the bootstrap of the same runs.
"$exe" summarize peak --ci bootstrap --out peak-bca >/dev/null 2>&1 ||
    fail "the worked example's bootstrap: status $?"
cat peak/intervals.csv peak-bca/intervals.csv | tr -d '\r' >peak.intervals
shown=$(grep -cE '^    [12],peak,200,10:00:00,120,[a-z0-9_]+,20,' "$guide")
[ "$shown" -eq 4 ] ||
    fail "the experiments guide shows $shown rows of the worked example's intervals.csv, not 4"
grep -E '^    ([12],peak,200,10:00:00,120,[a-z0-9_]+,20,|pumps,hour,capacity,start,passrate,figure,)' \
    "$guide" | sed 's/^    //' | while IFS= read -r line; do
    grep -Fxq "$line" peak.intervals || echo "$line"
done >peak.unknown
[ ! -s peak.unknown ] ||
    fail "the experiments guide's intervals are not the worked example's: $(cat peak.unknown)"
for picture in summary waiting queue; do
    cmp -s "peak/$picture.png" "$2/docs/images/batch-$picture.png" ||
        fail "docs/images/batch-$picture.png is not the worked example's (peak/$picture.png)"
    [ -n "${FUELSIM_UPDATE_DOCS:-}" ] && cp "peak/$picture.png" "$2/docs/images/batch-$picture.png"
done

# The guide's pandas example, run on this worked example: it prints what the guide shows.
if "$py" -c 'import pandas, matplotlib' 2>/dev/null; then
    section='/^## Reading the files in pandas or R$/,/^## /'
    sed -n "$section"p "$guide" | awk '/^```python$/ { on = 1; next } /^```$/ { on = 0 } on' >redraw.py
    sed -n "$section"p "$guide" | awk '/^```text$/ { on = 1; next } /^```$/ { on = 0 } on' >pandas.want
    { [ -s redraw.py ] && [ -s pandas.want ]; } || fail "the experiments guide has no pandas example"
    "$py" redraw.py >pandas.out 2>pandas.err || fail "the pandas example failed: $(tail -3 pandas.err)"
    cmp -s pandas.out pandas.want || fail "the pandas example printed: $(cat pandas.out)"
    [ -s mean-waiting.pdf ] || fail "the pandas example drew no mean-waiting.pdf"
else
    fail "the pandas example cannot run: no pandas or matplotlib for $py"
fi

# ---- Exactly the real run ----------------------------------------------------------------------
# The seed of replication I of an experiment seeded S, as the experiments guide gives it: the
# experiment starts at the upper 32 bits of SplitMix64's next number from the state S * 2^32, and
# replication I at the generator's state 4096 * I draws after that, reached here by drawing.
derived_seed() { # derived_seed S I
    python3 -c '
import sys
m = (1 << 64) - 1
z = ((int(sys.argv[1]) << 32) + 0x9E3779B97F4A7C15) & m
z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & m
z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & m
x = (z ^ (z >> 31)) >> 32
for _ in range(4096 * int(sys.argv[2])):
    x = (1103515245 * x + 12345) & 0xFFFFFFFF
print(x)' "$@"
}
# The session of a replication, played by --script, writes the records the batch observed.
records_of() { # records_of VEHICLES.CSV PUMPS HOUR CAPACITY PASSRATE INDEX OUT: the rows as report.dat
    python3 - "$@" <<'PY'
import csv, struct, sys
path, pumps, hour, capacity, passrate, index, out = sys.argv[1:]
kinds = {"Bike": 0, "Car": 1, "Jeep": 2}
data = b""
with open(path, newline="") as f:
    for row in csv.DictReader(f):
        if (row["pumps"], row["hour"], row["capacity"], row["passrate"], row["replication"]) == \
                (pumps, hour, capacity, passrate, index):
            data += struct.pack("<hhh", kinds[row["kind"]], int(row["litres"]), int(row["waiting_s"]))
open(out, "wb").write(data)
PY
}
# A slow machine's experiment beside the whole one: the pass rate reaches the session.
"$exe" --batch --pumps 2 --hours moderate --capacity 100 --passrate 60 --runs 2 --seed 41 \
    --out slow >/dev/null 2>&1 || fail "--passrate 60: status $?"
for case in "whole 1 peak 100 120 0" "whole 2 peak 150 120 2" "whole 1 offpeak 150 120 1" \
    "whole 2 offpeak 100 120 0" "slow 2 moderate 100 60 1"; do
    read -r from pumps hour capacity passrate index <<<"$case"
    dir="script-$pumps-$hour-$capacity-$passrate-$index"
    mkdir "$dir"
    "$exe" --batch --pumps "$pumps" --hours "$hour" --capacity "$capacity" --passrate "$passrate" \
        --seed 41 --print-script "$index" >"$dir/session.script" || fail "--print-script: status $?"
    grep -q "^seed $(derived_seed 41 "$index")$" "$dir/session.script" ||
        fail "$case: the session's seed is not the one derived from 41 and $index"
    grep -q "^passrate $passrate$" "$dir/session.script" || fail "$case: no passrate $passrate"
    (cd "$dir" && "$exe" --script session.script >/dev/null 2>script.err) ||
        fail "$case: the printed session ended with status $? ($(cat "$dir/script.err"))"
    records_of "$from/vehicles.csv" "$pumps" "$hour" "$capacity" "$passrate" "$index" "$dir/observed.dat"
    [ -s "$dir/observed.dat" ] || fail "$case: no vehicle observed"
    cmp -s "$dir/report.dat" "$dir/observed.dat" ||
        fail "$case: report.dat of the printed session differs from the batch's replication"
done
# The script is for the first configuration of the options, with the default seed 1.
"$exe" --batch --pumps 2,1 --hours moderate,peak --capacity 250,100 --print-script 5 >first.script
grep -q "^seed $(derived_seed 1 5)$" first.script || fail "--print-script: no derived seed line"
grep -q "^passrate 120$" first.script || fail "--print-script: not the window's pass rate"
[ "$(grep -c "^click $(place options.more)$" first.script)" -eq 3 ] || fail "--print-script: not 250 litres"
grep -q "^click $(place options.double)$" first.script || fail "--print-script: not two pumps"
grep -q "^click $(place options.moderate)$" first.script || fail "--print-script: not the moderate hour"

# ---- Whatever the number of workers -------------------------------------------------------------
"$exe" --batch "${options[@]}" --jobs 1 --out one >/dev/null 2>&1 || fail "--jobs 1: status $?"
for f in vehicles.csv runs.csv summary.csv intervals.csv differences.csv comparisons.csv effects.csv summary.png waiting.png queue.png summary.svg waiting.svg queue.svg summary.pdf waiting.pdf queue.pdf events.csv; do
    cmp -s "whole/$f" "one/$f" || fail "$f differs between --jobs 3 and --jobs 1"
done

# ---- Without events.csv -------------------------------------------------------------------------
# The runs' queue figures and queue.png come from the events all the same; only the file is not
# written. summarize, which reads each shard's events, says which file it lacks.
"$exe" batch "${options[@]}" --events none --out no-events >/dev/null 2>&1 ||
    fail "--events none: status $?"
[ ! -e no-events/events.csv ] || fail "--events none wrote events.csv"
for f in vehicles.csv runs.csv summary.csv intervals.csv differences.csv comparisons.csv effects.csv summary.png waiting.png queue.png summary.svg waiting.svg queue.svg; do
    cmp -s "whole/$f" "no-events/$f" || fail "--events none: $f differs from the whole's"
done
"$exe" summarize no-events --out no-events-merged >/dev/null 2>no-events.err
[ $? -eq 5 ] || fail "summarize of a batch without events.csv: not status 5"
grep -q "no-events/events.csv" no-events.err || fail "summarize without events.csv: $(cat no-events.err)"

# ---- Drawn or not -------------------------------------------------------------------------------
# --draw draws every run as the window does; the files are those of the runs that draw nothing.
"$exe" --batch "${options[@]}" --jobs 3 --draw --out drawn >drawn.out 2>/dev/null ||
    fail "--draw: status $?"
for f in vehicles.csv runs.csv summary.csv intervals.csv differences.csv comparisons.csv effects.csv summary.png waiting.png queue.png events.csv; do
    cmp -s "whole/$f" "drawn/$f" || fail "$f differs with --draw"
done
cmp -s whole.out drawn.out || fail "--draw printed another table"

# ---- Shards -------------------------------------------------------------------------------------
for i in 1 2 3; do
    "$exe" --batch "${options[@]}" --jobs 2 --shard "$i/3" --out "shard-$i" >/dev/null 2>&1 ||
        fail "--shard $i/3: status $?"
done
# Disjoint parts that together are the whole.
total=0
for i in 1 2 3; do total=$((total + $(wc -l <"shard-$i/runs.csv") - 1)); done
[ "$total" -eq 24 ] || fail "the shards ran $total replications, not 24"
"$exe" --summarize shard-3 shard-1 shard-2 --out merged >merged.out 2>/dev/null ||
    fail "--summarize: status $?"
for f in vehicles.csv runs.csv summary.csv intervals.csv differences.csv comparisons.csv effects.csv summary.png waiting.png queue.png summary.svg waiting.svg queue.svg summary.pdf waiting.pdf queue.pdf events.csv; do
    cmp -s "whole/$f" "merged/$f" || fail "$f of the merged shards differs from the whole's"
done
cmp -s whole.out merged.out || fail "--summarize printed another table"
# The bootstrap's intervals are the experiment's, to the byte: the same again, and the same
# from the shards merged, whatever the order of the directories.
"$exe" --batch "${options[@]}" --jobs 2 --ci bootstrap --resamples 500 --out boot >/dev/null 2>&1 ||
    fail "--ci bootstrap: status $?"
"$exe" --summarize whole --ci bootstrap --resamples 500 --out boot-again >/dev/null 2>&1 ||
    fail "--summarize --ci bootstrap: status $?"
"$exe" --summarize shard-2 shard-3 shard-1 --ci bootstrap --resamples 500 --out boot-merged \
    >/dev/null 2>&1 || fail "--summarize of the shards --ci bootstrap: status $?"
for f in summary.csv intervals.csv summary.png; do
    cmp -s "boot/$f" "boot-again/$f" || fail "--ci bootstrap: $f differs from one summary to the next"
    cmp -s "boot/$f" "boot-merged/$f" || fail "--ci bootstrap: $f of the merged shards differs"
done
cmp -s whole/runs.csv boot/runs.csv || fail "--ci bootstrap changed the replications"
cmp -s whole/summary.csv boot/summary.csv && fail "--ci bootstrap gave the t intervals"
grep -q ',bootstrap,' boot/intervals.csv || fail "intervals.csv does not name the bootstrap"
grep -q '"method": "bootstrap"' boot-merged/experiment.json ||
    fail "experiment.json does not record the bootstrap"
"$exe" --summarize shard-1 shard-1 --out twice >/dev/null 2>twice.err
[ $? -eq 5 ] || fail "--summarize of one shard twice was not refused"
grep -q "two of the directories" twice.err || fail "no message for a shard given twice"

# ---- Start times and pass rates as lists -----------------------------------------------------------
# Every combination of --clock and --passrate with the other options is a configuration, in the
# order pumps, hour, capacity, start, pass rate; replication i of each has i's seed and phase
# (common random numbers); the files do not depend on --jobs, shards merged are the whole, and
# each configuration's replication is the session --print-script prints for it alone.
# shellcheck disable=SC2054 # the commas are the options' own
swept=(--pumps 2,1 --clock 23:59:50,10:00:00 --passrate 120,60 --runs 2 --seed 5)
"$exe" batch "${swept[@]}" --jobs 3 --out swept >/dev/null 2>&1 || fail "lists: status $?"
"$exe" batch "${swept[@]}" --jobs 1 --out swept-one >/dev/null 2>&1 || fail "lists, --jobs 1: status $?"
for i in 1 2; do
    "$exe" batch "${swept[@]}" --jobs 2 --shard "$i/2" --out "swept-$i" >/dev/null 2>&1 ||
        fail "lists, --shard $i/2: status $?"
done
"$exe" summarize swept-2 swept-1 --out swept-merged >/dev/null 2>&1 || fail "lists merged: status $?"
for f in vehicles.csv runs.csv summary.csv intervals.csv differences.csv summary.png waiting.png queue.png events.csv; do
    cmp -s "swept/$f" "swept-one/$f" || fail "lists: $f differs between --jobs 3 and --jobs 1"
    cmp -s "swept/$f" "swept-merged/$f" || fail "lists: $f of the merged shards differs from the whole's"
done
python3 - swept <<'PY' || fail "the lists' configurations are not every combination in order"
import csv, json, sys
rows = list(csv.DictReader(open(sys.argv[1] + "/runs.csv", newline="")))
keys = [(r["pumps"], r["start"], r["passrate"], r["replication"]) for r in rows]
want = [(p, c, r, i) for p in "12" for c in ("10:00:00", "23:59:50") for r in ("60", "120")
        for i in "01"]
assert keys == want, keys
for i in "01":
    same = {(r["seed"], r["phase_us"]) for r in rows if r["replication"] == i}
    assert len(same) == 1, same
assert {r["phase_us"] for r in rows if r["replication"] == "0"} != \
    {r["phase_us"] for r in rows if r["replication"] == "1"}
e = json.load(open(sys.argv[1] + "/experiment.json"))["experiment"]
assert e["clocks"] == ["10:00:00", "23:59:50"] and e["passrates"] == [60, 120], e
assert e["phase_us"] == "random", e
PY
for case in "1 23:59:50 60 1" "2 10:00:00 120 0"; do
    read -r pumps clock passrate index <<<"$case"
    dir="swept-script-$pumps-${clock//:/}-$passrate-$index"
    mkdir "$dir"
    "$exe" batch --pumps "$pumps" --clock "$clock" --passrate "$passrate" --seed 5 \
        --print-script "$index" >"$dir/session.script" || fail "lists, --print-script: status $?"
    python3 - swept/runs.csv swept/vehicles.csv "$pumps" "$clock" "$passrate" "$index" "$dir" <<'PY' ||
import csv, struct, sys
runs, vehicles, pumps, clock, passrate, index, out = sys.argv[1:]
key = lambda r: (r["pumps"], r["start"], r["passrate"], r["replication"])
want = (pumps, clock, passrate, index)
run, = [r for r in csv.DictReader(open(runs, newline="")) if key(r) == want]
script = open(out + "/session.script").read().splitlines()
assert "clock %s.%06d" % (clock, int(run["phase_us"])) in script, (run["phase_us"], script[:4])
kinds = {"Bike": 0, "Car": 1, "Jeep": 2}
data = b"".join(struct.pack("<hhh", kinds[v["kind"]], int(v["litres"]), int(v["waiting_s"]))
                for v in csv.DictReader(open(vehicles, newline="")) if key(v) == want)
assert data, "no vehicle"
open(out + "/observed.dat", "wb").write(data)
PY
        fail "$case: the session is not the replication's"
    (cd "$dir" && "$exe" --script session.script >/dev/null 2>script.err) ||
        fail "$case: the printed session ended with status $? ($(cat "$dir/script.err"))"
    cmp -s "$dir/report.dat" "$dir/observed.dat" ||
        fail "$case: report.dat of the printed session differs from the swept batch's replication"
done
# --phase 0 starts every replication on the second, as the script's clock then says.
"$exe" batch --phase 0 --runs 2 --out on-the-second >/dev/null 2>&1 || fail "--phase 0: status $?"
python3 - on-the-second <<'PY' || fail "--phase 0 did not start every run on the second"
import csv, json, sys
rows = list(csv.DictReader(open(sys.argv[1] + "/runs.csv", newline="")))
assert [r["phase_us"] for r in rows] == ["0", "0"], rows
assert json.load(open(sys.argv[1] + "/experiment.json"))["experiment"]["phase_us"] == 0
PY
for case in "0 10:00:00" "0.5 10:00:00.500000" "0.000001 10:00:00.000001" "0.999999 10:00:00.999999"; do
    read -r phase clock <<<"$case"
    "$exe" batch --phase "$phase" --print-script 1 | grep -qx "clock $clock" ||
        fail "--phase $phase: the script's clock is not $clock"
done
# Why the phase is random: started on the second, one pump's mean waiting depends on which
# second of the clock the runs start at (10:00:03 against 10:00:00, run by run), by far more than
# its paired interval; from random phases that offset shrinks to a small part of it.
for phase in 0 random; do
    "$exe" batch --clock 10:00:00,10:00:03 --capacity 200 --runs 1000 --phase "$phase" \
        --events none --jobs 4 --out "offset-$phase" >/dev/null 2>&1 || fail "--phase $phase: status $?"
done
python3 - offset-0/differences.csv offset-random/differences.csv <<'PY' || fail "the phase did not take the start's offset away"
import csv, sys
def waiting(path):
    row, = [r for r in csv.DictReader(open(path, newline="")) if r["figure"] == "waiting_mean_s"]
    assert row["start"] == "10:00:03" and row["baseline_start"] == "10:00:00", row
    return float(row["difference"]), float(row["paired_ci95_low"]), float(row["paired_ci95_high"])
fixed, low, high = waiting(sys.argv[1])
drawn = waiting(sys.argv[2])[0]
assert high < 0 or low > 0, ("on the second, no offset shows", fixed, low, high)
assert abs(drawn) * 5 < abs(fixed), ("random phases keep the offset", drawn, fixed)
PY

# ---- The CSV files read back --------------------------------------------------------------------
python3 - whole <<'PY' || fail "the CSV files do not read back"
import csv, sys, collections
import results_csv
d = sys.argv[1]
def rows(name):
    return results_csv.rows(f"{d}/{name}")
vehicles, runs, summary = rows("vehicles.csv"), rows("runs.csv"), rows("summary.csv")
intervals = rows("intervals.csv")
assert len(runs) == 24 and len(summary) == 8, (len(runs), len(summary))
per_run = collections.defaultdict(list)
for v in vehicles:
    per_run[(v["pumps"], v["hour"], v["capacity"], v["replication"])].append(v)
# Configurations paired: replication i has one seed in all of them, and each index its own.
seeds = collections.defaultdict(set)
for r in runs:
    seeds[r["replication"]].add(r["seed"])
assert sorted(seeds) == ["0", "1", "2"] and all(len(s) == 1 for s in seeds.values()), seeds
assert len(set.union(*seeds.values())) == 3, seeds
for r in runs:
    assert r["passrate"] == "120", r
    key = (r["pumps"], r["hour"], r["capacity"], r["replication"])
    assert all(v["seed"] == r["seed"] for v in per_run[key]), key
    vs = per_run[key]
    arrivals, served = int(r["arrivals"]), int(r["served"])
    assert arrivals == served + int(r["turned_away"]) + int(r["left_queued"]), key
    assert served == len(vs) and served > 0, key
    assert int(r["litres"]) == sum(int(v["litres"]) for v in vs) == int(r["capacity"]), key
    assert [int(v["serial"]) for v in vs] == list(range(1, served + 1)), key
    assert abs(float(r["waiting_mean_s"]) - sum(int(v["waiting_s"]) for v in vs) / served) < 5e-4
    for v in vs:
        assert v["pump"] in (("1",) if r["pumps"] == "1" else ("1", "2")), key
        start, arrival = int(v["service_start_s"]), int(v["arrival_s"])
        assert 0 <= arrival <= start <= int(r["length_s"]), key
        assert int(v["waiting_s"]) <= start - arrival, key
        if v["service_end_s"]:
            assert int(v["service_end_s"]) - start >= int(v["litres"]), key
    for p in ("1", "2"):
        share = r[f"pump{p}_busy_share"]
        if share:
            assert 0.0 <= float(share) <= 1.0, key
# The summary of each configuration is runs.csv's columns grouped by configuration: each
# figure's mean over the runs, its t interval and its spread.
import statistics
t975 = 4.302653  # t(0.975, 2), three runs
per_config = {}
for s in summary:
    key = (s["pumps"], s["hour"], s["capacity"])
    rs = [r for r in runs if (r["pumps"], r["hour"], r["capacity"]) == key]
    assert int(s["replications"]) == len(rs) == 3
    for r in rs:
        waits = sorted(int(v["waiting_s"]) for v in per_run[key + (r["replication"],)])
        assert int(r["waiting_max_s"]) == max(waits), key
        assert float(r["waiting_median_s"]) == statistics.median(waits), key
    figures = {"served": [int(r["served"]) for r in rs],
               "waiting_mean_s": [float(r["waiting_mean_s"]) for r in rs],
               "waiting_median_s": [float(r["waiting_median_s"]) for r in rs],
               "waiting_max_s": [int(r["waiting_max_s"]) for r in rs],
               "turned_away_share": [int(r["turned_away"]) / int(r["arrivals"]) for r in rs],
               "pump1_busy_share": [float(r["pump1_busy_share"]) for r in rs]}
    for name, values in figures.items():
        mean, half = statistics.mean(values), t975 * statistics.stdev(values) / 3 ** 0.5
        for column, want in ((name, mean), (name + "_ci95_low", mean - half),
                             (name + "_ci95_high", mean + half)):
            assert abs(float(s[column]) - want) < 2e-3, (key, column, s[column], want)
        per_config[key + (name,)] = (mean, statistics.stdev(values))
    assert (s["pump2_busy_share"] == "") == (s["pumps"] == "1")
    assert s["passrate"] == "120"
# intervals.csv: one row a configuration and figure it has, the same means and intervals.
names = [c for c in summary[0] if c + "_ci95_low" in summary[0]]
for s in summary:
    had = [i["figure"] for i in intervals if (i["pumps"], i["hour"], i["capacity"]) ==
           (s["pumps"], s["hour"], s["capacity"])]
    assert had == [n for n in names if s[n] != ""], (s, had)
for i in intervals:
    key = (i["pumps"], i["hour"], i["capacity"], i["figure"])
    s = next(s for s in summary if (s["pumps"], s["hour"], s["capacity"]) == key[:3])
    assert i["n"] == "3" and i["method"] == "t", i
    assert (i["mean"], i["ci95_low"], i["ci95_high"]) == \
        (s[key[3]], s[key[3] + "_ci95_low"], s[key[3] + "_ci95_high"]), (i, s)
    assert (i["t_trusted"] == "true") == (i["caution"] == ""), i
    if key in per_config:
        assert abs(float(i["sd"]) - per_config[key][1]) < 2e-3, (i, per_config[key])
PY
grep -q "^2,moderate,100,10:00:00,60," slow/summary.csv || fail "the summary lacks the pass rate 60"


# ---- Progress on a terminal, and lines for a log otherwise -------------------------------------
"$exe" --batch --runs 4 --jobs 2 --out quiet >/dev/null 2>quiet.err || fail "logged batch: status $?"
printf '%s\n' "fuelsim: writing results in quiet" "fuelsim: 4/4 runs done, RATE, 0:00 left" \
    "fuelsim: results in quiet" >quiet.want
sed -E 's|[0-9.]+ runs/s|RATE|' quiet.err | cmp -s - quiet.want ||
    fail "a batch without a terminal wrote: $(cat quiet.err)"
# A line every ten seconds: the clock run a thousand times as fast (libfaketime preloaded,
# before the sanitizer's runtime in a sanitized build), so that even a fast machine's batch
# lasts several of its seconds, with no time limit that the fast clock could reach.
if command -v faketime >/dev/null; then
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
        faketime -f '+0 x1000' "$exe" --batch --pumps 1,2 --runs 100 --jobs 2 \
        --time-limit 1000000 --out logged \
        >/dev/null 2>logged.err || fail "batch under faketime: status $? ($(head -3 logged.err))"
    grep -E '^fuelsim: [0-9]+/200 runs done, [0-9.]+ runs/s, [0-9]+:[0-9]{2} left$' logged.err |
        grep -vq '^fuelsim: 200/200 ' || fail "no progress line before the end: $(cat logged.err)"
fi
if command -v script >/dev/null; then
    script -qec "'$exe' --batch --runs 4 --jobs 2 --out tty >/dev/null" /dev/null >tty.log 2>&1 ||
        fail "batch on a terminal: status $?"
    grep -q '4/4  [0-9.]* runs/s  0:00 left' tty.log || fail "no progress bar: $(cat -A tty.log)"
    grep -q 'results in tty' tty.log || fail "no closing line on the terminal"
fi

# ---- Nothing overwritten ------------------------------------------------------------------------
before=$(md5sum whole/* | md5sum)
"$exe" --batch --runs 1 --out whole >/dev/null 2>over.err
[ $? -eq 5 ] || fail "--batch into a directory with results was not refused"
[ "$(md5sum whole/* | md5sum)" = "$before" ] || fail "--batch changed an earlier result"
(mkdir stamped && cd stamped && "$exe" --batch --runs 1 >/dev/null 2>&1 && "$exe" --batch --runs 1 >/dev/null 2>&1)
[ "$(find stamped -mindepth 1 -maxdepth 1 -printf '%f\n' | grep -c '^fuelsim-batch-[0-9]\{8\}-[0-9]\{6\}')" -eq 2 ] ||
    fail "two batches without --out did not get two new directories: $(ls stamped)"

# ---- --export -----------------------------------------------------------------------------------
printf '\x01\x00\x0c\x00\x07\x00\x00\x00\x03\x00\x00\x00\x05\x00\x2c\x01\xff\xff\x02\x00' >tail.dat
"$exe" --export tail.dat >export.out 2>export.err || fail "--export: status $?"
printf 'serial,kind,litres,waiting_s\r\n1,Car,12,7\r\n2,Bike,3,0\r\n3,?,300,-1\r\n' >export.want
cmp -s export.out export.want || fail "--export printed: $(cat -A export.out)"
grep -q "2 byte" export.err || fail "--export did not report the short tail: $(cat export.err)"
(cd script-1-peak-100-120-0 && "$exe" --export >../default.out) || fail "--export of report.dat"
[ "$(wc -l <default.out)" -eq $(($(stat -c %s script-1-peak-100-120-0/report.dat) / 6 + 1)) ] ||
    fail "--export without a file did not read report.dat"
"$exe" --export missing.dat >/dev/null 2>&1
[ $? -eq 3 ] || fail "--export of a missing file: not status 3"

# ---- A failed replication ----------------------------------------------------------------------
FUELSIM_DATA=/nonexistent "$exe" --batch --seed 9 --runs 2 --jobs 1 --out failed >/dev/null 2>failed.err
[ $? -eq 3 ] || fail "a batch whose replications fail: not status 3"
grep -q "replication 0 with seed $(derived_seed 9 0)" failed.err ||
    fail "the failed replication is not named: $(cat failed.err)"
[ ! -e failed ] || fail "a failed batch left its directory"

# ---- Usage errors -------------------------------------------------------------------------------
for bad in "--capacity 120" "--capacity 850" "--capacity abc" "--capacity 99999999999" "--pumps 3" "--hours night" "--clock 24:00:00" \
    "--runs 0" "--shard 4/3" "--shard 1" "--seed 4294967296" "--passrate 0" "--passrate 10001" \
    "--passrate 60,0" "--clock 10:00:00,25:00:00" "--phase 1" "--phase 0.1234567" "--phase -0.5" "--phase .5" \
    "--ci normal" "--ci 1" "--resamples 0" "--resamples 1000001" "--frobnicate"; do
    # shellcheck disable=SC2086
    "$exe" --batch $bad --out bad >/dev/null 2>&1
    [ $? -eq 5 ] || fail "--batch $bad: not status 5"
done
[ ! -e bad ] || fail "a refused --batch left a directory"
"$exe" --batch --help | grep -q -- "--shard" || fail "--batch --help does not list --shard"

finish "experiment checks"
