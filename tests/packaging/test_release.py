"""scripts/release end to end: a whole release configuration for both
platforms built with a throwaway signing key (Linux alone where the Windows
cross-build's tools are missing), each entry of its release document read by
the program's own reader, each signature checked by minisign, each package
opened; a second run with other configuration values, which must build with
those values alone; and the arguments it refuses.

The release build folder is VIDLOOM_RELEASE_BUILD_DIR and its Windows build
folder VIDLOOM_RELEASE_WINDOWS_BUILD_DIR (CTest keeps them, so later runs
build only what changed). CTest gives the first run the configuration of the
release that the end-to-end self-update installs (VIDLOOM_RELEASE_TEST_*: its
key, endpoint, home and version) and the same build folder, so that one
Linux build serves both suites."""

from __future__ import annotations

import base64
import json
import os
import shutil
import tempfile
import unittest
import zipfile
from datetime import datetime, timezone
from pathlib import Path

from package_helpers import INSTALLED_FILES, READ_RELEASE_DOCUMENT, SOURCE_DIR, deb_files, debian_version, run

RELEASE = SOURCE_DIR / "scripts/release"
# The release configuration: CTest gives that of the release the end-to-end
# self-update installs, so one build serves both suites; these otherwise.
BASE_ADDRESS = os.environ.get("VIDLOOM_RELEASE_TEST_BASE_ADDRESS", "http://127.0.0.1:47813/download/latest/")
# Where the program looks: the release document beside the packages, the
# running version and platform in the query.
ENDPOINT = os.environ.get("VIDLOOM_RELEASE_TEST_ENDPOINT",
                          f"{BASE_ADDRESS}latest.json?current_version={{{{current_version}}}}&target={{{{target}}}}")
TEST_HOME = os.environ.get("VIDLOOM_RELEASE_TEST_HOME", "http://127.0.0.1:47813/home/")
# A key of the test's own is made when none is given.
TEST_KEY = os.environ.get("VIDLOOM_RELEASE_TEST_KEY")
RELEASE_HOME = "https://www.youtube.com/"
# Build metadata is no part of the metainfo's release entry.
VERSION = os.environ.get("VIDLOOM_RELEASE_TEST_VERSION", "1.3.0+build.7")
NOTES = "Faster start.\nThe splash screen follows the system's scale."
WINDOWS = all(shutil.which(tool) for tool in ("wixl", "msiinfo", "x86_64-w64-mingw32-g++-posix", "dotnet"))
ZIP_NAMES = {"linux-x86_64": f"vidloom_{VERSION}_amd64.deb.zip"}
if WINDOWS:
    ZIP_NAMES["windows-x86_64"] = f"vidloom_{VERSION}_x64.msi.zip"


def make_key(folder: Path, name: str) -> tuple[Path, Path]:
    """An unencrypted minisign key pair: (secret key, public key)."""
    secret, public = folder / f"{name}.key", folder / f"{name}.pub"
    run("minisign", "-G", "-W", "-s", secret, "-p", public)
    return secret, public


def build_folder() -> Path:
    return Path(os.environ.get("VIDLOOM_RELEASE_BUILD_DIR", tempfile.gettempdir() + "/vidloom-release-test-build"))


def release_environment(**values: str) -> dict[str, str]:
    environment = {name: value for name, value in os.environ.items() if name != "NOTES"}
    return dict(environment, VIDLOOM_RELEASE_BUILD_DIR=str(build_folder()), **values)


def key_argument(public_key: Path) -> str:
    return f"-DVIDLOOM_UPDATE_PUBLIC_KEY={base64.b64encode(public_key.read_bytes()).decode()}"


def carries_key(program: bytes, public_key: Path) -> bool:
    """Whether a program holds the compiled-in text of this public key. The
    compiler may build a string's last bytes from immediates, and every key
    file's text begins alike, so a piece from its middle is looked for."""
    return base64.b64encode(public_key.read_bytes())[60:140] in program


class ReleaseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="vidloom-release-")
        cls.work = Path(cls.folder.name)
        if TEST_KEY:
            cls.secret_key, cls.public_key = Path(TEST_KEY), Path(TEST_KEY).with_suffix(".pub")
        else:
            cls.secret_key, cls.public_key = make_key(cls.work, "release")
        cls.output = cls.work / "out"
        cls.started = datetime.now(timezone.utc).replace(microsecond=0)
        done = cls.release(cls.secret_key, cls.output)
        if done.returncode != 0:
            raise AssertionError(f"scripts/release failed:\n{done.stderr}")
        cls.printed = done.stderr
        cls.document = json.loads((cls.output / "latest.json").read_text(encoding="utf-8"))

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    @classmethod
    def release(cls, secret_key: Path, output: Path, *platform: str):
        """scripts/release with the test's public key, endpoint and home compiled in."""
        if not WINDOWS and not platform:
            platform = ("--platform", "linux")
        return run(RELEASE, *platform, VERSION, BASE_ADDRESS, secret_key, output, "--", key_argument(cls.public_key),
                   f"-DVIDLOOM_UPDATE_ENDPOINT={ENDPOINT}", f"-DVIDLOOM_HOME_ADDRESS={TEST_HOME}",
                   check=False, env=release_environment(NOTES=NOTES))

    def test_output_folder_holds_the_zips_their_signatures_and_the_document(self):
        self.assertEqual(sorted(path.name for path in self.output.iterdir()),
                         sorted([*ZIP_NAMES.values(), *(name + ".minisig" for name in ZIP_NAMES.values()),
                                 "latest.json"]))

    def test_programs_own_reader_accepts_each_entry(self):
        for platform, zip_name in ZIP_NAMES.items():
            with self.subTest(platform=platform):
                printed = run(READ_RELEASE_DOCUMENT, self.output / "latest.json", platform).stdout
                fields = dict(line.split(": ", 1) for line in printed.split("\nnotes: ")[0].splitlines())
                self.assertEqual(fields["version"], VERSION)
                self.assertEqual(fields["url"], f"{BASE_ADDRESS}{zip_name}")
                self.assertEqual(fields["signature"],
                                 base64.b64encode((self.output / (zip_name + ".minisig")).read_bytes()).decode())
                self.assertTrue(printed.endswith(f"notes: {NOTES}\n"))

    def test_what_each_build_carries_is_printed(self):
        key_id = base64.b64decode(self.public_key.read_text().splitlines()[1])[2:10][::-1].hex().upper()
        builds = ["Linux", "Windows"] if WINDOWS else ["Linux"]
        for build in builds:
            with self.subTest(build=build):
                printed = self.printed.split(f"release: the {build} build carries\n", 1)[1].splitlines()[:3]
                self.assertEqual(printed[0], f"release:   endpoint     {ENDPOINT}")
                self.assertEqual(printed[1], f"release:   home address {TEST_HOME}")
                self.assertTrue(printed[2].startswith(f"release:   public key   {key_id} (SHA-256 "), printed[2])

    def test_document_carries_the_platforms_built_and_a_utc_date_of_now(self):
        self.assertEqual(sorted(self.document["platforms"]), sorted(ZIP_NAMES))
        self.assertRegex(self.document["pub_date"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        published = datetime.strptime(self.document["pub_date"], "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=timezone.utc)
        self.assertLessEqual(self.started, published)
        self.assertLessEqual(published, datetime.now(timezone.utc))

    def test_signature_of_each_zip_verifies_with_the_public_key(self):
        for platform, zip_name in ZIP_NAMES.items():
            with self.subTest(platform=platform):
                signature = self.work / f"{platform}.minisig"
                signature.write_bytes(base64.b64decode(self.document["platforms"][platform]["signature"]))
                # -H: the signature must be over the prehashed file.
                run("minisign", "-V", "-H", "-p", self.public_key, "-m", self.output / zip_name, "-x", signature)

    def test_linux_zip_holds_the_deflated_package_at_its_top_level(self):
        with zipfile.ZipFile(self.output / ZIP_NAMES["linux-x86_64"]) as archive:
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
        program = (unpacked / "usr/bin/vidloom").read_bytes()
        self.assertTrue(VERSION.encode() in program, "the program carries the release's version")
        self.assertTrue(carries_key(program, self.public_key), "the program carries the test's key")

    @unittest.skipUnless(WINDOWS, "the Windows cross-build's tools (mingw-w64, wixl, dotnet) are missing")
    def test_windows_zip_holds_the_deflated_msi_of_this_version_at_its_top_level(self):
        with zipfile.ZipFile(self.output / ZIP_NAMES["windows-x86_64"]) as archive:
            entries = archive.infolist()
            self.assertEqual([entry.filename for entry in entries], [f"vidloom_{VERSION}_x64.msi"])
            self.assertEqual(entries[0].compress_type, zipfile.ZIP_DEFLATED)
            msi = self.work / entries[0].filename
            msi.write_bytes(archive.read(entries[0]))
        properties = dict(line.split("\t", 1) for line in run("msiinfo", "export", msi, "Property").stdout
                          .replace("\r", "").splitlines()[3:])
        # The Windows Installer's product version is numeric.
        self.assertEqual(properties["ProductVersion"], "1.3.0")
        self.assertEqual(properties["UpgradeCode"], "{C4EA2DF2-801A-49B3-91B0-2DFD81C3D9B0}")
        run("msiextract", "-C", self.work / "msi", msi)
        [program] = (self.work / "msi").rglob("vidloom.exe")
        contents = program.read_bytes()
        # The compiled-in values are built from immediates there, so only the
        # version is looked for, and read from the version block.
        self.assertTrue(VERSION.encode() in contents, "the program carries the release's version")
        import pefile  # with the Windows cross-build's packages
        executable = pefile.PE(data=contents)
        [strings] = [table.entries for info in executable.FileInfo[0] for table in getattr(info, "StringTable", [])]
        self.assertEqual((strings[b"ProductVersion"], strings[b"FileVersion"]), (VERSION.encode(), VERSION.encode()))
        fixed = executable.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), ((1 << 16) | 3, 0))
        # Stripped: no DWARF sections.
        self.assertFalse(b".debug_info" in contents, "vidloom.exe carries debug information")

    def test_a_second_run_with_other_values_builds_with_those_alone(self):
        # The first run compiled in a loopback home and the test's key; this
        # one gives no home and another key, so its build must carry the
        # release's own home and that key alone.
        other_secret, other_public = make_key(self.work, "second")
        output = self.work / "second-out"
        done = run(RELEASE, "--platform", "linux", VERSION, BASE_ADDRESS, other_secret, output, "--",
                   key_argument(other_public), f"-DVIDLOOM_UPDATE_ENDPOINT={ENDPOINT}", check=False,
                   env=release_environment())
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(f"release:   home address {RELEASE_HOME}\n", done.stderr)
        programs = []
        for name, folder in (("first", self.output), ("second", output)):
            with zipfile.ZipFile(folder / ZIP_NAMES["linux-x86_64"]) as archive:
                deb = self.work / f"{name}.deb"
                deb.write_bytes(archive.read(archive.infolist()[0]))
            run("dpkg-deb", "-x", deb, self.work / name)
            programs.append((self.work / name / "usr/bin/vidloom").read_bytes())
        self.assertNotEqual(programs[0], programs[1])
        self.assertTrue(carries_key(programs[1], other_public), "the second build carries its own key")
        self.assertFalse(carries_key(programs[1], self.public_key), "the second build kept the first run's key")
        # A release of one platform names that platform alone.
        document = json.loads((output / "latest.json").read_text(encoding="utf-8"))
        self.assertEqual(list(document["platforms"]), ["linux-x86_64"])

    def test_a_key_other_than_the_compiled_in_one_fails_and_leaves_the_output_folder_alone(self):
        other_key, _ = make_key(self.work, "other")
        output = self.work / "other-out"
        output.mkdir()
        (output / "latest.json").write_text("{}")
        done = self.release(other_key, output, "--platform", "linux")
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
            (("--platform", "macos", "1.3.0", BASE_ADDRESS, self.secret_key, self.output), "is not a platform"),
            (("--platform",), "usage:"),
            # A version the AppStream metadata announces no release of.
            (("1.4.0", BASE_ADDRESS, self.secret_key, self.output),
             'no <release version="1.4.0"> entry in resources/linux/com.vidloom.app.metainfo.xml'),
            (("1.3.0-rc.1+build.2", BASE_ADDRESS, self.secret_key, self.output), 'no <release version="1.3.0-rc.1">'),
        ]
        for arguments, reason in cases:
            with self.subTest(arguments=arguments):
                self.assertIn(reason, self.refuse(*arguments))


class EndpointRefusalTest(unittest.TestCase):
    """An endpoint that does not look where the release document will stand
    is refused once the configuration has been read, before anything is
    built or written."""

    def test_endpoints_elsewhere_are_refused(self):
        work = Path(self.enterContext(tempfile.TemporaryDirectory(prefix="vidloom-release-endpoint-")))
        secret_key, public_key = make_key(work, "release")
        cases = [
            ("another folder", [f"-DVIDLOOM_UPDATE_ENDPOINT={BASE_ADDRESS}v2/latest.json"],
             f"looks for its release document at {BASE_ADDRESS}v2/latest.json, "
             f"but this release's document will be at {BASE_ADDRESS}latest.json"),
            ("the version in the path",
             [f"-DVIDLOOM_UPDATE_ENDPOINT={BASE_ADDRESS}%7B%7Bcurrent_version%7D%7D/latest.json"],
             "depends on the running version outside its query"),
            ("the release channel's endpoint left as it is", [], "program looks for its release document at https://"),
        ]
        for name, arguments, reason in cases:
            with self.subTest(name):
                output = work / "out"
                done = run(RELEASE, "--platform", "linux", "1.3.0", BASE_ADDRESS, secret_key, output, "--",
                           key_argument(public_key), *arguments, check=False,
                           env=dict(os.environ, VIDLOOM_RELEASE_BUILD_DIR=str(work / "build")))
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(reason, done.stderr)
                self.assertFalse(output.exists())
                self.assertFalse((work / "build/linux/app/vidloom").exists(), "nothing was built")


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
