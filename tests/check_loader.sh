#!/usr/bin/env bash
# The welcome and help pictures as the program shows them, read from the screen through the
# palette in force, against the same files decoded by an independent decoder (PIL): every
# pixel of the picture area must have the colour that PIL gives it.
# Usage: check_loader.sh <fuelsim-exe> <source-dir> <build-dir>
set -euo pipefail
exe=$(realpath "$1")
src=$(realpath "$2")
# shellcheck source=support/check_common.sh
source "$(dirname "$0")/support/check_common.sh"
cd "$tmp"

cat >screens.script <<'SCRIPT'
# the welcome window's title bar, then its picture with the pointer out of the way
waitpixel 400 12 1 5
move 790 595
wait 0.2
shot welcome.png
click welcome.next
# the options dialog, then "Help"
waitpixel 30 300 3 5
click options.help
waitpixel 360 505 7 5
move 790 595
wait 0.2
shot help.png
click help.return
waitpixel 360 505 3 5
# "Exit"
click options.exit
SCRIPT
status=0
"$exe" --script screens.script || status=$?
if [ "$status" -ne 0 ]; then
    echo "FAIL: the scripted session ended with status $status"
    exit 1
fi

"$py" - "$src/data" "$tmp" <<'PYEOF'
import sys
from PIL import Image

data, work = sys.argv[1], sys.argv[2]
failures = 0
# The screen is drawn at 6 bits a component and shown as (v << 2) | (v >> 4).
def shown(c):
    v = c >> 2
    return (v << 2) | (v >> 4)

# The help screen's "Return" button is drawn over its picture.
def button(x, y):
    return 350 <= x <= 420 and 500 <= y <= 520

for bmp, png, skip in (("kz_welcm.bmp", "welcome.png", lambda x, y: False),
                       ("kz_help.bmp", "help.png", button)):
    picture = Image.open(f"{data}/{bmp}")
    assert picture.size == (640, 480) and picture.mode == "P", bmp
    palette = picture.getpalette()
    screen = Image.open(f"{work}/{png}").convert("RGB")
    assert screen.size == (800, 600), png
    src_px, dst_px = picture.load(), screen.load()
    wrong = 0
    for y in range(480):
        for x in range(640):
            sx, sy = 70 + x, 55 + y
            if skip(sx, sy):
                continue
            i = src_px[x, y]
            want = tuple(shown(c) for c in palette[3 * i:3 * i + 3])
            if dst_px[sx, sy] != want:
                wrong += 1
                if wrong <= 3:
                    print(f"FAIL: {bmp} pixel ({x}, {y}) shows {dst_px[sx, sy]}, PIL says {want}")
    if wrong:
        print(f"FAIL: {bmp}: {wrong} pixels differ")
        failures += 1
    else:
        print(f"ok: {bmp} shows as PIL decodes it")
sys.exit(1 if failures else 0)
PYEOF
