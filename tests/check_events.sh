#!/usr/bin/env bash
# Every event of a batch's replications, through the real program: over 1,000 replications
# events.csv alone satisfies Little's law exactly (the area under the number in the station, and
# under the number queued on each lane, is the sum of the vehicles' times there, those unfinished
# counted to the run's end); runs.csv's queueing figures and vehicles.csv's times are those of
# events.csv; and summarize refuses an events.csv that --batch cannot have written, naming the
# file, line and column.
# Usage: check_events.sh FUELSIM SOURCE_DIR BUILD_DIR
set -u
exe=$(realpath "$1")
# shellcheck source=support/check_common.sh
source "$(dirname "$0")/support/check_common.sh"
cd "$tmp" || exit 1

# One pump and two at the peak hour, where the lanes fill and vehicles are turned away; a small
# tank keeps the runs short.
"$exe" batch --pumps 1,2 --runs 500 --capacity 100 --out little >/dev/null 2>little.err ||
    fail "the batch of 1,000 replications: status $? ($(cat little.err))"

"$py" - little <<'PY' || fail "events.csv, runs.csv and vehicles.csv do not agree"
import collections, csv, sys
import results_csv
d = sys.argv[1]
def rows(name):
    return results_csv.rows(f"{d}/{name}")
key = lambda r: (r["pumps"], r["hour"], r["capacity"], r["start"], r["passrate"], r["replication"])
events = collections.defaultdict(list)
for e in rows("events.csv"):
    events[key(e)].append(e)
runs = rows("runs.csv")
assert len(runs) == len(events) == 1000, (len(runs), len(events))
vehicles = {(key(v), v["serial"]): v for v in rows("vehicles.csv")}

def replication(evs):
    """The run's figures from its events alone."""
    lanes = 1 if evs[0]["lane2_queued"] == "" else 2
    end = float(evs[-1]["time_s"])
    assert evs[-1]["event"] == "run_end", evs[-1]
    came, started, left, lane_of = {}, {}, {}, {}
    waited = {}
    n = {"in": 0, "q1": 0, "q2": 0}                # as the rows say, after each event
    area = {"in": 0.0, "q1": 0.0, "q2": 0.0}
    by_lane = [0, 0]                               # in the station, by lane
    lane_area = [0.0, 0.0]
    on_lane = [0, 0]                               # arrived, service not yet ended: 5 is full
    full = 0.0
    last = 0.0
    for e in evs:
        t = float(e["time_s"])
        assert t >= last, e
        span = t - last
        for k in area:
            area[k] += n[k] * span
        for l in (0, 1):
            lane_area[l] += by_lane[l] * span
        if all(on_lane[l] == 5 for l in range(lanes)):
            full += span
        last = t
        v, kind, lane = e["vehicle"], e["event"], int(e["lane"] or 0) - 1
        if kind == "arrival":
            came[v], lane_of[v] = t, lane
            by_lane[lane] += 1
            on_lane[lane] += 1
        elif kind == "waiting_started":
            waited[v] = int(e["clock_s"])
        elif kind == "service_started":
            started[v] = (t, e)
        elif kind == "service_ended":
            on_lane[lane] -= 1
        elif kind == "departure":
            left[v] = t
            by_lane[lane] -= 1
        n = {"in": int(e["in_station"]), "q1": int(e["lane1_queued"]),
             "q2": int(e["lane2_queued"] or 0)}
    # Little's law on the finite run: what is still in the station, or queued, at the end counts
    # its time until the end.
    in_station = sum(left.get(v, end) - a for v, a in came.items())
    queued = [sum((started[v][0] if v in started else end) - a
                  for v, a in came.items() if lane_of[v] == l) for l in (0, 1)]
    assert abs(area["in"] - in_station) < 1e-6 * (1 + in_station), (area["in"], in_station)
    for l, q in enumerate(("q1", "q2")):
        assert abs(area[q] - queued[l]) < 1e-6 * (1 + queued[l]), (l, area[q], queued[l])
    assert int(evs[-1]["in_station"]) == len(came) - len(left)
    mean = lambda xs: sum(xs) / len(xs) if xs else 0.0
    figures = {
        "time_s": end, "departed": len(left),
        "lane1_queued_mean": area["q1"] / end, "queued_mean": (area["q1"] + area["q2"]) / end,
        "lane1_in_station_mean": lane_area[0] / end, "in_station_mean": area["in"] / end,
        "full_share": full / end,
        "queue_time_mean_s": mean([started[v][0] - came[v] for v in started]),
        "station_time_mean_s": mean([left[v] - came[v] for v in left]),
        "departed_per_hour": len(left) * 3600 / end,
    }
    if lanes == 2:
        figures["lane2_queued_mean"] = area["q2"] / end
        figures["lane2_in_station_mean"] = lane_area[1] / end
    counts = collections.Counter(e["event"] for e in evs)
    return figures, counts, started, waited, came

decimals = {"time_s": 6, "departed": 0, "full_share": 4, "queue_time_mean_s": 3,
            "station_time_mean_s": 3, "departed_per_hour": 3}
full_seen = left_in_station = 0
for run in runs:
    k = key(run)
    evs = events[k]
    figures, counts, started, waited, came = replication(evs)
    for name, value in figures.items():
        places = decimals.get(name, 4)
        assert abs(float(run[name]) - value) <= 0.51 * 10 ** -places + 1e-6, (k, name, run[name], value)
    if run["pumps"] == "1":
        assert run["lane2_queued_mean"] == run["lane2_in_station_mean"] == "", k
    assert int(run["arrivals"]) == counts["arrival"] + counts["turned_away"], k
    assert int(run["turned_away"]) == counts["turned_away"], k
    assert int(run["served"]) == counts["service_started"] == len(started), k
    assert counts["tank_dry"] == 1 and counts["run_end"] == 1, (k, counts)
    # The loop ends at its next test after the tank runs dry: no pass comes between.
    dry = next(e for e in evs if e["event"] == "tank_dry")
    assert dry["time_s"] == evs[-1]["time_s"], k
    full_seen += float(run["full_share"]) > 0
    left_in_station += int(evs[-1]["in_station"]) > 0
    # The served vehicles as vehicles.csv has them: the waiting is the station's own, from the
    # first stop behind the pump to the service start.
    for v, (t, e) in started.items():
        row = vehicles[(k, e["serial"])]
        assert (row["kind"], row["litres"]) == (e["kind"], e["litres"]), (k, v)
        assert int(row["service_start_s"]) == int(e["clock_s"]), (k, v)
        assert int(row["waiting_s"]) == (int(e["clock_s"]) - waited[v] if v in waited else 0), (k, v)
        assert int(row["pump"]) == int(e["lane"]), (k, v)
assert full_seen > 100, f"the lanes were full in only {full_seen} runs"
assert left_in_station == 1000, "every run ends with vehicles in the station"
PY

# ---- events.csv read back: what --batch cannot have written is refused -------------------------
"$exe" batch --pumps 1 --runs 2 --out good >/dev/null 2>&1 || fail "a small batch: status $?"
"$exe" summarize good --out again >/dev/null 2>again.err || fail "summarize: $(cat again.err)"
cmp -s good/events.csv again/events.csv || fail "summarize wrote another events.csv"
# The line of the first event of a kind, for the table below.
line_of() { grep -n ",$1," good/events.csv | head -1 | cut -d: -f1; }
turned=$(line_of turned_away)
ended=$(line_of run_end)
{ [ -n "$turned" ] && [ -n "$ended" ]; } || fail "the small batch turned none away"
long=$(head -c 100000 /dev/zero | tr '\0' 'x')
# FILE|LINE|COLUMN|VALUE|what the message says after "FILE, line LINE, "
while IFS='|' read -r file line column value message; do
    rm -rf edited && cp -r good edited
    "$py" - "edited/$file" "$line" "$column" "$value" <<'PY'
import csv, sys
path, line, column, value = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
with open(path, newline="") as f:
    rows = list(csv.reader(f))
rows[line - 1][rows[0].index(column)] = value
with open(path, "w", newline="") as f:
    csv.writer(f, lineterminator="\r\n").writerows(rows)
PY
    what="$file line $line $column=${value:0:20}"
    "$exe" summarize edited --out never >/dev/null 2>edited.err
    status=$?
    [ "$status" -eq 5 ] || fail "$what: status $status, not 5 ($(head -c 300 edited.err))"
    grep -qF -- "edited/$file, line $line, $message" edited.err ||
        fail "$what: not \"$message\" in: $(head -c 300 edited.err)"
    [ "$(wc -c <edited.err)" -lt 300 ] || fail "$what: a message of $(wc -c <edited.err) bytes"
done <<EOF
events.csv|2|event|arrivals|column event: not an event: "arrivals"
events.csv|2|event|$long|column event: not an event: "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"...
events.csv|2|replication|7|column seed: no such replication in runs.csv
events.csv|2|vehicle|2|column vehicle: "2" is not the next arrival, 1
events.csv|3|vehicle|9|column vehicle: "9" is not a vehicle that came into the station
events.csv|$ended|vehicle|1|column vehicle: the run's end has no vehicle
events.csv|2|kind|Truck|column kind: not Bike, Car or Jeep: "Truck"
events.csv|$turned|kind|Car|column kind: a vehicle's kind, litres, lane or serial at a turned_away
events.csv|2|litres||column litres: none for a vehicle's arrival
events.csv|2|lane|3|column lane: "3" is not within 1..2
events.csv|2|lane|2|column lane: "2" is not a lane of a station with 1
events.csv|3|serial|2|column serial: 2 is not the next of its replication, 1
events.csv|3|litres|99|column kind: not the kind and litres of serial 1 in vehicles.csv
events.csv|2|lane1_queued|6|column lane1_queued: "6" is not within 0..5
events.csv|2|lane1_queued|0|column lane1_queued: 0 but the events before leave 1
events.csv|2|lane2_queued|0|column lane2_queued: a station with one pump has no second lane
events.csv|2|in_station|2|column in_station: 2 but the events before leave 1
events.csv|2|clock_s|99999|column clock_s: 99999 is after the run's end
events.csv|2|time_s|abc|column time_s: not a number of seconds: "abc"
events.csv|2|time_s|-1.000000|column time_s: not a number of seconds: "-1.000000"
events.csv|2|time_s|0.001000|column time_s: "0.001000" is no pass of the loop at 120 a second
events.csv|3|time_s|0.000000|column time_s: before the event before it
runs.csv|2|departed|0|column departed: 0 but events.csv has
EOF
[ ! -e never ] || fail "a refused summarize left its --out"
rm -rf edited && cp -r good edited && head -c -2 good/events.csv | sed '$d' >edited/events.csv
"$exe" summarize edited --out never >/dev/null 2>edited.err
status=$?
{ [ "$status" -eq 5 ] && grep -q "edited/runs.csv, line 3, column replication: events.csv has no run_end" edited.err; } ||
    fail "an events.csv cut short: $(cat edited.err)"

finish "event checks"
