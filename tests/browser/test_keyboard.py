"""The station's page by the keyboard, in headless Chromium, driven by the browser's own key
events: Tab walks every control, the keys work the page's controls and end no run from there,
and keys reach the station only while its canvas has the focus; the status line follows the
program from screen to screen.

Usage: test_keyboard.py SITE_DIR [unittest options]
SITE_DIR is the built page (build-web/site). $FUELSIM_WEB_SHOTS, when set, names a folder for
the pictures the tests take of the page."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
from page import DEFAULT, OPTIONS, PATIENCE, RUN, WELCOME, Page, press  # noqa: E402

SITE = None
SHOTS = os.environ.get("FUELSIM_WEB_SHOTS")
SHIFT = 8  # CDP's modifier bit

# (key, code, virtual key code, text)
KEYS = {
    "Tab": ("Tab", "Tab", 9, None),
    "Enter": ("Enter", "Enter", 13, "\r"),
    "Space": (" ", "Space", 32, " "),
    "ArrowDown": ("ArrowDown", "ArrowDown", 40, None),
    "ArrowUp": ("ArrowUp", "ArrowUp", 38, None),
    "ArrowRight": ("ArrowRight", "ArrowRight", 39, None),
    "q": ("q", "KeyQ", 81, "q"),
}

STATUS = "document.getElementById('status')"
FOCUSED = ("(() => { const e = document.activeElement;"
           " return e === document.body ? 'body' : e.id || e.tagName.toLowerCase(); })()")


def setUpModule():
    global SERVER
    SERVER = cdp.Server(SITE)


def tearDownModule():
    SERVER.close()


class KeyboardTest(unittest.TestCase):
    def setUp(self):
        self.browser = cdp.Browser()
        self.addCleanup(self.browser.close)
        self.browser.send("Emulation.setDeviceMetricsOverride", width=1366, height=768,
                          deviceScaleFactor=1, mobile=False)
        self.page = Page(self.browser, SERVER.url + "index.html")
        self.page.load()

    def shot(self, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.browser.screenshot(os.path.join(SHOTS, name))

    def key(self, name, modifiers=0):
        key, code, vk, text = KEYS[name]
        params = {"key": key, "code": code, "windowsVirtualKeyCode": vk, "modifiers": modifiers}
        if text is not None:
            params["text"] = text
        self.browser.send("Input.dispatchKeyEvent", type="keyDown", **params)
        params.pop("text", None)
        self.browser.send("Input.dispatchKeyEvent", type="keyUp", **params)

    def focused(self):
        return self.browser.evaluate(FOCUSED)

    def wait_screen(self, key, timeout=PATIENCE):
        self.browser.wait_for("%s.dataset.screen === %r" % (STATUS, key), timeout)
        return self.browser.evaluate(STATUS + ".textContent")

    def start_run(self):
        p = self.page
        p.wait_colour(400, 12, 1, WELCOME)
        p.click("welcome.next")
        p.wait_colour(30, 300, 3, OPTIONS)
        p.click("options.start")
        p.wait_colour(100, 190, 222, RUN)
        self.wait_screen("run")

    def elapsed(self):
        return self.browser.evaluate("window.fuelsimFigures.live?.elapsed_s ?? -1")

    def wait_run_goes_on(self):
        """Waits until the run's time has moved on by a second: the run did not end."""
        then = self.elapsed()
        self.browser.wait_for("window.fuelsimFigures.live.running &&"
                              " window.fuelsimFigures.live.elapsed_s >= %f" % (then + 1),
                              timeout=PATIENCE)
        self.assertEqual(self.browser.evaluate(STATUS + ".dataset.screen"), "run")

    def walk(self, backwards=False, limit=30):
        """The elements Tab (or Shift+Tab) gives the focus to, from the focus now round to it
        again."""
        start = self.focused()
        seen = []
        for _ in range(limit):
            self.key("Tab", SHIFT if backwards else 0)
            now = self.focused()
            if now == start or now in seen:
                return seen
            seen.append(now)
        self.fail("Tab went round no cycle: %s" % seen)


class Walk(KeyboardTest):
    def test_tab_alone_walks_every_control_and_ends_no_run(self):
        # Outside a run the pace controls are off; the rest is reached.
        self.page.wait_colour(400, 12, 1, WELCOME)
        self.assertEqual(self.wait_screen("welcome"), "Welcome")
        self.assertEqual(self.focused(), "screen")
        self.shot("keyboard-welcome.png")
        walked = self.walk()
        for control in ("summary", "download", "zoom", "fullscreen"):
            self.assertIn(control, walked)
        for control in ("pause", "speed", "end-run"):
            self.assertNotIn(control, walked)
        # During a run every control but the zoom, in the page's order, either way round.
        self.start_run()
        press(self.browser, "download")  # away from the canvas, by the mouse
        self.browser.evaluate("document.getElementById('screen').focus()")
        walked = self.walk()
        self.shot("keyboard-walk.png")
        order = ["pause", "speed", "end-run", "download", "fullscreen", "replay-1", "runs-csv",
                 "seed", "summary"]
        self.assertEqual([c for c in walked if c in order], order, walked)
        self.assertNotIn("zoom", walked)
        back = self.walk(backwards=True)
        self.assertEqual([c for c in back if c in order], list(reversed(order)), back)
        self.wait_run_goes_on()

    def test_every_control_has_a_name_and_the_lines_are_live(self):
        doc = self.browser.send("DOM.getDocument", depth=-1)["root"]["nodeId"]
        nodes = self.browser.send("DOM.querySelectorAll", nodeId=doc,
                                  selector="a[href], button, select, summary, input, [tabindex]")
        self.assertGreater(len(nodes["nodeIds"]), 8)
        for node in nodes["nodeIds"]:
            ax = self.browser.send("Accessibility.getPartialAXTree", nodeId=node,
                                   fetchRelatives=False)["nodes"][0]
            if ax.get("ignored"):  # not shown now (the full screen's own buttons)
                continue
            name = ax.get("name", {}).get("value", "")
            described = self.browser.send("DOM.describeNode", nodeId=node)["node"]
            self.assertTrue(name.strip(), "no accessible name: %s" % described["attributes"])
        for line in ("status", "note"):
            self.assertEqual(self.browser.evaluate(
                "document.getElementById('%s').getAttribute('aria-live')" % line), "polite")


class Controls(KeyboardTest):
    def test_enter_space_and_the_arrows_work_the_controls_during_a_run(self):
        p = self.page
        self.start_run()
        self.browser.evaluate("document.getElementById('screen').focus()")
        # Tab from the canvas: Pause. Enter pauses, Space resumes; the run stays.
        self.key("Tab")
        self.assertEqual(self.focused(), "pause")
        self.key("Enter")
        self.assertEqual(self.wait_screen("paused"), "Paused")
        self.assertTrue(self.browser.evaluate(
            "document.getElementById('paused-sign').checkVisibility()"))
        self.shot("keyboard-paused.png")
        self.key("Space")
        self.assertEqual(self.wait_screen("run"), "Running \u00d71")
        # The speed: the arrows step it.
        self.key("Tab")
        self.assertEqual(self.focused(), "speed")
        self.key("ArrowDown")
        self.browser.wait_for(STATUS + ".textContent === 'Running \u00d72'")
        self.key("ArrowDown")
        self.browser.wait_for(STATUS + ".textContent === 'Running \u00d74'")
        self.key("ArrowUp")
        self.browser.wait_for(STATUS + ".textContent === 'Running \u00d72'")
        self.wait_run_goes_on()
        p.wait_colour(100, 190, 222, RUN, timeout=0)
        # End run, by Enter: the report menu.
        self.key("Tab")
        self.assertEqual(self.focused(), "end-run")
        self.key("Enter")
        p.wait_colour(271, 181, 7, DEFAULT)
        self.assertEqual(self.wait_screen("menu"), "Reports")

    def test_keys_reach_the_station_only_while_the_canvas_has_the_focus(self):
        p = self.page
        self.start_run()
        # A key on a page's control (the link) or on the page itself is not the station's.
        self.browser.evaluate("document.getElementById('download').focus()")
        self.key("q")
        self.key("ArrowRight")
        self.browser.evaluate("document.activeElement.blur()")
        self.assertEqual(self.focused(), "body")
        self.key("q")
        self.wait_run_goes_on()
        # A click on the picture gives the canvas the focus, which the stage shows.
        left, top, w, h = p.rect()
        self.browser.mouse("mouseMoved", left + w / 2, top + h / 2)
        self.browser.mouse("mousePressed", left + w / 2, top + h / 2, "left", 1)
        self.browser.mouse("mouseReleased", left + w / 2, top + h / 2, "left", 0)
        self.browser.wait_for("document.activeElement.id === 'screen'")
        ring = self.browser.evaluate(
            "getComputedStyle(document.getElementById('stage'), '::after').borderTopWidth")
        self.assertEqual(ring, "3px")
        self.shot("keyboard-focused.png")
        # Tab leaves the canvas and ends no run.
        self.key("Tab")
        self.assertEqual(self.focused(), "pause")
        self.wait_run_goes_on()
        self.key("Tab", SHIFT)
        self.assertEqual(self.focused(), "screen")
        self.key("q")
        p.wait_colour(271, 181, 7, DEFAULT)
        self.assertEqual(self.wait_screen("menu"), "Reports")


class Words(KeyboardTest):
    def test_the_status_line_follows_the_screens(self):
        p = self.page
        p.wait_colour(400, 12, 1, WELCOME)
        self.assertEqual(self.wait_screen("welcome"), "Welcome")
        # Pause and speed are refused off a run: the click on Next that follows goes in.
        for f in ("Module._fuelsim_toggle_pause()", "Module._fuelsim_set_speed(8)"):
            self.browser.evaluate(f)
        p.click("welcome.next")
        p.wait_colour(30, 300, 3, OPTIONS)
        self.assertEqual(self.wait_screen("options"), "Options")
        self.assertFalse(self.browser.evaluate("document.getElementById('paused-sign')"
                                               ".checkVisibility()"))
        p.click("options.help")
        self.assertEqual(self.wait_screen("help"), "Help")
        p.click("help.return")
        self.assertEqual(self.wait_screen("options"), "Options")
        p.click("options.start")
        self.assertEqual(self.wait_screen("run"), "Running \u00d71")
        # A hidden tab holds the run and says so; the run stays held once the tab is back.
        self.browser.evaluate(
            "Object.defineProperty(document, 'hidden', {value: true, configurable: true});"
            "document.dispatchEvent(new Event('visibilitychange'))")
        self.assertEqual(self.wait_screen("paused"), "Paused while the tab was hidden")
        held = self.elapsed()
        self.browser.evaluate(
            "Object.defineProperty(document, 'hidden', {value: false, configurable: true});"
            "document.dispatchEvent(new Event('visibilitychange'))")
        self.assertEqual(self.browser.evaluate("window.fuelsimFigures.live.elapsed_s"), held)
        press(self.browser, "pause")
        self.assertEqual(self.wait_screen("run"), "Running \u00d71")
        self.wait_run_goes_on()
        # The run's end: the reports, their screens, and the close.
        press(self.browser, "end-run")
        self.assertEqual(self.wait_screen("menu"), "Reports")
        self.assertTrue(self.browser.evaluate("document.getElementById('pause').disabled"))
        p.click("menu.summary")
        self.assertEqual(self.wait_screen("summary"), "Reports")
        p.click("summary.close")
        self.wait_screen("menu")
        p.click("menu.close")
        self.assertEqual(self.wait_screen("closed"), "Closed")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    SITE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
