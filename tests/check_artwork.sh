#!/usr/bin/env bash
# Checks the three committed pictures with an independent decoder (PIL) against the raw bytes
# our loader reads (colour table at byte 54, pixels at byte 1078, bottom row first), and checks
# the rules the screens rely on: sprite rectangles, lane-black trail columns, colours the run
# screen and the cursor need (over the welcome and help pictures: every colour they use), and no
# colour 4 where a window's flood would stop at it.
# Usage: check_artwork.sh <fuelsim-exe> <source-dir> <build-dir>
set -euo pipefail
src=$2
# shellcheck source=support/check_common.sh
source "$(dirname "$0")/support/check_common.sh"
"$py" - "$src/data" <<'PYEOF'
import struct, sys
from PIL import Image

data = sys.argv[1]
failures = []
def check(ok, what):
    if not ok:
        failures.append(what)

STANDARD = [(0,0,0),(0,0,168),(0,168,0),(0,168,168),(168,0,0),(168,0,168),(168,84,0),(168,168,168),
            (84,84,84),(84,84,252),(84,252,84),(84,252,252),(252,84,84),(252,84,252),(252,252,84),
            (252,252,252)]
SPRITES = {"car[0]": (22,15,130,52), "car[1]": (25,60,130,97), "car[2]": (22,108,125,142),
           "jeep[0]": (175,12,272,52), "jeep[1]": (170,55,272,105), "jeep[2]": (168,120,272,170),
           "bike[0]": (338,16,418,77), "bike[1]": (335,88,422,155), "pump": (482,15,512,75)}

def luminance(rgb):
    # As the display shows it: the loader keeps the top six bits of each component.
    def lin(v):
        s = (v >> 2) / 63
        return s / 12.92 if s <= 0.04045 else ((s + 0.055) / 1.055) ** 2.4
    r, g, b = rgb
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b)

def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)

def load(name):
    raw = open(f"{data}/{name}", "rb").read()
    check(len(raw) == 308278, f"{name}: file size {len(raw)}")
    (bftype, bfsize, r1, r2, off, bisize, w, h, planes, bpp, comp, imgsize, xres, yres, used,
     important) = struct.unpack("<2sIHHIIiiHHIIiiII", raw[:54])
    check(bftype == b"BM" and bfsize == len(raw) and r1 == 0 and r2 == 0 and off == 1078,
          f"{name}: file header")
    check((bisize, w, h, planes, bpp, comp, imgsize) == (40, 640, 480, 1, 8, 0, 307200),
          f"{name}: information header")
    check(xres > 0 and yres > 0 and used in (0, 256) and important in (0, 256),
          f"{name}: resolution or colour counts")
    pal = [(raw[54 + 4*i + 2], raw[54 + 4*i + 1], raw[54 + 4*i]) for i in range(256)]
    rows = [raw[1078 + 640*(479 - y):1078 + 640*(480 - y)] for y in range(480)]  # top row first
    img = Image.open(f"{data}/{name}")
    check(img.size == (640, 480) and img.mode == "P", f"{name}: PIL sees {img.size} {img.mode}")
    pil_pal = img.getpalette()[:768]
    check([tuple(pil_pal[3*i:3*i + 3]) for i in range(256)] == pal, f"{name}: palette differs")
    check(img.tobytes() == b"".join(rows), f"{name}: pixels differ from the raw bytes")
    for x, y in ((0, 0), (639, 0), (0, 479), (639, 479), (320, 240), (123, 45)):
        check(img.getpixel((x, y)) == rows[y][x], f"{name}: pixel {x},{y}")
    check(pal[:16] == STANDARD, f"{name}: entries 0..15 are not the standard colours")
    check(all(c % 4 == 0 for e in pal for c in e), f"{name}: components not multiples of 4")
    for i in (0, 1, 3, 7, 8, 15):
        check(contrast(pal[i], pal[255 - i]) >= 3, f"{name}: cursor over {i} (shows {255 - i})")
    return pal, rows

def check_cursor_contrast(name, pal, rows):
    # The cursor shows colour 255 - i over colour i: it must stand out over every pixel.
    used = set()
    for row in rows:
        used.update(row)
    low = sorted((contrast(pal[i], pal[255 - i]), i) for i in used if contrast(pal[i], pal[255 - i]) < 3)
    check(not low, f"{name}: cursor over {len(low)} used colours below 3:1, e.g. " +
          ", ".join(f"{i} (shows {255 - i}) {c:.2f}:1" for c, i in low[:5]))

# Sprite sheet.
pal, rows = load("kz_cars.bmp")
for fg, bg in ((1, 138), (15, 138), (222, 138), (222, 0)):
    check(contrast(pal[fg], pal[bg]) >= 3, f"kz_cars.bmp: contrast of {fg} on {bg}")
inside = [[False] * 640 for _ in range(480)]
crops = {}
for name, (l, t, r, b) in SPRITES.items():
    px = lambda x, y: rows[y][x]
    crops[name] = bytes(px(x, y) for y in range(t, b + 1) for x in range(l, r + 1))
    for y in range(t, b + 1):
        for x in range(l, r + 1):
            inside[y][x] = True
    check(all(px(x, y) == 0 for y in range(t, b + 1) for x in (l, l + 1)),
          f"{name}: two leftmost columns not all colour 0")
    drawn = [(x, y) for y in range(t, b + 1) for x in range(l, r + 1) if px(x, y) != 0]
    check(drawn, f"{name}: empty")
    if drawn:
        check(min(y for _, y in drawn) <= t + 2, f"{name}: does not reach its top edge")
        check(max(y for _, y in drawn) >= b - 2, f"{name}: does not reach its bottom edge")
        check(max(x for x, _ in drawn) >= r - 2, f"{name}: does not reach its right edge")
    check(4 not in crops[name], f"{name}: uses colour 4")
check(len(set(crops.values())) == len(crops), "kz_cars.bmp: two sprites are the same")
check(all(rows[y][x] == 0 for y in range(480) for x in range(640) if not inside[y][x]),
      "kz_cars.bmp: the sheet outside the sprites is not black")

# Welcome and help pictures.
for name in ("kz_welcm.bmp", "kz_help.bmp"):
    pal, rows = load(name)
    check(all(4 not in row for row in rows), f"{name}: uses colour 4")
    check_cursor_contrast(name, pal, rows)
    if name == "kz_help.bmp":
        # The program draws its Return button at x 280..350, y 445..465 of the picture.
        area = {rows[y][x] for y in range(440, 471) for x in range(275, 356)}
        check(len(area) == 1, f"{name}: the Return button's area is not plain")

# The renderings in docs/images/ must show the committed pictures, not an older version.
import os
docs = os.path.join(os.path.dirname(data), "docs", "images")
for name in ("kz_cars", "kz_welcm", "kz_help"):
    png = os.path.join(docs, name + ".png")
    if os.path.exists(png):
        a, b = Image.open(png).convert("RGB"), Image.open(f"{data}/{name}.bmp").convert("RGB")
        check(a.tobytes() == b.tobytes(), f"docs/images/{name}.png does not show data/{name}.bmp")

# The program's icons: square RGBA pictures of the pump on a transparent background.
for size in (16, 32, 48, 64, 128, 256):
    path = os.path.join(data, "icons", f"fuelsim-{size}.png")
    if not os.path.exists(path):
        check(False, f"icons/fuelsim-{size}.png is missing")
        continue
    icon = Image.open(path)
    check(icon.format == "PNG" and icon.size == (size, size) and icon.mode == "RGBA",
          f"icons/fuelsim-{size}.png: {icon.format} {icon.size} {icon.mode}")
    alpha = icon.getchannel("A")
    check(all(alpha.getpixel(p) == 0 for p in ((0, 0), (size - 1, 0), (0, size - 1),
                                                (size - 1, size - 1))),
          f"icons/fuelsim-{size}.png: corners not transparent")
    opaque = sum(1 for a in alpha.getdata() if a == 255)
    check(opaque >= size * size // 5, f"icons/fuelsim-{size}.png: only {opaque} opaque pixels")
    bbox = alpha.getbbox()
    check(bbox is not None and bbox[3] - bbox[1] >= size * 0.9,
          f"icons/fuelsim-{size}.png: the pump does not fill the icon's height")

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
PYEOF
