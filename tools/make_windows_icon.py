#!/usr/bin/env python3
"""Builds a Windows icon file (.ico) from PNG images, one per size.

    make_windows_icon.py [--sizes 16,24,...,256] vidloom.ico 16.png 24.png ... 256.png

Every input must be a square, 8-bit RGBA PNG. Images smaller than 256 pixels
are stored as 32-bit bitmaps with alpha (with the AND mask the format asks
for: set where a pixel is fully transparent); the 256-pixel image is stored
as the PNG itself. Images are written in the order given, so the resource
compiler numbers them in that order. With --sizes, the images must have
exactly those sizes, in that order.
"""
import struct
import sys
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
PNG_STORED_FROM = 256


class IconError(Exception):
    pass


def png_chunks(data: bytes):
    if not data.startswith(PNG_SIGNATURE):
        raise IconError("not a PNG file")
    offset = len(PNG_SIGNATURE)
    while offset + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        body = data[offset + 8:offset + 8 + length]
        if len(body) != length:
            raise IconError("truncated PNG chunk")
        yield kind, body
        offset += 12 + length
        if kind == b"IEND":
            return
    raise IconError("PNG file without an end")


def paeth(a: int, b: int, c: int) -> int:
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode_rgba(data: bytes):
    """The size and the rows (top first) of RGBA bytes of an 8-bit RGBA PNG."""
    header = None
    compressed = bytearray()
    for kind, body in png_chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
    if header is None:
        raise IconError("PNG file without a header")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour != 6:
        raise IconError(f"PNG is not 8-bit RGBA (depth {depth}, colour type {colour})")
    if interlace != 0:
        raise IconError("interlaced PNG files are not read")
    raw = zlib.decompress(bytes(compressed))
    stride = width * 4
    if len(raw) != height * (stride + 1):
        raise IconError("PNG pixel data has the wrong size")
    rows = []
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            left = line[x - 4] if x >= 4 else 0
            up = previous[x]
            upper_left = previous[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + ((left + up) >> 1)) & 0xFF
            elif kind == 4:
                line[x] = (line[x] + paeth(left, up, upper_left)) & 0xFF
            elif kind != 0:
                raise IconError(f"unknown PNG filter {kind}")
        rows.append(bytes(line))
        previous = line
    return width, height, rows


def bitmap_image(width: int, height: int, rows) -> bytes:
    """A 32-bit DIB with alpha: header, BGRA pixels bottom-up, then the AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    mask = bytearray()
    mask_stride = ((width + 31) // 32) * 4
    for row in reversed(rows):
        mask_row = bytearray(mask_stride)
        for x in range(width):
            r, g, b, a = row[4 * x:4 * x + 4]
            pixels += bytes((b, g, r, a))
            if a == 0:
                mask_row[x // 8] |= 0x80 >> (x % 8)
        mask += mask_row
    return header + bytes(pixels) + bytes(mask)


def icon_file(pngs, sizes=None) -> bytes:
    """The .ico of the named PNG images: a list of (name, bytes)."""
    if sizes is not None and len(sizes) != len(pngs):
        raise IconError(f"{len(sizes)} sizes asked for, {len(pngs)} images given")
    images = []
    for index, (name, data) in enumerate(pngs):
        try:
            width, height, rows = decode_rgba(data)
        except IconError as error:
            raise IconError(f"{name}: {error}") from None
        except zlib.error as error:
            raise IconError(f"{name}: broken PNG pixel data ({error})") from None
        if width != height:
            raise IconError(f"{name}: icon images must be square, not {width}x{height}")
        if width > 256:
            raise IconError(f"{name}: icon images are at most 256 pixels, not {width}")
        if sizes is not None and width != sizes[index]:
            raise IconError(f"{name}: {width}x{height} where {sizes[index]}x{sizes[index]} is asked for")
        stored = data if width >= PNG_STORED_FROM else bitmap_image(width, height, rows)
        images.append((width, stored))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, stored in images:
        # A size of 256 is written as 0.
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(stored), offset)
        offset += len(stored)
    return directory + entries + b"".join(stored for _, stored in images)


def main(argv) -> int:
    arguments = argv[1:]
    sizes = None
    if len(arguments) >= 2 and arguments[0] == "--sizes":
        try:
            sizes = [int(size) for size in arguments[1].split(",")]
        except ValueError:
            print(f"make_windows_icon: bad size list {arguments[1]!r}", file=sys.stderr)
            return 2
        arguments = arguments[2:]
    if len(arguments) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    pngs = []
    for path in arguments[1:]:
        with open(path, "rb") as f:
            pngs.append((path, f.read()))
    try:
        data = icon_file(pngs, sizes)
    except IconError as error:
        print(f"make_windows_icon: {error}", file=sys.stderr)
        return 1
    with open(arguments[0], "wb") as out:
        out.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
