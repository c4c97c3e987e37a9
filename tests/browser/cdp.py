"""A small driver for headless Chromium over the DevTools protocol, and a web server for the
page on 127.0.0.1: what the browser tests need and no more."""

import base64
import functools
import http.server
import json
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import urllib.request

import websocket

# How long the browser may take to start and show a page: long enough for a machine whose every
# core is busy.
STARTUP = 60


class Server:
    """Serves a folder on 127.0.0.1 at a free port, in a thread of the test process."""

    def __init__(self, folder):
        handler = functools.partial(_QuietHandler, directory=folder)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}

    def log_message(self, *args):
        pass


class ProtocolError(Exception):
    pass


class Tab:
    """A connection to one page of the browser, over its own WebSocket."""

    def __init__(self, ws_url):
        self.ws = websocket.create_connection(ws_url, timeout=60, suppress_origin=True)
        self.next_id = 0
        self.events = []

    def close(self):
        try:
            self.ws.close()
        except Exception:
            pass

    # ---- the protocol -------------------------------------------------------------------------

    def send(self, method, **params):
        self.next_id += 1
        my_id = self.next_id
        self.ws.send(json.dumps({"id": my_id, "method": method, "params": params}))
        while True:
            msg = json.loads(self.ws.recv())
            if msg.get("id") == my_id:
                if "error" in msg:
                    raise ProtocolError("%s: %s" % (method, msg["error"]))
                return msg.get("result", {})
            if "method" in msg:
                self.events.append(msg)

    def evaluate(self, expression, await_promise=False):
        r = self.send("Runtime.evaluate", expression=expression, returnByValue=True,
                      awaitPromise=await_promise)
        if "exceptionDetails" in r:
            raise ProtocolError("%s: %s" % (expression, r["exceptionDetails"]))
        return r["result"].get("value")

    def wait_for(self, expression, timeout=10, step=0.05):
        """Waits until the expression is true in the page; returns its value."""
        deadline = time.time() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.time() > deadline:
                raise AssertionError("timed out after %g s waiting for %s" % (timeout, expression))
            time.sleep(step)

    def before_each_load(self, source):
        """Has the page run the script source before any of its own, at every load."""
        self.send("Page.enable")
        self.send("Page.addScriptToEvaluateOnNewDocument", source=source)

    def open(self, url):
        self.send("Page.enable")
        self.send("Runtime.enable")
        self.send("Page.navigate", url=url)

    def screenshot(self, path):
        r = self.send("Page.captureScreenshot", format="png")
        with open(path, "wb") as f:
            f.write(base64.b64decode(r["data"]))

    # ---- real input through the browser's input pipeline ---------------------------------------

    def mouse(self, kind, x, y, button="none", buttons=0):
        self.send("Input.dispatchMouseEvent", type=kind, x=x, y=y, button=button,
                  buttons=buttons, clickCount=1 if kind != "mouseMoved" else 0)

    def touch(self, kind, points):
        self.send("Input.dispatchTouchEvent", type=kind,
                  touchPoints=[{"x": x, "y": y} for x, y in points])

    def key(self, key, code, key_code, text=None):
        params = {"key": key, "code": code, "windowsVirtualKeyCode": key_code}
        if text is not None:
            params["text"] = text
        self.send("Input.dispatchKeyEvent", type="keyDown", **params)
        self.send("Input.dispatchKeyEvent", type="keyUp", key=key, code=code,
                  windowsVirtualKeyCode=key_code)


class Browser(Tab):
    """One headless Chromium with a fresh profile; itself the connection to its first page,
    and more pages (tabs of the same profile) on demand."""

    def __init__(self, width=1000, height=800):
        exe = shutil.which("chromium") or shutil.which("chromium-browser")
        if exe is None:
            raise RuntimeError("chromium is not on the PATH")
        self.profile = tempfile.mkdtemp(prefix="fuelsim-chromium-")
        args = [exe, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--disable-extensions", "--mute-audio", "--disable-dev-shm-usage",
                "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
                "--remote-debugging-port=0", "--user-data-dir=" + self.profile,
                "--window-size=%d,%d" % (width, height), "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.port = self._debugging_port()
        self.tabs = []
        page = None
        deadline = time.time() + STARTUP
        while page is None and time.time() < deadline:
            pages = self._pages()
            page = pages[0] if pages else None
            if page is None:
                time.sleep(0.1)
        if page is None:
            raise RuntimeError("chromium shows no page")
        Tab.__init__(self, page["webSocketDebuggerUrl"])

    def _pages(self):
        with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % self.port) as r:
            return [t for t in json.load(r) if t.get("type") == "page"]

    def _debugging_port(self):
        marker = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.time() + STARTUP
        while time.time() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("chromium ended at its start (status %d)"
                                   % self.process.returncode)
            try:
                with open(marker) as f:
                    return int(f.readline())
            except (OSError, ValueError):
                time.sleep(0.05)
        raise RuntimeError("chromium did not open its debugging port")

    def new_tab(self):
        """A second page of the same browser (same profile, same storage), blank."""
        target = self.send("Target.createTarget", url="about:blank")["targetId"]
        deadline = time.time() + STARTUP
        while True:
            found = [t for t in self._pages() if t.get("id") == target]
            if found:
                break
            if time.time() > deadline:
                raise RuntimeError("the new tab is not listed")
            time.sleep(0.1)
        tab = Tab(found[0]["webSocketDebuggerUrl"])
        tab.target = target
        self.tabs.append(tab)
        return tab

    def close(self):
        for tab in self.tabs:
            tab.close()
        Tab.close(self)
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
