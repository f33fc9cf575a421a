"""Back and forward from the keyboard and the mouse in the main window's
real page, guarded or not, and left alone when the page cancels them; links
and window.open that ask for a new window, handed to the default browser;
F11."""

import time
import unittest

from harness import wait_until
from navigation_helpers import (BLANK_LINK_SPOT, ELSEWHERE, NEXT_LINK_SPOT, OPEN_SPOT, PLAIN_SPOT, PUSH_SPOT,
                                NavigationTestCase)

# A key or button that moves nothing has had ample time to move it after this long.
SETTLE = 1.5


class BackForwardTest(NavigationTestCase):
    def follow_next_link(self, main):
        mark = self.site.mark()
        self.x.click(*self.at(main, NEXT_LINK_SPOT))
        return self.site.wait_for_report(after=mark, type="show", path="/second")

    def test_alt_left_and_right_move_through_history_in_the_guarded_first_document(self):
        program, main, doc = self.open_main_window()
        self.x.click(*self.at(main, PUSH_SPOT))
        mark = self.site.mark()
        self.x.key("alt+Left")
        back = self.site.wait_for_report(after=mark, type="popstate")
        self.assertEqual((back["doc"], back["path"]), (doc, "/"))
        mark = self.site.mark()
        self.x.key("alt+Right")
        forward = self.site.wait_for_report(after=mark, type="popstate")
        self.assertEqual((forward["doc"], forward["path"]), (doc, "/pushed"))
        self.assertTrue(program.running(), self.describe(program))

    def test_keys_and_mouse_buttons_go_back_and_forward_once_after_following_a_link(self):
        program, main, first = self.open_main_window()
        steps = [
            ("Alt+Left", lambda: self.x.key("alt+Left"), "/"),
            ("Alt+Right", lambda: self.x.key("alt+Right"), "/second"),
            ("Back key", lambda: self.x.key("XF86Back"), "/"),
            ("Forward key", lambda: self.x.key("XF86Forward"), "/second"),
            ("back button", lambda: self.x.click(*self.at(main, PLAIN_SPOT), button=8), "/"),
            ("forward button", lambda: self.x.click(*self.at(main, PLAIN_SPOT), button=9), "/second"),
        ]
        self.follow_next_link(main)
        for what, act, path in steps:
            with self.subTest(input=what):
                self.x.focus(main)
                mark = self.site.mark()
                act()
                try:
                    shown = self.site.wait_for_report(after=mark, type="show")
                except AssertionError:
                    self.fail(f"not shown; the page saw {self.site.reports(after=mark)}")
                self.assertEqual(shown["path"], path)
                time.sleep(SETTLE)
                # One step, not two: nothing else was shown meanwhile.
                self.assertEqual(len(self.site.reports(after=mark, type="show")), 1)
        self.assertTrue(program.running(), self.describe(program))

    def test_a_page_that_cancels_the_keys_stays(self):
        program, main, _doc = self.open_main_window()
        self.follow_next_link(main)
        mark = self.site.mark()
        self.x.click(*self.at(main, NEXT_LINK_SPOT))
        doc = self.site.wait_for_report(after=mark, type="show", path="/third")["doc"]
        inputs = [
            ("Alt+Left", lambda: self.x.key("alt+Left"), {"type": "keydown", "key": "ArrowLeft"}),
            ("Back key", lambda: self.x.key("XF86Back"), {"type": "keydown", "key": "BrowserBack"}),
        ]
        for what, act, event in inputs:
            with self.subTest(input=what):
                self.x.focus(main)
                mark = self.site.mark()
                act()
                report = self.site.wait_for_report(after=mark, **event)
                self.assertEqual((report["doc"], report["prevented"]), (doc, "true"))
                time.sleep(SETTLE)
                self.assertEqual(self.site.reports(after=mark, type="show"), [], "the page was left")
        # The engine gives pages no event for the mouse's back and forward
        # buttons (only a primary-button one, which the program keeps from
        # them): they always move.
        mark = self.site.mark()
        self.x.click(*self.at(main, PLAIN_SPOT), button=8)
        self.assertEqual(self.site.wait_for_report(after=mark, type="show")["path"], "/second")
        self.assertEqual(self.site.reports(after=mark, type="mouseup"), [])
        self.assertTrue(program.running(), self.describe(program))


class FullscreenKeyTest(NavigationTestCase):
    def test_f11_toggles_the_main_window_fullscreen_and_back(self):
        program, main, doc = self.open_main_window()
        fullscreen = "_NET_WM_STATE_FULLSCREEN"
        self.assertNotIn(fullscreen, self.x.wm_state(main))
        self.x.key("F11")
        wait_until(lambda: fullscreen in self.x.wm_state(main), 10, "the window in fullscreen")
        self.x.key("F11")
        wait_until(lambda: fullscreen not in self.x.wm_state(main), 10, "the window out of fullscreen")
        self.assertEqual(self.site.reports(type="show")[-1]["doc"], doc)
        self.assertTrue(program.running(), self.describe(program))


class NewWindowTest(NavigationTestCase):
    def test_a_target_blank_link_and_window_open_reach_the_default_browser_and_no_window_opens(self):
        program, main, doc = self.open_main_window()
        for what, spot in [("target=_blank link", BLANK_LINK_SPOT), ("window.open", OPEN_SPOT)]:
            with self.subTest(request=what):
                before = len(self.browser.opened())
                self.x.click(*self.at(main, spot))
                opened = wait_until(lambda: self.browser.opened()[before:], 10, "the stub browser")
                self.assertEqual(opened, [ELSEWHERE])
        time.sleep(SETTLE)
        self.assertEqual([w.id for w in self.x.windows()], [main.id], "a window of ours opened")
        self.assertEqual(self.site.count("/elsewhere"), 0, "the address was loaded by the program")
        self.assertEqual(self.site.reports(type="show")[-1]["doc"], doc, "the page was left")
        self.assertEqual(len(self.browser.opened()), 2)
        self.assertTrue(program.running(), self.describe(program))


if __name__ == "__main__":
    unittest.main()
