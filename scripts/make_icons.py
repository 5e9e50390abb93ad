#!/usr/bin/python3
"""Draws Zarvo's application icon and writes the five icon files the configuration names into
app/icons: 32x32.png, 128x128.png, 128x128@2x.png (256 pixels), icon.icns and icon.ico.

The icon is a rounded square shaded from indigo to teal with a light notebook page that carries
an indigo "Z". Everything is drawn here, with the standard library only (4 x 4 samples a pixel);
run it again after changing the drawing and commit the files it writes.

usage: make_icons.py [output dir]   (default: app/icons beside this script's folder)
"""
import os
import struct
import sys
import zlib

SAMPLES = 4


def inside_rounded_square(x, y, left, top, size, radius):
    right, bottom = left + size, top + size
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_polygon(x, y, points):
    inside = False
    j = len(points) - 1
    for i, (xi, yi) in enumerate(points):
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


# The shapes in a unit square, drawn back to front: (test, colour as a function of y).
def background(y):
    top, bottom = (79, 70, 229), (13, 148, 136)
    return tuple(round(a + (b - a) * y) for a, b in zip(top, bottom))


Z_SHAPE = [(0.30, 0.28), (0.70, 0.28), (0.70, 0.37), (0.43, 0.63), (0.70, 0.63), (0.70, 0.72),
           (0.30, 0.72), (0.30, 0.63), (0.57, 0.37), (0.30, 0.37)]


def colour_at(x, y):
    """The colour (r, g, b, a) of one sample point of the unit square."""
    if not inside_rounded_square(x, y, 0.04, 0.04, 0.92, 0.2):
        return (0, 0, 0, 0)
    if inside_polygon(x, y, Z_SHAPE):
        return (55, 48, 163, 255)
    # The page behind the letter: a lighter square with ruled lines.
    if inside_rounded_square(x, y, 0.2, 0.18, 0.6, 0.06):
        ruled = any(abs(y - line) < 0.012 for line in (0.23, 0.77))
        return (224, 231, 255, 255) if not ruled else (165, 180, 252, 255)
    r, g, b = background(y)
    return (r, g, b, 255)


def draw(size):
    """RGBA rows of the icon at `size` pixels, each pixel the mean of SAMPLES x SAMPLES points."""
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            total = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    r, g, b, a = colour_at((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size)
                    total[0] += r * a
                    total[1] += g * a
                    total[2] += b * a
                    total[3] += a
            alpha = total[3] / (SAMPLES * SAMPLES)
            if total[3]:
                row += bytes(round(c / total[3]) for c in total[:3])
            else:
                row += b"\0\0\0"
            row.append(round(alpha))
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def icns(pngs):
    # Element types holding PNG data: 32, 128 and 256 pixels.
    kinds = {32: b"icp5", 128: b"ic07", 256: b"ic08"}
    elements = b"".join(kinds[size] + struct.pack(">I", 8 + len(data)) + data for size, data in sorted(pngs.items()))
    return b"icns" + struct.pack(">I", 8 + len(elements)) + elements


def ico(pngs):
    sizes = sorted(pngs)
    offset = 6 + 16 * len(sizes)
    directory, images = b"", b""
    for size in sizes:
        data = pngs[size]
        edge = 0 if size >= 256 else size  # 0 stands for 256
        directory += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(data), offset + len(images))
        images += data
    return struct.pack("<HHH", 0, 1, len(sizes)) + directory + images


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "app", "icons")
    os.makedirs(out, exist_ok=True)
    pngs = {size: png(size, draw(size)) for size in (16, 32, 48, 128, 256)}
    files = {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        "icon.icns": icns({size: pngs[size] for size in (32, 128, 256)}),
        "icon.ico": ico({size: pngs[size] for size in (16, 32, 48, 256)}),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
