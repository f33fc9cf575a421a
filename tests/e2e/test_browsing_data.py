"""The browsing-data folder: created at the first start, kept between runs,
shared by both runs of a user, and the only place where the engine keeps the
program's browsing data. The test page sets a cookie of the site once per
folder; the second run must send it back with its first request."""

import os
import stat
import unittest
from pathlib import Path

from engine_helpers import COOKIE_NAME, EngineTestCase
from harness import wait_until

# What appears in a fresh home that is not the engine's browsing data: the
# font cache of fontconfig and the shader cache of Mesa's renderer (both are
# the system libraries' own), and the log of the test's window manager.
NOT_BROWSING_DATA = {
    Path(".cache/fontconfig"),
    Path(".cache/mesa_shader_cache"),
    Path(".cache/openbox"),
}


class BrowsingDataTest(EngineTestCase):
    def end_run(self, program, main):
        """Closes the main window the way its close button does; the program
        then ends with status 0."""
        self.x.protocol.request_close(main.id)
        self.assertEqual(program.exit_status(15), 0, self.describe(program))

    def stored(self, text: str) -> bool:
        """Whether a file of the browsing-data folder holds `text` (the
        engine's cookie store keeps the value as it is)."""
        for path in self.data_folder.rglob("*"):
            try:
                if path.is_file() and text.encode() in path.read_bytes():
                    return True
            except OSError:
                continue  # written or removed meanwhile
        return False

    def outside_the_folder(self) -> list[Path]:
        """Everything in the home folder, outside the browsing-data folder and
        the session's runtime folder, that is not known to be someone else's:
        the topmost new folder or file of each branch."""
        home = self.home
        own = {self.data_folder, Path(self.x.env["XDG_RUNTIME_DIR"])}
        # The XDG folders themselves are made by the test, before any run.
        made_by_the_test = {Path(self.x.env[name]) for name in ("XDG_DATA_HOME", "XDG_CACHE_HOME",
                                                                "XDG_CONFIG_HOME")}
        made_by_the_test |= {p.parent for p in made_by_the_test} | {home}
        found = []
        for folder, subfolders, files in os.walk(home):
            folder = Path(folder)
            kept = []
            for name in sorted(subfolders):
                path = folder / name
                if path in own or path.relative_to(home) in NOT_BROWSING_DATA:
                    continue
                if path in made_by_the_test:
                    kept.append(name)
                else:
                    found.append(path.relative_to(home))
            subfolders[:] = kept
            found.extend((folder / name).relative_to(home) for name in sorted(files))
        return found

    def test_two_runs_share_one_folder_that_keeps_the_cookie_and_nothing_lands_outside_it(self):
        self.assertFalse(self.data_folder.exists())

        program, main, first_doc = self.open_main_window()
        self.assertTrue(self.data_folder.is_dir(), "the first start creates the browsing-data folder")
        self.assertEqual(oct(mode_of(self.data_folder)), oct(0o700), "the browsing-data folder is the user's alone")
        self.site.seen.wait(lambda: self.site.count("/cookies/set") == 1, 10, "the page to set its cookie")
        wait_until(lambda: self.stored(first_doc), 10, "the engine to store the cookie in the folder")
        self.end_run(program, main)
        self.assertTrue(any(self.data_folder.iterdir()), "the engine kept nothing in the folder")
        self.assertEqual(self.outside_the_folder(), [], "browsing data or cache outside the folder")

        # The folder is the engine's: a file of someone else's in it stays as it is.
        marker = self.data_folder / "not-the-engine's"
        marker.write_text("untouched")
        requests_before = len(self.site.seen.requests)

        program, main, second_doc = self.open_main_window()
        self.assertNotEqual(second_doc, first_doc)
        second_run = self.site.seen.requests[requests_before:]
        page_request = next(headers for path, headers in second_run if path == "/")
        self.assertIn(f"{COOKIE_NAME}={first_doc}", page_request.get("Cookie", ""),
                      "the first run's cookie comes back with the second run's first request")
        self.assertEqual(self.site.count("/cookies/set"), 1, "the second run's page found its cookie")
        self.end_run(program, main)

        self.assertEqual(marker.read_text(), "untouched")
        self.assertEqual(self.outside_the_folder(), [], "browsing data or cache outside the folder")

    def test_the_folders_the_program_makes_are_private_and_an_older_open_folder_is_closed_once(self):
        home = self.home
        closed_line = "was open to other users: it is now the user's alone (0700)"
        cases = [
            # (what, data home, folders of the home made before the start,
            #  modes of folders of the home after it, lines saying it was closed)
            ("an older build's open folder", ".local/share", {".local/share/com.vidloom.app": 0o755},
             {".local/share": 0o700, ".local/share/com.vidloom.app": 0o700}, 1),
            ("the same folder at the next start", ".local/share", {},
             {".local/share/com.vidloom.app": 0o700}, 0),
            ("a data home that does not exist yet", "fresh/data", {},
             {"fresh": 0o700, "fresh/data": 0o700, "fresh/data/com.vidloom.app": 0o700}, 0),
        ]
        for what, data_home, before, after, lines in cases:
            with self.subTest(what):
                self.x.env["XDG_DATA_HOME"] = str(home / data_home)
                for folder, mode in before.items():
                    (home / folder).mkdir()
                    (home / folder).chmod(mode)
                loads = self.site.page_loads()
                program = self.start_program()
                self.site.wait_for_page_loads(loads + 1, timeout=15)
                self.assertTrue(self.data_folder.is_dir(), self.describe(program))
                program.stop()
                self.assertEqual({folder: oct(mode_of(home / folder)) for folder in after},
                                 {folder: oct(mode) for folder, mode in after.items()})
                self.assertEqual(program.errors().count(closed_line), lines, self.describe(program))

    def test_the_page_process_cannot_reach_a_file_of_the_home_outside_its_own_folders(self):
        canary = self.home / "canary.txt"
        canary.write_text("the user's own")
        program, _main, _doc = self.open_main_window()
        if "the web engine's sandbox is off" in program.errors():
            self.skipTest("bubblewrap cannot start on this machine: " + program.errors().strip())
        pages = [pid for pid in program.tree() if process_name(pid) == "WebKitWebProces"]
        self.assertTrue(pages, "no page process found")
        for pid in pages:
            with self.subTest(pid=pid):
                # The file system as the page process sees it.
                seen = Path(f"/proc/{pid}/root")
                self.assertTrue((seen / "usr/lib").is_dir(), "the page process sees the system's libraries")
                self.assertFalse((seen / canary.relative_to("/")).exists(), "the page process sees the canary")
                with self.assertRaises(OSError):
                    (seen / canary.relative_to("/")).read_text()
        # The program itself still sees it: the difference is the sandbox's.
        self.assertTrue((Path(f"/proc/{program.pid}/root") / canary.relative_to("/")).exists())
        self.assertTrue(program.running(), self.describe(program))


def process_name(pid: int) -> str:
    try:
        return Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return ""


def mode_of(path: Path) -> int:
    return stat.S_IMODE(path.stat().st_mode)


if __name__ == "__main__":
    unittest.main()
