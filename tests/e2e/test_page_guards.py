"""The input guards in the main window's real page: the shortcuts they take
away, the ones they leave, what the page's own handlers still see, and the
context menu. The test page reports every keydown and contextmenu event,
with whether a listener cancelled it, and the random id of its document."""

import time
import unittest

from harness import ProgramTestCase

# A key that starts nothing has had ample time to start it after this long.
SETTLE = 1.0

# (xdotool keys, DOM key code, Ctrl, Shift): shortcuts that the guards cancel.
GUARDED_KEYS = [
    ("F5", 116, False, False),
    ("shift+F5", 116, False, True),
    ("ctrl+F5", 116, True, False),
    ("ctrl+shift+r", 82, True, True),
    ("F3", 114, False, False),
    ("shift+F3", 114, False, True),
    ("F7", 118, False, False),
    ("ctrl+F7", 118, True, False),
    ("ctrl+u", 85, True, False),
    ("ctrl+shift+u", 85, True, True),
    ("ctrl+f", 70, True, False),
    ("ctrl+shift+f", 70, True, True),
    ("ctrl+g", 71, True, False),
    ("ctrl+shift+g", 71, True, True),
    ("ctrl+p", 80, True, False),
    ("ctrl+shift+p", 80, True, True),
    ("ctrl+shift+s", 83, True, True),
    ("ctrl+shift+x", 88, True, True),
    ("ctrl+shift+i", 73, True, True),
]


def flag(value):
    return "true" if value else "false"


class PageGuardTest(ProgramTestCase):
    window_manager = True

    def press(self, keys, code, ctrl, shift):
        """Presses keys and returns the page's report of their keydown."""
        mark = self.site.mark()
        self.x.key(keys)
        return self.site.wait_for_report(after=mark, type="keydown", key=str(code),
                                         ctrl=flag(ctrl), shift=flag(shift))

    def test_guarded_keys_reach_the_page_cancelled_and_reload_nothing_until_ctrl_r_reloads(self):
        program, _main, doc = self.open_main_window()

        control = self.press("a", 65, False, False)
        self.assertEqual(control["prevented"], "false", "an ordinary key is not cancelled")
        for keys, code, ctrl, shift in GUARDED_KEYS:
            with self.subTest(keys=keys):
                report = self.press(keys, code, ctrl, shift)
                self.assertEqual(report["doc"], doc, "the key replaced the page")
                self.assertEqual(report["prevented"], "true")
        time.sleep(SETTLE)
        self.assertEqual(self.site.page_loads(), 1, "no guarded key reloaded the page")
        self.assertEqual(len(self.site.reports(type="load")), 1)

        # Ctrl+R is not guarded: the shell's own reload shortcut acts on it.
        mark = self.site.mark()
        self.x.key("ctrl+r")
        self.site.wait_for_page_loads(2)
        reloaded = self.site.wait_for_report(after=mark, type="load")["doc"]
        self.assertNotEqual(reloaded, doc)

        # The reloaded document has no guards: F5 is not cancelled and reloads.
        self.x.key("F5")
        self.site.wait_for_page_loads(3)
        # The old document may be gone before its report is sent; any that came say so.
        for report in self.site.reports(type="keydown", key="116", doc=reloaded):
            self.assertEqual(report["prevented"], "false")
        self.assertTrue(program.running(), self.describe(program))

    def test_right_click_and_menu_key_open_no_context_menu(self):
        program, main, doc = self.open_main_window()
        popups = self.x.protocol.popups()
        centre = (main.x + main.width // 2, main.y + main.height // 2)

        for action, open_menu in [("right click", lambda: self.x.click(*centre, button=3)),
                                  ("menu key", lambda: self.x.key("Menu"))]:
            with self.subTest(action=action):
                mark = self.site.mark()
                open_menu()
                report = self.site.wait_for_report(after=mark, type="contextmenu")
                self.assertEqual(report["prevented"], "true")
                self.assertEqual(report["doc"], doc)
                time.sleep(SETTLE)
                self.assertEqual(self.x.protocol.popups(), popups, "a menu window opened")
        self.assertTrue(program.running(), self.describe(program))


class SlowHomeGuardTest(PageGuardTest):
    """The guards are issued while the home page is still arriving: its load
    commits on the first bytes, and the document's first element comes 3 s
    later. They must act in that document all the same."""

    def setUp(self):
        super().setUp()
        self.site.home_pause = 3.0

    def test_guards_act_in_a_home_page_that_arrives_slowly(self):
        program, _main, doc = self.open_main_window()
        for keys, code, ctrl, shift in [("F5", 116, False, False), ("ctrl+F5", 116, True, False),
                                        ("ctrl+shift+r", 82, True, True), ("ctrl+p", 80, True, False)]:
            with self.subTest(keys=keys):
                report = self.press(keys, code, ctrl, shift)
                self.assertEqual(report["doc"], doc)
                self.assertEqual(report["prevented"], "true")
        time.sleep(SETTLE)
        self.assertEqual(self.site.page_loads(), 1, "a guarded key reloaded the page")
        self.assertTrue(program.running(), self.describe(program))

    # The other cases are the same in a slow page; they run once, above.
    test_guarded_keys_reach_the_page_cancelled_and_reload_nothing_until_ctrl_r_reloads = None
    test_right_click_and_menu_key_open_no_context_menu = None


if __name__ == "__main__":
    unittest.main()
