"""The page's loading in headless Chromium: every way it can fail to start ends in a plain word on
the page saying what to do; while the files come a progress bar counts them; the site is served
compressed by tools/serve_site.py, which serves nothing outside its folder; after one visit the
page starts without the server (the service worker), and it can be installed (its manifest).

Each case has a site of its own (a copy of the built one, spoiled as the case needs) on a
server of its own, so that no case's service worker or cache meets another's.

Usage: test_loading.py SITE_DIR"""

import json
import os
import shutil
import sys
import tempfile
import threading
import http.server
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
from page import OPTIONS, PATIENCE, RUN, WELCOME, Page  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import serve_site  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web"))
import make_site  # noqa: E402

SHOTS = os.environ.get("FUELSIM_WEB_SHOTS")


class Site:
    """A copy of the built site in a folder of its own, served by tools/serve_site.py on
    127.0.0.1 at a port of its own."""

    def __init__(self, built, spoil=None):
        self.folder = tempfile.mkdtemp(prefix="fuelsim-site-")
        self.dir = os.path.join(self.folder, "site")
        shutil.copytree(built, self.dir)
        if spoil is not None:
            spoil(self.dir)
        self.httpd = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), serve_site.handler_for(self.dir, quiet=True))
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        """The server goes away, as when the network is gone."""
        if self.httpd is not None:
            self.httpd.shutdown()
            self.httpd.server_close()
            self.httpd = None

    def close(self):
        self.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


# ---- the ways a site is spoiled -------------------------------------------------------------

def remove(name):
    def spoil(site):
        for suffix in ("", ".gz", ".br"):
            if os.path.exists(os.path.join(site, name + suffix)):
                os.remove(os.path.join(site, name + suffix))
    return spoil


def rewrite(name, change):
    """FILE becomes change(FILE's bytes); its compressed copies go (they would be stale)."""
    def spoil(site):
        path = os.path.join(site, name)
        with open(path, "rb") as f:
            data = f.read()
        with open(path, "wb") as f:
            f.write(change(data))
        for suffix in (".gz", ".br"):
            if os.path.exists(path + suffix):
                os.remove(path + suffix)
    return spoil


def listed_as_is(site):
    """site.js lists the files as they now are, as a build that made them so would (web/make_site.py,
    which makes their compressed copies anew too)."""
    with open(os.path.join(site, "site.js")) as f:
        text = f.read()
    version = json.loads(text[text.index("{"):text.rindex("}") + 1])["version"]
    make_site.main(site, version, "")


def both(*spoils):
    def spoil(site):
        for s in spoils:
            s(site)
    return spoil


def flip_middle(data):
    middle = len(data) // 2
    return data[:middle] + bytes([data[middle] ^ 0xFF]) + data[middle + 1:]


# ---- reading the page -----------------------------------------------------------------------

# Read from the page's elements, which a test's isolated world in a frame sees too.
STATE = "document.getElementById('loading')?.dataset.state"
MESSAGE = "document.getElementById('loading-text').textContent"
WORD = ("(() => { const b = document.getElementById('loading');"
        " return b && !b.hidden ? b.innerText : ''; })()")


def open_anew(tab, url):
    """Opens url in the tab; the page it showed no longer reads as failed meanwhile."""
    tab.evaluate("document.getElementById('loading')?.removeAttribute('data-state')")
    tab.open(url)


def wait_failed(tab, evaluate=None):
    """Waits until the page says it could not start; returns the word it shows."""
    ev = evaluate or tab.evaluate
    cdp_wait(lambda: ev(STATE) == "failed", "the page to say it could not start",
             lambda: ev(WORD))
    shown = ev(WORD)
    assert ev(MESSAGE) in shown and not ev("document.getElementById('progress')"
                                           ".checkVisibility()"), shown
    assert ev("document.getElementById('status').textContent") == "Not started"
    return shown


def cdp_wait(check, what, said=lambda: ""):
    import time
    deadline = time.time() + PATIENCE
    while not check():
        if time.time() > deadline:
            raise AssertionError("timed out waiting for %s; the page shows: %r" % (what, said()))
        time.sleep(0.05)


SEEN_FRAMES = set()


def in_frame(browser):
    """An evaluate() in the frame the page now shows (a target of its own, the frame being of
    another site than the page around it); each frame is taken once."""
    found = {}

    def look():
        with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % browser.port) as r:
            for t in json.load(r):
                if t.get("type") == "iframe" and t["id"] not in SEEN_FRAMES:
                    found["target"] = t
                    return True
        return False
    cdp_wait(look, "the framed page")
    SEEN_FRAMES.add(found["target"]["id"])
    tab = cdp.Tab(found["target"]["webSocketDebuggerUrl"])
    browser.tabs.append(tab)  # closed with the browser
    return tab.evaluate


def framed(tab, site, sandbox):
    """Opens a page that shows the site in an iframe with that sandbox."""
    html = ("<!DOCTYPE html><title>course</title><iframe id=f sandbox='%s' src='%s' "
            "width=1000 height=760></iframe>" % (sandbox, site.url + "index.html"))
    with open(os.path.join(site.folder, "frame.html"), "w") as f:
        f.write(html)
    # The embedding page comes from another server (another site, as a course site would be).
    tab.open("file://" + os.path.join(site.folder, "frame.html"))


def shot(tab, name):
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        tab.screenshot(os.path.join(SHOTS, name + ".png"))


# ---- the cases ------------------------------------------------------------------------------

# Each way of failing: a name, how the site is spoiled, and words the page must say.
FAILURES = [
    ("no-wasm", remove("fuelsim.wasm"), ["has no fuelsim.wasm", "404", "whole folder"]),
    ("no-data", remove("fuelsim.data"), ["has no fuelsim.data", "404"]),
    ("no-script", remove("fuelsim.js"), ["has no fuelsim.js", "404"]),
    ("no-list", remove("site.js"), ["has no site.js"]),
    ("no-loader", remove("loader.js"), ["loader.js, did not run", "whole folder"]),
    ("no-page-script", remove("page.js"), ["(view.js, page.js) did not run", "whole folder"]),
    ("short-data", rewrite("fuelsim.data", lambda d: d[:len(d) // 3]),
     ["fuelsim.data is damaged", "bytes where", "were expected"]),
    ("changed-wasm", rewrite("fuelsim.wasm", flip_middle),
     ["fuelsim.wasm is damaged", "not those of this build"]),
    ("not-wasm", both(rewrite("fuelsim.wasm", lambda d: b"<html>not found</html>"),
                      listed_as_is),
     ["fuelsim.wasm is damaged", "cannot read it as WebAssembly"]),
    # A program that its WebAssembly does not fit (two builds mixed, the list made anew).
    ("mixed-builds", both(rewrite("fuelsim.wasm", lambda d: bytes.fromhex("0061736d01000000")),
                          listed_as_is),
     ["fuelsim could not start", "Reload the page"]),
]


def check_failures(browser, built):
    for name, spoil, words in FAILURES:
        site = Site(built, spoil)
        try:
            open_anew(browser, site.url + "index.html")
            shown = wait_failed(browser)
            for w in words:
                assert w in shown, "%s: %r not in %r" % (name, w, shown)
            shot(browser, "loading-" + name)
        finally:
            site.close()
        print("ok  the page says why it cannot start: %s" % name)


def check_browser_limits(browser, built):
    """A page opened as a file; a browser without WebAssembly; a frame that runs no script, or
    runs scripts but keeps the page from its files; and a frame that lets it run."""
    site = Site(built)
    try:
        open_anew(browser, "file://" + os.path.join(site.dir, "index.html"))
        shown = wait_failed(browser)
        assert "must be served over http(s)" in shown and "http.server" in shown, shown
        shot(browser, "loading-file")
        print("ok  opened as a file, the page says to serve it")

        framed(browser, site, "allow-scripts")
        shown = wait_failed(browser, in_frame(browser))
        assert "sandboxed frame" in shown and "allow-same-origin" in shown, shown
        shot(browser, "loading-sandboxed")
        print("ok  in a sandboxed frame, the page says what the frame must allow")

        framed(browser, site, "")
        ev = in_frame(browser)
        cdp_wait(lambda: ev("document.readyState") == "complete", "the frame to load")
        said = ev("document.querySelector('#loading noscript') ? "
                  "document.getElementById('loading').innerText : ''")
        assert "fuelsim needs JavaScript" in said, said
        print("ok  in a frame without scripts, the page says it needs them")

        framed(browser, site, "allow-scripts allow-same-origin")
        ev = in_frame(browser)
        cdp_wait(lambda: ev("!!document.getElementById('status')?.dataset.screen"),
                 "the framed page to run", lambda: ev(WORD))
        print("ok  in a frame that allows scripts and its own origin, the page runs")
    finally:
        site.close()

    tab = browser.new_tab()
    site = Site(built)
    try:
        tab.before_each_load("delete window.WebAssembly;")
        tab.open(site.url + "index.html")
        shown = wait_failed(tab)
        assert "no WebAssembly" in shown, shown
        print("ok  without WebAssembly, the page says so")
    finally:
        site.close()
        browser.send("Target.closeTarget", targetId=tab.target)
        tab.close()
        # The first tab is shown again (a tab in the background runs no animation frames).
        browser.send("Page.bringToFront")


def check_progress(browser, built):
    """On a slow network the bar counts the download, with words beside it, until the station
    runs."""
    site = Site(built)
    try:
        browser.send("Network.enable")
        # 40 kB/s: the ~200 kB the page downloads compressed take seconds.
        browser.send("Network.emulateNetworkConditions", offline=False, latency=20,
                     downloadThroughput=40000, uploadThroughput=40000)
        browser.open(site.url + "index.html")
        seen = {}

        def counting():
            p = browser.evaluate(
                "(() => { const p = document.getElementById('progress');"
                " if (!p) return [0, 0, '', '', false];"
                " return [p.value, p.max, p.getAttribute('aria-valuetext'),"
                " document.getElementById('loading-text').textContent,"
                " p.checkVisibility()]; })()")
            if p[0] > 0 and p[0] < p[1] and p[4]:
                seen["bar"] = p
            return "bar" in seen
        cdp_wait(counting, "the progress bar to count part of the download")
        value, top, valuetext, words, _ = seen["bar"]
        assert words.startswith("Downloading the station: ") and "kB" in words, words
        assert valuetext == words, (valuetext, words)
        if SHOTS:
            # The picture is taken with a fair part of the bar filled, if the page is still
            # downloading by then.
            browser.wait_for("(() => { const p = document.getElementById('progress');"
                             " return p.value >= p.max / 4 ||"
                             " document.getElementById('loading').dataset.state !=="
                             " 'downloading'; })()", PATIENCE)
            shot(browser, "loading-progress")
        browser.send("Network.emulateNetworkConditions", offline=False, latency=0,
                     downloadThroughput=-1, uploadThroughput=-1)
        Page(browser, site.url).wait_running()
        assert browser.evaluate("document.getElementById('loading').hidden")
        print("ok  a progress bar counts the download (%d of %d bytes seen), then goes" %
              (value, top))
    finally:
        browser.send("Network.emulateNetworkConditions", offline=False, latency=0,
                     downloadThroughput=-1, uploadThroughput=-1)
        site.close()


def check_stalled(browser, built):
    """A download that stops without failing (the data's answer held back for ever) is said to
    have stopped, with the bar where it was."""
    tab = browser.new_tab()
    site = Site(built)
    try:
        tab.before_each_load("window.fuelsimStallMs = 2000;")
        tab.send("Fetch.enable", patterns=[{"urlPattern": "*fuelsim.data*",
                                            "requestStage": "Request"}])
        tab.open(site.url + "index.html")
        # (Until the page has come, the tab shows about:blank.)
        said = tab.wait_for("(() => { const t = document.getElementById('loading-text')"
                            "?.textContent || ''; return t.startsWith('The download has stopped')"
                            " && document.getElementById('progress').checkVisibility() && t; })()",
                            PATIENCE)
        assert "nothing has come for 2 seconds" in said and "reload the page" in said, said
        assert tab.evaluate("document.getElementById('loading').dataset.state") == "downloading"
        shot(tab, "loading-stalled")
        print("ok  a download that stops is said to have stopped")
    finally:
        browser.send("Target.closeTarget", targetId=tab.target)
        tab.close()
        browser.send("Page.bringToFront")
        site.close()


def check_serving(built):
    """tools/serve_site.py: the compressed copies to a browser that takes them, the file itself
    to one that does not; nothing outside the folder."""
    site = Site(built)
    outside = os.path.join(site.folder, "secret.txt")
    with open(outside, "w") as f:
        f.write("not for the web")
    os.symlink(outside, os.path.join(site.dir, "link.txt"))
    try:
        def get(path, encoding=None):
            req = urllib.request.Request(site.url + path)
            if encoding:
                req.add_header("Accept-Encoding", encoding)
            try:
                with urllib.request.urlopen(req) as r:
                    return r.status, r.headers, r.read()
            except urllib.error.HTTPError as e:
                return e.code, e.headers, b""
        with open(os.path.join(site.dir, "fuelsim.wasm"), "rb") as f:
            wasm = f.read()
        status, headers, body = get("fuelsim.wasm", "gzip, deflate, br")
        assert status == 200 and headers["Content-Encoding"] == "br", headers
        assert headers["Content-Type"] == "application/wasm" and len(body) < len(wasm) / 2
        status, headers, body = get("fuelsim.wasm", "gzip")
        assert headers["Content-Encoding"] == "gzip" and len(body) < len(wasm) / 2, headers
        import gzip
        assert gzip.decompress(body) == wasm
        status, headers, body = get("fuelsim.wasm", "br;q=0, identity")
        assert headers.get("Content-Encoding") is None and body == wasm, headers
        assert "Accept-Encoding" in headers["Vary"]
        status, headers, body = get("?seed=7", "gzip")
        assert status == 200 and headers["Content-Type"].startswith("text/html")
        for bad in ("../secret.txt", "%2e%2e/secret.txt", "link.txt", "..%2fsecret.txt",
                    "nothing.html"):
            status, _, body = get(bad)
            assert status == 404 and b"not for the web" not in body, (bad, status)
        # Nothing but this machine by default.
        assert "127.0.0.1" in open(serve_site.__file__).read().split("default=")[1][:20]
        print("ok  tools/serve_site.py sends the compressed copies and nothing outside the site")
    finally:
        site.close()


def check_offline_and_install(browser, built):
    """After one visit the page starts with its server gone, at a new address (?seed=7), and a
    run goes on; the browser finds it installable."""
    site = Site(built)
    try:
        page = Page(browser, site.url + "index.html")
        page.load()
        browser.evaluate("navigator.serviceWorker.ready.then(() => true)", await_promise=True)
        # The worker has cached the site once it is active.
        cdp_wait(lambda: browser.evaluate(
            "caches.keys().then(k => k.filter(n => n.startsWith('fuelsim-')).length)",
            await_promise=True) == 1, "the site's cache")
        errors = browser.send("Page.getInstallabilityErrors")["installabilityErrors"]
        assert errors == [], errors
        manifest = browser.send("Page.getAppManifest")
        assert not manifest.get("errors"), manifest
        got = json.loads(manifest["data"])
        assert got["display"] == "standalone" and got["name"].startswith("fuelsim"), got
        print("ok  the page can be installed (manifest, icons, service worker)")

        site.stop()
        browser.evaluate("window.fuelsimLeft = true")
        offline = Page(browser, site.url + "?seed=7")
        offline.load()
        offline.wait_colour(400, 12, 1, WELCOME)
        offline.click("welcome.next")
        offline.wait_colour(30, 300, 3, OPTIONS)
        offline.click("options.start")
        offline.wait_colour(100, 190, 222, RUN)
        # The run's figures come, and its time goes on; the run has the address's seed.
        browser.wait_for("window.fuelsimFigures.live?.running && "
                         "window.fuelsimFigures.live.elapsed_s > 0", PATIENCE)
        seed = browser.evaluate("String(window.fuelsimFigures.run.seed)")
        assert seed == "7", seed
        shot(browser, "offline-run")
        print("ok  with the server gone, the page starts at a new address and runs")
    finally:
        site.close()


def visit(browser, page):
    """Opens the page again as a visitor does (not a reload that passes the service worker by)."""
    browser.evaluate("window.fuelsimLeft = true")
    page.load()


def new_build(site, mark):
    """The site as a new build makes it: another page.js (which marks the page), and the list
    made for it."""
    with open(os.path.join(site.dir, "page.js"), "a") as f:
        f.write("\nwindow.fuelsimBuild = %r;\n" % mark)
    listed_as_is(site.dir)


def kept_builds(browser):
    return browser.evaluate("caches.keys().then(k => k.filter(n => n.startsWith('fuelsim-')))",
                            await_promise=True)


def check_update(browser, built):
    """A new build reaches a visitor whose page was kept at the first visit after it; one that
    comes while the station runs leaves the run going and says it is there for the next."""
    site = Site(built)
    try:
        page = Page(browser, site.url + "index.html")
        page.load()
        browser.evaluate("navigator.serviceWorker.ready.then(() => true)", await_promise=True)
        cdp_wait(lambda: len(kept_builds(browser)) == 1, "the site's cache")
        first = kept_builds(browser)
        new_build(site, "second")
        visit(browser, page)
        assert browser.evaluate("window.fuelsimBuild") == "second"
        cdp_wait(lambda: kept_builds(browser) not in ([], first), "the new build's cache alone",
                 lambda: kept_builds(browser))
        assert len(kept_builds(browser)) == 1
        print("ok  a new build reaches the page at the next visit")

        # The station runs; a third build comes and the browser looks for it.
        page.wait_colour(400, 12, 1, WELCOME)
        page.click("welcome.next")
        page.wait_colour(30, 300, 3, OPTIONS)
        new_build(site, "third")
        browser.evaluate("navigator.serviceWorker.getRegistration().then(r => r.update())"
                         ".then(() => true)", await_promise=True)
        said = browser.wait_for("document.getElementById('updated')?.textContent", PATIENCE)
        assert "new version" in said and "next time" in said, said
        assert browser.evaluate("window.fuelsimBuild") == "second"
        page.click("options.start")
        page.wait_colour(100, 190, 222, RUN)
        shot(browser, "loading-updated")
        visit(browser, page)
        assert browser.evaluate("window.fuelsimBuild") == "third"
        print("ok  a new build that comes during a visit leaves the station running, and says so")
    finally:
        site.close()


def main(built):
    check_serving(built)
    browser = cdp.Browser(1000, 760)
    try:
        browser.send("Emulation.setDeviceMetricsOverride", width=1000, height=760,
                     deviceScaleFactor=1, mobile=False)
        check_failures(browser, built)
        check_browser_limits(browser, built)
        check_progress(browser, built)
        check_stalled(browser, built)
        check_offline_and_install(browser, built)
        check_update(browser, built)
    finally:
        browser.close()
    print("all loading checks passed")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(os.path.abspath(sys.argv[1]))
