"""The runs a page keeps, in headless Chromium: two runs in one page (Start again without a
reload) listed side by side and downloaded as a table, kept across a reload; a run cut short by
a reload keeps what was saved of it and the page says so; a run replayed from its link.

Usage: test_runs.py SITE_DIR [unittest options]
SITE_DIR is the built page (build-web/site). $FUELSIM_WEB_SHOTS, when set, names a folder for
the pictures the tests take of the page."""

import csv
import io
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
from page import OPTIONS, PATIENCE, WELCOME, Page, press  # noqa: E402

SITE = None
SHOTS = os.environ.get("FUELSIM_WEB_SHOTS")

STATUS = "document.getElementById('status')"
NOTE = "document.getElementById('note').textContent"
# The table of runs as the page shows it: each row's state and its cells' text.
ROWS = ("Array.from(document.querySelectorAll('#runs-table tbody tr')).map(tr =>"
        " [tr.dataset.state].concat(Array.from(tr.cells).map(td => td.textContent)))")
# The runs in the browser's storage: [state, seconds of run saved] each.
STORED = """new Promise(done => {
    const r = indexedDB.open('fuelsim runs', 1);
    r.onsuccess = () => { const all = r.result.transaction('runs').objectStore('runs').getAll();
        all.onsuccess = () => { r.result.close();
            done(all.result.map(x => [x.state, x.live ? x.live.elapsed_s : -1])); }; };
    r.onerror = () => done(null); })"""


def setUpModule():
    global SERVER
    SERVER = cdp.Server(SITE)


def tearDownModule():
    SERVER.close()


class RunsTest(unittest.TestCase):
    def setUp(self):
        self.browser = cdp.Browser()
        self.addCleanup(self.browser.close)
        self.browser.send("Emulation.setDeviceMetricsOverride", width=1366, height=768,
                          deviceScaleFactor=1, mobile=False)

    def open(self, query=""):
        self.page = Page(self.browser, SERVER.url + "index.html" + query)
        self.page.load()

    def shot(self, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.browser.screenshot(os.path.join(SHOTS, name))

    def wait_screen(self, key):
        self.browser.wait_for("%s.dataset.screen === %r" % (STATUS, key), PATIENCE)

    def start_run(self, pumps=1):
        p = self.page
        p.wait_colour(400, 12, 1, WELCOME)
        p.click("welcome.next")
        p.wait_colour(30, 300, 3, OPTIONS)
        if pumps == 2:
            p.click("options.double")
            p.wait_colour(248, 175, 0, OPTIONS)
        p.click("options.start")
        self.wait_screen("run")

    def run_and_close(self, pumps):
        """A run until its first vehicle is served, ended by End run; then the close box ends
        the program. Returns the run's card."""
        self.start_run(pumps)
        self.browser.wait_for("window.fuelsimFigures.live?.served > 0", PATIENCE)
        press(self.browser, "end-run")
        self.wait_screen("menu")
        card = self.browser.wait_for("window.fuelsimFigures.events !== null &&"
                                     " window.fuelsimFigures.card", PATIENCE)
        self.page.click("menu.close")
        self.browser.wait_for("window.fuelsimEnded === 0", PATIENCE)
        return card

    def rows(self):
        return self.browser.evaluate(ROWS)

    def download(self, element_id, name):
        folder = tempfile.mkdtemp(prefix="fuelsim-download-")
        self.addCleanup(shutil.rmtree, folder, True)
        self.browser.send("Page.setDownloadBehavior", behavior="allow", downloadPath=folder)
        press(self.browser, element_id)
        path = os.path.join(folder, name)
        deadline = time.time() + PATIENCE
        while not os.path.exists(path):
            self.assertLess(time.time(), deadline, "no %s was downloaded" % name)
            time.sleep(0.1)
        with open(path, newline="") as f:
            return f.read()


class TwoRuns(RunsTest):
    def test_two_runs_in_one_page_are_kept_side_by_side_and_across_a_reload(self):
        self.open("?seed=7")
        self.assertEqual(self.browser.evaluate("document.getElementById('seed').value"), "7")
        first = self.run_and_close(1)
        # "Start again": the program anew, in the same page, the first run still listed.
        self.browser.evaluate("window.samePage = true")
        press(self.browser, "again")
        self.wait_screen("welcome")
        self.assertTrue(self.browser.evaluate("window.samePage"))
        self.assertEqual(len(self.rows()), 1)
        second = self.run_and_close(2)
        self.assertTrue(self.browser.evaluate("window.samePage"))
        self.browser.evaluate("document.getElementById('runs').scrollIntoView({block: 'end'})")
        self.shot("runs-table.png")
        rows = self.rows()
        self.assertEqual([r[0] for r in rows], ["done", "done"])
        # (state, #, began, pumps, hour, tank, seed, length, served, turned away, ...)
        self.assertEqual([r[3] for r in rows], ["Single Pump", "Double Pump"])
        self.assertEqual([r[6] for r in rows], ["7", "7"])
        self.assertEqual([int(r[8]) for r in rows], [first["served"], second["served"]])
        self.assertEqual(self.browser.evaluate(
            "document.getElementById('replay-2').getAttribute('href')"),
            "?seed=7&pumps=2&hour=peak&capacity=100")
        # The table as a CSV file, a run a line, with the card's figures.
        table = list(csv.DictReader(io.StringIO(self.download("runs-csv", "runs.csv"))))
        self.assertEqual([(t["pumps"], t["seed"], t["state"]) for t in table],
                         [("1", "7", "done"), ("2", "7", "done")])
        for t, c in zip(table, (first, second)):
            self.assertEqual((int(t["served"]), int(t["arrivals"]), int(t["length_s"])),
                             (c["served"], c["arrivals"], c["length_s"]))
            self.assertAlmostEqual(float(t["waiting_mean_s"]), c["waiting_mean_s"], places=3)
        self.assertEqual(table[0]["pump2_busy_share"], "")
        # A run's own events are still there to download.
        events = self.download("events-1", "events-1.csv")
        self.assertIn(",replication,seed,event,", events.splitlines()[0])
        # The runs outlive the page.
        self.page.reload()
        self.browser.wait_for("document.querySelectorAll('#runs-table tbody tr').length === 2",
                              PATIENCE)
        self.assertEqual([r[1:] for r in self.rows()], [r[1:] for r in rows])


class CutShort(RunsTest):
    def test_a_reload_during_a_run_keeps_what_was_saved_and_says_so(self):
        self.open()
        self.start_run()
        self.browser.wait_for("(Module.fuelsimReport() || []).length >= 6", PATIENCE)
        self.wait_stored_seconds(2)
        seed = self.rows()[0][6]
        self.page.reload()
        self.browser.wait_for(NOTE + ".includes('The page was left during a run')", PATIENCE)
        self.browser.wait_for("document.querySelector('#runs-table tbody tr')?.dataset.state"
                              " === 'cut short'", PATIENCE)
        self.shot("runs-cut-short.png")
        row = self.rows()[0]
        self.assertEqual(row[6], seed)
        self.assertTrue(row[7].endswith(", cut short"), row)
        minutes, seconds = row[7].split(",")[0].split(":")
        self.assertGreaterEqual(int(minutes) * 60 + int(seconds), 2)
        self.assertEqual(self.browser.evaluate(STORED, await_promise=True)[0][0], "cut short")
        # report.dat keeps the run's records as they were saved.
        self.assertGreaterEqual(self.browser.evaluate("(Module.fuelsimReport() || []).length"), 6)
        # Its link replays it: the seed in its field, the choices asked for, and said when they
        # are made.
        href = self.browser.evaluate("document.getElementById('replay-1').getAttribute('href')")
        self.open(href)
        self.assertEqual(self.browser.evaluate("document.getElementById('seed').value"), seed)
        self.assertIn("To replay the run, choose Single Pump, Peak Hour and 100 litres",
                      self.browser.evaluate(NOTE))
        self.start_run()
        self.browser.wait_for(NOTE + ".includes('This run replays seed %s')" % seed, PATIENCE)
        self.browser.wait_for("document.querySelectorAll('#runs-table tbody tr').length === 2",
                              PATIENCE)
        self.assertEqual(self.rows()[1][6], seed)

    def wait_stored_seconds(self, seconds):
        """Waits until the storage holds the run under way with that many seconds of it."""
        deadline = time.time() + PATIENCE
        while True:
            stored = self.browser.evaluate(STORED, await_promise=True)
            if stored and stored[0][0] == "running" and stored[0][1] >= seconds:
                return
            self.assertLess(time.time(), deadline, "the run was not saved: %s" % stored)
            time.sleep(0.1)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    SITE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
