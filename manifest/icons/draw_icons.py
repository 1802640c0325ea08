#!/usr/bin/env python3
"""Draws the application's mark (a stack of sheets with two check boxes on a violet tile) at every
size the manifest and the front end name, and writes the PNG, ICO and ICNS files.

Run from anywhere: python3 manifest/icons/draw_icons.py. The outputs are committed; run it again only
when the mark changes."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
PUBLIC = os.path.join(HERE, "..", "..", "intake", "public")

TILE = (0x73, 0x4C, 0xE3)
SHEET = (0xFF, 0xFF, 0xFF)
BACK = (0xC9, 0xB8, 0xF6)
INK = (0x3B, 0xB3, 0xF3)

# Shapes in a 512-unit box: (kind, colour, x0, y0, x1, y1, corner radius).
SHAPES = [
    ("rect", TILE, 0, 0, 512, 512, 112),
    ("rect", BACK, 184, 72, 424, 368, 24),
    ("rect", BACK, 136, 112, 380, 410, 24),
    ("rect", SHEET, 88, 152, 352, 456, 28),
    ("rect", INK, 124, 204, 184, 264, 10),
    ("rect", INK, 124, 332, 184, 392, 10),
    ("rect", TILE, 208, 216, 320, 240, 12),
    ("rect", TILE, 208, 252, 280, 272, 10),
    ("rect", TILE, 208, 344, 320, 368, 12),
    ("rect", TILE, 208, 380, 280, 400, 10),
]


def inside(shape, x, y):
    _, _, x0, y0, x1, y1, r = shape
    if not (x0 <= x < x1 and y0 <= y < y1):
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def render(size):
    samples = 4
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) * 512 / size
                    y = (py + (sy + 0.5) / samples) * 512 / size
                    colour = None
                    for shape in SHAPES:
                        if inside(shape, x, y):
                            colour = shape[1]
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 255
            n = samples * samples
            alpha = acc[3] // n
            if alpha:
                covered = acc[3] // 255
                row += bytes((acc[0] // covered, acc[1] // covered, acc[2] // covered, alpha))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size):
    raw = b"".join(b"\x00" + row for row in render(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        blobs += data
    return header + entries + blobs


def icns(images):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in images)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    sizes = {n: png(n) for n in (32, 48, 64, 128, 180, 192, 256, 512)}
    write(os.path.join(HERE, "32x32.png"), sizes[32])
    write(os.path.join(HERE, "128x128.png"), sizes[128])
    write(os.path.join(HERE, "128x128@2x.png"), sizes[256])
    write(os.path.join(HERE, "icon.ico"), ico([(32, sizes[32]), (48, sizes[48]), (256, sizes[256])]))
    write(os.path.join(HERE, "icon.icns"), icns([(b"ic07", sizes[128]), (b"ic08", sizes[256]), (b"ic09", sizes[512])]))
    os.makedirs(PUBLIC, exist_ok=True)
    write(os.path.join(PUBLIC, "favicon.ico"), ico([(48, sizes[48])]))
    write(os.path.join(PUBLIC, "favicon.png"), sizes[64])
    write(os.path.join(PUBLIC, "apple-touch-icon-180x180.png"), sizes[180])


if __name__ == "__main__":
    main()
