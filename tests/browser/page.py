"""The station's page in headless Chromium: where its screen is, what its canvas shows, and
input on it through the browser's own input pipeline."""

import base64
import os
import re
import sys
import time

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DOCS = os.path.join(SOURCE_DIR, "docs", "images")
# How long the page may take to show what a test waits for: long enough for a machine whose
# every core is busy with other work. A wait ends as soon as the page shows it.
PATIENCE = 60


def button_places():
    """The point a hand clicks each of the station's buttons at, by the button's name
    ("options.start": (x, y)), from the table the screens draw their buttons from
    (src/kz_places.h, one row a line: name, corners, the point clicked)."""
    row = re.compile(r'^inline constexpr button_place \w+\s*\{"([\w.]+)",([\d,\s]+)\};')
    places = {}
    with open(os.path.join(SOURCE_DIR, "src", "kz_places.h")) as header:
        for line in header:
            m = row.match(line)
            if m:
                x1, y1, x2, y2, x, y = (int(v) for v in m.group(2).split(","))
                places[m.group(1)] = (x, y)
    if "options.start" not in places:
        raise RuntimeError("src/kz_places.h: no rows read; is each still one a line?")
    return places


PLACES = button_places()


def palette_of(name):
    """The 256 colours in force on a screen, as the headless machine's picture of it
    (docs/images/NAME.png, colour-mapped) holds them."""
    p = Image.open(os.path.join(DOCS, name + ".png")).getpalette()
    return [tuple(p[3 * i:3 * i + 3]) for i in range(256)]


def picture_of(name):
    return Image.open(os.path.join(DOCS, name + ".png")).convert("RGB").tobytes()


# The palettes of the screens the tests wait on.
WELCOME = palette_of("welcome")
OPTIONS = palette_of("options")
RUN = palette_of("run")
DEFAULT = palette_of("menu")  # the palette of a graphics restart


def press(tab, element_id):
    """A real click (the browser's own input events) on the page's control element_id, brought
    into view first."""
    x, y = tab.evaluate(
        "(() => { const e = document.getElementById('%s'); e.scrollIntoView({block: 'nearest'});"
        " const r = e.getBoundingClientRect();"
        " return [r.left + r.width / 2, r.top + r.height / 2]; })()" % element_id)
    tab.mouse("mouseMoved", x, y)
    tab.mouse("mousePressed", x, y, "left", 1)
    tab.mouse("mouseReleased", x, y, "left", 0)


class Page:
    def __init__(self, browser, url):
        self.b = browser
        self.url = url

    # The program has started: the status line names its screen.
    RUNNING = ("!window.fuelsimLeft &&"
               " !!document.getElementById('status')?.dataset.screen")

    def load(self):
        self.b.open(self.url)
        self.wait_running()

    def reload(self):
        """Loads the page anew and waits until the new one runs."""
        self.b.evaluate("window.fuelsimLeft = true")
        self.b.send("Page.reload", ignoreCache=True)
        self.wait_running()

    def wait_running(self):
        try:
            self.b.wait_for(self.RUNNING, PATIENCE)
        except AssertionError as e:
            said = self.b.evaluate("['status', 'note'].map(id => document.getElementById(id)"
                                   "?.textContent).join(' | ')")
            raise AssertionError("%s; the page's line says: %s" % (e, said)) from None

    def settled(self):
        """Waits until the page has laid itself out after a change of its size: the resize
        and full-screen events are handled before the next animation frame's callbacks."""
        self.b.evaluate("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))",
                        await_promise=True)

    def rect(self):
        return self.b.evaluate(
            "(() => { const r = document.getElementById('screen').getBoundingClientRect();"
            " return [r.left, r.top, r.width, r.height]; })()")

    def at(self, x, y):
        """The page point (CSS pixels) at the middle of screen pixel (x, y)."""
        left, top, w, h = self.rect()
        return left + (x + 0.5) * w / 800, top + (y + 0.5) * h / 600

    def whole_point_near(self, x, y):
        """A page point in whole CSS pixels (browsers give mouse events in those) near the
        middle of screen pixel (x, y), and the screen pixel it falls on."""
        left, top, w, h = self.rect()
        px, py = round(left + (x + 0.5) * w / 800), round(top + (y + 0.5) * h / 600)
        return (px, py), (int((px - left) * 800 // w), int((py - top) * 600 // h))

    # ---- what the canvas shows --------------------------------------------------------------

    def rgb(self, x, y):
        return tuple(self.b.evaluate(
            "Array.from(document.getElementById('screen').getContext('2d')"
            ".getImageData(%d, %d, 1, 1).data.slice(0, 3))" % (x, y)))

    def frame(self):
        """The whole canvas as 800 x 600 RGB bytes."""
        data = self.b.evaluate("""(() => {
            const d = document.getElementById('screen').getContext('2d')
                .getImageData(0, 0, 800, 600).data;
            const rgb = new Uint8Array(800 * 600 * 3);
            for (let i = 0, j = 0; i < d.length; i += 4) {
                rgb[j++] = d[i]; rgb[j++] = d[i + 1]; rgb[j++] = d[i + 2];
            }
            let s = '';
            for (let i = 0; i < rgb.length; i += 32768)
                s += String.fromCharCode.apply(null, rgb.subarray(i, i + 32768));
            return btoa(s);
        })()""")
        return base64.b64decode(data)

    def wait_colour(self, x, y, index, palette, timeout=None):
        """Waits until screen pixel (x, y) shows colour index `index` of `palette`."""
        want = palette[index]
        timeout = PATIENCE if timeout is None else timeout
        deadline = time.time() + timeout
        while True:
            got = self.rgb(x, y)
            if got == want:
                return
            if time.time() > deadline:
                raise AssertionError("pixel (%d, %d) is %s after %g s, not colour %d %s"
                                     % (x, y, got, timeout, index, want))
            time.sleep(0.05)

    def wait_picture(self, name, timeout=None):
        """Waits until the canvas shows exactly what the headless machine's picture docs/images/NAME.png
        shows; returns the number of differing pixels otherwise."""
        want = picture_of(name)
        deadline = time.time() + (PATIENCE if timeout is None else timeout)
        while True:
            got = self.frame()
            if got == want:
                return 0
            if time.time() > deadline:
                return sum(1 for i in range(0, len(want), 3) if got[i:i + 3] != want[i:i + 3])
            time.sleep(0.2)

    # ---- input ----------------------------------------------------------------------------

    def move(self, x, y):
        """Moves the pointer onto screen pixel (x, y) (reachable when a CSS pixel is at most one
        screen pixel)."""
        (px, py), got = self.whole_point_near(x, y)
        if got != (x, y):
            raise AssertionError("screen pixel (%d, %d) has no whole CSS pixel of its own" % (x, y))
        self.b.mouse("mouseMoved", px, py)

    def click(self, button, hold=0.05):
        """A click on the station's button of that name (PLACES)."""
        px, py = self.at(*PLACES[button])
        self.b.mouse("mouseMoved", px, py)
        self.b.mouse("mousePressed", px, py, "left", 1)
        time.sleep(hold)
        self.b.mouse("mouseReleased", px, py, "left", 0)
        time.sleep(0.1)

    def fast_click(self, button):
        """A press and its release in one task of the page, on the button of that name."""
        px, py = self.at(*PLACES[button])
        self.b.evaluate("""(() => {
            const c = document.getElementById('screen');
            const o = {clientX: %f, clientY: %f, button: 0, bubbles: true};
            c.dispatchEvent(new MouseEvent('mousemove', o));
            c.dispatchEvent(new MouseEvent('mousedown', Object.assign({buttons: 1}, o)));
            c.dispatchEvent(new MouseEvent('mouseup', Object.assign({buttons: 0}, o)));
        })()""" % (px, py))

    def ended(self):
        return self.b.evaluate("window.fuelsimEnded")


def button_corners():
    """Each of the station's buttons by its name, as (x1, y1, x2, y2) from src/kz_places.h; an
    option button as its centre twice."""
    row = re.compile(r'^inline constexpr button_place \w+\s*\{"([\w.]+)",([\d,\s]+)\};')
    corners = {}
    with open(os.path.join(SOURCE_DIR, "src", "kz_places.h")) as header:
        for line in header:
            m = row.match(line)
            if m:
                corners[m.group(1)] = tuple(int(v) for v in m.group(2).split(",")[:4])
    return corners
