#!/usr/bin/env python3
"""Draws the viewer's tool-button images (16x16) and its window icon (32x32) as XPM.

Run after changing a picture; it writes into ui/resources, where the XPM files
are committed and the build only reads them.
"""

import os

RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui", "resources")


def xpm(name, size, pixels, palette):
    used = sorted({c for row in pixels for c in row})
    lines = [
        "/* XPM */",
        "static const char* %s[] = {" % name.replace("-", "_"),
        '"%d %d %d 1",' % (size, size, len(used)),
    ]
    for c in used:
        lines.append('"%s c %s",' % (c, palette[c]))
    for i, row in enumerate(pixels):
        lines.append('"%s"%s' % ("".join(row), "," if i + 1 < size else ""))
    lines.append("};")
    with open(os.path.join(RESOURCES, name + ".xpm"), "w") as f:
        f.write("\n".join(lines) + "\n")


PALETTE = {
    ".": "None",
    "k": "#000000",
    "b": "#1f3f8f",
    "l": "#6f8fdf",
    "r": "#d01010",
    "w": "#ffffff",
    "g": "#9a9a9a",
    "d": "#6a4a2a",
    "o": "#b08050",
    "y": "#f2fccb",
    "G": "#2f8f2f",
}


def canvas(size):
    return [["." for _ in range(size)] for _ in range(size)]


def triangle(px, x0, pointing_left):
    # An arrow head 6 wide and 11 high, tip at the given side.
    for i in range(6):
        half = i if pointing_left else 5 - i
        for y in range(8 - half - 1, 8 + half):
            if 0 <= y < 16:
                px[y][x0 + i] = "b" if y not in (8 - half - 1, 8 + half - 1) else "k"


def bar(px, x0):
    for y in range(3, 13):
        px[y][x0] = "k"
        px[y][x0 + 1] = "b"


def arrows():
    first = canvas(16)
    bar(first, 3)
    triangle(first, 6, True)
    prev = canvas(16)
    triangle(prev, 5, True)
    nxt = canvas(16)
    triangle(nxt, 5, False)
    last = canvas(16)
    triangle(last, 4, False)
    bar(last, 11)
    return first, prev, nxt, last


def exit_image():
    px = canvas(16)
    # A door frame with the door standing open and an arrow leaving through it.
    for y in range(1, 15):
        px[y][9] = "k"
        px[y][14] = "k"
    for x in range(9, 15):
        px[1][x] = "k"
        px[14][x] = "k"
    for y in range(2, 14):
        for x in range(10, 14):
            px[y][x] = "k" if x == 10 else "g"
    for y in range(3, 15):
        px[y][6] = "d"
        px[y][7] = "o"
        px[y][8] = "o"
    px[8][7] = "k"
    for x in range(1, 7):
        px[8][x] = "G"
        px[9][x] = "G"
    for i in range(1, 4):
        for y in (8 - i, 9 + i):
            px[y][1 + i] = "G"
    return px


def window_icon():
    px = canvas(32)
    # A page of text with red marks under a magnifying glass.
    for y in range(2, 30):
        for x in range(4, 24):
            edge = x in (4, 23) or y in (2, 29)
            px[y][x] = "k" if edge else "w"
    for y in range(2, 8):
        for x in range(18, 24):
            if x - 18 > y - 2:
                px[y][x] = "."
            elif x - 18 == y - 2 or y == 7 or x == 18:
                px[y][x] = "k"
            else:
                px[y][x] = "g"
    marks = {6: (9, 11), 10: (14, 16), 14: (7, 9), 18: (16, 18), 22: (10, 12), 26: (6, 8)}
    for y in range(6, 28, 4):
        for x in range(6, 21):
            px[y][x] = "g"
        a, b = marks.get(y, (0, 0))
        for x in range(a, b):
            px[y][x] = "r"
            px[y + 1][x] = "r"
    cx, cy, r = 19, 17, 6
    for y in range(32):
        for x in range(32):
            d2 = (x - cx) ** 2 + (y - cy) ** 2
            if (r - 1) ** 2 <= d2 <= (r + 1) ** 2:
                px[y][x] = "b"
            elif d2 < (r - 1) ** 2:
                px[y][x] = "y" if px[y][x] in "w." else px[y][x]
    for i in range(7):
        for t in (0, 1, 2):
            x, y = cx + 5 + i, cy + 4 + i + t - 1
            if x < 32 and y < 32:
                px[y][x] = "d" if t != 1 else "o"
    return px


if __name__ == "__main__":
    first, prev, nxt, last = arrows()
    xpm("viewer-exit", 16, exit_image(), PALETTE)
    xpm("viewer-first", 16, first, PALETTE)
    xpm("viewer-prev", 16, prev, PALETTE)
    xpm("viewer-next", 16, nxt, PALETTE)
    xpm("viewer-last", 16, last, PALETTE)
    xpm("viewer-icon", 32, window_icon(), PALETTE)
