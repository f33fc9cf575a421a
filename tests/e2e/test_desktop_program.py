"""The program as a desktop keeps it: one instance, to which a later start
hands its links and which it raises; the main window's place kept between
runs; --version and --help without a display."""

from __future__ import annotations

import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import urllib.parse
from pathlib import Path

import harness

from harness import MAIN_SIZE, SITE_ADDRESS, SITE_ORIGIN, centred, wait_until
from navigation_helpers import NavigationTestCase

# An address of another site: the loopback name is another host than the
# site's 127.0.0.1, so the program sends it to the default browser.
OTHER_SITE = f"http://localhost:{SITE_ADDRESS[1]}/other?from=vidloom"


class OneInstanceTest(NavigationTestCase):
    def assert_handed_over(self, *args: str) -> None:
        later = self.start_program(*args)
        self.assertEqual(later.exit_status(10), 0, later.errors())

    def test_a_site_link_from_a_later_start_opens_in_the_running_main_window(self):
        program, main, _doc = self.open_main_window()
        self.assert_handed_over(SITE_ORIGIN + "/watch?v=given")
        report = self.site.wait_for_report(type="show", path="/watch")
        self.assertTrue(report["doc"])
        self.assertTrue(program.running())
        # One program, one main window.
        self.assertEqual(len([w for w in self.x.viewable_windows() if w.size == MAIN_SIZE]), 1)

    def test_a_link_given_to_the_first_start_opens_after_the_hand_over(self):
        self.start_program(SITE_ORIGIN + "/watch?v=first")
        self.main_window()
        self.site.wait_for_report(type="show", path="/watch")

    def test_another_sites_link_goes_to_the_default_browser(self):
        program, _main, _doc = self.open_main_window()
        self.assert_handed_over(OTHER_SITE, "not-an-address", "file:///etc/passwd")
        wait_until(lambda: self.browser.opened(), 10, "the stub browser to be called")
        self.assertEqual(self.browser.opened(), [OTHER_SITE])
        self.assertEqual(self.site.count("/other"), 0)
        self.assertTrue(program.running())

    def test_without_a_session_bus_each_start_runs_on_its_own(self):
        self.x.env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={self.folder}/no-bus-here"
        first = self.start_program()
        first.wait_for_output("Initializing...", 10)
        second = self.start_program(SITE_ORIGIN + "/watch?v=own")
        second.wait_for_output("Initializing...", 10)
        self.assertTrue(first.running(), first.errors())
        self.assertTrue(second.running(), second.errors())

    def test_the_desktop_activating_the_program_over_the_bus_raises_it(self):
        program, main, _doc = self.open_main_window()
        self.x.tool("xdotool", "windowminimize", "--sync", str(main.id))
        wait_until(lambda: not [w for w in self.x.viewable_windows() if w.id == main.id], 10, "the window minimised")
        subprocess.run(["gdbus", "call", "--session", "--dest", "com.vidloom.app", "--object-path", "/com/vidloom/app",
                        "--method", "org.gtk.Application.Activate", "{}"], env=self.x.env, check=True,
                       capture_output=True, timeout=10)
        wait_until(lambda: [w for w in self.x.viewable_windows() if w.id == main.id], 10, "the window raised")
        self.assertTrue(program.running())

    def test_a_later_start_raises_the_main_window(self):
        program, main, _doc = self.open_main_window()
        self.x.tool("xdotool", "windowminimize", "--sync", str(main.id))
        wait_until(lambda: not [w for w in self.x.viewable_windows() if w.id == main.id], 10, "the window minimised")
        self.assert_handed_over()
        wait_until(lambda: [w for w in self.x.viewable_windows() if w.id == main.id], 10, "the window raised")
        wait_until(lambda: self.x.tool("xdotool", "getactivewindow").strip() == str(main.id), 10,
                   "the main window to have the focus")
        self.assertTrue(program.running())


def maximise(protocol, window: int) -> None:
    """Asks the window manager to maximise the window, as its title bar's button does."""
    state = protocol.atom("_NET_WM_STATE")
    vertical, horizontal = protocol.atom("_NET_WM_STATE_MAXIMIZED_VERT"), protocol.atom("_NET_WM_STATE_MAXIMIZED_HORZ")
    event = struct.pack("<BBHII5I", 33, 32, 0, window, state, 1, vertical, horizontal, 1, 0)
    substructure = (1 << 19) | (1 << 20)
    protocol._socket.sendall(struct.pack("<BBHII", 25, 0, 11, protocol.root, substructure) + event)
    protocol._socket.sendall(struct.pack("<BxH", 43, 1))
    protocol._reply()


class SplashHandOverTest(OneInstanceTest):
    # A later start must hand its link over while the splash is still up.
    real_timers = True

    def test_a_link_given_during_the_splash_waits_for_the_hand_over(self):
        program = self.start_program()
        program.wait_for_output("Initializing...", 10)
        self.assert_handed_over(SITE_ORIGIN + "/watch?v=early")
        self.assertEqual(self.site.count("/watch"), 0, "the link loaded before the hand-over")
        self.main_window()
        self.site.wait_for_report(type="show", path="/watch")
        self.assertIn("Done initializing.", program.output())

    # The other cases run once, above.
    test_a_site_link_from_a_later_start_opens_in_the_running_main_window = None
    test_a_link_given_to_the_first_start_opens_after_the_hand_over = None
    test_another_sites_link_goes_to_the_default_browser = None
    test_without_a_session_bus_each_start_runs_on_its_own = None
    test_the_desktop_activating_the_program_over_the_bus_raises_it = None
    test_a_later_start_raises_the_main_window = None


class WindowPlaceTest(NavigationTestCase):
    def state_file(self) -> Path:
        return Path(self.x.env["XDG_DATA_HOME"]) / "com.vidloom.app" / "window-state"

    def close(self, program, main) -> None:
        self.x.protocol.request_close(main.id)
        self.assertEqual(program.exit_status(15), 0)

    def test_size_position_and_maximised_state_come_back(self):
        program, main, _doc = self.open_main_window()
        self.x.tool("xdotool", "windowsize", "--sync", str(main.id), "1100", "600")
        self.x.tool("xdotool", "windowmove", "--sync", str(main.id), "120", "90")
        moved = wait_until(lambda: [w for w in self.x.viewable_windows() if w.id == main.id and w.size == (1100, 600)
                                    and self.x.frame_origin(w) == (120, 90)], 10, "the window resized and moved")[0]
        # Its frame's place, read while the window and its frame extents are there.
        moved_origin = self.x.frame_origin(moved)
        # What the window manager did before these reads reaches the program
        # before the close request, in the X server's order.
        self.close(program, main)
        self.assertIn("width 1100", self.state_file().read_text())

        again = self.start_program()
        main = self.x.wait_for_window(lambda w: w.viewable and w.size == (1100, 600), 15, "the kept size")
        # The window manager sets the frame's extents a moment after it maps the window.
        wait_until(lambda: [w for w in self.x.viewable_windows()
                            if w.id == main.id and self.x.frame_origin(w) == moved_origin], 10, "the kept place")

        maximise(self.x.protocol, main.id)
        wait_until(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in self.x.wm_state(main), 10, "the window maximised")
        wait_until(lambda: [w for w in self.x.viewable_windows() if w.id == main.id and w.width > 1100], 10,
                   "the window at its maximised size")
        self.close(again, main)
        self.assertIn("maximized 1", self.state_file().read_text())
        self.assertIn("width 1100", self.state_file().read_text())

        self.start_program()
        third = self.x.wait_for_window(lambda w: w.viewable and w.width > 1100, 15, "the maximised window")
        wait_until(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in self.x.wm_state(third), 10, "maximised again")

    def test_a_place_off_every_monitor_or_a_damaged_file_gives_the_centred_default(self):
        for text in ["vidloom-window-state 1\nx 4000\ny 3000\nwidth 1000\nheight 600\nmaximized 0\n",
                     "vidloom-window-state 1\nx 10\ny 10\nwidth 99999999999\nheight 600\nmaximized 0\n",
                     "\x00\xff garbage" * 50]:
            with self.subTest(text=text[:40]):
                self.state_file().parent.mkdir(parents=True, exist_ok=True)
                self.state_file().write_text(text)
                program = self.start_program()
                main = self.main_window()
                self.assertEqual(self.x.frame_origin(main), centred(MAIN_SIZE))
                self.close(program, main)


# A page that plays a looping clip with sound after a click, as the site's
# player does, and reports when it plays.
MEDIA_PAGE = b"""<!doctype html>
<html lang="en">
<head><meta charset="UTF-8"><title>Clip</title>
<style>* { margin: 0; padding: 0; background: #0f0f0f; } video { width: 320px; height: 240px; }</style></head>
<body>
<video id="clip" src="/clip.webm" loop></video>
<script>
const clip = document.getElementById('clip');
clip.addEventListener('playing', () => fetch('/log?type=playing'));
document.addEventListener('click', () => clip.play().catch((e) => fetch('/log?type=failed&error=' + e)));
fetch('/log?type=ready');
</script>
</body>
</html>
"""


class _MediaSiteHandler(harness._SiteHandler):
    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        if path == "/":
            self._answer(200, MEDIA_PAGE, "text/html; charset=utf-8")
        elif path == "/clip.webm":
            self._answer(200, self.server.clip.read_bytes(), "video/webm")
        else:
            super().do_GET()


class MediaControlsTest(harness.ProgramTestCase):
    """The engine's media player on the session bus (MPRIS), as the
    desktop's media panel and media keys find it."""

    @classmethod
    def setUpClass(cls):
        cls.media = Path(tempfile.mkdtemp(prefix="vidloom-clip-"))
        cls.clip = cls.media / "clip.webm"
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
                        "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=4",
                        "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4",
                        "-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus",
                        "-f", "webm", str(cls.clip)], check=True, capture_output=True, timeout=120)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.media, ignore_errors=True)

    def setUp(self):
        super().setUp()
        self.site.RequestHandlerClass = _MediaSiteHandler
        self.site.clip = self.clip

    def ask_bus(self, *arguments: str) -> str:
        env = dict(self.x.env)
        return subprocess.run(["gdbus", "call", "--session", *arguments], env=env, capture_output=True, text=True,
                              timeout=10).stdout

    def players(self) -> list[str]:
        names = self.ask_bus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                         "--method", "org.freedesktop.DBus.ListNames")
        return re.findall(r"'(org\.mpris\.MediaPlayer2\.[^']+)'", names)

    def test_the_player_names_the_program_and_its_desktop_entry(self):
        program = self.start_program()
        main = self.main_window()
        self.site.wait_for_report(type="ready")
        self.x.click(main.x + 160, main.y + 120)
        self.site.wait_for_report(type="playing", timeout=20)
        players = wait_until(self.players, 15, "a media player on the session bus")
        answers = {}
        for name in ("Identity", "DesktopEntry"):
            answers[name] = self.ask_bus("--dest", players[0], "--object-path", "/org/mpris/MediaPlayer2",
                                     "--method", "org.freedesktop.DBus.Properties.Get",
                                     "org.mpris.MediaPlayer2", name)
        self.assertEqual(answers["Identity"].strip(), "(<'Vidloom'>,)", (players, answers, self.describe(program)))
        # The player's bus name carries the application id, by which a desktop
        # finds the entry when the player names none.
        self.assertTrue(players[0].startswith("org.mpris.MediaPlayer2.com.vidloom.app."), players)
        # WebKitGTK (2.50) answers DesktopEntry with a fixed empty text; an
        # engine that answers it names ours.
        self.assertIn(answers["DesktopEntry"].strip(), ("(<''>,)", "(<'com.vidloom.app'>,)"), (players, answers))


class CommandLineTest(NavigationTestCase):
    def test_version_and_help_need_no_display(self):
        for option, expected in [("--version", r"^Vidloom \d+\.\d+\.\d+\S*\n$"),
                                 ("--help", r"^Usage: vidloom \[ADDRESS\.\.\.\]\n")]:
            with self.subTest(option=option):
                program = self.start_program(option, display=False)
                self.assertEqual(program.exit_status(10), 0, program.errors())
                self.assertRegex(program.output(), re.compile(expected))
                self.assertEqual(program.errors(), "")


if __name__ == "__main__":
    unittest.main()
