"""The update offer as a user meets it: the update stub offers version 1.3.0
with a package signed by the test key, the program asks in a dialog with the
exact title, No downloads nothing, Yes shows a progress window while the
package downloads and is verified, installs it (through stand-ins for pkexec
and apt-get) and offers the restart; Cancel in the progress window stops the
download and leaves nothing behind; a package that fails its signature check,
holds no installer or holds another version ends the flow with one error
status for the local pages, an error box and no restart offer; notes of any
length give an offer that fits the screen; and a build without the
self-update asks the update server nothing."""

import base64
import io
import json
import os
import subprocess
import time
import unittest
import zipfile
from pathlib import Path

from harness import SCREEN_SIZE, SPLASH_SIZE, ProgramTestCase, wait_until

# What a dialog would still do after its answer (a download, another window)
# it has begun within this long: the settle of the checks that it does not.
SETTLE = 1.0
from local_content_helpers import local_program_path
from package_tools import debian_package, install_stand_ins

FIXTURES = Path(__file__).parent / "fixtures"
RELEASE_PATH = "/update/linux/x86_64/1.2.2"
PACKAGE_PATH = "/packages/vidloom_1.3.0.zip"
OFFER_TITLE = "A new version of Vidloom is available! "
RESTART_TITLE = "Ready to Restart"
PROGRESS_TITLE = "Updating Vidloom"
FAILURE_TITLE = "Update Failed"
NOTES = 'Fixes "quoted" things\nand more'


# Records its arguments and keeps the package it is given.
RECORDING_APT_GET = """#!/bin/sh
printf '%s\\n' "$@" > "$VIDLOOM_TEST_RECORD"
cp "$3" "$VIDLOOM_TEST_RECORD.deb"
"""


def zipped(files: dict[str, bytes]) -> bytes:
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in files.items():
            archive.writestr(name, data)
    return out.getvalue()


def package_without_installer() -> bytes:
    """A real ZIP archive that holds no installer."""
    return zipped({"README.txt": b"Vidloom 1.3.0\n" * 50, "pkg/vidloom_1.3.0-1_amd64.deb": b"not at the top"})


def sign(folder: Path, package: bytes) -> str:
    """Base64 text of the package's minisign signature file, made with the test key."""
    path = folder / "package.zip"
    path.write_bytes(package)
    subprocess.run(["minisign", "-S", "-s", str(FIXTURES / "test.key"), "-m", str(path)],
                   check=True, capture_output=True, stdin=subprocess.DEVNULL, timeout=30)
    return base64.b64encode((folder / "package.zip.minisig").read_bytes()).decode()


class UpdateTestCase(ProgramTestCase):
    window_manager = True

    def setUp(self):
        super().setUp()
        self.record = self.folder / "apt-get.args"
        self.temporary = self.folder / "tmp"
        self.temporary.mkdir()
        self.x.env.update(VIDLOOM_TEST_RECORD=str(self.record), TMPDIR=str(self.temporary))
        install_stand_ins(self, RECORDING_APT_GET)

    def package_with_installer(self, version: str) -> bytes:
        deb = debian_package(self.folder, version)
        return zipped({"README.txt": b"read me\n", f"vidloom_{version}_amd64.deb": deb})

    def assert_no_work_folder_left(self) -> None:
        self.assertEqual(list(self.temporary.glob(".tmp*")), [])

    def offer(self, package: bytes, signed: bytes | None = None, notes: str = NOTES,
              slowly: tuple[int, float] | None = None) -> None:
        """Serves a release 1.3.0 whose package is `package`, signed over
        `signed`; `slowly` sends it so many bytes at a time with a pause."""
        signature = sign(self.folder, package if signed is None else signed)
        if slowly:
            url = self.updates.serve_slowly(PACKAGE_PATH, package, *slowly)
        else:
            url = self.updates.serve(PACKAGE_PATH, package)
        document = {"version": "1.3.0", "notes": notes, "pub_date": "2026-12-01T12:00:00Z",
                    "platforms": {"linux-x86_64": {"url": url, "signature": signature}}}
        self.updates.serve(RELEASE_PATH, json.dumps(document).encode(), "application/json")

    def dialog(self, title: str, timeout: float = 20):
        def probe():
            found = [w for w in self.x.windows(title) if w.viewable]
            return found[0] if found else None
        return wait_until(probe, timeout, f"the dialog {title!r}")

    def answer(self, dialog, keys: str) -> None:
        title = self.title_of(dialog)
        self.x.focus(dialog)
        self.x.key(keys)
        wait_until(lambda: not [w for w in self.x.windows(title) if w.viewable], 10, "the dialog to close")

    def viewable(self, title: str) -> list:
        return [w for w in self.x.windows(title) if w.viewable]

    def title_of(self, dialog) -> str:
        value = self.x.property(dialog, "_NET_WM_NAME")
        return json.loads(value) if value.startswith('"') else value


class UpdateOfferTest(UpdateTestCase):
    def test_no_downloads_nothing_and_the_program_runs_on(self):
        self.offer(package_without_installer())
        program = self.start_program()
        dialog = self.dialog(OFFER_TITLE)
        self.assertEqual(self.title_of(dialog), OFFER_TITLE)
        self.answer(dialog, "Escape")
        time.sleep(SETTLE)  # checks that no download starts
        self.assertEqual(self.updates.requests(PACKAGE_PATH), [])
        self.assertEqual(self.x.windows(RESTART_TITLE), [])
        self.assertTrue(program.running(), self.describe(program))

    def test_yes_downloads_verifies_installs_and_offers_the_restart(self):
        package = self.package_with_installer("1.3.0-1")
        self.offer(package)
        program = self.start_program()
        self.answer(self.dialog(OFFER_TITLE), "alt+y")
        restart = self.dialog(RESTART_TITLE)
        [download] = self.updates.requests(PACKAGE_PATH)
        self.assertEqual(download.get("Accept"), "application/octet-stream")
        self.assertEqual(download.get("User-Agent"), "vidloom-shell/updater")
        # apt-get ran to its end, with the package's verified bytes, before the offer.
        self.assertEqual(self.record.read_text().splitlines()[:2], ["install", "-y"])
        with zipfile.ZipFile(io.BytesIO(package)) as archive:
            self.assertEqual(Path(f"{self.record}.deb").read_bytes(), archive.read("vidloom_1.3.0-1_amd64.deb"))
        self.assert_no_work_folder_left()
        # No keeps the program running.
        self.answer(restart, "Escape")
        time.sleep(SETTLE)  # checks that the program does not end
        self.assertTrue(program.running(), self.describe(program))


class UpdateOfferOwnerTest(UpdateTestCase):
    # The offer must come while the splash is still up.
    real_timers = True

    def test_an_offer_left_open_past_the_splash_stays_and_yes_goes_on(self):
        self.offer(self.package_with_installer("1.3.0-1"))
        self.start_program()
        dialog = self.dialog(OFFER_TITLE)
        # The offer's first owner is the splash, which closes when the splash phase ends.
        wait_until(lambda: not [w for w in self.x.viewable_windows() if w.size == SPLASH_SIZE], 20,
                   "the splash to close")
        # The window manager may map it again once it has its new owner.
        dialog = self.dialog(OFFER_TITLE, timeout=5)
        self.answer(dialog, "alt+y")
        self.dialog(RESTART_TITLE)
        self.assertEqual(len(self.updates.requests(PACKAGE_PATH)), 1)


class UpdateProgressTest(UpdateTestCase):
    def test_the_progress_window_stands_while_the_package_comes_and_cancel_leaves_nothing(self):
        temporary = self.temporary
        # About ten seconds of download: 400 KiB, 8 KiB every 0.2 s.
        package = package_without_installer() + os.urandom(400 * 1024)
        self.offer(package, slowly=(8192, 0.2))
        program = self.start_program()
        offer = self.dialog(OFFER_TITLE)
        before = sorted(temporary.rglob("*"))
        self.answer(offer, "alt+y")
        progress = self.dialog(PROGRESS_TITLE)
        width, height = progress.size
        self.assertLess(width, 800)
        self.assertLess(height, 400)
        self.answer(progress, "Escape")
        wait_until(lambda: PACKAGE_PATH in self.updates.hung_up, 10, "the download to stop")
        time.sleep(SETTLE)  # checks that no other window comes and nothing is left
        self.assertEqual(self.viewable(FAILURE_TITLE), [])
        self.assertEqual(self.viewable(RESTART_TITLE), [])
        self.assertEqual(sorted(temporary.rglob("*")), before)
        self.assertTrue(program.running(), self.describe(program))


class UpdateFailureTest(UpdateTestCase):
    """With the local program, whose main window's page hears status events."""

    def setUp(self):
        super().setUp()
        self.program_path = local_program_path()

    def test_a_package_that_fails_its_signature_check_gives_one_error_and_the_error_box(self):
        package = package_without_installer()
        tampered = bytearray(package)
        tampered[len(tampered) // 2] ^= 0x01
        self.offer(bytes(tampered), signed=package)
        program = self.start_program()
        offer = self.dialog(OFFER_TITLE)
        # The page says when it listens, so the error cannot pass it unheard.
        self.site.wait_for_report(timeout=20, type="update-listening")
        self.answer(offer, "alt+y")
        failure = self.dialog(FAILURE_TITLE)
        report = self.site.wait_for_report(timeout=20, type="update-status")
        self.assertEqual(report["status"], "ERROR")
        self.assertEqual(report["error"], "Verify signature error: Invalid signature")
        self.answer(failure, "Return")
        time.sleep(SETTLE)  # checks that no second status and no restart offer come
        self.assertEqual(len(self.site.reports(type="update-status")), 1)
        self.assertEqual(self.x.windows(RESTART_TITLE), [])
        self.assertTrue(program.running(), self.describe(program))

    def test_a_package_without_one_fitting_installer_gives_an_error_and_no_restart_offer(self):
        cases = [("no installer at the top", package_without_installer(),
                  "Unable to extract the new version: the update package holds no installer at its top level"),
                 ("an older package offered as 1.3.0", self.package_with_installer("1.2.2-1"),
                  "Unable to extract the new version: the package `vidloom_1.2.2-1_amd64.deb` holds version "
                  "1.2.2-1, not the offered version 1.3.0")]
        for what, package, error in cases:
            with self.subTest(what):
                after = self.site.mark()
                self.offer(package)
                program = self.start_program()
                offer = self.dialog(OFFER_TITLE)
                self.site.wait_for_report(timeout=20, after=after, type="update-listening")
                self.answer(offer, "alt+y")
                report = self.site.wait_for_report(timeout=20, after=after, type="update-status")
                self.assertEqual(report["status"], "ERROR")
                self.assertEqual(report["error"], error)
                time.sleep(SETTLE)  # checks that no restart offer comes
                self.assertEqual(self.x.windows(RESTART_TITLE), [])
                self.assertFalse(self.record.exists())
                self.assert_no_work_folder_left()
                self.assertTrue(program.running(), self.describe(program))
                program.stop()


class UpdateOfferNotesTest(UpdateTestCase):
    def test_twenty_thousand_lines_of_notes_give_an_offer_that_fits_the_screen(self):
        # 20,000 lines, the first of them 200 KB without a space.
        notes = "x" * 200_000 + "\n" + "\n".join(f"Fixed issue {i}" for i in range(20_000))
        self.offer(package_without_installer(), notes=notes)
        program = self.start_program()
        wait_until(lambda: self.updates.requests(RELEASE_PATH), 20, "the update check")
        dialog = self.dialog(OFFER_TITLE, timeout=10)
        # The window manager moves it into place once it has framed it.
        wait_until(lambda: self.x.property(dialog, "_NET_FRAME_EXTENTS"), 10, "the window manager to frame the offer")
        [dialog] = self.viewable(OFFER_TITLE)
        (x, y), (width, height) = dialog.position, dialog.size
        self.assertGreaterEqual(x, 0)
        self.assertGreaterEqual(y, 0)
        self.assertLessEqual(x + width, SCREEN_SIZE[0], dialog)
        self.assertLessEqual(y + height, SCREEN_SIZE[1], dialog)
        self.answer(dialog, "Escape")
        self.assertTrue(program.running(), self.describe(program))


class SelfUpdateSwitchTest(UpdateTestCase):
    def setUp(self):
        super().setUp()
        path = os.environ.get("VIDLOOM_E2E_NO_UPDATE_PROGRAM", "")
        if not path or not os.access(path, os.X_OK):
            raise RuntimeError(f"VIDLOOM_E2E_NO_UPDATE_PROGRAM={path!r} does not name the built test program "
                               "(ctest sets it; the target is vidloom-e2e-no-update)")
        self.program_path = path

    def test_a_build_without_the_self_update_asks_the_server_nothing(self):
        self.offer(package_without_installer())
        program = self.start_program()
        self.main_window("the main window after the hand-over")
        time.sleep(SETTLE)  # checks that nothing is asked
        self.assertEqual(self.updates.paths(), [])
        self.assertEqual(self.viewable(OFFER_TITLE), [])
        self.assertTrue(program.running(), self.describe(program))


if __name__ == "__main__":
    unittest.main()
