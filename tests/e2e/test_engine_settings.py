"""The engine's fixed settings and default handlers, seen from the main
window's page: no inspector, no zoom, a new-window link handed to the default browser, and
the page's visibility following minimise and restore."""

import time
import unittest

from engine_helpers import LINK_SPOT, PLAIN_SPOT, SETTLE, EngineTestCase
from harness import SITE_ORIGIN, wait_until
from navigation_helpers import StubBrowser

# (what the user does, xdotool commands): every way to zoom a page that a
# keyboard and a wheel mouse offer. Pinch needs touchpad gesture events,
# which Xvfb cannot make.
ZOOM_INPUTS = [
    ("Ctrl with the wheel up", ["keydown", "ctrl", "click", "--repeat", "3", "--delay", "100", "4", "keyup", "ctrl"]),
    ("Ctrl with the wheel down", ["keydown", "ctrl", "click", "--repeat", "3", "--delay", "100", "5", "keyup", "ctrl"]),
    ("Ctrl+plus", ["key", "ctrl+plus"]),
    ("Ctrl+equal", ["key", "ctrl+equal"]),
    ("Ctrl+keypad plus", ["key", "ctrl+KP_Add"]),
    ("Ctrl+minus", ["key", "ctrl+minus"]),
    ("Ctrl+keypad minus", ["key", "ctrl+KP_Subtract"]),
    ("Ctrl+0", ["key", "ctrl+0"]),
]


class EngineSettingsTest(EngineTestCase):
    def assert_page_unchanged(self, main, doc, before, mark):
        """The same document, at the same size and scale, with no resize of
        its view since `mark`."""
        after = self.probe(main)
        self.assertEqual(after["doc"], doc, "the page was replaced")
        for field in ("ratio", "scale", "width", "height"):
            self.assertEqual(after[field], before[field], field)
        self.assertEqual(self.site.reports(after=mark, type="resize"), [])
        self.assertEqual(self.site.reports(after=mark, type="viewport"), [])

    def test_f12_and_ctrl_shift_i_open_no_inspector(self):
        program, main, doc = self.open_main_window()
        before = self.probe(main)
        windows = self.shown_top_levels()
        for keys in ("F12", "ctrl+shift+i"):
            with self.subTest(keys=keys):
                mark = self.site.mark()
                self.x.key(keys)
                time.sleep(SETTLE)  # checks that no inspector opens
                self.assertEqual(self.shown_top_levels(), windows, "a window opened")
                # A docked inspector opens inside the window and takes part of the view.
                self.assert_page_unchanged(main, doc, before, mark)
        self.assertTrue(program.running(), self.describe(program))

    def test_ctrl_with_the_wheel_and_the_zoom_keys_leave_the_page_at_zoom_1(self):
        program, main, doc = self.open_main_window()
        before = self.probe(main)
        self.assertEqual((before["ratio"], before["scale"]), ("1", "1"))
        self.x.tool("xdotool", "mousemove", "--sync", *map(str, self.at(main, PLAIN_SPOT)), check=True)
        for what, commands in ZOOM_INPUTS:
            with self.subTest(input=what):
                mark = self.site.mark()
                self.x.tool("xdotool", *commands, check=True)
                time.sleep(SETTLE)  # checks that the page keeps its zoom
                self.assert_page_unchanged(main, doc, before, mark)
        self.assertTrue(program.running(), self.describe(program))

    def test_a_link_to_a_new_window_adds_no_window_and_the_page_stays(self):
        browser = StubBrowser(self.folder, self.x.env)
        program, main, doc = self.open_main_window()
        windows = self.shown_top_levels()
        mark = self.site.mark()
        self.x.click(*self.at(main, LINK_SPOT))
        self.site.wait_for_report(after=mark, type="click")
        # The address goes to the default browser; the program loads nothing of it.
        self.assertEqual(wait_until(browser.opened, 10, "the stub browser"), [SITE_ORIGIN + "/opened"])
        time.sleep(SETTLE)  # checks that no window opens beside the launch
        self.assertEqual(self.shown_top_levels(), windows, "a window opened")
        self.assertEqual([w.id for w in self.x.windows()], [main.id])
        self.assertEqual(self.probe(main)["doc"], doc)
        self.assertEqual(self.site.page_loads(), 1)
        self.assertEqual(self.site.count("/opened"), 0, "the link's page was loaded by the program")
        self.assertTrue(program.running(), self.describe(program))

    def test_minimising_the_main_window_hides_its_page_and_restoring_shows_it_again(self):
        program, main, doc = self.open_main_window()
        self.assertEqual(self.probe(main)["visibility"], "visible")

        mark = self.site.mark()
        self.x.tool("xdotool", "windowminimize", "--sync", str(main.id), check=True)
        self.site.wait_for_report(after=mark, type="visibility", visibility="hidden")

        mark = self.site.mark()
        self.x.tool("xdotool", "windowactivate", "--sync", str(main.id), check=True)
        shown = self.site.wait_for_report(after=mark, type="visibility", visibility="visible")
        self.assertEqual(shown["doc"], doc)
        self.assertTrue(program.running(), self.describe(program))


if __name__ == "__main__":
    unittest.main()
