"""A whole self-update from one version to the next, on loopback: version
1.2.2 (the test program, with the test key and the loopback endpoint) finds
release 1.3.0+build.7, made by scripts/release with the same key (its
endpoint the release document's own address, the version in the query; the
packaging suite checks the same release configuration), asks,
downloads and verifies the package, hands its .deb to the package installer
(a stand-in apt-get in the test program's package tools folder that unpacks
it into the test's prefix, so nothing is installed on the machine), offers
the restart and, on Yes, starts the program again from its own path, where
the new version now stands and asks the update endpoint as that version."""

import base64
import json
import os
import shutil
import signal
import subprocess
import unittest
from pathlib import Path

from harness import SITE_ORIGIN, UPDATE_ORIGIN, ProgramTestCase, wait_until
from package_tools import install_stand_ins

ROOT = Path(__file__).resolve().parents[2]
FIXTURES = Path(__file__).parent / "fixtures"
RELEASES = "/releases/"
# The release's values: CTest gives those that the packaging suite's release
# shares; the same ones otherwise.
NEW_VERSION = os.environ.get("VIDLOOM_RELEASE_TEST_VERSION", "1.3.0+build.7")
BASE_ADDRESS = os.environ.get("VIDLOOM_RELEASE_TEST_BASE_ADDRESS", f"{UPDATE_ORIGIN}{RELEASES}")
ENDPOINT = os.environ.get("VIDLOOM_RELEASE_TEST_ENDPOINT", f"{UPDATE_ORIGIN}{RELEASES}latest.json"
                          "?target={{target}}&arch={{arch}}&current_version={{current_version}}")
HOME = os.environ.get("VIDLOOM_RELEASE_TEST_HOME", f"{SITE_ORIGIN}/")
SECRET_KEY = Path(os.environ.get("VIDLOOM_RELEASE_TEST_KEY", FIXTURES / "test.key"))
OFFER_TITLE = "A new version of Vidloom is available! "
RESTART_TITLE = "Ready to Restart"

# Records its arguments, then unpacks the package it is given into PREFIX as
# dpkg would place its files, and puts a wrapper in front of the new program
# that notes its process id, so that the test can stop it by that id.
STUB_APT_GET = """#!/bin/sh
printf '%s\\n' "$@" > "$VIDLOOM_TEST_RECORD"
dpkg-deb -f "$3" Version > "$VIDLOOM_TEST_RECORD.version"
dpkg-deb -x "$3" "$VIDLOOM_TEST_PREFIX" || exit 100
program="$VIDLOOM_TEST_PREFIX/usr/bin/vidloom"
mv "$program" "$program.installed"
printf '#!/bin/sh\\necho $$ > "%s"\\nexec "%s" "$@"\\n' "$VIDLOOM_TEST_RECORD.pid" "$program.installed" > "$program"
chmod 755 "$program"
"""


def release_arguments() -> list[str]:
    public_key = base64.b64encode(SECRET_KEY.with_suffix(".pub").read_bytes()).decode()
    # The release looks for its document where scripts/release puts it; the
    # running version and platform go in the query.
    return [f"-DVIDLOOM_HOME_ADDRESS={HOME}", f"-DVIDLOOM_UPDATE_ENDPOINT={ENDPOINT}",
            f"-DVIDLOOM_UPDATE_PUBLIC_KEY={public_key}"]


class SelfUpdateTest(ProgramTestCase):
    window_manager = True

    def make_release(self) -> Path:
        output = self.folder / "release"
        build = os.environ.get("VIDLOOM_RELEASE_BUILD_DIR") or str(self.folder / "release-build")
        subprocess.run([str(ROOT / "scripts/release"), "--platform", "linux", NEW_VERSION, BASE_ADDRESS,
                        str(SECRET_KEY), str(output), "--", *release_arguments()],
                       check=True, stdin=subprocess.DEVNULL, capture_output=True, timeout=1200,
                       env={**os.environ, "VIDLOOM_RELEASE_BUILD_DIR": build, "NOTES": "The next version"})
        return output

    def test_version_a_installs_release_b_and_restarts_as_b(self):
        release = self.make_release()
        document = json.loads((release / "latest.json").read_text())
        zip_name = f"vidloom_{NEW_VERSION}_amd64.deb.zip"
        self.updates.serve(f"{RELEASES}{zip_name}", (release / zip_name).read_bytes())
        # Version A asks the test build's endpoint; B asks where the release's document stands.
        self.updates.serve("/update/linux/x86_64/1.2.2", json.dumps(document).encode(), "application/json")
        self.updates.serve(f"{RELEASES}latest.json", json.dumps(document).encode(), "application/json")

        # Version A runs from a prefix of its own, where the installer puts B.
        prefix = self.folder / "prefix"
        program_file = prefix / "usr/bin/vidloom"
        program_file.parent.mkdir(parents=True)
        shutil.copy2(self.program_path, program_file)
        install_stand_ins(self, STUB_APT_GET)
        record = self.folder / "apt-get.args"
        temporary = self.folder / "tmp"
        temporary.mkdir()
        self.x.env.update(TMPDIR=str(temporary), VIDLOOM_TEST_RECORD=str(record), VIDLOOM_TEST_PREFIX=str(prefix))
        self.program_path = str(program_file)
        self.addCleanup(self.stop_new_version, Path(f"{record}.pid"))

        program = self.start_program()
        self.answer(self.dialog(OFFER_TITLE, 30), "alt+y")

        # The package installer got the verified .deb, read from root's own copy.
        restart = self.dialog(RESTART_TITLE, 60)
        arguments = record.read_text().splitlines()
        self.assertEqual(arguments[:2], ["install", "-y"])
        self.assertEqual(len(arguments), 3)
        self.assertTrue(arguments[2].startswith("/tmp/vidloom-install."), arguments[2])
        self.assertEqual(Path(f"{record}.version").read_text().strip(), f"{NEW_VERSION}-1")
        # Nothing of the installation is left in the temporary folder.
        self.assertEqual(list(temporary.glob(".tmp*")), [])
        self.assertFalse(Path(arguments[2]).parent.exists())

        # Yes: A makes way with status 0, and B, started from the same path, asks as B.
        self.answer(restart, "alt+y")
        self.assertEqual(program.exit_status(30), 0, self.describe(program))
        asked = f"{RELEASES}latest.json?target=linux&arch=x86_64&current_version={NEW_VERSION}"
        wait_until(lambda: asked in self.updates.paths(), 60, "the new version's update check")

        # B is the program's one instance: a later start hands its link to B and ends.
        later = self.start_program(f"{SITE_ORIGIN}/after-update")
        self.assertEqual(later.exit_status(15), 0, later.errors())
        wait_until(lambda: self.site.count("/after-update"), 30, "B to open the handed-over link")
        # The stand-in's wrapper runs the installed program from beside it.
        installed = program_file.with_name(program_file.name + ".installed")
        self.assertEqual(len(running_from(installed)), 1, "one instance of the program runs")

    def dialog(self, title: str, timeout: float):
        return wait_until(lambda: next((w for w in self.x.windows(title) if w.viewable), None), timeout,
                          f"the dialog {title!r}")

    def answer(self, dialog, keys: str) -> None:
        self.x.focus(dialog)
        self.x.key(keys)

    @staticmethod
    def stop_new_version(pid_file: Path) -> None:
        """Stops the instance the restart started, which runs in a session of its own."""
        if pid_file.exists():
            try:
                os.killpg(int(pid_file.read_text()), signal.SIGKILL)
            except (ProcessLookupError, ValueError):
                pass


def running_from(program_file: Path) -> list[int]:
    """The processes whose executable is `program_file`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if Path(f"/proc/{entry}/exe").resolve() == program_file.resolve():
                found.append(int(entry))
        except OSError:
            continue
    return found


if __name__ == "__main__":
    unittest.main()
