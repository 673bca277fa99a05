"""Reads a PNG as standard Base64 on standard input and checks it as an image
reader would: the signature, every chunk's CRC, IHDR first and IEND last, and
IDAT data that zlib inflates to one filter byte plus the pixels of each row.
Prints "ok WIDTHxHEIGHT" or the first fault, with exit status 1."""
import base64
import struct
import sys
import zlib

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def check(png):
    if png[:8] != b"\x89PNG\r\n\x1a\n":
        return "bad signature"
    pos, chunks = 8, []
    while pos < len(png):
        if pos + 12 > len(png):
            return "truncated chunk at %d" % pos
        (length,) = struct.unpack(">I", png[pos:pos + 4])
        kind = png[pos + 4:pos + 8]
        data = png[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", png[pos + 8 + length:pos + 12 + length])
        if len(data) != length or zlib.crc32(kind + data) != crc:
            return "bad CRC in %r" % kind
        chunks.append((kind, data))
        pos += 12 + length
    if not chunks or chunks[0][0] != b"IHDR" or chunks[-1][0] != b"IEND":
        return "IHDR must come first and IEND last"
    width, height, depth, colour = struct.unpack(">IIBB", chunks[0][1][:10])
    raw = zlib.decompress(b"".join(d for k, d in chunks if k == b"IDAT"))
    row = 1 + (width * CHANNELS[colour] * depth + 7) // 8
    if len(raw) != row * height:
        return "pixel data of %d bytes, want %d" % (len(raw), row * height)
    return "ok %dx%d" % (width, height)


result = check(base64.b64decode(sys.stdin.read()))
print(result)
sys.exit(0 if result.startswith("ok ") else 1)
