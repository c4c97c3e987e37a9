"""The station's page on a phone and at other scales, in headless Chromium: its layout upright and
on its side, a whole session by taps, the scaling's evenness (on the GPU as off it), and what the
page does at a run's edges (the keys that end it, the pointer that leaves the screen, the end of
the program).

Usage: test_phone.py SITE_DIR [unittest options]
SITE_DIR is the built page (build-web/site). $FUELSIM_WEB_SHOTS, when set, names a folder for
the pictures the tests take of the page."""

import base64
import os
import re
import sys
import time
import unittest

from PIL import Image, ImageChops

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
from page import DEFAULT, OPTIONS, PATIENCE, PLACES, RUN, WELCOME, Page, press  # noqa: E402

SITE = None
SHOTS = os.environ.get("FUELSIM_WEB_SHOTS")


# (name, CSS width, height, device pixel ratio, a phone?)
UPRIGHT = ("upright", 390, 844, 3, True)
ON_ITS_SIDE = ("on its side", 844, 390, 3, True)
LAPTOP = ("laptop", 1366, 768, 1, False)
DESKTOP = ("desktop", 1200, 900, 1, False)

# The page's controls a finger must be able to hit.
CONTROLS = "#about summary, #download, #fullscreen, footer button"

# CDP's modifier bits.
ALT, CTRL = 1, 2


def setUpModule():
    global SERVER
    SERVER = cdp.Server(SITE)


def tearDownModule():
    SERVER.close()


class PhoneTest(unittest.TestCase):
    SCREEN = DESKTOP

    def setUp(self):
        self.browser = cdp.Browser()
        self.addCleanup(self.browser.close)
        self.view(*self.SCREEN)
        self.page = Page(self.browser, SERVER.url + "index.html")
        self.page.load()

    def view(self, name, width, height, ratio, phone):
        self.browser.send("Emulation.setDeviceMetricsOverride", width=width, height=height,
                          deviceScaleFactor=ratio, mobile=phone,
                          screenOrientation={"type": "portraitPrimary" if height > width
                                             else "landscapePrimary",
                                             "angle": 0 if height > width else 90})
        self.browser.send("Emulation.setTouchEmulationEnabled", enabled=phone,
                          maxTouchPoints=1)

    def shot(self, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.browser.screenshot(os.path.join(SHOTS, name))

    def box(self, selector):
        return self.browser.evaluate(
            "(() => { const r = document.querySelector('%s').getBoundingClientRect();"
            " return [r.left, r.top, r.width, r.height]; })()" % selector)

    def tap_at(self, x, y):
        self.browser.touch("touchStart", [(x, y)])
        self.browser.touch("touchEnd", [])
        time.sleep(0.1)

    def tap(self, button):
        """A tap on the station's button of that name."""
        self.tap_at(*self.page.at(*PLACES[button]))

    def tap_control(self, selector):
        left, top, w, h = self.box(selector)
        self.tap_at(left + w / 2, top + h / 2)

    def key(self, key, code, modifiers=0, text=None):
        params = {"key": key, "code": code, "modifiers": modifiers}
        if text is not None:
            params["text"] = text
        self.browser.send("Input.dispatchKeyEvent", type="keyDown", **params)
        self.browser.send("Input.dispatchKeyEvent", type="keyUp", key=key, code=code,
                          modifiers=modifiers)

    def wait_layout(self, width, height):
        """Waits until the page has laid itself out for a viewport of that size."""
        self.browser.wait_for("innerWidth === %d && innerHeight === %d" % (width, height))
        time.sleep(0.3)  # the resize event's fit, after the viewport's change

    def start_run(self, tap=False):
        p = self.page
        click = self.tap if tap else p.click
        p.wait_colour(400, 12, 1, WELCOME)
        click("welcome.next")
        p.wait_colour(30, 300, 3, OPTIONS)
        click("options.start")
        p.wait_colour(100, 190, 222, RUN)


class Layout(PhoneTest):
    def test_the_screen_fills_the_width_upright_and_the_height_on_its_side(self):
        # (viewport, the side the canvas fills)
        for screen, fills in ((UPRIGHT, "width"), (ON_ITS_SIDE, "height"), (LAPTOP, "height")):
            name, width, height = screen[:3]
            with self.subTest(name):
                self.view(*screen)
                self.wait_layout(width, height)
                self.page.wait_colour(400, 12, 1, WELCOME)
                left, top, w, h = self.page.rect()
                self.assertAlmostEqual(w / h, 4 / 3, delta=0.005)
                self.assertGreaterEqual(left, 0)
                self.assertGreaterEqual(top, 0)
                self.assertLessEqual(left + w, width + 0.01)
                self.assertLessEqual(top + h, height + 0.01)
                side = width if fills == "width" else height
                if name == "on its side":
                    # A little short of the height, for the card's two columns beside it.
                    self.assertGreaterEqual(h, 0.85 * side)
                else:
                    self.assertAlmostEqual(w if fills == "width" else h, side, delta=0.5)
                # Every control is at least 44 CSS pixels each way, and inside the page.
                controls = self.browser.evaluate(
                    "Array.from(document.querySelectorAll('%s'))"
                    ".filter(e => e.checkVisibility()).map(e => {"
                    " const r = e.getBoundingClientRect();"
                    " return [e.id || e.tagName, r.left, r.top, r.width, r.height]; })"
                    % CONTROLS)
                self.assertGreaterEqual(len(controls), 3)
                for what, cl, ct, cw, ch in controls:
                    self.assertGreaterEqual(min(cw, ch), 44, (what, cw, ch))
                    self.assertLessEqual(cl + cw, width + 0.01, what)
                    self.assertLessEqual(ct + ch, height + 0.01, what)
                self.shot("page-%s.png" % name.replace(" ", "-"))

    def test_the_header_folds_into_an_about_toggle(self):
        self.view(*UPRIGHT)
        self.wait_layout(390, 844)
        shown = "document.querySelector('#about p').checkVisibility()"
        self.assertFalse(self.browser.evaluate(shown))
        self.tap_control("#about summary")
        self.browser.wait_for(shown)
        self.tap_control("#about summary")
        self.browser.wait_for("!(%s)" % shown)


class Sharpness(PhoneTest):
    def test_every_screen_pixel_has_the_same_weight_at_a_scale_of_no_whole_factor(self):
        p = self.page
        p.wait_colour(400, 12, 1, WELCOME)
        # The program closes, so that the screen holds still: then a test pattern of lone
        # white columns, 7 screen pixels apart, on black, is shown as a frame of it would be.
        p.click("welcome.exit")
        self.browser.wait_for("window.fuelsimEnded !== undefined", timeout=PATIENCE)
        # (viewport, full screen?)
        for (name, width, height, ratio, phone), full in ((LAPTOP, False), (LAPTOP, True),
                                                           (UPRIGHT, False)):
            name += ", full screen" if full else ""
            with self.subTest(name):
                self.view(name, width, height, ratio, phone)
                self.wait_layout(width, height)
                if full:
                    left, top, w, h = self.box("#fullscreen")
                    self.browser.mouse("mouseMoved", left + w / 2, top + h / 2)
                    self.browser.mouse("mousePressed", left + w / 2, top + h / 2, "left", 1)
                    self.browser.mouse("mouseReleased", left + w / 2, top + h / 2, "left", 0)
                    self.browser.wait_for("document.fullscreenElement !== null")
                    time.sleep(0.3)
                    self.assertEqual(self.browser.evaluate(
                        "[document.getElementById('view').width,"
                        " document.getElementById('view').height]"), [1024, 768])
                weights = self.browser.evaluate("""(() => {
                    const rgba = new Uint8Array(800 * 600 * 4);
                    for (let i = 3; i < rgba.length; i += 4) rgba[i] = 255;
                    for (let y = 0; y < 600; y++)
                        for (let x = 3; x < 797; x += 7) {
                            const at = (y * 800 + x) * 4;
                            rgba.fill(255, at, at + 3);
                        }
                    const ms0 = fuelsimView.ms;
                    Module.onRows(0, 599, rgba);
                    return new Promise(r => requestAnimationFrame(r)).then(() => {
                        const ms = fuelsimView.ms - ms0;
                        const v = document.getElementById('view');
                        const picture = FuelsimView.picture();
                        if (picture === null) return null;
                        const middle = (v.height >> 1) * v.width * 4;
                        const row = picture.subarray(middle, middle + v.width * 4);
                        // The light of each column, summed over the device pixels it reaches.
                        const weights = [];
                        for (let x = 3; x < 797; x += 7) {
                            const a = Math.floor((x - 3) * v.width / 800);
                            const b = Math.ceil((x + 4) * v.width / 800);
                            let sum = 0;
                            for (let i = a; i < b; i++) sum += row[4 * i];
                            weights.push(sum / 255);
                        }
                        return {ms: ms, factor: v.width / 800, weights: weights};
                    });
                })()""", await_promise=True)
                self.assertIsNotNone(weights, "no view at a scale of no whole factor")
                w = weights["weights"]
                print("\n  %s: %.4g device pixels a screen pixel, a column's light %.3f to %.3f,"
                      " the whole view drawn in %.1f ms" % (name, weights["factor"], min(w),
                                                           max(w), weights["ms"]),
                      file=sys.stderr)
                # Nearest-neighbour would give some columns one device pixel and others two.
                self.assertAlmostEqual(min(w) / weights["factor"], 1, delta=0.05)
                self.assertAlmostEqual(max(w) / weights["factor"], 1, delta=0.05)


class ViewPaths(PhoneTest):
    """The view drawn by the GPU against the script's drawing of it, the reference, on the same
    screen of noise, which reaches every weight."""

    # Viewports of 1.28, 1.4625 and 0.8325 device pixels a screen pixel.
    SCREENS = (LAPTOP, UPRIGHT, ("small window", 700, 600, 1, False))

    DRAW = """(() => {
        const rgba = new Uint8Array(800 * 600 * 4);
        let x = 1;
        for (let i = 0; i < rgba.length; i++) {
            x = (Math.imul(x, 1103515245) + 12345) >>> 0;
            rgba[i] = x >>> 24;
        }
        const frames = fuelsimView.frames;
        // Three runs in one task, one over the others: drawn once, at the next frame.
        Module.onRows(0, 299, rgba);
        Module.onRows(300, 599, rgba);
        Module.onRows(100, 400, rgba);
        return new Promise(r => requestAnimationFrame(r)).then(() => [
            fuelsimView.path, fuelsimView.frames - frames].concat(window.viewPicture()));
    })()"""

    # What the view shows, as [width, height, its RGB in base64].
    PICTURE = """window.viewPicture = () => {
        const v = document.getElementById('view');
        const d = FuelsimView.picture();
        const rgb = new Uint8Array(v.width * v.height * 3);
        for (let i = 0, j = 0; i < d.length; i += 4) {
            rgb[j++] = d[i]; rgb[j++] = d[i + 1]; rgb[j++] = d[i + 2];
        }
        let s = '';
        for (let i = 0; i < rgb.length; i += 32768)
            s += String.fromCharCode.apply(null, rgb.subarray(i, i + 32768));
        return [v.width, v.height, btoa(s)];
    }"""

    def open_with(self, path):
        """The page with that path asked for, its program closed so that the screen holds
        still."""
        self.browser.evaluate("window.fuelsimLeft = true")
        self.page = Page(self.browser, SERVER.url + "index.html?view=" + path)
        self.page.load()
        self.page.wait_colour(400, 12, 1, WELCOME)
        self.page.click("welcome.exit")
        self.browser.wait_for("window.fuelsimEnded !== undefined", timeout=PATIENCE)
        self.browser.evaluate(self.PICTURE)

    def drawn(self, screen):
        name, width, height = screen[:3]
        self.view(*screen)
        self.wait_layout(width, height)
        path, frames, w, h, data = self.browser.evaluate(self.DRAW, await_promise=True)
        self.assertEqual(frames, 1, name)
        return path, Image.frombytes("RGB", (w, h), base64.b64decode(data))

    def test_the_gpu_draws_as_the_script_does_and_the_script_takes_over_when_it_goes(self):
        # Without a choice asked for, a renderer that draws on the CPU leaves it to the script.
        self.view(*LAPTOP)
        self.wait_layout(1366, 768)
        chosen = self.browser.evaluate("[fuelsimView.path, fuelsimView.renderer]")
        if re.search("SwiftShader|llvmpipe|softpipe", chosen[1]):
            self.assertEqual(chosen[0], "js", chosen)
        self.open_with("js")
        wanted = {}
        for screen in self.SCREENS:
            path, wanted[screen[0]] = self.drawn(screen)
            self.assertEqual(path, "js")
        self.open_with("webgl")
        if self.browser.evaluate("fuelsimView.path") != "webgl":
            self.skipTest("no WebGL in this browser")
        for screen in self.SCREENS:
            name = screen[0]
            with self.subTest(name):
                path, got = self.drawn(screen)
                self.assertEqual(path, "webgl")
                self.assertEqual(got.size, wanted[name].size)
                diff = ImageChops.difference(got, wanted[name])
                most = max(hi for lo, hi in diff.getextrema())
                off = sum(1 for p in diff.getdata() if p != (0, 0, 0))
                print("\n  %s, %d x %d: %.2f %% of the pixels differ, by %d at most"
                      % (name, got.size[0], got.size[1], 100 * off / (got.size[0] * got.size[1]),
                         most), file=sys.stderr)
                self.assertLessEqual(most, 1)
        # The context lost, the script draws the same screen, as its own path does.
        frames = self.browser.evaluate("fuelsimView.frames")
        self.browser.evaluate("document.getElementById('view').getContext('webgl')"
                              ".getExtension('WEBGL_lose_context').loseContext()")
        self.browser.wait_for("fuelsimView.path === 'js' && fuelsimView.frames > %d" % frames,
                              timeout=PATIENCE)
        w, h, data = self.browser.evaluate("window.viewPicture()")
        self.assertTrue(Image.frombytes("RGB", (w, h), base64.b64decode(data)).tobytes()
                        == wanted[self.SCREENS[-1][0]].tobytes())


    # The screen of noise drawn whole, then a few areas of it changed and drawn as areas (one
    # pixel, at the edges and corners, near neighbours, bands): the view as the whole screen
    # drawn again gives it.
    AREAS = """(() => {
        const rgba = new Uint8Array(800 * 600 * 4);
        let x = 7;
        const noise = () => (x = (Math.imul(x, 1103515245) + 12345) >>> 0) >>> 24;
        for (let i = 0; i < rgba.length; i++) rgba[i] = noise();
        Module.onRows(0, 599, rgba);
        const frame = () => new Promise(r => requestAnimationFrame(r));
        return frame().then(() => {
            // Apart from one another, so that none is drawn as part of another.
            const areas = [[0, 0, 0, 0], [799, 599, 799, 599], [400, 50, 400, 50],
                           [402, 52, 405, 52], [500, 120, 599, 187], [30, 200, 300, 580],
                           [799, 0, 799, 300], [320, 590, 790, 592], [0, 100, 200, 101],
                           [3, 590, 9, 599]];
            areas.forEach(([l, t, r, b]) => {
                for (let y = t; y <= b; y++)
                    for (let i = (y * 800 + l) * 4; i < (y * 800 + r + 1) * 4; i++)
                        rgba[i] = noise();
                Module.onRows(t, b, rgba, l, r);
            });
            return frame();
        }).then(() => {
            const parts = window.viewPicture();
            Module.onRows(0, 599, rgba);
            return frame().then(() => [parts, window.viewPicture()]);
        });
    })()"""

    def test_changed_areas_draw_the_view_as_the_whole_screen_does(self):
        for path in ("js", "webgl"):
            self.open_with(path)
            for screen in self.SCREENS:
                name, width, height = screen[:3]
                self.view(*screen)
                self.wait_layout(width, height)
                if path == "webgl" and self.browser.evaluate("fuelsimView.path") != path:
                    break  # no WebGL in this browser
                with self.subTest(path=path, screen=name):
                    self.assertEqual(self.browser.evaluate("fuelsimView.path"), path)
                    parts, whole = self.browser.evaluate(self.AREAS, await_promise=True)
                    self.assertEqual(parts[:2], whole[:2])
                    self.assertTrue(parts[2] == whole[2],
                                    "%s, %s: the areas drawn differ from the whole" % (path, name))


class PhoneSession(PhoneTest):
    SCREEN = UPRIGHT

    def test_a_whole_session_by_taps_upright_and_on_its_side(self):
        p = self.page
        p.wait_colour(400, 12, 1, WELCOME)
        self.tap("welcome.next")
        p.wait_colour(30, 300, 3, OPTIONS)
        self.tap("options.double")
        p.wait_colour(248, 175, 0, OPTIONS)
        self.shot("phone-options.png")
        # The phone turned on its side mid-session; the taps land where they did.
        self.view(*ON_ITS_SIDE)
        self.wait_layout(844, 390)
        self.tap("options.start")
        p.wait_colour(100, 305, 222, RUN)
        self.shot("phone-run.png")
        # No keyboard on a phone, but a key from a paired one ends the run.
        self.key("x", "KeyX", text="x")
        p.wait_colour(271, 181, 7, DEFAULT)
        self.tap("menu.summary")
        p.wait_colour(500, 128, 1, DEFAULT)
        self.tap("summary.close")
        p.wait_colour(400, 105, 1, DEFAULT)
        self.tap("menu.close")
        self.browser.wait_for("window.fuelsimEnded === 0", timeout=PATIENCE)
        # The end in a visitor's words, over the dimmed screen; "Start again" in front, with
        # the focus.
        text = self.browser.evaluate("document.getElementById('ended-text').textContent")
        self.assertNotIn("status", text)
        self.assertIn("closed", text)
        self.assertTrue(self.browser.evaluate(
            "document.getElementById('stage').classList.contains('ended') &&"
            " getComputedStyle(document.getElementById('screen')).filter !== 'none'"))
        self.assertEqual(self.browser.evaluate("document.activeElement.id"), "again")
        left, top, w, h = self.box("#again")
        self.assertGreaterEqual(min(w, h), 44)
        self.assertEqual(self.browser.evaluate(
            "document.elementFromPoint(%f, %f).id" % (left + w / 2, top + h / 2)), "again")
        self.shot("phone-ended.png")
        # Started again in the same page, without a reload.
        self.browser.evaluate("window.samePage = true")
        self.tap_control("#again")
        self.browser.wait_for("document.getElementById('status').dataset.screen === 'welcome'",
                              PATIENCE)
        p.wait_colour(400, 12, 1, WELCOME)
        self.assertTrue(self.browser.evaluate("window.samePage"))

    def test_full_screen_asks_for_the_phone_on_its_side_and_goes_on_when_refused(self):
        p = self.page
        p.wait_colour(400, 12, 1, WELCOME)
        self.browser.evaluate("""window.asked = [];
            screen.orientation.lock = (o) => { asked.push(o);
                return Promise.reject(new DOMException('refused', 'NotSupportedError')); };""")
        self.tap_control("#fullscreen")
        self.browser.wait_for("document.fullscreenElement === document.documentElement")
        self.browser.wait_for("asked.length > 0")
        self.assertEqual(self.browser.evaluate("asked"), ["landscape"])
        p.settled()
        left, top, w, h = p.rect()
        self.assertAlmostEqual(w, 390, delta=0.5)
        self.assertAlmostEqual(w / h, 4 / 3, delta=0.005)
        p.wait_colour(400, 12, 1, WELCOME)


class RunEdges(PhoneTest):
    def test_every_key_but_a_modifier_ends_a_run(self):
        p = self.page
        # (what, key, code, modifiers, text)
        keys = (("Ctrl+B", "b", "KeyB", CTRL, None),
                ("Alt+X", "x", "KeyX", ALT, None),
                ("Alt+7", "7", "Digit7", ALT, None),
                ("a letter beyond ASCII", "é", "Digit2", 0, "é"),
                ("a key the PC has none of", "ContextMenu", "ContextMenu", 0, None))
        for i, (what, key, code, modifiers, text) in enumerate(keys):
            with self.subTest(what):
                if i > 0:
                    p.reload()
                self.start_run()
                # Shift alone is no key: the run goes on to its first service.
                self.key("Shift", "ShiftLeft")
                empty = p.frame()[577 * 800 * 3:578 * 800 * 3]
                deadline = time.time() + PATIENCE
                while p.frame()[577 * 800 * 3:578 * 800 * 3] == empty:
                    self.assertLess(time.time(), deadline, "no service started")
                    time.sleep(0.1)
                self.key(key, code, modifiers, text)
                p.wait_colour(271, 181, 7, DEFAULT)

    def test_the_arrow_stays_where_the_pointer_left_the_screen(self):
        p = self.page
        p.wait_colour(400, 12, 1, WELCOME)
        p.click("welcome.next")
        p.wait_colour(30, 300, 3, OPTIONS)
        aim = (653, 517)
        p.move(*aim)
        p.wait_colour(aim[0], aim[1], 252, OPTIONS)
        edge = p.rgb(aim[0], 599)
        # Off the canvas, under it: the arrow stays, and nothing is drawn at the bottom edge.
        left, top, w, h = p.rect()
        below = (left + (aim[0] + 0.5) * w / 800, top + h + 20)
        self.browser.mouse("mouseMoved", *below)
        time.sleep(1)  # many times what the page takes to take in a move
        p.wait_colour(aim[0], aim[1], 252, OPTIONS, timeout=0)
        self.assertEqual(p.rgb(aim[0], 599), edge)
        # With a button held the arrow follows along the edge, as a PC's mouse stops there.
        x, y = p.at(*aim)
        self.browser.mouse("mouseMoved", x, y)
        self.browser.mouse("mousePressed", x, y, "left", 1)
        self.browser.mouse("mouseMoved", below[0], below[1], "left", 1)
        deadline = time.time() + PATIENCE
        while p.rgb(aim[0], 599) == edge:
            self.assertLess(time.time(), deadline, "the arrow did not follow to the edge")
            time.sleep(0.05)
        self.browser.mouse("mouseReleased", below[0], below[1], "left", 0)

    def test_the_note_that_there_is_no_report_yet_goes_once_one_is_written(self):
        p = self.page
        p.wait_colour(400, 12, 1, WELCOME)
        press(self.browser, "download")
        note = "document.getElementById('note').textContent"
        self.browser.wait_for(note + ".includes('no report.dat yet')")
        self.start_run()
        # The first vehicle is served and logged: report.dat is written, the note goes.
        self.browser.wait_for("!" + note + ".includes('no report.dat')", timeout=PATIENCE)
        self.assertIsNotNone(self.browser.evaluate("Module.fuelsimReport()"))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    SITE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
