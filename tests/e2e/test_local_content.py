"""The program's own web content in the real engine: what the splash page
shows and lets the user do, and the page bridge, present in a local window
and absent from the website's.

The splash checks run the normal test program, whose main window shows the
loopback test site. The bridge's own checks run a second program whose main
window opens a probe page of the test content (web/bridge-probe.html): the
probe exercises the bridge and reports every result to the test site's /log
as one request, then one report for each focus or blur of its window.
"""

from __future__ import annotations

import json
import time
import unittest

from harness import MAIN_SIZE, PAGE_COLOUR, SPLASH_SIZE, Program, ProgramTestCase, centred, wait_until
from local_content_helpers import (SPLASH_POSITION, WORDMARK_HEIGHT, drag, grab_splash, keep_evidence,
                                   local_program_path, popups_after, serve_home_page, wait_for_painted_splash)

# The page-global objects and functions of the bridge.
BRIDGE_GLOBALS = ("__vidloom_post_message", "__vidloom_metadata", "__vidloom_pattern", "__vidloom_send_command",
                  "__VIDLOOM__", "__vidloom_listen", "__vidloom_invoke", "__vidloom_dispatch_event")

# The website's stand-in: reports what the bridge's globals are in its page,
# beside the shell's own message channel, which every page has.
GLOBALS_PAGE = b"""<!doctype html>
<html lang="en">
<head><meta charset="UTF-8"><title>Globals</title></head>
<body>
<script>
const fields = { type: 'globals', ipc: typeof window.ipc };
for (const name of NAMES) fields[name] = typeof window[name];
fetch('/log?' + new URLSearchParams(fields));
</script>
</body>
</html>
""".replace(b"NAMES", json.dumps(BRIDGE_GLOBALS).encode())

# The wordmark's main colours: the icon's tile and the white of the name,
# with room for antialiased edges.
TILE, WHITE = (0x12, 0x80, 0x8A), (255, 255, 255)


def near(colour: tuple[int, int, int], target: tuple[int, int, int], slack: int = 40) -> bool:
    return all(abs(a - b) <= slack for a, b in zip(colour, target))


class SplashPageTest(ProgramTestCase):
    """The splash page as the user sees it, during its five seconds."""

    # The checks take seconds of their own while the splash is up.
    real_timers = True

    def start_splash(self):
        program = self.start_program()
        splash = self.x.wait_for_window(lambda w: w.viewable and w.size == SPLASH_SIZE, what="the splash window")
        self.assertEqual(splash.position, SPLASH_POSITION, self.describe(program))
        return program, splash, wait_for_painted_splash(self.x)

    def assert_splash_still_shown(self, program, splash):
        """The checks before this only count if they ran while the splash was up."""
        shown = [w for w in self.x.viewable_windows() if w.id == splash.id]
        self.assertTrue(shown, "the splash closed before the checks were done" + self.describe(program))

    def test_splash_shows_only_the_page_colour_and_a_centred_wordmark_50_px_high(self):
        program, splash, region = self.start_splash()
        keep_evidence(self.id(), region, "splash")
        box = region.box_unlike(PAGE_COLOUR)
        self.assertIsNotNone(box, "the splash shows nothing but the page colour")
        left, top, right, bottom = box
        width, height = right - left + 1, bottom - top + 1
        centre_x, centre_y = (left + right + 1) / 2, (top + bottom + 1) / 2
        evidence = f"wordmark box {box} in the splash region" + self.describe(program)

        self.assertLessEqual(abs(height - WORDMARK_HEIGHT), 1, evidence)
        # The picture's proportions (about 4.49 : 1) make it about 225 px wide.
        self.assertLessEqual(abs(width - round(WORDMARK_HEIGHT * 1904.2 / 423.8)), 3, evidence)
        self.assertLessEqual(abs(centre_x - SPLASH_SIZE[0] / 2), 1, evidence)
        self.assertLessEqual(abs(centre_y - SPLASH_SIZE[1] / 2), 1, evidence)

        # Outside the wordmark everything is the page colour: no scroll bar,
        # no border, no text.
        stray = [(x, y, colour) for x, y, colour in region.pixels()
                 if not (left <= x <= right and top <= y <= bottom) and colour != PAGE_COLOUR]
        self.assertEqual(stray, [], evidence)
        # Inside it, the icon's tile and the white letters of the name.
        inside = [colour for x, y, colour in region.pixels() if left <= x <= right and top <= y <= bottom]
        self.assertGreater(sum(near(c, TILE) for c in inside), 500, evidence)
        self.assertGreater(sum(near(c, WHITE) for c in inside), 500, evidence)
        self.assert_splash_still_shown(program, splash)

    def test_right_click_on_the_logo_or_the_background_opens_no_menu(self):
        program, splash, _region = self.start_splash()
        # The pointer starts in the middle of the screen, so neither spot is
        # exactly there (a synced move to where the pointer is never ends).
        spots = [("the logo", (SPLASH_POSITION[0] + 165, SPLASH_POSITION[1] + 105)),
                 ("the background", (SPLASH_POSITION[0] + 20, SPLASH_POSITION[1] + 20))]
        for name, spot in spots:
            with self.subTest(right_click_on=name):
                opened = popups_after(self.x, lambda: self.x.click(*spot, button=3))
                self.assertEqual(opened, set(), "a menu opened" + self.describe(program))
        self.assert_splash_still_shown(program, splash)

    def test_dragging_across_the_page_selects_nothing(self):
        program, splash, before = self.start_splash()
        # From one side to the other, through the wordmark.
        middle = SPLASH_POSITION[1] + SPLASH_SIZE[1] // 2
        drag(self.x, (SPLASH_POSITION[0] + 5, middle - 30), (SPLASH_POSITION[0] + SPLASH_SIZE[0] - 5, middle + 30))
        # A selection would be painted within this settle; nothing to wait for.
        time.sleep(0.3)
        after = grab_splash(self.x)
        self.assert_splash_still_shown(program, splash)
        changed = after.differences(before)
        if changed:
            keep_evidence(self.id(), before, "before-drag")
            keep_evidence(self.id(), after, "after-drag")
        self.assertEqual(changed, 0, "pixels of the splash changed with the drag (a selection?)")


class WebsiteWindowTest(ProgramTestCase):
    """The main window of the normal program shows a remote site."""

    def test_website_page_has_no_bridge_and_a_right_click_opens_no_menu(self):
        serve_home_page(self.site, GLOBALS_PAGE)
        program = self.start_program()
        report = self.site.wait_for_report(timeout=15, type="globals")
        # The shell's channel is there, so the page ran where the bridge would be.
        self.assertEqual(report["ipc"], "object", report)
        self.assertEqual({name: report[name] for name in BRIDGE_GLOBALS},
                         {name: "undefined" for name in BRIDGE_GLOBALS})

        main = self.main_window("the main window after the hand-over")
        # Off the screen's middle, where the pointer starts.
        spot = (main.x + 300, main.y + 300)
        opened = popups_after(self.x, lambda: self.x.click(*spot, button=3))
        self.assertEqual(opened, set(), "a menu opened" + self.describe(program))


class LocalWindowBridgeTest(ProgramTestCase):
    """A local main window gets the bridge and reaches the host through it."""

    def setUp(self):
        super().setUp()
        self.program_path = local_program_path()

    def test_probe_page_finds_the_bridge_and_its_commands_answer(self):
        program = self.start_program()
        report = self.site.wait_for_report(timeout=20, type="bridge-probe")
        evidence = f"\nreport: {json.dumps(report, indent=1)}" + self.describe(program)
        self.assertNotIn("failure", report, evidence)

        expected = {
            "origin": "vidloom://localhost",
            **{f"typeof_{name}": "function" for name in BRIDGE_GLOBALS},
            "typeof___VIDLOOM__": "object",
            "typeof___vidloom_metadata": "object",
            "typeof___vidloom_pattern": "object",
            "typeof_ipc": "object",
            "metadata_windows": "main,splashscreen",
            "metadata_current": "main",
            "app_name": 'ok:"Vidloom"',
            "app_version": 'ok:"1.2.2"',
            "invoke_app_name": 'ok:"Vidloom"',
            "window_labels": 'ok:["main","splashscreen"]',
            "event": 'ok:{"event":"bridge-probe-event","payload":{"probe":42}}',
        }
        for field, value in expected.items():
            with self.subTest(field=field):
                self.assertEqual(report.get(field), value, evidence)
        with self.subTest(field="pattern"):
            self.assertTrue(report.get("pattern", "").endswith(" frozen"), evidence)
        with self.subTest(field="window_close"):
            self.assertTrue(report.get("window_close", "").startswith("error:"), evidence)
            self.assertIn("not allowed", report.get("window_close", ""), evidence)

        # The refused close left the main window alone: the hand-over shows it
        # and it stays, with the program running.
        main = self.main_window("the main window after the hand-over")
        self.assertEqual(main.position, centred(MAIN_SIZE))
        # Checks that the window does not close: a settle, not a wait.
        time.sleep(1)
        self.assertIn(main.id, [w.id for w in self.x.viewable_windows()], "the main window closed" + self.describe(program))
        self.assertTrue(program.running(), self.describe(program))


class LocalWindowFocusTest(ProgramTestCase):
    """The focus leaving the local main window and coming back reaches its
    page as the bridge's window events."""

    window_manager = True
    # A window of another program, which takes the focus from the main window.
    OTHER_TITLE = "Another program"

    def setUp(self):
        super().setUp()
        self.program_path = local_program_path()

    def last_focus_report(self) -> dict[str, str] | None:
        """The focus event the page heard last, of those that reached the site."""
        return max(self.site.reports(type="window-focus"), key=lambda r: int(r["order"]), default=None)

    def wait_for_last_focus_event(self, event: str, after_order: int, program) -> dict[str, str]:
        def heard():
            last = self.last_focus_report()
            return last if last and last["event"] == event and int(last["order"]) > after_order else None
        try:
            return self.site.seen.wait(heard, 10, f"the page to hear {event}")
        except AssertionError as error:
            raise AssertionError(f"{error}\nreports: {self.site.reports(type='window-focus')}"
                                 + self.describe(program)) from None

    def test_another_window_taking_the_focus_blurs_the_page_and_coming_back_focuses_it(self):
        program = self.start_program()
        main = self.main_window("the main window after the hand-over")
        listening = self.site.wait_for_report(timeout=20, type="focus-listening")
        self.assertNotIn("failure", listening, self.describe(program))
        self.x.focus(main)

        other = Program(["xmessage", "-geometry", "+0+0", "-title", self.OTHER_TITLE, "elsewhere"],
                        dict(self.x.env), self.folder / "other")
        self.addCleanup(other.stop)
        window = wait_until(lambda: next((w for w in self.x.windows(self.OTHER_TITLE) if w.viewable), None), 10,
                            "the other program's window")
        self.x.focus(window)
        # Reports of focus events from before the main window had the focus
        # may still be on their way, but they come earlier in the page's order.
        blur = self.wait_for_last_focus_event("window:blur", 0, program)

        self.x.focus(main)
        self.wait_for_last_focus_event("window:focus", int(blur["order"]), program)
        self.assertTrue(program.running(), self.describe(program))


if __name__ == "__main__":
    unittest.main()
