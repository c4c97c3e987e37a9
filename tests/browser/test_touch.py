"""The station's page by touch on a phone, in headless Chromium, driven by the browser's own touch
events: a whole session tapped 6 CSS pixels off every button, taps far from any button left
where they land, the picture zoomed to read the reports, and the figures beside the picture on a
phone on its side.

Usage: test_touch.py SITE_DIR [unittest options]
SITE_DIR is the built page (build-web/site). $FUELSIM_WEB_SHOTS, when set, names a folder for
the pictures the tests take of the page."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
from page import (DEFAULT, OPTIONS, PATIENCE, RUN, WELCOME, Page,  # noqa: E402
                  button_corners)

SITE = None
SHOTS = os.environ.get("FUELSIM_WEB_SHOTS")
CORNERS = button_corners()

# (name, CSS width, height, device pixel ratio)
UPRIGHT = ("upright", 390, 844, 3)
ON_ITS_SIDE = ("on its side", 844, 390, 3)

STATUS = "document.getElementById('status')"


def setUpModule():
    global SERVER
    SERVER = cdp.Server(SITE)


def tearDownModule():
    SERVER.close()


class TouchTest(unittest.TestCase):
    SCREEN = UPRIGHT

    def setUp(self):
        self.browser = cdp.Browser()
        self.addCleanup(self.browser.close)
        self.view(*self.SCREEN)
        self.page = Page(self.browser, SERVER.url + "index.html")
        self.page.load()
        self.browser.wait_for("innerWidth === %d && innerHeight === %d" % self.SCREEN[1:3],
                              timeout=PATIENCE)

    def view(self, name, width, height, ratio):
        self.browser.send("Emulation.setDeviceMetricsOverride", width=width, height=height,
                          deviceScaleFactor=ratio, mobile=True,
                          screenOrientation={"type": "portraitPrimary" if height > width
                                             else "landscapePrimary",
                                             "angle": 0 if height > width else 90})
        self.browser.send("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=1)

    def shot(self, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.browser.screenshot(os.path.join(SHOTS, name))

    def tap_at(self, x, y):
        self.browser.touch("touchStart", [(x, y)])
        self.browser.touch("touchEnd", [])

    def off(self, name, css=6):
        """The page point `css` CSS pixels off the button of that name: left of an option
        button's hit square, above a button near the screen's bottom, else below it."""
        x1, y1, x2, y2 = CORNERS[name]
        side = "below"
        if x1 == x2 and y1 == y2:  # an option button answers within 4 pixels of its centre
            x1, y1, x2, y2 = x1 - 4, y1 - 4, x2 + 4, y2 + 4
            side = "left"
        elif y2 > 540:
            side = "above"
        left, top, w, h = self.page.rect()
        sx, sy = w / 800, h / 600
        cx, cy = left + (x1 + x2 + 1) / 2 * sx, top + (y1 + y2 + 1) / 2 * sy
        if side == "below":
            return cx, top + (y2 + 1) * sy + css
        if side == "above":
            return cx, top + y1 * sy - css
        return left + x1 * sx - css, cy

    def tap_off(self, name):
        self.tap_at(*self.off(name))

    def wait_screen(self, key):
        self.browser.wait_for("%s.dataset.screen === %r" % (STATUS, key), timeout=PATIENCE)

    def table(self):
        """The details page's column of serial numbers (x 186 to 244, y 60 to 560), where the
        arrow never is, as RGB bytes."""
        f = self.page.frame()
        return b"".join(f[(y * 800 + 186) * 3:(y * 800 + 245) * 3] for y in range(60, 560))

    def frame_change(self, before):
        end = time.time() + PATIENCE
        while self.table() == before:
            self.assertLess(time.time(), end, "the details page did not change")
            time.sleep(0.1)


class Session(TouchTest):
    def test_a_whole_session_tapped_6_css_pixels_off_every_button(self):
        p = self.page
        p.wait_colour(400, 12, 1, WELCOME)
        self.wait_screen("welcome")
        self.tap_off("welcome.next")
        p.wait_colour(30, 300, 3, OPTIONS)
        # The options: each choice marked in turn (its dot, colour 0), the tank's size stepped.
        for option, dot in (("options.double", (248, 175)), ("options.single", (248, 145)),
                            ("options.double", (248, 175)), ("options.offpeak", (248, 300)),
                            ("options.peak", (248, 270)), ("options.moderate", (248, 330))):
            self.tap_off(option)
            p.wait_colour(dot[0], dot[1], 0, OPTIONS)
        for step in ["options.more"] * 6 + ["options.less"]:
            before = p.frame()[168 * 800 * 3:181 * 800 * 3]
            self.tap_off(step)
            end = time.time() + PATIENCE
            # The arrow moves to the button, the field is drawn anew: the row band changes.
            while p.frame()[168 * 800 * 3:181 * 800 * 3] == before:
                self.assertLess(time.time(), end, "%s did not answer" % step)
                time.sleep(0.05)
        self.shot("touch-options.png")
        self.tap_off("options.help")
        self.wait_screen("help")
        self.tap_off("help.return")
        self.wait_screen("options")
        self.tap_off("options.start")
        p.wait_colour(100, 305, 222, RUN)
        # The run at x16 to its empty tank (the speed is a list, set here by the page's own
        # event), then the notice and every report.
        self.browser.evaluate("(() => { const s = document.getElementById('speed');"
                              " s.value = '16'; s.dispatchEvent(new Event('change')); })()")
        p.wait_colour(300, 285, 14, DEFAULT, timeout=10 * PATIENCE)
        self.wait_screen("notice")
        self.tap_off("notice.ok")
        self.wait_screen("menu")
        card = self.browser.wait_for("window.fuelsimFigures.events !== null &&"
                                     " window.fuelsimFigures.card")
        self.shot("touch-card.png")
        self.assertEqual((card["pumps"], card["hour"], card["capacity"]), (2, "moderate", 350))
        self.assertGreater(card["served"], 25, "too few vehicles for a second details page")
        self.tap_off("menu.summary")
        self.wait_screen("summary")
        self.tap_off("summary.close")
        self.wait_screen("menu")
        self.tap_off("menu.details")
        self.wait_screen("details")
        first = self.table()
        self.tap_off("details.next")
        self.frame_change(first)
        second = self.table()
        self.tap_off("details.previous")
        end = time.time() + PATIENCE
        while self.table() != first:
            self.assertLess(time.time(), end, "the first details page did not come back")
            time.sleep(0.1)
        self.tap_off("details.close")
        self.wait_screen("menu")
        self.tap_off("menu.graph")
        self.wait_screen("graph")
        self.tap_off("graph.return")
        self.wait_screen("menu")
        self.tap_off("menu.close")
        self.browser.wait_for("window.fuelsimEnded === 0", timeout=PATIENCE)

    def test_a_tap_far_from_every_button_lands_where_it_is(self):
        p = self.page
        p.wait_colour(400, 12, 1, WELCOME)
        self.tap_off("welcome.next")
        p.wait_colour(30, 300, 3, OPTIONS)
        # 30 CSS pixels left of "Single Pump": the arrow's tip there, on the window's body
        # (colour 7, inverted under the tip), and the choice unchanged.
        x, y = self.off("options.single", css=30)
        left, top, w, h = p.rect()
        sx, sy = int((x - left) * 800 // w), int((y - top) * 600 // h)
        self.tap_at(x, y)
        p.wait_colour(sx, sy, 255 - 7, OPTIONS)
        p.wait_colour(248, 145, 0, OPTIONS, timeout=0)
        # A mouse's click is the station's own: 6 pixels off, it misses.
        mx, my = self.off("options.double")
        self.browser.send("Emulation.setTouchEmulationEnabled", enabled=False)
        self.browser.mouse("mouseMoved", mx, my)
        self.browser.mouse("mousePressed", mx, my, "left", 1)
        self.browser.mouse("mouseReleased", mx, my, "left", 0)
        self.browser.send("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=1)
        # The tap that follows is taken in: the click before it was, and missed.
        self.tap_off("options.offpeak")
        p.wait_colour(248, 300, 0, OPTIONS)
        p.wait_colour(248, 145, 0, OPTIONS, timeout=0)


class Zoom(TouchTest):
    def test_the_reports_zoomed_in_can_be_read_and_tapped(self):
        p = self.page
        p.wait_colour(400, 12, 1, WELCOME)
        self.tap_off("welcome.next")
        p.wait_colour(30, 300, 3, OPTIONS)
        self.tap_off("options.start")
        p.wait_colour(100, 190, 222, RUN)
        self.wait_screen("run")
        self.assertTrue(self.browser.evaluate("document.getElementById('zoom').disabled"))
        left, top, w, h = self.box("end-run")
        self.tap_at(left + w / 2, top + h / 2)
        self.wait_screen("menu")
        self.tap_off("menu.details")
        self.wait_screen("details")
        before = p.rect()
        left, top, w, h = self.box("zoom")
        self.tap_at(left + w / 2, top + h / 2)
        self.browser.wait_for("document.getElementById('zoom').getAttribute('aria-pressed')"
                              " === 'true'")
        p.settled()
        zoomed = p.rect()
        self.assertGreaterEqual(zoomed[2], 2 * before[2] - 1)
        # The table's text, 8 screen pixels high, is 8 CSS pixels or more.
        self.assertGreaterEqual(zoomed[3] / 600 * 8, 8 - 0.01)
        self.shot("touch-zoomed.png")
        # A finger moves the picture: the frame scrolls to the close box, and a tap beside it
        # is still taken to it.
        self.browser.evaluate("document.getElementById('frame').scrollLeft = 1e6")
        self.browser.wait_for("document.getElementById('frame').scrollLeft > 0")
        self.tap_off("details.close")
        self.wait_screen("menu")
        self.tap_at(*self.box_middle("zoom"))
        self.browser.wait_for("document.getElementById('zoom').getAttribute('aria-pressed')"
                              " === 'false'")

    def box(self, element_id):
        return self.browser.evaluate(
            "(() => { const e = document.getElementById('%s'); e.scrollIntoView({block:"
            " 'nearest'}); const r = e.getBoundingClientRect();"
            " return [r.left, r.top, r.width, r.height]; })()" % element_id)

    def box_middle(self, element_id):
        left, top, w, h = self.box(element_id)
        return left + w / 2, top + h / 2


class FullScreen(TouchTest):
    def test_end_run_stays_reachable_in_full_screen_either_way_up(self):
        for screen in (UPRIGHT, ON_ITS_SIDE):
            with self.subTest(screen[0]):
                self.view(*screen)
                self.page.load()
                p = self.page
                p.wait_colour(400, 12, 1, WELCOME)
                self.tap_off("welcome.next")
                p.wait_colour(30, 300, 3, OPTIONS)
                self.tap_off("options.start")
                self.wait_screen("run")
                self.tap_at(*self.box_middle("fullscreen"))
                self.browser.wait_for("document.fullscreenElement === document.documentElement",
                                      timeout=PATIENCE)
                p.settled()
                # The picture whole, and End run on the screen beside or under it, without a
                # scroll.
                left, top, w, h = p.rect()
                width, height = screen[1:3]
                self.assertTrue(left >= 0 and top >= 0 and left + w <= width + 0.5
                                and top + h <= height + 0.5, (left, top, w, h))
                end = self.browser.evaluate(
                    "(() => { const r = document.getElementById('end-run')"
                    ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()")
                self.assertTrue(end[2] >= 44 and end[0] + end[2] <= width + 0.5
                                and end[1] + end[3] <= height + 0.5, end)
                self.assertEqual(self.browser.evaluate("scrollY"), 0)
                self.shot("touch-fullscreen-%s.png" % screen[0].replace(" ", "-"))
                self.tap_at(end[0] + end[2] / 2, end[1] + end[3] / 2)
                self.wait_screen("menu")
                self.browser.evaluate("document.exitFullscreen()", await_promise=True)

    def box_middle(self, element_id):
        left, top, w, h = self.browser.evaluate(
            "(() => { const r = document.getElementById('%s').getBoundingClientRect();"
            " return [r.left, r.top, r.width, r.height]; })()" % element_id)
        return left + w / 2, top + h / 2


class OnItsSide(TouchTest):
    SCREEN = ON_ITS_SIDE

    def test_the_card_fits_beside_the_picture_without_scrolling(self):
        p = self.page
        p.wait_colour(400, 12, 1, WELCOME)
        self.tap_off("welcome.next")
        p.wait_colour(30, 300, 3, OPTIONS)
        self.tap_off("options.double")
        p.wait_colour(248, 175, 0, OPTIONS)
        self.tap_off("options.start")
        p.wait_colour(100, 305, 222, RUN)
        self.browser.wait_for("window.fuelsimFigures.live?.served > 0", timeout=PATIENCE)
        self.shot("touch-side-run.png")
        end = self.browser.evaluate(
            "(() => { const r = document.getElementById('end-run').getBoundingClientRect();"
            " return [r.left, r.top, r.width, r.height]; })()")
        self.tap_at(end[0] + end[2] / 2, end[1] + end[3] / 2)
        self.wait_screen("menu")
        self.browser.wait_for("window.fuelsimFigures.events !== null")
        self.shot("touch-side-card.png")
        left, top, w, h = p.rect()
        self.assertGreaterEqual(h, 0.85 * 390)
        # Every row of the card, and the controls, on the screen beside the picture, and the
        # figures do not scroll on their own (the table of runs is under it all).
        boxes = self.browser.evaluate("""Array.from(document.querySelectorAll(
            '#card dt, #card dd, #events, #card-settings, footer button, footer select,'
            + ' #download')).filter(e => e.checkVisibility()).map(e => {
                const r = e.getBoundingClientRect();
                return [e.id || e.textContent, r.left, r.top, r.right, r.bottom]; })""")
        self.assertGreaterEqual(len(boxes), 26)
        for what, bl, bt, br, bb in boxes:
            self.assertGreaterEqual(bl, left + w - 0.5, what)
            self.assertLessEqual(br, 844 + 0.5, what)
            self.assertLessEqual(bb, 390 + 0.5, what)
        self.assertEqual(self.browser.evaluate(
            "[scrollY, (f => f.scrollHeight <= f.clientHeight)(document.getElementById('figures')),"
            " document.getElementById('runs').getBoundingClientRect().top >= innerHeight]"),
            [0, True, True])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    SITE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
