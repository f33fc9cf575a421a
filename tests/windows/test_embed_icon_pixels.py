"""tools/embed_icon_pixels.py against a PNG file written here: the header the
window icon's pixels are compiled from in the Windows build.

    python3 -m unittest -v test_embed_icon_pixels
"""
import os
import subprocess
import sys
import tempfile
import unittest

from test_make_windows_icon import png, square

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "embed_icon_pixels.py")


def run_tool(picture: bytes, size: int):
    with tempfile.TemporaryDirectory() as folder:
        source, output = os.path.join(folder, "icon.png"), os.path.join(folder, "pixels.hpp")
        with open(source, "wb") as file:
            file.write(picture)
        result = subprocess.run([sys.executable, TOOL, source, str(size), "kPixels", output], capture_output=True,
                                text=True)
        text = open(output).read() if os.path.exists(output) else None
    return result, text


class EmbedIconPixels(unittest.TestCase):
    def test_pixels_are_written_row_by_row_red_green_blue_alpha(self):
        result, text = run_tool(png(square(2, lambda x, y: (x, y, 10 + x + 2 * y, 255 - x)), filter_kind=4), 2)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("inline constexpr std::array<std::uint8_t, 16> kPixels{\n"
                      "    0, 0, 10, 255, 1, 0, 11, 254,\n"
                      "    0, 1, 12, 255, 1, 1, 13, 254,\n"
                      "};\n", text)

    def test_a_picture_of_another_size_is_refused(self):
        result, text = run_tool(png(square(3, lambda x, y: (0, 0, 0, 0))), 2)
        self.assertEqual(result.returncode, 1)
        self.assertIn("is 3x3, not 2x2", result.stderr)
        self.assertIsNone(text)

    def test_a_file_that_is_no_png_is_refused(self):
        result, text = run_tool(b"not a picture", 2)
        self.assertEqual(result.returncode, 1)
        self.assertIn("embed_icon_pixels.py: ", result.stderr)
        self.assertIsNone(text)


if __name__ == "__main__":
    unittest.main()
