"""The progress window under Wine on the test display: shown with its title,
small, a bar that moves, and Escape cancels it.

    DISPLAY=:n WINEPREFIX=<prefix> VIDLOOM_PROGRESS_PROBE=build-windows/progress_probe.exe \\
        python3 -m unittest -v test_progress_window
"""
import os
import subprocess
import time
import unittest

from test_message_box import TIMEOUT, window_pixels, x_tool

TITLE = "Updating Vidloom"


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs the test display (scripts/test-windows provides it)")
class ProgressWindow(unittest.TestCase):
    def test_the_window_shows_its_bar_and_escape_cancels_it(self):
        wine = os.environ.get("VIDLOOM_WINE", "wine")
        probe = subprocess.Popen([wine, os.environ["VIDLOOM_PROGRESS_PROBE"], TITLE],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            found = x_tool("xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{TITLE}$").split()
            self.assertEqual(len(found), 1, found)
            window = found[0]
            # Mapped first, painted a moment later.
            deadline = time.monotonic() + 10
            while True:
                width, height, pixels = window_pixels(window)
                colours = {pixels[i:i + 3] for i in range(0, len(pixels), 3)}
                if len(colours) > 4 or time.monotonic() > deadline:
                    break
                time.sleep(0.2)
            x_tool("xdotool", "key", "--window", window, "Escape")
            out, err = probe.communicate(timeout=TIMEOUT)
        finally:
            if probe.poll() is None:
                probe.kill()
                probe.wait()
        self.assertEqual(probe.returncode, 0, err)
        self.assertEqual(out, "cancelled\n")
        # Two lines, a bar and a button: a small window, not a blank one.
        self.assertTrue(300 <= width <= 800 and 100 <= height <= 400, (width, height))
        self.assertGreater(len(colours), 4, "text, a bar and a button, not a blank window")


if __name__ == "__main__":
    unittest.main()
