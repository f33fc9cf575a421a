"""scripts/release end to end: a whole release configuration built with a
throwaway signing key, its release document read by the program's own
reader, its signature checked by minisign, its package opened; and the
arguments it refuses before building anything.

The release build folder is VIDLOOM_RELEASE_BUILD_DIR (CTest keeps it in the
build folder, so later runs build only what changed)."""

from __future__ import annotations

import base64
import json
import os
import tempfile
import unittest
import zipfile
from datetime import datetime, timezone
from pathlib import Path

from package_helpers import INSTALLED_FILES, READ_RELEASE_DOCUMENT, SOURCE_DIR, deb_files, debian_version, run

RELEASE = SOURCE_DIR / "scripts/release"
BASE_ADDRESS = "http://127.0.0.1:47813/download/v1.3.0"
VERSION = "1.3.0-rc.1+build.7"
ZIP_NAME = f"vidloom_{VERSION}_amd64.deb.zip"
NOTES = "Faster start.\nThe splash screen follows the system's scale."


def make_key(folder: Path, name: str) -> tuple[Path, Path]:
    """An unencrypted minisign key pair: (secret key, public key)."""
    secret, public = folder / f"{name}.key", folder / f"{name}.pub"
    run("minisign", "-G", "-W", "-s", secret, "-p", public)
    return secret, public


def build_folder() -> Path:
    return Path(os.environ.get("VIDLOOM_RELEASE_BUILD_DIR", tempfile.gettempdir() + "/vidloom-release-test-build"))


class ReleaseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="vidloom-release-")
        cls.work = Path(cls.folder.name)
        cls.secret_key, cls.public_key = make_key(cls.work, "release")
        cls.output = cls.work / "out"
        cls.started = datetime.now(timezone.utc).replace(microsecond=0)
        done = cls.release(cls.secret_key, cls.output)
        if done.returncode != 0:
            raise AssertionError(f"scripts/release failed:\n{done.stderr}")
        cls.zip = cls.output / ZIP_NAME
        cls.document = json.loads((cls.output / "latest.json").read_text(encoding="utf-8"))

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    @classmethod
    def release(cls, secret_key: Path, output: Path):
        """scripts/release with the test's public key compiled in."""
        return run(RELEASE, VERSION, BASE_ADDRESS, secret_key, output, "--",
                   f"-DVIDLOOM_UPDATE_PUBLIC_KEY={base64.b64encode(cls.public_key.read_bytes()).decode()}",
                   "-DVIDLOOM_UPDATE_ENDPOINT=http://127.0.0.1:47813/latest.json", check=False,
                   env=dict(os.environ, NOTES=NOTES, VIDLOOM_RELEASE_BUILD_DIR=str(build_folder())))

    def test_output_folder_holds_the_zip_its_signature_and_the_document(self):
        self.assertEqual(sorted(path.name for path in self.output.iterdir()),
                         sorted([ZIP_NAME, ZIP_NAME + ".minisig", "latest.json"]))

    def test_programs_own_reader_accepts_the_document(self):
        printed = run(READ_RELEASE_DOCUMENT, self.output / "latest.json", "linux-x86_64").stdout
        fields = dict(line.split(": ", 1) for line in printed.split("\nnotes: ")[0].splitlines())
        self.assertEqual(fields["version"], VERSION)
        self.assertEqual(fields["url"], f"{BASE_ADDRESS}/{ZIP_NAME}")
        self.assertEqual(fields["signature"], base64.b64encode((self.output / (ZIP_NAME + ".minisig")).read_bytes())
                         .decode())
        self.assertTrue(printed.endswith(f"notes: {NOTES}\n"))

    def test_document_carries_only_this_platform_and_a_utc_date_of_now(self):
        self.assertEqual(list(self.document["platforms"]), ["linux-x86_64"])
        self.assertRegex(self.document["pub_date"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        published = datetime.strptime(self.document["pub_date"], "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=timezone.utc)
        self.assertLessEqual(self.started, published)
        self.assertLessEqual(published, datetime.now(timezone.utc))

    def test_signature_of_the_zip_verifies_with_the_public_key(self):
        signature = self.work / "from-document.minisig"
        signature.write_bytes(base64.b64decode(self.document["platforms"]["linux-x86_64"]["signature"]))
        # -H: the signature must be over the prehashed file.
        run("minisign", "-V", "-H", "-p", self.public_key, "-m", self.zip, "-x", signature)

    def test_zip_holds_the_deflated_package_at_its_top_level(self):
        with zipfile.ZipFile(self.zip) as archive:
            entries = archive.infolist()
            self.assertEqual([entry.filename for entry in entries], [f"vidloom_{debian_version(VERSION)}_amd64.deb"])
            self.assertEqual(entries[0].compress_type, zipfile.ZIP_DEFLATED)
            deb = self.work / entries[0].filename
            deb.write_bytes(archive.read(entries[0]))
        self.assertEqual(run("dpkg-deb", "-f", deb, "Version").stdout.strip(), debian_version(VERSION))
        self.assertEqual(deb_files(deb), set(INSTALLED_FILES))
        # The program inside reports the release's version to the update check.
        unpacked = self.work / "unpacked"
        run("dpkg-deb", "-x", deb, unpacked)
        self.assertIn(VERSION.encode(), (unpacked / "usr/bin/vidloom").read_bytes())


    def test_a_key_other_than_the_compiled_in_one_fails_and_leaves_the_output_folder_alone(self):
        other_key, _ = make_key(self.work, "other")
        output = self.work / "other-out"
        output.mkdir()
        (output / "latest.json").write_text("{}")
        done = self.release(other_key, output)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("does not match VIDLOOM_UPDATE_PUBLIC_KEY", done.stderr)
        self.assertEqual([path.name for path in output.iterdir()], ["latest.json"])
        self.assertEqual((output / "latest.json").read_text(), "{}")


class ReleaseRefusalTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix="vidloom-release-refusal-")
        self.addCleanup(folder.cleanup)
        self.work = Path(folder.name)
        self.secret_key, _ = make_key(self.work, "release")
        self.output = self.work / "out"

    def refuse(self, *arguments: str | Path) -> str:
        # A build folder that must never appear: refusals come before building.
        never = self.work / "never-built"
        done = run(RELEASE, *arguments, check=False, env=dict(os.environ, VIDLOOM_RELEASE_BUILD_DIR=str(never)))
        self.assertNotEqual(done.returncode, 0, done.stderr)
        self.assertFalse(never.exists())
        self.assertFalse(self.output.exists())
        return done.stderr

    def test_versions_that_are_not_semantic_versions_are_refused(self):
        for version in ("1.2", "v1.3.0", "1.3", "01.3.0", "1.03.0", "1.3.0-", "1.3.0+", "1.3.0-01", "1.3.0-rc..1",
                        "1.3.0 ", " 1.3.0", "1.3.0\n", "1.3.0-rc.1+", "1.3.0_rc1", ""):
            with self.subTest(version=version):
                error = self.refuse(version, BASE_ADDRESS, self.secret_key, self.output)
                self.assertIn("is not a semantic version", error)

    def test_other_bad_arguments_are_refused_with_their_reason(self):
        cases = [
            (("1.3.0", "ftp://example.com/", self.secret_key, self.output), "is not an http or https address"),
            (("1.3.0", BASE_ADDRESS, self.work / "missing.key", self.output), "cannot read the secret key file"),
            (("1.3.0", BASE_ADDRESS, self.secret_key), "usage:"),
            (("1.3.0", BASE_ADDRESS, self.secret_key, self.output, "-DX=1"), "usage:"),
        ]
        for arguments, reason in cases:
            with self.subTest(arguments=arguments):
                self.assertIn(reason, self.refuse(*arguments))


class VersionVariableTest(unittest.TestCase):
    def test_configuration_refuses_a_version_that_is_not_a_semantic_version(self):
        # The check comes before the project's languages, so a refusal is quick.
        for version in ("1.2", "v1.3.0", "01.3.0", "1.3.0-", "1.3.0+", "1.3.0-01", "1.3.0-rc..1", "1.3.0.4"):
            with self.subTest(version=version), tempfile.TemporaryDirectory(prefix="vidloom-version-") as build:
                done = run("cmake", "-S", SOURCE_DIR, "-B", build, f"-DVIDLOOM_VERSION={version}", check=False)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(f"VIDLOOM_VERSION `{version}` is not a semantic version", done.stderr)


if __name__ == "__main__":
    unittest.main()
