"""What the real-window checks ask of a picture: run as
`window_pictures.py COMMAND ARG...`, it ends with status 0 when the picture passes and says why
not otherwise.

  png WINDOW.xwd OUT.png            xwd's picture of a window as a PNG file
  same A B [TOLERANCE [BOX]]        two pictures agree (in the box X0,Y0,X1,Y1)
  scaled WINDOW.png REF.png W H     the window shows REF as it scales the 800 x 600 screen
                                    to a window of W x H, with black bars beside it
  light WINDOW.png BOX              light letters somewhere in the box
  differ A B BOX                    something changed in the box
  pixel PNG X Y R,G,B               the pixel has that colour
"""
import struct
import sys
from math import gcd

from PIL import Image, ImageChops


def xwd(path):
    d = open(path, 'rb').read()
    h = struct.unpack('>25I', d[:100])
    size, w, ht, bpl, ncolours = h[0], h[4], h[5], h[12], h[19]
    off = size + ncolours * 12
    return Image.frombuffer('RGB', (w, ht), d[off:off + bpl * ht], 'raw', 'BGRX', bpl, 1)


def worst(a, b):
    return max(hi for lo, hi in ImageChops.difference(a, b).getextrema())


def box_of(text):
    return tuple(int(v) for v in text.split(','))


def rgb(path):
    return Image.open(path).convert('RGB')


def same(a, b, tol=0, box=None):
    a, b = rgb(a), rgb(b)
    if box is not None:
        a, b = a.crop(box), b.crop(box)
    if a.size != b.size:
        sys.exit('sizes differ: %s %s' % (a.size, b.size))
    w = worst(a, b)
    if w > tol:
        sys.exit('differ by %d (tolerance %d) in %s' % (w, tol, ImageChops.difference(a, b).getbbox()))


def scaled(window, ref, w, h):
    win, ref = rgb(window), rgb(ref)
    if win.size != (w, h):
        sys.exit('window is %s, not %dx%d' % (win.size, w, h))
    pw, ph = (w, w * 3 // 4) if w * 3 <= h * 4 else (h * 4 // 3, h)
    x0, y0 = (w - pw) // 2, (h - ph) // 2
    pic = win.crop((x0, y0, x0 + pw, y0 + ph))
    if pw < 800:  # each window pixel the average of what it covers
        a, b = pw // gcd(pw, 800), 800 // gcd(pw, 800)
        expect = ref.resize((800 * a, 600 * a), Image.NEAREST).reduce(b)
    else:  # whole factor 1 here: linear between the screen pixels
        expect = ref.resize((pw, ph), Image.BILINEAR)
    worst_ = worst(pic, expect)
    if worst_ > 6:
        sys.exit('scaled picture differs by %d in %s' %
                 (worst_, ImageChops.difference(pic, expect).getbbox()))
    bars = [win.crop((0, 0, x0, h)), win.crop((x0 + pw, 0, w, h))] if x0 > 0 else []
    for bar in bars:
        if bar.getextrema() != ((0, 0), (0, 0), (0, 0)):
            sys.exit('the bars are not black')


def light(window, box):
    r, g, b = rgb(window).crop(box).split()
    least = ImageChops.darker(ImageChops.darker(r, g), b)
    if least.point(lambda v: 255 if v >= 200 else 0).getbbox() is None:
        sys.exit('nothing light in %s' % (box,))


def differ(a, b, box):
    if worst(rgb(a).crop(box), rgb(b).crop(box)) == 0:
        sys.exit('nothing changed')


def pixel(path, x, y, want):
    got = rgb(path).getpixel((x, y))
    if got != want:
        sys.exit('pixel %s, not %s' % (got, want))


def main(cmd, args):
    if cmd == 'png':
        xwd(args[0]).save(args[1])
    elif cmd == 'same':
        same(args[0], args[1], int(args[2]) if len(args) > 2 else 0,
             box_of(args[3]) if len(args) > 3 else None)
    elif cmd == 'scaled':
        scaled(args[0], args[1], int(args[2]), int(args[3]))
    elif cmd == 'light':
        light(args[0], box_of(args[1]))
    elif cmd == 'differ':
        differ(args[0], args[1], box_of(args[2]))
    elif cmd == 'pixel':
        pixel(args[0], int(args[1]), int(args[2]), box_of(args[3]))
    else:
        sys.exit('no such check: %s' % cmd)


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2:])
