"""tools/make_windows_icon.py against PNG files written here, pixel by pixel.

    python3 -m unittest -v test_make_windows_icon
"""
import os
import struct
import sys
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import make_windows_icon  # noqa: E402


def chunk(kind: bytes, body: bytes) -> bytes:
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png(rows, colour_type=6, filter_kind=0) -> bytes:
    """A PNG of RGBA rows (lists of 4-tuples), each row stored with one filter kind."""
    height, width = len(rows), len(rows[0])
    raw = bytearray()
    previous = bytes(width * 4)
    for row in rows:
        line = bytes(v for pixel in row for v in pixel)
        encoded = bytearray(line)
        for x in range(len(line)):
            left = line[x - 4] if x >= 4 else 0
            up = previous[x]
            upper_left = previous[x - 4] if x >= 4 else 0
            predictor = [0, left, up, (left + up) >> 1, make_windows_icon.paeth(left, up, upper_left)][filter_kind]
            encoded[x] = (line[x] - predictor) & 0xFF
        raw += bytes([filter_kind]) + encoded
        previous = line
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return (make_windows_icon.PNG_SIGNATURE + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw)))
            + chunk(b"IEND", b""))


def square(size, pixel_at):
    return [[pixel_at(x, y) for x in range(size)] for y in range(size)]


def checker(x, y):
    return (255, 0, 0, 255) if (x + y) % 2 else (1, 2, 3, 0)


class MakeWindowsIcon(unittest.TestCase):
    def test_every_png_filter_decodes_to_the_same_pixels(self):
        rows = square(5, lambda x, y: (x * 40, y * 50, (x * y) % 256, 255 - x))
        for filter_kind in range(5):
            with self.subTest(filter_kind=filter_kind):
                width, height, decoded = make_windows_icon.decode_rgba(png(rows, filter_kind=filter_kind))
                self.assertEqual((width, height), (5, 5))
                self.assertEqual(decoded, [bytes(v for p in row for v in p) for row in rows])

    def test_small_images_become_bitmaps_and_the_large_one_stays_a_png(self):
        small = png(square(16, checker))
        large = png(square(256, checker))
        icon = make_windows_icon.icon_file([("16.png", small), ("256.png", large)], sizes=[16, 256])
        self.assertEqual(struct.unpack_from("<HHH", icon), (0, 1, 2))
        first = struct.unpack_from("<BBBBHHII", icon, 6)
        second = struct.unpack_from("<BBBBHHII", icon, 22)
        self.assertEqual(first[:6], (16, 16, 0, 0, 1, 32))
        self.assertEqual(second[:6], (0, 0, 0, 0, 1, 32), "256 is written as 0")
        self.assertEqual(icon[second[7]:second[7] + second[6]], large)

        bitmap = icon[first[7]:first[7] + first[6]]
        self.assertEqual(struct.unpack_from("<IiiHHI", bitmap), (40, 16, 32, 1, 32, 0))
        # Bottom-up BGRA: the first stored pixel is the bottom-left one, (0, 15).
        self.assertEqual(bitmap[40:44], bytes((0, 0, 255, 255)))
        self.assertEqual(bitmap[44:48], bytes((3, 2, 1, 0)))
        # The AND mask is set exactly where a pixel is transparent: rows of 4 bytes.
        mask = bitmap[40 + 16 * 16 * 4:]
        self.assertEqual(len(mask), 16 * 4)
        self.assertEqual(mask[0:2], bytes((0b01010101, 0b01010101)), "bottom row starts opaque")
        self.assertEqual(mask[4:6], bytes((0b10101010, 0b10101010)))
        self.assertEqual(mask[2:4], bytes(2), "padding stays clear")

    def test_unusable_images_are_refused_with_their_name(self):
        rgb = png([[(0, 0, 0)] * 4] * 4, colour_type=2)
        cases = [
            ("not a png", [("a.png", b"GIF89a")], None, "a.png: not a PNG file"),
            ("RGB without alpha", [("rgb.png", rgb)], None, "rgb.png: PNG is not 8-bit RGBA"),
            ("not square", [("wide.png", png([[(0, 0, 0, 0)] * 4] * 2))], None, "wide.png: icon images must be square"),
            ("too large", [("big.png", png(square(257, checker)))], None, "big.png: icon images are at most 256"),
            ("wrong size", [("24.png", png(square(25, checker)))], [24], "24.png: 25x25 where 24x24 is asked for"),
            ("missing size", [("16.png", png(square(16, checker)))], [16, 24], "2 sizes asked for, 1 images given"),
        ]
        for name, images, sizes, message in cases:
            with self.subTest(name):
                with self.assertRaises(make_windows_icon.IconError) as raised:
                    make_windows_icon.icon_file(images, sizes)
                self.assertIn(message, str(raised.exception))


if __name__ == "__main__":
    unittest.main()
