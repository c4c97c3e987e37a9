"""Benchmarks of the station's page in headless Chromium (figures, not pass/fail):

  BM_page_download_bytes     the whole download: page, script, WebAssembly, data
  BM_page_download_br_bytes  the same as a browser that takes Brotli downloads it
  BM_page_idle_cpu           share of a core the page's main thread uses at the welcome screen
  BM_run_passes_per_second   simulation passes a second during a run (two pumps, peak hour)
  BM_present_changed_frame   time to present a changed frame (rows to RGBA, onto the canvas),
                             as the page measures it around each present
  BM_view_changed_frame      time to draw a changed frame's rows again in the page's view, which
                             shows the screen at a scale of no whole factor (1366 x 768, 1.28)
  BM_panel_update            the run's figures beside the station: time the page spends taking
                             and showing them, a second of a run (at x1 and x16)
  BM_page_paused_cpu         share of a core the page uses while a run is paused, its figures
                             showing
  BM_page_card_cpu           the same at the report menu after a run, its card showing
  BM_view_run_cpu/PATH       CPU of all Chromium's processes (the page's, the GPU's, the
                             browser's) during a run at 1366 x 768, the view drawn by the script
                             (js) or by WebGL (webgl), alternated; the GPU process's, the
                             renderer's (the page's process) and the page's main thread's
                             shares apart
  BM_view_idle_cpu/PATH      the same at the welcome screen, at rest
  BM_canvas_floor_cpu        Chromium's own share for as many frames: a page that only puts a
                             small area on one canvas of the view's size, as many times a second
                             as the run (js) showed frames; what no page can go below

The page's main thread is measured twice: the time its tasks took (DevTools' TaskDuration, which
a loaded machine stretches) and the CPU its thread used (/proc).

Usage: bench_page.py SITE_DIR"""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
from page import DEFAULT, OPTIONS, RUN, WELCOME, Page, press  # noqa: E402


# Every run of the page has the same seed, so that each measures the same station (as many
# vehicles moving, as many frames).
SEED = 7


def main(site):
    # The site's files, without the compressed copies beside them; and what a browser that
    # takes Brotli downloads of them (tools/serve_site.py sends it the copies).
    files = [f for f in os.listdir(site) if os.path.isfile(os.path.join(site, f))
             and not f.endswith((".gz", ".br"))]
    total = sum(os.path.getsize(os.path.join(site, f)) for f in files)
    print("%-28s %10d bytes (%.2f MB)" % ("BM_page_download_bytes", total, total / 1e6))
    packed = sum(os.path.getsize(os.path.join(site, f + ".br"))
                 if os.path.isfile(os.path.join(site, f + ".br"))
                 else os.path.getsize(os.path.join(site, f)) for f in files)
    print("%-28s %10d bytes (%.2f MB)" % ("BM_page_download_br_bytes", packed, packed / 1e6))

    server = cdp.Server(site)
    browser = None
    try:
        browser = cdp.Browser()
        browser.send("Emulation.setDeviceMetricsOverride", width=1200, height=900,
                     deviceScaleFactor=1, mobile=False)
        page = Page(browser, server.url + "index.html?seed=%d" % SEED)
        page.load()
        page.wait_colour(400, 12, 1, WELCOME)
        time.sleep(1)
        browser.send("Performance.enable")
        share, span = core_share(browser, 5)
        print("%-28s %10.2f %% of a core over %.1f s" % ("BM_page_idle_cpu", 100 * share, span))

        start_long_run(page)
        time.sleep(2)
        ev = browser.evaluate

        def counters():
            return (ev("Module._fuelsim_passes()"), ev("Module._fuelsim_presents()"),
                    ev("Module._fuelsim_present_ms()"), time.time())

        # How much of a present is the canvas's own part, and how many rows and pixels a frame
        # changes.
        # (A build from before areas puts whole rows, through fuelsimPutRows.)
        ev("""(() => {
            window.put = {ms: 0, rows: 0, pixels: 0};
            const count = function (t, left, top, right, bottom) {
                window.put.ms += performance.now() - t;
                window.put.rows += bottom - top + 1;
                window.put.pixels += (bottom - top + 1) * (right - left + 1);
            };
            const area = Module.fuelsimPutArea, rows = Module.fuelsimPutRows;
            if (area) {
                Module.fuelsimPutArea = function (ptr, left, top, right, bottom) {
                    const t = performance.now();
                    area(ptr, left, top, right, bottom);
                    count(t, left, top, right, bottom);
                };
            } else if (rows) {
                Module.fuelsimPutRows = function (ptr, top, bottom) {
                    const t = performance.now();
                    rows(ptr, top, bottom);
                    count(t, 0, top, 799, bottom);
                };
            }
        })()""")
        p0, n0, ms0, w0 = counters()
        time.sleep(10)
        p1, n1, ms1, w1 = counters()
        put = ev("window.put")
        print("%-28s %10.1f passes/s over %.1f s" % ("BM_run_passes_per_second",
                                                     (p1 - p0) / (w1 - w0), w1 - w0))
        if n1 > n0:
            print("%-28s %10.3f ms per frame, %d frames (%.1f a second)"
                  % ("BM_present_changed_frame", (ms1 - ms0) / (n1 - n0), n1 - n0,
                     (n1 - n0) / (w1 - w0)))
            print("%-28s %10.3f ms of it putImageData, %.0f rows and %.0f pixels a frame"
                  % ("", put["ms"] / (n1 - n0), put["rows"] / (n1 - n0),
                     put["pixels"] / (n1 - n0)))
        else:
            print("BM_present_changed_frame     skipped: no frame was presented during the run")
        panel_costs(browser, page)
        view_changed_frame(browser, server)
        view_paths_cpu(browser, server)
    except (RuntimeError, OSError) as e:
        print("skipped: cannot run headless Chromium here: %s" % e)
    finally:
        if browser is not None:
            browser.close()
        server.close()


def start_long_run(page):
    """From the welcome screen to a run of two pumps and 800 litres, which outlasts every
    measurement."""
    page.click("welcome.next")
    page.wait_colour(30, 300, 3, OPTIONS)
    page.click("options.double")
    for _ in range(14):
        page.click("options.more")
    page.click("options.start")
    page.wait_colour(100, 305, 222, RUN)


def core_share(browser, seconds):
    """The share of a core the page's main thread used over the next `seconds`."""
    def task_time():
        m = {x["name"]: x["value"] for x in browser.send("Performance.getMetrics")["metrics"]}
        return m["TaskDuration"], m["Timestamp"]
    b0, t0 = task_time()
    time.sleep(seconds)
    b1, t1 = task_time()
    return (b1 - b0) / (t1 - t0), t1 - t0


def panel_costs(browser, page):
    """What the run's figures beside the station cost, on the run of main() (800 litres)."""
    ev = browser.evaluate
    ev("""(() => {
        const take = Module.onFigures;
        window.panel = {ms: 0, told: 0};
        Module.onFigures = function (kind, text) {
            const t = performance.now();
            take(kind, text);
            window.panel.ms += performance.now() - t;
            window.panel.told++;
        };
    })()""")
    for factor in (1, 16):
        ev("(() => { const s = document.getElementById('speed'); s.value = '%d';"
           " s.dispatchEvent(new Event('change')); })()" % factor)
        time.sleep(1)
        p0, n0, t0 = ev("window.panel"), ev("Module._fuelsim_passes()"), time.time()
        time.sleep(5)
        p1, n1, t1 = ev("window.panel"), ev("Module._fuelsim_passes()"), time.time()
        print("%-28s %10.3f ms a second at x%d, %.1f updates a second (%.0f passes a second)"
              % ("BM_panel_update" if factor == 1 else "", (p1["ms"] - p0["ms"]) / (t1 - t0),
                 factor, (p1["told"] - p0["told"]) / (t1 - t0), (n1 - n0) / (t1 - t0)))
    press(browser, "pause")
    browser.wait_for("document.getElementById('status').textContent === 'Paused'")
    time.sleep(1)
    share, span = core_share(browser, 5)
    print("%-28s %10.2f %% of a core over %.1f s" % ("BM_page_paused_cpu", 100 * share, span))
    press(browser, "end-run")
    page.wait_colour(271, 181, 7, DEFAULT)
    browser.wait_for("!document.getElementById('card').hidden")
    time.sleep(1)
    share, span = core_share(browser, 5)
    print("%-28s %10.2f %% of a core over %.1f s" % ("BM_page_card_cpu", 100 * share, span))


def view_changed_frame(browser, server):
    """The view's cost a frame during a run, at a laptop's 1366 x 768, where a screen pixel is
    1.28 device pixels."""
    browser.send("Emulation.setDeviceMetricsOverride", width=1366, height=768,
                 deviceScaleFactor=1, mobile=False)
    page = Page(browser, server.url + "index.html?seed=%d" % SEED)
    page.reload()
    page.wait_colour(400, 12, 1, WELCOME)
    if browser.evaluate("!document.getElementById('view')?.checkVisibility()"):
        print("BM_view_changed_frame        skipped: the canvas shows the screen itself here")
        return
    page.click("welcome.next")
    page.wait_colour(30, 300, 3, OPTIONS)
    page.click("options.double")
    page.click("options.start")
    page.wait_colour(100, 305, 222, RUN)
    time.sleep(2)
    v0 = browser.evaluate("window.fuelsimView")
    time.sleep(10)
    v1 = browser.evaluate("window.fuelsimView")
    frames = v1["frames"] - v0["frames"]
    if frames == 0:
        print("BM_view_changed_frame        skipped: no frame was drawn during the run")
        return
    print("%-28s %10.3f ms per frame, %d frames, %.2f device pixels a screen pixel"
          % ("BM_view_changed_frame", (v1["ms"] - v0["ms"]) / frames, frames,
             browser.evaluate("document.getElementById('view').width / 800")))


def chromium_cpu(browser):
    """Seconds of CPU that the browser's processes have used so far, in all, in its GPU process
    (the one started with --type=gpu-process) and in its renderers (--type=renderer: the page's
    process)."""
    parent, used, gpu, renderer = {}, {}, set(), set()
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open("/proc/%s/cmdline" % name, "rb") as f:
                line = f.read()
                if b"--type=gpu-process" in line:
                    gpu.add(int(name))
                if b"--type=renderer" in line:
                    renderer.add(int(name))
        except OSError:
            continue  # gone meanwhile
        parent[int(name)] = int(fields[1])
        used[int(name)] = int(fields[11]) + int(fields[12])  # utime, stime

    def ours(pid):
        while pid > 1:
            if pid == browser.process.pid:
                return True
            pid = parent.get(pid, 0)
        return False

    tick = os.sysconf("SC_CLK_TCK")
    mine = [pid for pid in used if ours(pid)]
    return (sum(used[p] for p in mine) / tick, sum(used[p] for p in mine if p in gpu) / tick,
            sum(used[p] for p in mine if p in renderer) / tick,
            sum(main_thread_cpu(p) for p in mine if p in renderer) / tick)


def main_thread_cpu(pid):
    """Clock ticks of CPU the main thread of process pid (the thread of the same id) has used."""
    try:
        with open("/proc/%d/task/%d/stat" % (pid, pid)) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except OSError:
        return 0


def view_paths_cpu(browser, server):
    """All of Chromium's CPU with the view drawn by the script and by WebGL, at rest and during a
    run, at 1366 x 768 (1.28 device pixels a screen pixel); twice each, alternated."""
    browser.send("Emulation.setDeviceMetricsOverride", width=1366, height=768,
                 deviceScaleFactor=1, mobile=False)

    def page_thread():
        m = {x["name"]: x["value"] for x in browser.send("Performance.getMetrics")["metrics"]}
        return m["TaskDuration"]

    # Shares of a core: all of Chromium, its GPU process, the renderers, the page's main thread
    # (its tasks' time, its CPU).
    def share(seconds):
        browser.send("Performance.enable")
        c0, g0, r0, m0 = chromium_cpu(browser)
        p0 = page_thread()
        t0 = time.time()
        time.sleep(seconds)
        c1, g1, r1, m1 = chromium_cpu(browser)
        p1 = page_thread()
        t1 = time.time()
        return tuple(100 * d / (t1 - t0) for d in (c1 - c0, g1 - g0, r1 - r0, p1 - p0, m1 - m0))

    frame_rates = []
    for _ in range(2):
        for path in ("js", "webgl"):
            browser.evaluate("window.fuelsimLeft = true")
            page = Page(browser, server.url + "index.html?seed=%d&view=%s" % (SEED, path))
            page.load()
            page.wait_colour(400, 12, 1, WELCOME)
            view = browser.evaluate("window.fuelsimView")
            if view["path"] != path:
                print("BM_view_idle_cpu/%-11s skipped: the view is drawn by %s here"
                      % (path, view["path"]))
                continue
            time.sleep(2)
            print("%-28s %10.2f %% of a core (GPU process %.2f %%, renderer %.2f %%, the page's"
                  " thread %.2f %%, its CPU %.2f %%) over 5 s"
                  % (("BM_view_idle_cpu/" + path,) + share(5)))
            start_long_run(page)
            time.sleep(2)
            v0 = browser.evaluate("window.fuelsimView")
            cpu, gpu, renderer, thread, thread_cpu = share(10)
            v1 = browser.evaluate("window.fuelsimView")
            frames = v1["frames"] - v0["frames"]
            if path == "js":
                frame_rates.append(frames / 10)
            print("%-28s %10.2f %% of a core (GPU process %.2f %%, renderer %.2f %%, the page's"
                  " thread %.2f %%, its CPU %.2f %%) over 10 s, %d frames, the view %.3f ms of the"
                  " page's thread a frame" % ("BM_view_run_cpu/" + path, cpu, gpu, renderer,
                                               thread, thread_cpu, frames,
                                               (v1["ms"] - v0["ms"]) / max(frames, 1)))
    print("%-28s %s" % ("", "WebGL's renderer: " + (browser.evaluate("fuelsimView.renderer")
                                                     or "none")))
    if frame_rates:
        size = browser.evaluate("(v => [v.width, v.height])(document.getElementById('view'))")
        canvas_floor(browser, size, sum(frame_rates) / len(frame_rates), share)


# A canvas on which a small area (a vehicle's) changes `rate` times a second, by timers, and
# nothing else.
FLOOR_PAGE = """<!DOCTYPE html><html><body style="margin:0">
<canvas id="c" width="%d" height="%d"></canvas><script>
var c = document.getElementById('c'), context = c.getContext('2d', {alpha: false});
var area = context.createImageData(140, 50), period = 1000 / %f, next = performance.now(), n = 0;
(function tick() {
    n++;
    area.data.fill(n * 37 & 255);
    context.putImageData(area, n * 13 %% (c.width - 140), n * 7 %% (c.height - 50));
    next += period;
    setTimeout(tick, Math.max(0, next - performance.now()));
})();
</script></body></html>"""


def canvas_floor(browser, size, rate, share):
    """What Chromium itself takes for `rate` frames a second of a canvas of the view's size."""
    with tempfile.TemporaryDirectory(prefix="fuelsim-floor-") as folder:
        with open(os.path.join(folder, "index.html"), "w") as f:
            f.write(FLOOR_PAGE % (size[0], size[1], max(rate, 1)))
        server = cdp.Server(folder)
        try:
            browser.evaluate("window.fuelsimLeft = true")
            browser.open(server.url + "index.html")
            browser.wait_for("typeof n === 'number' && n > 10", 60)
            time.sleep(2)
            print("%-28s %10.2f %% of a core (GPU process %.2f %%, renderer %.2f %%, the page's"
                  " thread %.2f %%, its CPU %.2f %%) over 10 s, %.1f frames a second on %d x %d"
                  % (("BM_canvas_floor_cpu",) + share(10) + (rate, size[0], size[1])))
        finally:
            server.close()


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(os.path.abspath(sys.argv[1]))
