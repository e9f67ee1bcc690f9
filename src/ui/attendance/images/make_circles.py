#!/usr/bin/env python3
"""Draws the grid's status circles: 48x48 RGBA PNGs, a filled disc with a darker rim.

Run it in this folder to make the images again: python3 make_circles.py
"""
import struct
import zlib

SIZE = 48
CIRCLES = {
    "Red-Circle": (220, 40, 40),
    "Green-Circle": (40, 170, 60),
    "Purple-Circle": (140, 60, 180),
}


def pixel(colour, x, y):
    # 4x4 samples per pixel for a smooth edge
    centre, radius, rim = SIZE / 2, SIZE / 2 - 3, 3.0
    inside = edge = 0
    for sy in range(4):
        for sx in range(4):
            dx = x + (sx + 0.5) / 4 - centre
            dy = y + (sy + 0.5) / 4 - centre
            d = (dx * dx + dy * dy) ** 0.5
            if d <= radius:
                inside += 1
                if d > radius - rim:
                    edge += 1
    if inside == 0:
        return (0, 0, 0, 0)
    shade = 1.0 - 0.35 * edge / inside
    r, g, b = (int(c * shade) for c in colour)
    return (r, g, b, inside * 255 // 16)


def png(colour):
    raw = b"".join(
        b"\0" + b"".join(bytes(pixel(colour, x, y)) for x in range(SIZE)) for y in range(SIZE)
    )

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


for name, colour in CIRCLES.items():
    with open(name + ".png", "wb") as out:
        out.write(png(colour))
