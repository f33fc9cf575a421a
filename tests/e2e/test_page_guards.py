"""The input guards in the main window's real page: the shortcuts they take
away, the ones they leave, what the page's own handlers still see, and the
context menu. The test page reports every keydown and contextmenu event,
with whether a listener cancelled it, and the random id of its document."""

import json
import os
import signal
import time
import unittest
import urllib.parse

import harness
from harness import PAGE_COLOUR, ProgramTestCase, wait_until
from navigation_helpers import StubBrowser, page_processes

# A key that starts nothing has had ample time to start it after this long:
# the settle of the checks that a key or click does nothing (every sleep here).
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

    def test_the_reload_after_the_page_process_ended_is_guarded_like_the_first_document(self):
        program, main, doc = self.open_main_window()
        processes = wait_until(lambda: page_processes(program), 10, "a page process")
        mark = self.site.mark()
        for pid in processes:
            os.kill(pid, signal.SIGKILL)
        reloaded = self.site.wait_for_report(after=mark, type="load", timeout=15)["doc"]
        self.assertNotEqual(reloaded, doc)
        self.x.focus(main)
        for keys, code, ctrl, shift in [("F5", 116, False, False), ("ctrl+shift+r", 82, True, True)]:
            with self.subTest(keys=keys):
                report = self.press(keys, code, ctrl, shift)
                self.assertEqual(report["doc"], reloaded)
                self.assertEqual(report["prevented"], "true")
        time.sleep(SETTLE)
        self.assertEqual(self.site.page_loads(), 2, "a guarded key reloaded the page")
        self.assertTrue(program.running(), self.describe(program))


# What every page of HostilePageTest reports with: the document's random id,
# its role, and each contextmenu and keydown event after it was dispatched.
REPORTER_SCRIPT = """
const doc = Math.random().toString(36).slice(2);
function report(fields) {
  fetch('/log?' + new URLSearchParams(Object.assign({ doc, role: ROLE }, fields)));
}
for (const type of ['keydown', 'contextmenu']) {
  window.addEventListener(type, (e) => {
    setTimeout(() => report({ type, key: e.keyCode === undefined ? '' : e.keyCode, prevented: e.defaultPrevented }), 0);
  });
}
window.addEventListener('load', () => report({ type: 'load' }));
"""
REPORTER = f"<script>{REPORTER_SCRIPT}</script>"

FULL_VIEW = "position: fixed; left: 0; top: 0; width: 100%; height: 100%; border: 0"

# Served at "/" by HostilePageTest, one per test: the top document of each.
HOSTILE_PAGES = {
    # A frame of another origin over the whole view.
    "frame": f"""<!doctype html><html><head><meta charset="UTF-8"><title>Frame</title>
<style>* {{ margin: 0; background: #0f0f0f; color: #fff; }}</style></head><body>
<script>const ROLE = 'top';</script>{REPORTER}
<iframe src="http://localhost:{harness.BASE_PORT}/inner" style="{FULL_VIEW}"></iframe>
</body></html>""",
    # The document rewrites itself once it has loaded.
    "rewrite": f"""<!doctype html><html><head><meta charset="UTF-8"><title>Rewrite</title></head><body>
<script>
window.addEventListener('load', () => setTimeout(() => {{
  document.open();
  document.write('<!doctype html><html><head><title>Rewritten</title></head>'
    + '<body style="margin: 0; background: #0f0f0f; height: 100vh"><scr' + 'ipt>const ROLE = "rewritten";'
    + {json.dumps(REPORTER_SCRIPT)} + '</scr' + 'ipt></body></html>');
  document.close();
}}, 100));
</script></body></html>""",
    # A thousand new windows asked for with one click.
    "open": f"""<!doctype html><html><head><meta charset="UTF-8"><title>Open</title>
<style>* {{ margin: 0; background: #0f0f0f; color: #fff; }}</style></head><body>
<script>const ROLE = 'top';</script>{REPORTER}
<button id="many" style="{FULL_VIEW}">open</button>
<script>
document.getElementById('many').addEventListener('click', () => {{
  for (let i = 0; i < 1000; i++) window.open('{harness.SITE_ORIGIN}/opened/' + i, '_blank');
  report({{ type: 'opened' }});
}});
</script></body></html>""",
    # The pointer lock asked for on a click; a key then repaints the view.
    "pointer-lock": f"""<!doctype html><html><head><meta charset="UTF-8"><title>Lock</title>
<style>* {{ margin: 0; }} body {{ height: 100vh; background: #0f0f0f; }}</style></head><body>
<script>const ROLE = 'top';</script>{REPORTER}
<script>
document.body.addEventListener('click', () => document.body.requestPointerLock());
document.addEventListener('pointerlockchange', () => report({{ type: 'lock', locked: !!document.pointerLockElement }}));
document.addEventListener('pointerlockerror', () => report({{ type: 'lock-refused' }}));
window.addEventListener('keydown', (e) => {{ if (e.key === 'w') document.body.style.background = '#ffffff'; }});
</script></body></html>""",
    # A light page that goes to an address the engine cannot show.
    "view-source": """<!doctype html><html><head><meta charset="UTF-8"><title>Light</title></head>
<body style="margin: 0; height: 100vh; background: #fff">
<script>
const ROLE = 'top';
window.addEventListener('load', () => fetch('/log?type=load&role=light').then(() => {
  setTimeout(() => { location.href = 'view-source:' + location.href; }, 300);
}));
</script></body></html>""",
}

INNER_PAGE = f"""<!doctype html><html><head><meta charset="UTF-8"><title>Inner</title>
<style>* {{ margin: 0; }} body {{ height: 100vh; background: #0f0f0f; }}</style></head><body>
<script>const ROLE = 'frame';</script>{REPORTER}</body></html>""".encode()


class _HostileSiteHandler(harness._SiteHandler):
    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        if path == "/":
            self.server.seen.add(path, dict(self.headers.items()), None)
            self._answer(200, HOSTILE_PAGES[self.server.hostile_page].encode(), "text/html; charset=utf-8")
        elif path == "/inner":
            self.server.seen.add(path, dict(self.headers.items()), None)
            self._answer(200, INNER_PAGE, "text/html; charset=utf-8")
        elif path.startswith("/opened/"):
            self.server.seen.add("/opened", dict(self.headers.items()), None)
            self._answer(200, b"opened", "text/html")
        else:
            super().do_GET()


class HostilePageTest(ProgramTestCase):
    """Pages of the test's own that try to get past the guards and the
    shell's rules: the guards hold in frames and rewritten documents, one
    click launches the browser once, the pointer cannot be locked, and an
    address the engine cannot show gets the program's page."""

    window_manager = True

    def open_hostile_page(self, page, role="top"):
        self.site.RequestHandlerClass = _HostileSiteHandler
        self.site.hostile_page = page
        program = self.start_program()
        main = self.x.wait_for_window(lambda w: w.viewable and w.size == harness.MAIN_SIZE, timeout=15,
                                      what="the main window")
        report = self.site.wait_for_report(type="load", role=role, timeout=15)
        self.x.focus(main)
        return program, main, report.get("doc")

    def centre(self, main):
        return main.x + main.width // 2, main.y + main.height // 2

    def assert_no_menu_and_the_page_hears_the_right_click(self, main, role, doc):
        popups = self.x.protocol.popups()
        mark = self.site.mark()
        self.x.click(*self.centre(main), button=3)
        report = self.site.wait_for_report(after=mark, type="contextmenu", role=role)
        self.assertEqual(report["doc"], doc)
        self.assertEqual(report["prevented"], "true", "the guard did not cancel the menu")
        time.sleep(SETTLE)
        self.assertEqual(self.x.protocol.popups(), popups, "a menu window opened")

    def test_the_guards_hold_in_a_frame_of_another_origin(self):
        program, main, _top = self.open_hostile_page("frame")
        frame = self.site.wait_for_report(type="load", role="frame")["doc"]
        self.assert_no_menu_and_the_page_hears_the_right_click(main, "frame", frame)
        # F5 with the frame focused reloads nothing.
        mark = self.site.mark()
        self.x.key("F5")
        report = self.site.wait_for_report(after=mark, type="keydown", key="116", role="frame")
        self.assertEqual(report["prevented"], "true")
        time.sleep(SETTLE)
        self.assertEqual(self.site.page_loads(), 1, "F5 in the frame reloaded the page")
        self.assertTrue(program.running(), self.describe(program))

    def test_the_guards_hold_in_a_document_the_page_rewrote(self):
        program, main, doc = self.open_hostile_page("rewrite", role="rewritten")
        self.assert_no_menu_and_the_page_hears_the_right_click(main, "rewritten", doc)
        mark = self.site.mark()
        self.x.key("F5")
        self.assertEqual(self.site.wait_for_report(after=mark, type="keydown", key="116")["prevented"], "true")
        time.sleep(SETTLE)
        self.assertEqual(self.site.page_loads(), 1, "F5 reloaded the rewritten page")
        self.assertTrue(program.running(), self.describe(program))

    def test_a_thousand_window_opens_of_one_click_reach_the_browser_once(self):
        browser = StubBrowser(self.folder, self.x.env)
        program, main, _doc = self.open_hostile_page("open")
        for clicks in (1, 2):
            with self.subTest(clicks=clicks):
                mark = self.site.mark()
                self.x.click(*self.centre(main))
                self.site.wait_for_report(after=mark, type="opened")
                wait_until(lambda: len(browser.opened()) >= clicks, 10, "the stub browser")
                # Any further launch of the same click would come by now.
                time.sleep(3 * SETTLE)
                self.assertEqual(browser.opened(), [f"{harness.SITE_ORIGIN}/opened/0"] * clicks)
        self.assertEqual(self.site.count("/opened"), 0, "the program loaded an opened page")
        self.assertTrue(program.running(), self.describe(program))

    def test_the_pointer_lock_is_refused_and_the_view_still_paints(self):
        program, main, _doc = self.open_hostile_page("pointer-lock")
        mark = self.site.mark()
        self.x.click(*self.centre(main))
        self.site.wait_for_report(after=mark, type="lock-refused")
        self.assertEqual(self.site.reports(after=mark, type="lock"), [], "the pointer was locked")
        corner = (main.x + 20, main.y + 20)
        self.assertEqual(self.x.protocol.pixel(*corner), PAGE_COLOUR)
        self.x.key("w")
        wait_until(lambda: self.x.protocol.pixel(*corner) == (0xFF, 0xFF, 0xFF), 5, "the view to paint the change")
        self.assertTrue(program.running(), self.describe(program))

    def test_view_source_shows_the_programs_dark_page(self):
        program, main, _doc = self.open_hostile_page("view-source", role="light")
        corner = (main.x + 20, main.y + 20)
        # The engine's own message stands on white; the program's page is dark.
        wait_until(lambda: self.x.protocol.pixel(*corner) == PAGE_COLOUR, 10, "the dark failure page")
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
    test_the_reload_after_the_page_process_ended_is_guarded_like_the_first_document = None


if __name__ == "__main__":
    unittest.main()
