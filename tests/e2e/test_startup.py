"""The program's start on a bare X server: the splash window, the hand-over to
the main window when the splash phase ends (five seconds in the real program,
checked on the program built with the real timers) with its two output lines,
the exit when the main window closes, ignored arguments, and the fatal path
without a display."""

import re
import unittest
from pathlib import Path

from harness import MAIN_SIZE, PAGE_COLOUR, SPLASH_SIZE, ProgramTestCase, centred, wait_until

OUTPUT = "Initializing...\nDone initializing.\n"
# The bare screen of Xvfb, where no window is mapped.
EMPTY_SCREEN = (0, 0, 0)


def gpu_present() -> bool:
    """Whether GL can run on a GPU here (a render node or the NVIDIA driver).
    The program then keeps the engine's compositing, whose first frame of a
    window shown after loading hidden comes after the window is mapped."""
    dri = Path("/dev/dri")
    nodes = [node.name for node in dri.iterdir()] if dri.is_dir() else []
    return any(name.startswith("renderD") for name in nodes) or Path("/dev/nvidiactl").exists()


class HandOverTestCase(ProgramTestCase):
    def run_to_hand_over(self, *args):
        """Starts the program and follows it through the hand-over, checking
        every step; returns the program and its main window."""
        program = self.start_program(*args)

        splash = self.x.wait_for_window(lambda w: w.viewable, what="the splash window")
        self.assertEqual(splash.size, SPLASH_SIZE, self.describe(program))
        self.assertEqual(splash.position, centred(SPLASH_SIZE))
        # The window list is read by name, which the window manager may report a moment after the map.
        wait_until(lambda: self.x.viewable_windows() == [splash], 2, "only the splash window mapped at first")

        program.wait_for_output("Initializing...\n", 5)
        done_at = program.wait_for_output("Done initializing.\n", self.splash_seconds + 7)
        self.assertTrue(self.splash_seconds - 0.5 <= done_at <= self.splash_seconds + 3,
                        f'"Done initializing." came {done_at:.2f} s after start')

        main = self.x.wait_for_window(lambda w: w.viewable and w.id != splash.id, timeout=3,
                                      what="the main window right after the second line")
        self.assertEqual(main.size, MAIN_SIZE)
        self.assertEqual(main.position, centred(MAIN_SIZE))
        wait_until(lambda: self.x.viewable_windows() == [main], 3, "the splash window to go")
        self.assertNotIn(splash.id, [w.id for w in self.x.windows()], "the splash window is destroyed")

        self.site.wait_for_report(type="load")
        self.assertEqual(program.output(), OUTPUT)
        return program, main


class RealTimersStartupTest(HandOverTestCase):
    real_timers = True

    def test_centred_splash_hands_over_to_centred_main_window_after_five_seconds(self):
        program, main = self.run_to_hand_over()
        # The update check at start asked the stub with the program's version.
        self.assertIn("1.2.2", [path.rsplit("/", 1)[-1] for path in self.updates.paths()])

        self.x.protocol.request_close(main.id)
        self.assertEqual(program.exit_status(10), 0, self.describe(program))


class StartupTest(HandOverTestCase):

    def test_closed_standard_streams_change_nothing_but_the_output(self):
        # Started as `vidloom 1>&- 2>&-`, the program still hands over and ends.
        for closed in [(1,), (2,), (1, 2)]:
            with self.subTest(closed=closed):
                program = self.start_program(closed=closed)
                splash = self.x.wait_for_window(lambda w: w.viewable, what="the splash window")
                main = self.main_window("the main window after the hand-over")
                wait_until(lambda: splash.id not in [w.id for w in self.x.viewable_windows()], 3,
                           "the splash window to go")
                self.x.protocol.request_close(main.id)
                self.assertEqual(program.exit_status(10), 0, self.describe(program))

    def test_arguments_change_nothing(self):
        # Options that GTK, GLib or a browser would act on. The program's own
        # --help and --version, and the addresses it opens, have a suite of
        # their own (test_desktop_program).
        program, main = self.run_to_hand_over(
            "--display=:12345", "--class=Other", "--name=other", "--gapplication-service",
            "--gtk-debug=all", "example.com", "-v")

        self.assertNotIn("ther", self.x.property(main, "WM_CLASS"))
        self.assertEqual(self.site.page_loads(), 1, "the main window opens its compiled-in address")
        self.x.protocol.request_close(main.id)
        self.assertEqual(program.exit_status(10), 0, self.describe(program))

    @unittest.skipIf(gpu_present(), "GL runs on a GPU here, so the engine composites")
    def test_main_window_shows_its_page_in_its_first_frame(self):
        program = self.start_program()
        program.wait_for_output("Initializing...\n", 5)
        # Near two opposite corners of the main window, outside the splash window.
        x, y = centred(MAIN_SIZE)
        points = [(x + 8, y + MAIN_SIZE[1] - 9), (x + MAIN_SIZE[0] - 9, y + 8)]
        seen = []

        def page_shown():
            colours = [self.x.protocol.pixel(*point) for point in points]
            seen.extend(colour for colour in colours if colour not in seen)
            return all(colour == PAGE_COLOUR for colour in colours)

        wait_until(page_shown, 15, "the main window's page", interval=0.001)
        self.assertEqual([c for c in seen if c not in (EMPTY_SCREEN, PAGE_COLOUR)], [],
                         "the main window showed something else before its page (window or engine background)"
                         + self.describe(program))

    def test_without_a_display_fails_with_status_101_and_no_window(self):
        program = self.start_program(display=False)

        self.assertEqual(program.exit_status(30), 101, self.describe(program))
        self.assertRegex(program.errors(), re.compile(r"^.*failed to run app\W+\w.*$", re.M))
        self.assertEqual(program.output(), "")
        self.assertEqual(self.x.windows(), [])


if __name__ == "__main__":
    unittest.main()
