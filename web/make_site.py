"""The last step of the page's build (web/CMakeLists.txt), once every file of the site is in place:

  - site.js: the program's version and, for each file the page needs to start, its size and
    SHA-256, read by the page's loader (which checks what it downloaded against them) and by the
    service worker (which caches exactly these files, in a cache named by the version and the
    files' digest, so that any change to the site reaches visitors on their next visit);
  - beside each file that compresses, FILE.gz (Python's gzip) and, when the brotli command is
    given, FILE.br, for a server that sends them to a browser that accepts them
    (tools/serve_site.py does).

Usage: make_site.py SITE_DIR VERSION [BROTLI]"""

import gzip
import hashlib
import json
import os
import subprocess
import sys

# What the page fetches to start, in the order the service worker caches them; "./" is the page
# itself under the folder's own address.
FILES = ["index.html", "fuelsim.css", "loading.css", "view.js", "page.js", "loader.js",
         "fuelsim.js", "fuelsim.wasm", "fuelsim.data", "manifest.webmanifest",
         "icon-16.png", "icon-32.png", "icon-48.png", "icon-64.png",
         "icon-128.png", "icon-256.png"]
# The kinds of file that are worth compressing (PNG is compressed already).
COMPRESSED = (".html", ".css", ".js", ".wasm", ".data", ".webmanifest", ".txt")


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def write_if_changed(path, data):
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    with open(path, "wb") as f:
        f.write(data)


def precompress(path, brotli):
    with open(path, "rb") as f:
        data = f.read()
    packed = gzip.compress(data, compresslevel=9, mtime=0)
    # Each copy is written anew, so that it is never older than its file (tools/serve_site.py
    # takes an older copy for a stale one).
    if len(packed) < len(data):
        with open(path + ".gz", "wb") as f:
            f.write(packed)
    elif os.path.exists(path + ".gz"):
        os.remove(path + ".gz")
    if not brotli:
        if os.path.exists(path + ".br"):
            os.remove(path + ".br")  # from a build that had brotli: stale now
        return
    subprocess.run([brotli, "--force", "--keep", "--best", "--output=" + path + ".br", path],
                   check=True)
    os.utime(path + ".br")  # brotli gives it its file's time
    if os.path.getsize(path + ".br") >= len(data):
        os.remove(path + ".br")


def main(site, version, brotli):
    files = {}
    for name in FILES:
        path = os.path.join(site, name)
        files[name] = {"size": os.path.getsize(path), "sha256": digest(path)}
    whole = hashlib.sha256(json.dumps(files, sort_keys=True).encode()).hexdigest()[:16]
    info = {"version": version, "build": whole, "files": files}
    text = ("// Made by web/make_site.py at the build: the files the page needs to start.\n"
            "self.fuelsimSite = %s;\n" % json.dumps(info, indent=1, sort_keys=True))
    write_if_changed(os.path.join(site, "site.js"), text.encode())
    for name in sorted(os.listdir(site)):
        path = os.path.join(site, name)
        if os.path.isfile(path) and name.endswith(COMPRESSED):
            precompress(path, brotli)


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) == 4 else "")
