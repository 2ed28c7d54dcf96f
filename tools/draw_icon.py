#!/usr/bin/env python3
"""Draws the application's icon: a cream rounded square with a blue brush-stroke
sound wave across its middle, on a transparent background, as a square RGBA PNG
(64 x 64 unless a size is given).

    python3 tools/draw_icon.py ui/public/favicon.png
    python3 tools/draw_icon.py icon-256.png 256     (the desktop's icons, at build time)

The 32 x 32 window icon in src/context.cpp is drawn the same way.
"""

import math
import struct
import sys
import zlib

CREAM = (250, 241, 222)
BLUE = (37, 99, 235)


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


def draw(size):
    s = size / 32.0  # the design is laid out on a 32-unit grid
    radius, lo, hi = 7.0 * s, 1.0 * s, size - 1.0 * s
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            px, py = x + 0.5, y + 0.5
            cx = clamp(px, lo + radius, hi - radius)
            cy = clamp(py, lo + radius, hi - radius)
            cover = clamp(radius + 0.5 - math.hypot(px - cx, py - cy), 0.0, 1.0)
            if cover <= 0:
                row += b"\0\0\0\0"
                continue
            r, g, b = CREAM
            t = (px - 4.0 * s) / (24.0 * s)
            if 0 <= t <= 1:
                swing = 7.5 * s * math.sin(t * math.pi)
                wave = 16.0 * s + swing * math.sin(t * 4.0 * math.pi)
                half = (1.0 + 1.2 * math.sin(t * math.pi)) * s
                ink = clamp(half + 0.5 - abs(py - wave), 0.0, 1.0)
                r, g, b = (c + (k - c) * ink for c, k in zip((r, g, b), BLUE))
            row += bytes((round(r), round(g), round(b), round(255 * cover)))
        rows.append(bytes(row))
    return rows


def png(rows, size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + r for r in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "ui/public/favicon.png"
    size = int(sys.argv[2]) if len(sys.argv) > 2 else 64
    with open(out, "wb") as f:
        f.write(png(draw(size), size))
