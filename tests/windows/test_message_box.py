"""The message boxes under Wine on the test display: the yes/no question,
asked from a worker thread, shown with its exact title and text, answered from
the keyboard; the error box of a failed update, shown the same way with the
error icon; and the fatal notice of a program started without standard error.

    DISPLAY=:n WINEPREFIX=<prefix> VIDLOOM_QUESTION_PROBE=build-windows/question_probe.exe \\
        python3 -m unittest -v test_message_box
"""
import os
import subprocess
import unittest

TIMEOUT = 60
TITLE = "A new version of Vidloom is available! "
MESSAGE = ('Vidloom 1.3.0 is now available -- you have 1.2.2.\n\nWould you like to install it now?\n\n'
           'Release Notes:\n"Quoted" notes\nover two lines')


def x_tool(*arguments):
    return subprocess.run(list(arguments), capture_output=True, text=True, timeout=TIMEOUT, check=True).stdout


def window_pixels(window):
    """The window's pixels as (width, height, RGB bytes), from a binary PPM."""
    data = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"], capture_output=True, timeout=TIMEOUT,
                          check=True).stdout
    fields = data.split(maxsplit=4)
    if fields[0] != b"P6" or fields[3] != b"255":
        raise AssertionError(f"unexpected screenshot header {fields[:4]}")
    return int(fields[1]), int(fields[2]), fields[4]


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs the test display (scripts/test-windows provides it)")
class YesNoMessageBox(unittest.TestCase):
    def ask_and_press(self, key, *options, title=TITLE, message=MESSAGE):
        wine = os.environ.get("VIDLOOM_WINE", "wine")
        probe = subprocess.Popen([wine, os.environ["VIDLOOM_QUESTION_PROBE"], title, message, *options],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            # The title is matched whole, trailing space included.
            found = x_tool("xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{title}$").split()
            self.assertEqual(len(found), 1, found)
            window = found[0]
            self.assertEqual(x_tool("xdotool", "getwindowname", window), title + "\n")
            width, height, pixels = window_pixels(window)
            x_tool("xdotool", "key", "--window", window, key)
            out, err = probe.communicate(timeout=TIMEOUT)
        finally:
            if probe.poll() is None:
                probe.kill()
                probe.wait()
        self.assertEqual(probe.returncode, 0, err)
        return out, (width, height, pixels)

    def test_the_answers_come_back_from_the_keyboard(self):
        for key, answer in [("Return", "yes\n"), ("y", "yes\n"), ("n", "no\n")]:
            with self.subTest(key=key):
                out, _ = self.ask_and_press(key)
                self.assertEqual(out, answer)

    def test_a_box_owned_by_a_window_of_the_main_thread_is_modal_to_it(self):
        out, _ = self.ask_and_press("y", "owned")
        self.assertEqual(out, "yes\nowner disabled while asked: yes\n")

    def test_the_box_shows_its_text_and_the_information_icon(self):
        _, (width, height, pixels) = self.ask_and_press("n")
        # Seven lines of text, the icon and two buttons need room.
        self.assertGreater(width, 300)
        self.assertGreater(height, 120)
        colours = {pixels[i:i + 3] for i in range(0, len(pixels), 3)}
        self.assertGreater(len(colours), 8, "text and an icon, not a blank window")
        blue = [c for c in colours if c[2] > 150 and c[2] > c[0] + 60 and c[2] > c[1] + 20]
        self.assertTrue(blue, "the blue information icon")

    def test_the_error_box_shows_its_text_and_the_error_icon_and_closes_with_return(self):
        out, (width, height, pixels) = self.ask_and_press(
            "Return", "error", title="Update Failed",
            message="The update to Vidloom 1.3.0 failed.\n\nVerify signature error: Invalid signature")
        self.assertEqual(out, "closed\n")
        self.assertGreater(width, 250)
        colours = {pixels[i:i + 3] for i in range(0, len(pixels), 3)}
        red = [c for c in colours if c[0] > 150 and c[0] > c[1] + 60 and c[0] > c[2] + 60]
        self.assertTrue(red, "the red error icon")


FATAL_STATUS = 101


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs the test display (scripts/test-windows provides it)")
class FatalNoticeWithoutStandardError(unittest.TestCase):
    """Started as Explorer starts it, with no standard error, the program that
    cannot start says why in a box and ends with status 101 once it is dismissed."""

    def test_a_missing_runtime_is_named_in_a_box_and_the_status_is_101_after_it(self):
        wine = os.environ.get("VIDLOOM_WINE", "wine")
        launcher = subprocess.Popen([wine, os.environ["VIDLOOM_NO_STDERR_LAUNCHER"], os.environ["VIDLOOM_EXE"]],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            # The launcher prints the box's title and text once it is on screen.
            box = launcher.stdout.readline()
            text = launcher.stdout.readline()
            self.assertEqual(box, "box: Vidloom\n", launcher.stderr.read() if not box else box)
            found = x_tool("xdotool", "search", "--sync", "--onlyvisible", "--name", "^Vidloom$").split()
            self.assertEqual(len(found), 1, found)
            width, height, pixels = window_pixels(found[0])
            self.assertIsNone(launcher.poll(), "the program waits for the box to be dismissed")
            x_tool("xdotool", "key", "--window", found[0], "Return")
            rest, err = launcher.communicate(timeout=TIMEOUT)
        finally:
            if launcher.poll() is None:
                launcher.kill()
                launcher.wait()
        self.assertEqual(launcher.returncode, 0, err)
        self.assertEqual(rest, f"status: {FATAL_STATUS}\n")
        if os.environ.get("VIDLOOM_WITH_WEBVIEW2") == "ON":
            self.assertTrue(text.startswith("text: Vidloom needs the Microsoft Edge WebView2 Runtime, "), text)
            self.assertIn("failed to run app: cannot create the WebView2 environment: ", text)
        else:
            self.assertEqual(text, "text: Vidloom could not start.\\n\\nDetails: failed to run app: "
                                   "this build has no WebView2 engine adapter\n")
        self.assertGreater(width, 300)
        colours = {pixels[i:i + 3] for i in range(0, len(pixels), 3)}
        red = [c for c in colours if c[0] > 150 and c[0] > c[1] + 60 and c[0] > c[2] + 60]
        self.assertTrue(red, "the red error icon")


if __name__ == "__main__":
    unittest.main()
