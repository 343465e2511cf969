#!/usr/bin/env python3
"""Turns an uncompressed 24-bit BMP into an RGB PNG with Python's standard library alone.

    bmp-to-png.py INPUT.bmp OUTPUT.png
"""
import struct
import sys
import zlib


def read_bmp(path):
    with open(path, "rb") as source:
        data = source.read()
    if len(data) < 54 or data[:2] != b"BM":
        raise ValueError(f"{path}: not a BMP file")
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, _planes, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    if bits != 24 or compression != 0 or width <= 0 or height == 0:
        raise ValueError(f"{path}: only uncompressed 24-bit BMP files are read")
    stride = (width * 3 + 3) & ~3
    rows = abs(height)
    if offset + stride * rows > len(data):
        raise ValueError(f"{path}: the file is shorter than its pixels")
    pixels = []
    for row in range(rows):
        stored = rows - 1 - row if height > 0 else row  # bottom-up unless the height is negative
        start = offset + stored * stride
        line = bytearray(data[start:start + width * 3])
        line[0::3], line[2::3] = line[2::3], line[0::3]  # blue, green, red -> red, green, blue
        pixels.append(bytes(line))
    return width, rows, pixels


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def write_png(path, width, height, pixels):
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    raw = b"".join(b"\x00" + line for line in pixels)
    with open(path, "wb") as target:
        target.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
                     chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 64
    try:
        write_png(sys.argv[2], *read_bmp(sys.argv[1]))
    except (OSError, ValueError) as problem:
        print(f"bmp-to-png: {problem}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
