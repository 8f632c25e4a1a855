#!/usr/bin/env python3
"""Writes ftpPX.ico, the program's icon: a white arrow pointing down onto a
tray, on a blue rounded square, at 16, 32 and 48 pixels (32-bit BMP images
with an alpha channel). Run it again after changing the drawing:
    resources/windows/make_icon.py resources/windows/ftpPX.ico
"""
import struct
import sys

BLUE = (0x1E, 0x63, 0xC8)
WHITE = (0xFF, 0xFF, 0xFF)


def pixel(x, y, size):
    """Colour and alpha at the centre of pixel (x, y), drawn on a 1x1 square."""
    u, v = (x + 0.5) / size, (y + 0.5) / size  # v grows downwards
    r = 0.18  # corner radius
    cx = min(max(u, r), 1 - r)
    cy = min(max(v, r), 1 - r)
    if (u - cx) ** 2 + (v - cy) ** 2 > r * r:
        return (0, 0, 0), 0
    shaft = 0.42 <= u <= 0.58 and 0.16 <= v <= 0.50
    head = 0.46 <= v <= 0.70 and abs(u - 0.5) <= (0.70 - v) * 1.1
    tray = 0.78 <= v <= 0.86 and 0.22 <= u <= 0.78
    return (WHITE if shaft or head or tray else BLUE), 255


def image(size):
    rows = []
    for y in reversed(range(size)):  # BMP rows go bottom up
        row = b""
        for x in range(size):
            (r, g, b), a = pixel(x, y, size)
            row += bytes((b, g, r, a))
        rows.append(row)
    mask_row = ((size + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"".join(rows) + b"\0" * (mask_row * size)


def main(path):
    sizes = (16, 32, 48)
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1])
