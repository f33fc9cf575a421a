"""The windows under a window manager (openbox): the splash window frameless
and kept above, the main window framed at its centred position, Alt+F4 on
either window."""

import configparser
import re
import unittest
from pathlib import Path

from harness import MAIN_SIZE, SPLASH_SIZE, ProgramTestCase, centred, wait_until


DESKTOP_ENTRY = Path(__file__).resolve().parents[2] / "resources/linux/com.vidloom.app.desktop"


def startup_wm_class() -> str:
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(DESKTOP_ENTRY, encoding="utf-8")
    return parser["Desktop Entry"]["StartupWMClass"]


class WindowManagerTestCase(ProgramTestCase):
    window_manager = True

    def wait_for_splash(self, program):
        splash = self.x.wait_for_window(lambda w: w.viewable, what="the splash window")
        self.assertEqual(splash.size, SPLASH_SIZE, self.describe(program))
        return splash

    def wait_for_main(self, program, splash):
        main = self.x.wait_for_window(lambda w: w.viewable and w.id != splash.id, timeout=self.splash_seconds + 7,
                                      what="the main window")
        shown_at = program.elapsed()
        self.assertTrue(self.splash_seconds - 0.5 <= shown_at <= self.splash_seconds + 3,
                        f"the main window appeared {shown_at:.2f} s after start")
        self.assertEqual(main.size, MAIN_SIZE)
        return main

    def assert_class_is_the_desktop_entrys(self, window):
        # On X11 a desktop ties a window to its desktop entry through the
        # window's class: its instance name is the entry's StartupWMClass.
        instance = re.findall(r'"([^"]*)"', self.x.property(window, "WM_CLASS"))[:1]
        self.assertEqual(instance, [startup_wm_class()])

    def close_with_alt_f4(self, window):
        self.x.focus(window)
        self.x.key("alt+F4")


class WindowManagerTest(WindowManagerTestCase):
    def test_frameless_splash_stays_above_and_closing_the_framed_main_window_ends_with_status_0(self):
        program = self.start_program()
        splash = self.wait_for_splash(program)

        self.assertFalse(self.x.decorated(splash), "the splash window asks for no frame")
        self.assertEqual(self.x.frame_origin(splash), centred(SPLASH_SIZE))
        state = self.x.wm_state(splash)
        self.assertIn("_NET_WM_STATE_ABOVE", state)
        self.assertNotIn("_NET_WM_STATE_SKIP_TASKBAR", state)
        self.assertEqual(self.x.property(splash, "WM_NAME"), '"Vidloom"')
        self.assert_class_is_the_desktop_entrys(splash)
        # The window manager's client list is what a taskbar shows: the splash only.
        clients = self.x.tool("xprop", "-root", "_NET_CLIENT_LIST").split("#", 1)[-1]
        self.assertEqual([int(c, 16) for c in clients.replace(",", " ").split()], [splash.id])

        main = self.wait_for_main(program, splash)
        self.assertTrue(self.x.decorated(main))
        self.assertEqual(self.x.frame_origin(main), centred(MAIN_SIZE), "the frame's outer corner")
        self.assertNotIn("_NET_WM_STATE_ABOVE", self.x.wm_state(main))
        self.assertEqual(self.x.viewable_windows(), [main])
        self.assert_class_is_the_desktop_entrys(main)

        self.close_with_alt_f4(main)
        self.assertEqual(program.exit_status(10), 0, self.describe(program))


class SplashCloseTest(WindowManagerTestCase):
    # The real splash phase leaves time to close the splash window by hand.
    real_timers = True

    def test_alt_f4_on_the_splash_keeps_the_program_running_and_the_main_window_appears_on_time(self):
        program = self.start_program()
        splash = self.wait_for_splash(program)

        self.close_with_alt_f4(splash)
        wait_until(lambda: not self.x.viewable_windows(), 3, "Alt+F4 to close the splash window")
        self.assertLess(program.elapsed(), self.splash_seconds - 0.5, "the splash window closed before the hand-over")
        self.assertTrue(program.running(), "closing the splash window does not end the program")

        main = self.wait_for_main(program, splash)
        self.assertTrue(program.running())
        program.wait_for_output("Done initializing.\n", 3)

        self.close_with_alt_f4(main)
        self.assertEqual(program.exit_status(10), 0, self.describe(program))


if __name__ == "__main__":
    unittest.main()
