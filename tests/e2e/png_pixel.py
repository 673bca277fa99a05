"""Decodes a PNG file with zlib and chunk parsing alone (8-bit greyscale, RGB,
grey with alpha or RGBA, not interlaced) and prints its size and the pixels
asked for, one "x,y r g b a" line each. Usage: png_pixel.py FILE X,Y ..."""
import struct
import sys
import zlib

CHANNELS = {0: 1, 2: 3, 4: 2, 6: 4}


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode(png):
    if png[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("bad signature")
    pos, idat, header = 8, b"", None
    while pos < len(png):
        (length,) = struct.unpack(">I", png[pos:pos + 4])
        kind = png[pos + 4:pos + 8]
        data = png[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", png[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + data) != crc:
            sys.exit("bad CRC in %r" % kind)
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", data)
        elif kind == b"IDAT":
            idat += data
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in CHANNELS or interlace != 0:
        sys.exit("unsupported PNG layout")
    bpp = CHANNELS[colour]
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + paeth(a, b, c)) & 0xFF
        rows.append(line)
        prev = line
    return width, height, bpp, colour, rows


def rgba(bpp, colour, row, x):
    px = row[x * bpp:(x + 1) * bpp]
    if colour == 0:
        return (px[0], px[0], px[0], 255)
    if colour == 4:
        return (px[0], px[0], px[0], px[1])
    if colour == 2:
        return (px[0], px[1], px[2], 255)
    return tuple(px)


with open(sys.argv[1], "rb") as f:
    width, height, bpp, colour, rows = decode(f.read())
print("size %dx%d" % (width, height))
for arg in sys.argv[2:]:
    x, y = (int(v) for v in arg.split(","))
    print("%d,%d %d %d %d %d" % ((x, y) + rgba(bpp, colour, rows[y], x)))
