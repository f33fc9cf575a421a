"""A whole self-update from one version to the next, on loopback: version
1.2.2 (the test program, with the test key and the loopback endpoint) finds
release 1.3.0, made by scripts/release with the same key (its endpoint the
release document's own address, the version in the query), asks,
downloads and verifies the package, hands its .deb to the package installer
(a stub apt-get on PATH that unpacks it into the test's prefix, so nothing is
installed on the machine) and starts the program again from its own path,
where 1.3.0 now stands and asks the update endpoint as 1.3.0."""

import base64
import json
import os
import shutil
import subprocess
import unittest
from pathlib import Path

from harness import SITE_ORIGIN, UPDATE_ORIGIN, ProgramTestCase, wait_until

ROOT = Path(__file__).resolve().parents[2]
FIXTURES = Path(__file__).parent / "fixtures"
NEW_VERSION = "1.3.0"
RELEASES = "/releases/"
OFFER_TITLE = "A new version of Vidloom is available! "

# Records its arguments, then unpacks the package it is given into PREFIX as
# dpkg would place its files.
STUB_APT_GET = """#!/bin/sh
printf '%s\\n' "$@" > "$VIDLOOM_TEST_RECORD"
for argument in "$@"; do
  case "$argument" in *.deb) exec dpkg-deb -x "$argument" "$VIDLOOM_TEST_PREFIX" ;; esac
done
exit 100
"""
# For a run as an ordinary user: the authorisation prompt, granted.
STUB_PKEXEC = """#!/bin/sh
exec "$@"
"""


def release_arguments() -> list[str]:
    public_key = base64.b64encode((FIXTURES / "test.pub").read_bytes()).decode()
    return [f"-DVIDLOOM_HOME_ADDRESS={SITE_ORIGIN}/",
            # The release looks for its document where scripts/release puts it;
            # the running version and platform go in the query.
            f"-DVIDLOOM_UPDATE_ENDPOINT={UPDATE_ORIGIN}{RELEASES}latest.json"
            "?target={{target}}&arch={{arch}}&current_version={{current_version}}",
            f"-DVIDLOOM_UPDATE_PUBLIC_KEY={public_key}"]


class SelfUpdateTest(ProgramTestCase):
    window_manager = True

    def make_release(self) -> Path:
        output = self.folder / "release"
        build = os.environ.get("VIDLOOM_E2E_RELEASE_BUILD") or str(self.folder / "release-build")
        subprocess.run([str(ROOT / "scripts/release"), "--platform", "linux", NEW_VERSION, f"{UPDATE_ORIGIN}{RELEASES}",
                        str(FIXTURES / "test.key"), str(output), "--", *release_arguments()],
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
        stubs = self.folder / "stubs"
        stubs.mkdir()
        for name, text in (("apt-get", STUB_APT_GET), ("pkexec", STUB_PKEXEC)):
            (stubs / name).write_text(text)
            (stubs / name).chmod(0o755)
        record = self.folder / "apt-get.args"
        temporary = self.folder / "tmp"
        temporary.mkdir()
        self.x.env.update(PATH=f"{stubs}:{os.environ['PATH']}", TMPDIR=str(temporary),
                          VIDLOOM_TEST_RECORD=str(record), VIDLOOM_TEST_PREFIX=str(prefix))
        self.program_path = str(program_file)
        self.addCleanup(subprocess.run, ["pkill", "-KILL", "-f", str(program_file)], check=False)

        program = self.start_program()
        dialog = wait_until(lambda: next((w for w in self.x.windows(OFFER_TITLE) if w.viewable), None), 30,
                            "the update offer")
        self.x.focus(dialog)
        self.x.key("alt+y")

        # The package installer got the .deb out of the verified package.
        wait_until(record.exists, 60, "the package installer to run")
        arguments = record.read_text().splitlines()
        self.assertEqual(arguments[:2], ["install", "-y"])
        self.assertEqual(len(arguments), 3)
        deb = Path(arguments[2])
        self.assertTrue(deb.is_absolute())
        self.assertEqual(deb.name, f"vidloom_{NEW_VERSION}-1_amd64.deb")
        self.assertEqual(deb.parent.parent, temporary)
        self.assertTrue(deb.parent.name.startswith(".tmp"))

        # A made way with status 0, and B, started from the same path, asks as 1.3.0.
        self.assertEqual(program.exit_status(30), 0, self.describe(program))
        asked = f"{RELEASES}latest.json?target=linux&arch=x86_64&current_version={NEW_VERSION}"
        wait_until(lambda: asked in self.updates.paths(), 60, "the new version's update check")
        version = subprocess.run(["dpkg-deb", "-f", str(deb), "Version"], capture_output=True, text=True,
                                 check=False).stdout.strip()
        if version:  # the work folder is left where the installation ran
            self.assertEqual(version, f"{NEW_VERSION}-1")


if __name__ == "__main__":
    unittest.main()
