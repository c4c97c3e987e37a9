"""The run's figures beside the station's page, in headless Chromium: what the panel shows while
a run goes on, and the card and the events file it offers after it, against the run's own events
and records.

Usage: test_figures.py SITE_DIR FUELSIM [unittest options]
SITE_DIR is the built page (build-web/site); FUELSIM the desktop program, whose --batch writes the
events.csv whose columns the page's file must have. $FUELSIM_WEB_SHOTS, when set, names a folder for the pictures
the tests take of the page."""

import csv
import decimal
import io
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
from page import DEFAULT, OPTIONS, PATIENCE, RUN, WELCOME, Page, press  # noqa: E402

SITE = None
FUELSIM = None
SHOTS = os.environ.get("FUELSIM_WEB_SHOTS")


def setUpModule():
    global SERVER
    SERVER = cdp.Server(SITE)


def tearDownModule():
    SERVER.close()


def read_csv(text):
    return list(csv.DictReader(io.StringIO(text)))


def batch_header(folder):
    """The header line of a batch's events.csv."""
    out = os.path.join(folder, "batch")
    subprocess.run([FUELSIM, "--batch", "--runs", "1", "--jobs", "1", "--out", out], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(os.path.join(out, "events.csv"), newline="") as f:
        return f.readline()


def to_fixed(x, digits):
    """x as JavaScript's toFixed writes it: an exact tie goes up (Python's % takes it to the even
    digit)."""
    return str(decimal.Decimal(x).quantize(decimal.Decimal(1).scaleb(-digits),
                                           rounding=decimal.ROUND_HALF_UP))


def card_of(events, records, passrate):
    """A run's card as its events and its report.dat records tell it."""
    passes = lambda e: round(float(e["time_s"]) * passrate)  # noqa: E731
    arrived, queue, station = {}, [], []
    busy, since = [0, 0], [None, None]
    card = {"arrivals": 0, "served": 0, "turned_away": 0, "litres": 0}
    queued_area, last, queued = 0, 0, 0
    for e in events:
        queued_area += queued * (passes(e) - last)
        last, queued = passes(e), int(e["lane1_queued"]) + int(e["lane2_queued"] or 0)
        lane = int(e["lane"] or 0) - 1
        if e["event"] == "arrival":
            card["arrivals"] += 1
            arrived[e["vehicle"]] = passes(e)
        elif e["event"] == "turned_away":
            card["arrivals"] += 1
            card["turned_away"] += 1
        elif e["event"] == "service_started":
            card["served"] += 1
            card["litres"] += int(e["litres"])
            queue.append(passes(e) - arrived[e["vehicle"]])
            since[lane] = int(e["clock_s"])
        elif e["event"] == "service_ended":
            busy[lane] += int(e["clock_s"]) - since[lane]
            since[lane] = None
        elif e["event"] == "departure":
            station.append(passes(e) - arrived[e["vehicle"]])
        elif e["event"] == "run_end":
            card["length_s"] = int(e["clock_s"])
    for lane in (0, 1):
        if since[lane] is not None:
            busy[lane] += card["length_s"] - since[lane]
    mean = lambda values: sum(values) / len(values) if values else 0  # noqa: E731
    card["queue_time_mean_s"] = mean(queue) / passrate
    card["station_time_mean_s"] = mean(station) / passrate
    card["queued_mean"] = queued_area / last
    card["pump1_busy_share"] = busy[0] / card["length_s"]
    card["pump2_busy_share"] = busy[1] / card["length_s"]
    card["waiting_mean_s"] = mean([r[2] for r in records])
    return card


def standing_at(events, passes, passrate):
    """What the events before pass `passes` leave: the counts the panel shows at that moment,
    and each pump's busy passes so far."""
    counts = {"queued": [0, 0], "in_station": 0, "served": 0, "turned_away": 0}
    busy, since = [0, 0], [None, None]
    for e in events:
        at = round(float(e["time_s"]) * passrate)
        if at >= passes:
            break
        counts["queued"] = [int(e["lane1_queued"]), int(e["lane2_queued"] or 0)]
        counts["in_station"] = int(e["in_station"])
        lane = int(e["lane"] or 0) - 1
        if e["event"] == "service_started":
            counts["served"] += 1
            since[lane] = at
        elif e["event"] == "service_ended":
            busy[lane] += at - since[lane]
            since[lane] = None
        elif e["event"] == "turned_away":
            counts["turned_away"] += 1
    for lane in (0, 1):
        if since[lane] is not None:
            busy[lane] += passes - since[lane]
    return counts, busy


class Figures(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="fuelsim-figures-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.browser = cdp.Browser()
        self.addCleanup(self.browser.close)
        self.browser.send("Emulation.setDeviceMetricsOverride", width=1366, height=768,
                          deviceScaleFactor=1, mobile=False)

    def text(self, element_id):
        return self.browser.evaluate("document.getElementById('%s').textContent" % element_id)

    def download(self, link, name):
        """The bytes the page's link gives as file `name`."""
        folder = os.path.join(self.folder, link)
        os.makedirs(folder)
        self.browser.send("Page.setDownloadBehavior", behavior="allow", downloadPath=folder)
        press(self.browser, link)
        path = os.path.join(folder, name)
        deadline = time.time() + PATIENCE
        while not os.path.exists(path):
            self.assertLess(time.time(), deadline, "no %s was downloaded" % name)
            time.sleep(0.1)
        time.sleep(0.5)  # written whole
        with open(path, "rb") as f:
            return f.read()

    def card_rows(self):
        return dict(self.browser.evaluate(
            "Array.from(document.querySelectorAll('#card-figures dt')).map(dt =>"
            " [dt.textContent, dt.nextElementSibling.textContent])"))

    def test_a_short_run_s_card_tells_only_what_it_can(self):
        page = Page(self.browser, SERVER.url + "index.html")
        page.load()
        loaded = self.browser.evaluate("new Date().toTimeString().slice(0, 8)")
        page.wait_colour(400, 12, 1, WELCOME)
        page.click("welcome.next")
        page.wait_colour(30, 300, 3, OPTIONS)
        page.click("options.start")
        page.wait_colour(100, 190, 222, RUN)
        # Ended while the first vehicle is at the pump, before any vehicle has left.
        self.browser.wait_for("window.fuelsimFigures.live?.busy_share[0] >= 0.02", PATIENCE)
        press(self.browser, "end-run")
        card = self.browser.wait_for("window.fuelsimFigures.events !== null &&"
                                     " window.fuelsimFigures.card", PATIENCE)
        events = read_csv(self.browser.evaluate("window.fuelsimFigures.events"))
        live = self.browser.evaluate("window.fuelsimFigures.live")
        self.assertFalse(any(e["event"] == "departure" for e in events))
        self.assertLess(card["length_s"], 60)
        self.assertEqual(card["served"], 1)
        rows = self.card_rows()
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.browser.screenshot(os.path.join(SHOTS, "figures-short-card.png"))
        # No rate an hour from a run of seconds; no mean of no departure; the pump at work
        # counted from its service's start, as the panel counted it.
        self.assertEqual(rows["Served"], "1")
        self.assertEqual(rows["Mean time in the station"], "\u2014")
        self.assertEqual(rows["Pump 1 busy"], "%d %%" % math.floor(100 * live["busy_share"][0]
                                                                   + 0.5))
        self.assertNotEqual(rows["Pump 1 busy"], "0 %")
        self.assertTrue(rows["Mean time in queue"].endswith(" s"))
        # The events start at the run's start, which the card tells, not at the page's.
        self.assertEqual({e["start"] for e in events}, {card["began"]})
        self.assertGreaterEqual(card["began"], loaded)
        self.assertEqual(self.browser.evaluate("window.fuelsimFigures.run.began"), card["began"])

    def test_the_panel_follows_the_run_and_its_card_and_events_tell_the_same(self):
        page = Page(self.browser, SERVER.url + "index.html?seed=7")
        page.load()
        self.assertTrue(self.browser.evaluate("document.getElementById('figures').hidden"),
                        "the panel shows before any run")
        # Two pumps, the peak hour, 150 litres (a run of more than a minute), at x4.
        page.wait_colour(400, 12, 1, WELCOME)
        page.click("welcome.next")
        page.wait_colour(30, 300, 3, OPTIONS)
        page.click("options.double")
        page.click("options.more")
        page.click("options.start")
        page.wait_colour(100, 190, 222, RUN)
        self.browser.evaluate("(() => { const s = document.getElementById('speed');"
                              " s.value = '4'; s.dispatchEvent(new Event('change')); })()")
        samples = []
        deadline = time.time() + 10 * PATIENCE
        while self.browser.evaluate("window.fuelsimFigures.card") is None:
            self.assertLess(time.time(), deadline, "the run did not end")
            shown = self.browser.evaluate("""(() => {
                const f = window.fuelsimFigures.live;
                const ids = ['fig-elapsed', 'fig-queued1', 'fig-queued2', 'fig-in-station',
                             'fig-served', 'fig-turned', 'fig-busy1', 'fig-busy2'];
                return f && f.running ? [f, ids.map(i => document.getElementById(i).textContent)]
                                      : null;
            })()""")
            if shown is not None:
                samples.append(shown)
            if len(samples) == 20 and SHOTS:
                os.makedirs(SHOTS, exist_ok=True)
                self.browser.screenshot(os.path.join(SHOTS, "figures-live.png"))
            time.sleep(0.2)
        page.wait_colour(300, 285, 14, DEFAULT)
        card = self.browser.evaluate("window.fuelsimFigures.card")
        passrate = card["passrate"]
        text = self.download("events", "events.csv").decode()
        records = [struct.unpack_from("<hhh", report, i)
                   for report in [self.download("download", "report.dat")]
                   for i in range(0, len(report), 6)]
        if SHOTS:
            self.browser.screenshot(os.path.join(SHOTS, "figures-card.png"))

        # The events file: a batch's columns, one run of these settings, from its first pass.
        self.assertEqual(text.split("\r\n")[0] + "\r\n", batch_header(self.folder))
        events = read_csv(text)
        for e in events:
            self.assertEqual((e["pumps"], e["hour"], e["capacity"], e["seed"]),
                             ("2", "peak", "150", "7"))
        self.assertEqual((events[0]["event"], events[0]["clock_s"]), ("arrival", "0"))
        self.assertEqual(round(float(events[0]["time_s"]) * passrate), 1)
        self.assertEqual(events[-1]["event"], "run_end")
        self.assertEqual(len(records), sum(e["event"] == "service_started" for e in events))

        # While it went on: what the panel said at a moment is what the events before it leave.
        self.assertGreater(len(samples), 5, "the panel was hardly seen during the run")
        for f, texts in samples:
            passes = round(f["elapsed_s"] * passrate)
            counts, busy = standing_at(events, passes, passrate)
            where = "at %d passes" % passes
            self.assertEqual(f["queued"], counts["queued"], where)
            self.assertEqual(f["in_station"], counts["in_station"], where)
            self.assertEqual(f["served"], counts["served"], where)
            self.assertEqual(f["turned_away"], counts["turned_away"], where)
            for pump in (0, 1):
                want = busy[pump] / passes if passes > 0 else 0
                self.assertAlmostEqual(f["busy_share"][pump], want, 3, where)
            seconds = int(f["elapsed_s"])
            self.assertEqual(texts[0], "%d:%02d" % (seconds // 60, seconds % 60), where)
            self.assertEqual(texts[1:6], [str(f["queued"][0]), str(f["queued"][1]),
                                          str(f["in_station"]), str(f["served"]),
                                          str(f["turned_away"])], where)
            # Math.round: halves up (Python's round takes them to the even number).
            self.assertEqual(texts[6:], ["%d %%" % math.floor(100 * s + 0.5)
                                         for s in f["busy_share"]], where)
        self.assertTrue(any(f["served"] > 0 for f, _ in samples), "no sample after a service")

        # After it: the card's figures are those of its events and its records.
        want = card_of(events, records, passrate)
        for name, value in want.items():
            if isinstance(value, int):
                self.assertEqual(card[name], value, name)
            else:
                self.assertAlmostEqual(card[name], value, 3, name)
        self.assertGreaterEqual(self.browser.evaluate(
            "document.getElementById('events').getBoundingClientRect().height"), 44)
        shown = self.text("card")
        self.assertIn("Double Pump, Peak Hour, 150 litres", shown)
        self.assertIn("seed 7", shown)
        self.assertIn(to_fixed(want["waiting_mean_s"], 1) + " s", shown)
        self.assertIn("(%d s)" % want["length_s"], shown)
        self.assertGreaterEqual(want["length_s"], 60)
        self.assertEqual(self.card_rows()["Served"], "%d (%s an hour)" % (
            card["served"], to_fixed(card["vehicles_per_hour"], 1)))

        # At the report menu with the card showing, the page rests: nothing is told or drawn.
        page.click("notice.ok")
        page.wait_colour(271, 181, 7, DEFAULT)
        self.assertTrue(self.browser.evaluate("document.getElementById('end-run').disabled"))
        self.browser.send("Performance.enable")

        def busy():
            m = {x["name"]: x["value"]
                 for x in self.browser.send("Performance.getMetrics")["metrics"]}
            return m["TaskDuration"], m["Timestamp"]

        time.sleep(1)
        busy0, t0 = busy()
        time.sleep(4)
        busy1, t1 = busy()
        share = (busy1 - busy0) / (t1 - t0)
        print("\n  the page at rest with the run's card: %.2f %% of a core" % (100 * share),
              file=sys.stderr)
        self.assertLess(share, 0.2)  # a page that spins would take the whole core


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    SITE = os.path.abspath(sys.argv.pop(1))
    FUELSIM = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
