#!/usr/bin/python3
"""Draws the page's icon as PNG files of the sizes their names give
(icon-192.png, ...): the maze's walls in a dark square, the heart at its
start and the goal at its end, as web/icon.svg draws it.

Usage: web-icon.py OUT-SIZE.png...
"""
import re
import struct
import sys
import zlib

# 8 x 8 cells: '#' wall, 'H' the heart, 'G' the goal, '.' passage.
PICTURE = [
    "########",
    "#H.#...#",
    "#.##.#.#",
    "#....#.#",
    "####.#.#",
    "#....#.#",
    "#.####G#",
    "########",
]
COLOURS = {"#": (0x8d, 0x94, 0xa0), ".": (0x15, 0x17, 0x1c), "H": (0xe0, 0x4a, 0x5a),
           "G": (0xe8, 0xc8, 0x4a)}


def Chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def Png(size):
    cell = size / len(PICTURE)
    rows = []
    for y in range(size):
        row = bytearray([0])  # no filter
        for x in range(size):
            row += bytes(COLOURS[PICTURE[int(y / cell)][int(x / cell)]])
        rows.append(bytes(row))
    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + Chunk(b"IHDR", header) +
            Chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + Chunk(b"IEND", b""))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    for path in sys.argv[1:]:
        size = int(re.search(r"(\d+)\.png$", path).group(1))
        with open(path, "wb") as out:
            out.write(Png(size))


if __name__ == "__main__":
    main()
