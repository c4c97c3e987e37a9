#!/usr/bin/env python3
"""Serves the page (build-web/site, made by `./build.sh web`) over HTTP on this machine, with the
precompressed copies the build puts beside its files: a browser that accepts Brotli or gzip gets
FILE.br or FILE.gz in place of FILE, with Content-Encoding (and Vary: Accept-Encoding), so that
it downloads the station's ~1.3 MB as ~0.2 MB.

Only files inside the site's folder are served (no listing of folders, no link followed out
of it), and only on 127.0.0.1 unless --bind says otherwise.

Usage: tools/serve_site.py [--bind ADDRESS] [--port PORT] [SITE_DIR]
       (SITE_DIR: build-web/site next to this script's folder by default; PORT: 8000)"""

import argparse
import email.utils
import http.server
import os
import shutil
import sys
import urllib.parse

# What a browser may be sent in place of a file, best first: (encoding, suffix).
ENCODINGS = (("br", ".br"), ("gzip", ".gz"))

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".wasm": "application/wasm",
    ".data": "application/octet-stream",
    ".webmanifest": "application/manifest+json",
    ".png": "image/png",
    ".txt": "text/plain; charset=utf-8",
    ".json": "application/json",
}


def accepted(header):
    """The content codings an Accept-Encoding header accepts (those with no q=0)."""
    ok = set()
    for part in (header or "").split(","):
        fields = [f.strip() for f in part.split(";")]
        name = fields[0].lower()
        q = 1.0
        for f in fields[1:]:
            if f.lower().startswith("q="):
                try:
                    q = float(f[2:])
                except ValueError:
                    q = 0.0
        if name and q > 0:
            ok.add(name)
    return ok


class SiteHandler(http.server.BaseHTTPRequestHandler):
    """GET and HEAD of the files under `root` (a class attribute set by handler_for)."""

    root = None
    server_version = "fuelsim-site"
    quiet = False

    def file_for(self, url_path):
        """The real path of the file the request's path names, or None when it names nothing
        under the root (a folder names its index.html)."""
        path = url_path.split("?", 1)[0].split("#", 1)[0]
        try:
            path = urllib.parse.unquote(path, errors="strict")
        except UnicodeDecodeError:
            return None
        if "\0" in path or not path.startswith("/"):
            return None
        parts = [p for p in path.split("/") if p not in ("", ".")]
        if any(p == ".." for p in parts):
            return None
        candidate = os.path.join(self.root, *parts)
        if path.endswith("/") or os.path.isdir(candidate):
            candidate = os.path.join(candidate, "index.html")
        return self.inside(candidate)

    def inside(self, candidate):
        real = os.path.realpath(candidate)
        if os.path.commonpath([real, self.root]) != self.root or not os.path.isfile(real):
            return None
        return real

    def do_GET(self):
        self.answer(True)

    def do_HEAD(self):
        self.answer(False)

    def answer(self, with_body):
        url_path = self.path.split("?", 1)[0].split("#", 1)[0]
        try:
            self.send_file(url_path, with_body)
        except OSError:  # gone meanwhile
            self.send_error(404, "Not Found")

    def send_file(self, url_path, with_body):
        path = self.file_for(self.path)
        if path is None:
            self.send_error(404, "Not Found")
            return
        if not url_path.endswith("/") and os.path.basename(path) == "index.html" and \
                not url_path.endswith("index.html"):
            # A folder without its slash: its page's relative addresses need it.
            self.send_response(301)
            self.send_header("Location", url_path + "/")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        ctype = TYPES.get(os.path.splitext(path)[1], "application/octet-stream")
        encoding, body_path = None, path
        ok = accepted(self.headers.get("Accept-Encoding"))
        for name, suffix in ENCODINGS:
            packed = self.inside(path + suffix)
            # A copy older than its file is stale (the file changed since the build).
            if name in ok and packed is not None and \
                    os.path.getmtime(packed) >= os.path.getmtime(path):
                encoding, body_path = name, packed
                break
        modified = email.utils.formatdate(os.stat(path).st_mtime, usegmt=True)
        length = os.path.getsize(body_path)
        if self.headers.get("If-Modified-Since") == modified:
            self.send_response(304)
            self.send_header("Vary", "Accept-Encoding")
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(length))
        self.send_header("Last-Modified", modified)
        self.send_header("Vary", "Accept-Encoding")
        # Always asked anew (a 304 when unchanged), so that a new build is seen at once.
        self.send_header("Cache-Control", "no-cache")
        if encoding is not None:
            self.send_header("Content-Encoding", encoding)
        self.end_headers()
        if with_body:
            try:
                with open(body_path, "rb") as f:
                    shutil.copyfileobj(f, self.wfile)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the browser no longer wants it
            except OSError:
                self.close_connection = True  # gone meanwhile

    def log_message(self, *args):
        if not self.quiet:
            super().log_message(*args)


def handler_for(site, quiet=False):
    """A handler class that serves the folder `site`."""
    return type("Handler", (SiteHandler,), {"root": os.path.realpath(site), "quiet": quiet})


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bind", default="127.0.0.1",
                        help="the address to listen on (default 127.0.0.1: this machine only)")
    parser.add_argument("--port", type=int, default=8000)
    parser.add_argument("site", nargs="?", default=os.path.join(here, "..", "build-web", "site"))
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.site, "index.html")):
        sys.exit("%s holds no page: build it with ./build.sh web" % args.site)
    httpd = http.server.ThreadingHTTPServer((args.bind, args.port), handler_for(args.site))
    host = "[%s]" % args.bind if ":" in args.bind else args.bind
    print("Serving %s at http://%s:%d/ (Ctrl+C ends)" % (os.path.realpath(args.site), host,
                                                         httpd.server_address[1]))
    try:
        httpd.serve_forever()
    except KeyboardInterrupt:
        pass
    httpd.server_close()


if __name__ == "__main__":
    main()
