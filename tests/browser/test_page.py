"""The station's page in headless Chromium, driven by real input events.

Usage: test_page.py SITE_DIR [unittest options]
SITE_DIR is the built page (build-web/site). $FUELSIM_WEB_SHOTS, when set, names a folder for
the pictures the tests take of the page."""

import os
import struct
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
from page import DEFAULT, OPTIONS, PATIENCE, PLACES, RUN, WELCOME, Page, press  # noqa: E402

SITE = None
SHOTS = os.environ.get("FUELSIM_WEB_SHOTS")


def setUpModule():
    global SERVER
    SERVER = cdp.Server(SITE)


def tearDownModule():
    SERVER.close()


def room_for_the_screen(tab):
    """Room for the screen at its own size, so that every screen pixel has a CSS pixel."""
    tab.send("Emulation.setDeviceMetricsOverride", width=1200, height=900, deviceScaleFactor=1,
             mobile=False)


class PageTest(unittest.TestCase):
    # A script the page runs before its own at every load, or None.
    PRELUDE = None

    def setUp(self):
        self.start_browser(self.PRELUDE)

    def start_browser(self, prelude):
        self.browser = cdp.Browser()
        self.addCleanup(self.browser.close)
        room_for_the_screen(self.browser)
        self.browser.send("Network.enable")
        if prelude is not None:
            self.browser.before_each_load(prelude)
        self.page = Page(self.browser, SERVER.url + "index.html")
        self.page.load()

    def shot(self, name):
        self.shot_of(self.browser, name)

    def shot_of(self, tab, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            tab.screenshot(os.path.join(SHOTS, name))

    def to_options(self, p=None):
        p = p or self.page
        p.wait_colour(400, 12, 1, WELCOME)
        p.click("welcome.next")
        p.wait_colour(30, 300, 3, OPTIONS)

    def track(self, p=None):
        """Row 577 of the screen, where pump 1's pane shows the service time left as a bar."""
        frame = (p or self.page).frame()
        return frame[577 * 800 * 3:578 * 800 * 3]

    def wait_for_first_service(self, p=None):
        """Waits, on the run screen, until the first vehicle's service has started: its time
        bar is drawn in pump 1's pane."""
        empty = self.track(p)
        deadline = time.time() + PATIENCE
        while self.track(p) == empty:
            self.assertLess(time.time(), deadline, "no service started")
            time.sleep(0.1)

    def download_report(self, tab=None):
        """Clicks the download link of the page (in that tab) and returns the bytes it gave."""
        tab = tab or self.browser
        folder = tempfile.mkdtemp(prefix="fuelsim-download-")
        self.addCleanup(lambda: __import__("shutil").rmtree(folder, ignore_errors=True))
        tab.send("Page.setDownloadBehavior", behavior="allow", downloadPath=folder)
        press(tab, "download")
        path = os.path.join(folder, "report.dat")
        deadline = time.time() + PATIENCE
        while not os.path.exists(path):
            self.assertLess(time.time(), deadline, "no report.dat was downloaded; the line says: "
                            + tab.evaluate("document.querySelector('footer').textContent"))
            time.sleep(0.1)
        with open(path, "rb") as f:
            return f.read()


class WholeSession(PageTest):
    def test_a_whole_session_by_mouse_and_its_report(self):
        p = self.page
        # Welcome: the same pixels as the headless machine's picture, arrow included.
        p.wait_colour(400, 12, 1, WELCOME)
        p.move(640, 420)
        self.assertEqual(p.wait_picture("welcome"), 0, "the welcome screen differs")
        self.shot("welcome.png")
        p.click("welcome.next")
        p.wait_colour(30, 300, 3, OPTIONS)
        # Options: two pumps and the capacity up three steps, as in the headless machine's picture.
        p.click("options.double")
        for _ in range(3):
            p.click("options.more")
        p.move(470, 240)
        self.assertEqual(p.wait_picture("options"), 0, "the options dialog differs")
        # Back down to the smallest tank, 100 litres, and start.
        for _ in range(3):
            p.click("options.less")
        p.click("options.start")
        p.wait_colour(100, 305, 222, RUN)
        time.sleep(3)
        passes0 = self.browser.evaluate("Module._fuelsim_passes()")
        t0 = time.time()
        time.sleep(4)
        passes = self.browser.evaluate("Module._fuelsim_passes()") - passes0
        rate = passes / (time.time() - t0)
        print("\n  pace of the run: %.1f passes a second" % rate, file=sys.stderr)
        self.shot("run.png")
        # The run to an empty tank, and the notice.
        p.wait_colour(300, 285, 14, DEFAULT, timeout=300)
        p.click("notice.ok")
        # The three reports and back.
        p.wait_colour(271, 181, 7, DEFAULT)
        p.click("menu.summary")
        p.wait_colour(500, 128, 1, DEFAULT)
        p.click("summary.close")
        p.wait_colour(400, 105, 1, DEFAULT)
        p.click("menu.details")
        p.wait_colour(195, 45, 79, DEFAULT)
        p.click("details.close")
        p.wait_colour(400, 105, 1, DEFAULT)
        p.click("menu.graph")
        p.wait_colour(100, 300, 0, DEFAULT)
        p.click("graph.return")
        p.wait_colour(400, 105, 1, DEFAULT)
        # The close box ends the program; the page says so.
        p.click("menu.close")
        self.browser.wait_for("window.fuelsimEnded === 0", timeout=PATIENCE)
        self.assertTrue(self.browser.evaluate("!document.getElementById('ended').hidden"))
        self.assertIn("closed", self.browser.evaluate(
            "document.getElementById('ended-text').textContent"))

        # The report: whole records, the tank's 100 litres in all, kinds in range. Only the
        # last record may have no litres: pump 2's vehicle that reached its pump in the pass in
        # which pump 1's took the last of the tank.
        data = self.download_report()
        self.assertGreater(len(data), 0)
        self.assertEqual(len(data) % 6, 0)
        records = [struct.unpack_from("<hhh", data, i) for i in range(0, len(data), 6)]
        self.assertEqual(sum(r[1] for r in records), 100)
        for n, (kind, litres, wait) in enumerate(records, 1):
            self.assertIn(kind, (0, 1, 2))
            self.assertGreaterEqual(wait, 0)
            if n < len(records):
                self.assertGreater(litres, 0, "record %d of %d" % (n, len(records)))
        self.assertGreaterEqual(records[-1][1], 0)

        # "Start again" starts the program anew in the same page, and the report is still
        # there.
        self.browser.evaluate("window.samePage = true")
        press(self.browser, "again")
        self.browser.wait_for("document.getElementById('status').dataset.screen === 'welcome'",
                              PATIENCE)
        p.wait_colour(400, 12, 1, WELCOME)
        self.assertTrue(self.browser.evaluate("window.samePage"))
        self.assertEqual(self.download_report(), data)


class Input(PageTest):
    def test_a_press_and_release_in_one_task_is_a_click(self):
        p = self.page
        p.wait_colour(400, 12, 1, WELCOME)
        p.fast_click("welcome.next")
        p.wait_colour(30, 300, 3, OPTIONS)
        # A fast click on an option button chooses it, too.
        p.fast_click("options.double")
        p.wait_colour(248, 175, 0, OPTIONS)

    def test_the_arrow_sits_under_the_pointer_at_two_page_scales(self):
        p = self.page
        self.to_options()
        # (page width, height, device pixel ratio): the canvas smaller than the screen on a
        # dense display, and larger than it on a plain one.
        for width, height, ratio in ((700, 600, 2), (1700, 1400, 1)):
            self.browser.send("Emulation.setDeviceMetricsOverride", width=width,
                              height=height, deviceScaleFactor=ratio, mobile=False)
            self.browser.wait_for("innerWidth === %d && devicePixelRatio === %d"
                                  % (width, ratio), timeout=PATIENCE)
            p.settled()
            left, top, w, h = p.rect()
            self.assertAlmostEqual(w / h, 4 / 3, delta=0.01)
            for aim in ((40, 450), (653, 517)):
                (px, py), (x, y) = p.whole_point_near(*aim)
                self.assertLessEqual(abs(x - aim[0]) + abs(y - aim[1]), 2)
                self.browser.mouse("mouseMoved", px, py)
                # The arrow's tip inverts the pixel under the pointer: the background's colour 3
                # becomes 252; its first row reaches 7 pixels to the right.
                p.wait_colour(x, y, 252, OPTIONS)
                p.wait_colour(x + 7, y, 252, OPTIONS)
                for ox, oy in ((-1, 0), (0, -1), (8, 0)):
                    p.wait_colour(x + ox, y + oy, 3, OPTIONS)
            self.shot("scale-%dx%d@%d.png" % (width, height, ratio))

    def test_a_tap_is_a_click(self):
        p = self.page
        self.browser.send("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=1)
        p.wait_colour(400, 12, 1, WELCOME)
        x, y = p.at(*PLACES["welcome.next"])
        self.browser.touch("touchStart", [(x, y)])
        self.browser.touch("touchEnd", [])
        p.wait_colour(30, 300, 3, OPTIONS)

    def test_a_key_ends_a_run_whose_records_are_kept_as_they_come(self):
        p = self.page
        self.to_options()
        # Counts the writes of the page's store that have completed.
        self.browser.evaluate("window.stored = 0; Module.onStored = () => { window.stored++; }")
        p.click("options.start")
        p.wait_colour(100, 190, 222, RUN)
        # The first vehicle reaches the pump and is logged, and the log reaches the store.
        self.wait_for_first_service()
        self.browser.wait_for("window.stored > 0", timeout=PATIENCE)
        self.browser.key("q", "KeyQ", 81, "q")
        # Straight to the report menu, without the notice.
        p.wait_colour(271, 181, 7, DEFAULT)
        # The program still runs; what it logged is in the page's store all the same. (The
        # welcome screen shows once the new page has read the store.)
        p.reload()
        p.wait_colour(400, 12, 1, WELCOME)
        whole_records(self, self.download_report())


def whole_records(test, data):
    """Checks that report.dat's bytes are whole records of a run's first vehicles."""
    test.assertGreater(len(data), 0)
    test.assertEqual(len(data) % 6, 0)
    litres = [struct.unpack_from("<hhh", data, i)[1] for i in range(0, len(data), 6)]
    test.assertTrue(all(0 < n <= 100 for n in litres), litres)


NOTE = "document.getElementById('note').textContent"
# The page's own report.dat as it stands, as a list of bytes (null when there is none).
REPORT = "(() => { const r = Module.fuelsimReport(); return r === null ? null : Array.from(r); })()"
RUN_ROWS = "document.querySelectorAll('#runs-table tbody tr').length"


class Storage(PageTest):
    def setUp(self):
        pass  # each case starts its own browser

    def run_and_close(self, p):
        """A run on the page until its first record is in its report.dat, ended by a key; then
        the close box ends the program. Returns the page's report.dat as downloaded."""
        tab = p.b
        self.to_options(p)
        p.click("options.start")
        p.wait_colour(100, 190, 222, RUN)
        self.wait_for_first_service(p)
        tab.wait_for("(Module.fuelsimReport() || []).length >= 6", timeout=PATIENCE)
        tab.key("q", "KeyQ", 81, "q")
        p.wait_colour(271, 181, 7, DEFAULT)
        p.click("menu.close")
        tab.wait_for("window.fuelsimEnded === 0", timeout=PATIENCE)
        data = self.download_report(tab)
        whole_records(self, data)
        return data

    def test_without_lasting_storage_the_station_runs_and_keeps_its_records_for_the_visit(self):
        # (what the browser's storage does, made so before the page's own scripts run; what
        # the note line says)
        cases = (
            ("no IndexedDB at all",
             "Object.defineProperty(window, 'indexedDB', {value: undefined, configurable: true});",
             "gives the page no storage"),
            ("an open that never answers",
             "IDBFactory.prototype.open = function () { return {}; };",
             "did not answer"),
            ("an open that fails",
             "IDBFactory.prototype.open = function () {"
             " const r = {}; setTimeout(() => r.onerror({target: {error: new DOMException("
             "'refused for the test', 'UnknownError')}, preventDefault() {}})); return r; };",
             "could not be opened"),
        )
        for name, prelude, said in cases:
            with self.subTest(name):
                self.start_browser(prelude)
                p = self.page
                self.browser.wait_for(NOTE + ".includes(%r)" % said, timeout=PATIENCE)
                self.assertIn("report.dat is not kept", self.browser.evaluate(NOTE))
                self.shot("storage-%s.png" % name.replace(" ", "-"))
                # Before the first record there is nothing to download; the note stays.
                press(self.browser, "download")
                self.browser.wait_for(NOTE + ".includes('no report.dat yet')", timeout=PATIENCE)
                self.assertIn("report.dat is not kept", self.browser.evaluate(NOTE))
                self.run_and_close(p)
                # The run is in the table of runs, for the visit only, as the line says.
                self.browser.wait_for(RUN_ROWS + " === 1", timeout=PATIENCE)
                self.assertIn("the table of runs is kept for this visit only",
                              self.browser.evaluate(NOTE))
                # Nothing of it outlives the visit.
                p.reload()
                p.wait_colour(400, 12, 1, WELCOME)
                self.assertIsNone(self.browser.evaluate(REPORT))
                self.browser.wait_for("!document.getElementById('runs').hidden", PATIENCE)
                self.assertEqual(self.browser.evaluate(RUN_ROWS), 0)
                self.browser.close()

    def test_two_tabs_one_keeps_the_stored_report_the_other_its_own(self):
        self.start_browser(None)
        first = self.page
        first_records = self.run_and_close(first)

        # A second tab while the first is still open: it runs with its own report.dat.
        tab = self.browser.new_tab()
        room_for_the_screen(tab)
        second = Page(tab, SERVER.url + "index.html")
        second.load()
        tab.wait_for(NOTE + ".includes('kept for this visit only')", timeout=PATIENCE)
        self.assertIn("this tab's", tab.evaluate("document.getElementById('download').textContent"))
        self.assertNotIn("kept for this visit only", self.browser.evaluate(NOTE))
        self.shot_of(tab, "second-tab.png")
        self.run_and_close(second)

        # The first tab's records are the stored ones: its next visit finds them.
        self.browser.send("Page.bringToFront")
        first.reload()
        first.wait_colour(400, 12, 1, WELCOME)
        self.assertEqual(self.download_report(), first_records)


class Pace(PageTest):
    def press(self, element_id):
        press(self.browser, element_id)

    def status(self):
        return self.browser.evaluate("document.getElementById('status').textContent")

    def test_pause_speed_and_end_run_by_the_page_s_buttons(self):
        p = self.page
        for control in ("pause", "speed", "end-run"):
            height = self.browser.evaluate(
                "document.getElementById('%s').getBoundingClientRect().height" % control)
            self.assertGreaterEqual(height, 44, control)
        self.to_options()
        p.click("options.start")
        p.wait_colour(100, 190, 222, RUN)
        self.wait_for_first_service()
        # Paused: no pass, the service's bar stands, and a click on the canvas does nothing.
        self.press("pause")
        self.browser.wait_for("document.getElementById('status').textContent === 'Paused'")
        time.sleep(0.3)
        self.shot("paused.png")
        passes, bar = self.browser.evaluate("Module._fuelsim_passes()"), self.track()
        p.click("options.start")
        time.sleep(1.5)
        self.assertEqual(self.browser.evaluate("Module._fuelsim_passes()"), passes)
        self.assertEqual(self.track(), bar, "the run moved while paused")
        # Resumed, and at x8 by the speed choice: the run goes on.
        self.press("pause")
        self.browser.wait_for(
            "document.getElementById('status').textContent === 'Running \u00d71'")
        self.browser.evaluate("(() => { const s = document.getElementById('speed');"
                              " s.value = '8'; s.dispatchEvent(new Event('change')); })()")
        self.browser.wait_for(
            "document.getElementById('status').textContent === 'Running \u00d78'")
        deadline = time.time() + PATIENCE
        while self.track() == bar:
            self.assertLess(time.time(), deadline, "the run did not go on after the pause")
            time.sleep(0.1)
        # The keys F9 and F10 on the picture (which a click gives the focus) do as in the
        # window, and end no run.
        x, y = p.at(400, 400)
        self.browser.mouse("mouseMoved", x, y)
        self.browser.mouse("mousePressed", x, y, "left", 1)
        self.browser.mouse("mouseReleased", x, y, "left", 0)
        self.browser.wait_for("document.activeElement.id === 'screen'")
        self.browser.key("F10", "F10", 121)
        self.browser.wait_for(
            "document.getElementById('status').textContent === 'Running \u00d716'")
        self.browser.key("F9", "F9", 120)
        self.browser.wait_for("document.getElementById('status').textContent === 'Paused'")
        self.browser.key("F9", "F9", 120)
        self.browser.wait_for(
            "document.getElementById('status').textContent === 'Running \u00d716'")
        self.assertEqual(self.browser.evaluate("document.getElementById('speed').value"), "16")
        bar = self.track()
        deadline = time.time() + PATIENCE
        while self.track() == bar:
            self.assertLess(time.time(), deadline, "the run did not go on after F9 and F10")
            time.sleep(0.1)
        # End run: a key for the station, which ends the run (the report menu, no notice).
        self.press("end-run")
        p.wait_colour(271, 181, 7, DEFAULT)
        self.shot("pace.png")


class Clock(PageTest):
    def test_a_step_back_of_the_host_clock_leaves_the_run_going(self):
        p = self.page
        self.browser.send("Emulation.setTimezoneOverride", timezoneId="Etc/GMT-1")
        self.to_options()
        p.click("options.start")
        p.wait_colour(100, 190, 222, RUN)
        # The first vehicle drives up and its service starts: its time bar is drawn.
        self.wait_for_first_service()
        # Local time goes back an hour, as when daylight saving time ends.
        self.browser.send("Emulation.setTimezoneOverride", timezoneId="Etc/GMT")
        self.browser.wait_for("new Date().getTimezoneOffset() === 0", timeout=PATIENCE)
        before = self.track()
        # The bar shortens every second while the service goes on.
        deadline = time.time() + PATIENCE
        while self.track() == before:
            self.assertLess(time.time(), deadline, "the run stopped when the clock stepped back")
            time.sleep(0.1)


    def test_a_run_goes_on_when_the_page_gets_no_animation_frames(self):
        # As a page in a frame of another site, scrolled out of sight, gets none: the passes
        # that rest until the next frame rest by the clock instead.
        p = self.page
        self.to_options()
        p.click("options.start")
        p.wait_colour(100, 190, 222, RUN)
        self.wait_for_first_service()
        self.browser.evaluate("window.requestAnimationFrame = () => 1")
        seconds = ("document.getElementById('fig-elapsed').textContent.split(':')"
                   ".reduce((s, v) => s * 60 + Number(v), 0)")
        shown = self.browser.evaluate(seconds)
        before = self.track()
        # The run's time beside the station goes on, and the service's bar on the screen: the
        # bar left as it was when the first service had ended before it was looked at changes
        # with the next service.
        self.browser.wait_for("%s >= %d" % (seconds, shown + 5), timeout=PATIENCE)
        deadline = time.time() + PATIENCE
        while self.track() == before:
            self.assertLess(time.time(), deadline, "the screen stood still without frames")
            time.sleep(0.1)


class Standalone(PageTest):
    def test_the_page_fetches_only_from_its_own_folder(self):
        self.page.wait_colour(400, 12, 1, WELCOME)
        urls = [e["params"]["request"]["url"] for e in self.browser.events
                if e["method"] == "Network.requestWillBeSent"]
        names = {u[len(SERVER.url):] for u in urls if u.startswith(SERVER.url)}
        self.assertEqual([u for u in urls if not u.startswith(SERVER.url)], [])
        for name in ("index.html", "fuelsim.css", "page.js", "fuelsim.js", "fuelsim.wasm",
                     "fuelsim.data"):
            self.assertIn(name, names)
        self.assertEqual(self.browser.evaluate("document.title"),
                         "fuelsim — a fuel station simulation")
        # The tab's icon is the program's own, there to be fetched (no favicon.ico asked in vain).
        icons = self.browser.evaluate(
            "Promise.all([...document.querySelectorAll('link[rel=icon]')].map("
            "l => fetch(l.href).then(r => [l.sizes.value, r.status, r.headers.get('content-type')])))",
            await_promise=True)
        self.assertEqual(sorted(i[0] for i in icons), ["16x16", "256x256", "32x32"])
        for sizes, status, kind in icons:
            self.assertEqual((status, kind), (200, "image/png"), sizes)
        # The station draws its own arrow; the host's pointer is hidden over the canvas.
        self.assertEqual(self.browser.evaluate(
            "getComputedStyle(document.getElementById('screen')).cursor"), "none")

    def test_full_screen_shows_the_picture_with_its_controls_or_alone(self):
        p = self.page
        p.wait_colour(400, 12, 1, WELCOME)
        for width, height in ((1366, 768), (1920, 1080)):
            with self.subTest("%d x %d" % (width, height)):
                self.browser.send("Emulation.setDeviceMetricsOverride", width=width,
                                  height=height, deviceScaleFactor=1, mobile=False)
                self.browser.wait_for("innerWidth === %d" % width, timeout=PATIENCE)
                p.settled()
                # The browser refuses a request for full screen made while it is still leaving
                # the last one (the page's button then does nothing, as a second click shows):
                # a click that was refused is made again.
                for attempt in range(5):
                    press(self.browser, "fullscreen")
                    try:
                        self.browser.wait_for(
                            "document.fullscreenElement === document.documentElement",
                            timeout=PATIENCE / 5)
                        break
                    except AssertionError:
                        if attempt == 4:
                            raise
                p.settled()
                # The picture, whole and in its shape, beside the pace controls and the
                # figures, all on the screen.
                left, top, w, h = p.rect()
                self.assertAlmostEqual(w / h, 4 / 3, delta=0.01)
                self.assertAlmostEqual(h, height, delta=1)
                for control in ("pause", "speed", "end-run", "fullscreen", "hide-controls",
                                "status"):
                    cl, ct, cw, ch = self.browser.evaluate(
                        "(() => { const r = document.getElementById('%s')"
                        ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height];"
                        " })()" % control)
                    self.assertTrue(cw > 0 and cl >= left + w - 1 and cl + cw <= width + 0.5
                                    and ct + ch <= height + 0.5, (control, cl, ct, cw, ch))
                self.shot("fullscreen-%dx%d.png" % (width, height))
                # Hidden, the controls leave the picture alone; "Show controls" brings them back.
                press(self.browser, "hide-controls")
                self.browser.wait_for("!document.getElementById('show-controls').hidden")
                p.settled()
                left, top, w, h = p.rect()
                self.assertAlmostEqual(w / h, 4 / 3, delta=0.01)
                self.assertAlmostEqual(h, height, delta=1)
                self.assertAlmostEqual(left, (width - w) / 2, delta=1)
                self.assertFalse(self.browser.evaluate(
                    "document.getElementById('pause').checkVisibility()"))
                self.shot("fullscreen-bare-%dx%d.png" % (width, height))
                press(self.browser, "show-controls")
                self.browser.wait_for("document.getElementById('pause').checkVisibility()")
                press(self.browser, "fullscreen")
                self.browser.wait_for("document.fullscreenElement === null", timeout=PATIENCE)
                p.wait_colour(400, 12, 1, WELCOME)


class Idle(PageTest):
    def test_the_welcome_screen_leaves_the_cpu_alone(self):
        p = self.page
        p.wait_colour(400, 12, 1, WELCOME)
        time.sleep(1)
        self.browser.send("Performance.enable")

        def busy():
            m = {x["name"]: x["value"] for x in self.browser.send("Performance.getMetrics")["metrics"]}
            return m["TaskDuration"], m["Timestamp"]

        busy0, t0 = busy()
        time.sleep(4)
        busy1, t1 = busy()
        share = (busy1 - busy0) / (t1 - t0)
        print("\n  idle page: %.2f %% of a core" % (100 * share), file=sys.stderr)
        # A page that spins would take the whole core.
        self.assertLess(share, 0.2)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    SITE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
