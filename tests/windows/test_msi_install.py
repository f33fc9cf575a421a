"""The Windows Installer packages scripts/release makes, read with msiinfo and
installed with Wine's own msiexec: 1.2.2, then 1.3.0 over it in the form the
program starts the installer in (/i PACKAGE /qb+ /promptrestart), then 1.2.2
again, which is refused; and the whole update flow (windows_update_flow_test's
case for it) taking 1.2.2 to release 1.3.0 through the real msiexec. Both
releases are built by scripts/release, signed with the tests' key, in
VIDLOOM_RELEASE_BUILD_DIR (kept by CTest, so later runs build only what the
version changes).

    WINEPREFIX=<prefix> VIDLOOM_RELEASE_BUILD_DIR=<folder> VIDLOOM_FLOW_TEST=<windows_update_flow_test.exe> \
        python3 -m unittest -v test_msi_install
"""
import base64
import glob
import os
import subprocess
import tempfile
import time
import unittest
import zipfile
from pathlib import Path

import pefile

ROOT = Path(__file__).resolve().parents[2]
# The key the update flow test checks packages with.
FIXTURES = ROOT / "tests/e2e/fixtures"
BASE_ADDRESS = "http://127.0.0.1:9/releases/"
OLD, NEW = "1.2.2", "1.3.0"
UPGRADE_CODE = "{C4EA2DF2-801A-49B3-91B0-2DFD81C3D9B0}"
TIMEOUT = 120


def packed_guid(guid):
    """The form the Windows Installer's registry keys take a GUID in."""
    hexits = guid.strip("{}").replace("-", "")
    head = hexits[:8][::-1] + hexits[8:12][::-1] + hexits[12:16][::-1]
    return head + "".join(hexits[i + 1] + hexits[i] for i in range(16, 32, 2))


def msi_table(package, table):
    """The rows of one table as dictionaries of its columns."""
    text = subprocess.run(["msiinfo", "export", str(package), table], capture_output=True, text=True,
                          check=True).stdout
    lines = text.replace("\r", "").split("\n")
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


def wine(*arguments, check=False):
    return subprocess.run([os.environ.get("VIDLOOM_WINE", "wine"), *arguments], capture_output=True, text=True,
                          timeout=TIMEOUT, check=check)


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def file_version(executable):
    pe = pefile.PE(str(executable))
    try:
        for info in pe.FileInfo[0]:
            for table in getattr(info, "StringTable", []):
                return table.entries[b"ProductVersion"].decode()
    finally:
        pe.close()
    raise AssertionError(f"{executable} has no version block")


class WindowsInstallerPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="vidloom-msi-")
        work = Path(cls.folder.name)
        public_key = base64.b64encode((FIXTURES / "test.pub").read_bytes()).decode()
        build = os.environ.get("VIDLOOM_RELEASE_BUILD_DIR", str(work / "release-build"))
        cls.packages, cls.releases = {}, {}
        for version in (OLD, NEW):
            output = work / version
            done = subprocess.run(
                [ROOT / "scripts/release", "--platform", "windows", version, BASE_ADDRESS, FIXTURES / "test.key",
                 output, "--", f"-DVIDLOOM_UPDATE_PUBLIC_KEY={public_key}",
                 f"-DVIDLOOM_UPDATE_ENDPOINT={BASE_ADDRESS}latest.json?current_version={{{{current_version}}}}"],
                capture_output=True, text=True, stdin=subprocess.DEVNULL, check=False,
                env=dict(os.environ, VIDLOOM_RELEASE_BUILD_DIR=build))
            if done.returncode != 0:
                raise AssertionError(f"scripts/release {version} failed:\n{done.stdout[-4000:]}\n{done.stderr}")
            with zipfile.ZipFile(output / f"vidloom_{version}_x64.msi.zip") as archive:
                archive.extractall(output)
            cls.packages[version] = output / f"vidloom_{version}_x64.msi"
            cls.releases[version] = output
        prefix = Path(os.environ["WINEPREFIX"])
        cls.program_folder = prefix / "drive_c/Program Files/Vidloom"
        cls.start_menus = [prefix / "drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs",
                           *map(Path, glob.glob(str(prefix / "drive_c/users/*/AppData/Roaming/Microsoft/Windows"
                                                              "/Start Menu/Programs")))]

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_each_package_carries_its_version_the_upgrade_code_and_the_two_files(self):
        product_codes = set()
        for version, package in self.packages.items():
            with self.subTest(version=version):
                properties = {row["Property"]: row["Value"] for row in msi_table(package, "Property")}
                self.assertEqual(properties["ProductVersion"], version)
                self.assertEqual(properties["UpgradeCode"], UPGRADE_CODE)
                self.assertEqual(properties["ProductName"], "Vidloom")
                self.assertEqual(properties["ALLUSERS"], "1", "installed per machine")
                product_codes.add(properties["ProductCode"])
                self.assertEqual(sorted(row["FileName"] for row in msi_table(package, "File")),
                                 ["WebView2Loader.dll", "vidloom.exe"])
                folders = {row["Directory"]: row for row in msi_table(package, "Directory")}
                self.assertEqual(folders["INSTALLFOLDER"]["DefaultDir"], "Vidloom")
                self.assertEqual(folders["INSTALLFOLDER"]["Directory_Parent"], "ProgramFiles64Folder")
                [shortcut] = msi_table(package, "Shortcut")
                self.assertEqual((shortcut["Directory_"], shortcut["Name"], shortcut["Icon_"]),
                                 ("ProgramMenuFolder", "Vidloom", "vidloom.ico"))
                self.assertEqual(shortcut["Target"], "[INSTALLFOLDER]vidloom.exe")
                # Every earlier version up to this one, the same one included, is replaced.
                upgrade = {row["ActionProperty"]: row for row in msi_table(package, "Upgrade")}
                self.assertEqual((upgrade["WIX_UPGRADE_DETECTED"]["VersionMax"],
                                  int(upgrade["WIX_UPGRADE_DETECTED"]["Attributes"]) & 0x300), (version, 0x300))
        self.assertEqual(len(product_codes), 2)

    def installed_products(self):
        key = rf"HKLM\Software\Classes\Installer\UpgradeCodes\{packed_guid(UPGRADE_CODE)}"
        return [line.split()[0] for line in wine("reg", "query", key).stdout.splitlines() if "REG_SZ" in line]

    def assert_installed(self, version):
        self.assertEqual(len(self.installed_products()), 1, "one installed product")
        self.assertEqual(sorted(path.name for path in self.program_folder.iterdir()),
                         ["WebView2Loader.dll", "vidloom.exe"])
        self.assertEqual(file_version(self.program_folder / "vidloom.exe"), version)
        shortcuts = [menu / "Vidloom.lnk" for menu in self.start_menus if (menu / "Vidloom.lnk").is_file()]
        self.assertEqual(len(shortcuts), 1, f"one Start-menu shortcut in {self.start_menus}")

    def install_old_alone(self):
        # Each call of Wine's msiexec takes seconds, so only what is installed is removed.
        installed = self.installed_products()
        for package in self.packages.values():
            product = {row["Property"]: row["Value"] for row in msi_table(package, "Property")}["ProductCode"]
            if packed_guid(product) in installed:
                wine("msiexec", "/x", product, "/qn")
        self.assertEqual(self.installed_products(), [])
        done = wine("msiexec", "/i", windows_path(self.packages[OLD]), "/qn")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assert_installed(OLD)

    def test_the_new_version_replaces_the_old_and_the_old_is_refused_over_it(self):
        self.install_old_alone()

        # As the program starts it when PowerShell cannot be started.
        done = wine("msiexec", "/i", windows_path(self.packages[NEW]), "/qb+", "/promptrestart")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assert_installed(NEW)

        done = wine("msiexec", "/i", windows_path(self.packages[OLD]), "/qn")
        self.assertNotEqual(done.returncode, 0, "a downgrade is refused")
        self.assert_installed(NEW)

    def test_the_update_flow_takes_1_2_2_to_the_release_through_the_windows_installer(self):
        self.install_old_alone()
        done = subprocess.run(
            [os.environ.get("VIDLOOM_WINE", "wine"), os.environ["VIDLOOM_FLOW_TEST"],
             "--gtest_filter=*a_release_made_by_the_release_script*"],
            capture_output=True, text=True, timeout=TIMEOUT, check=False,
            env=dict(os.environ, VIDLOOM_RELEASE_FOLDER=windows_path(self.releases[NEW]),
                     VIDLOOM_RELEASE_BASE_ADDRESS=BASE_ADDRESS))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("[  PASSED  ] 1 test.", done.stdout, "the flow's case ran and was not skipped")
        # The installer goes on after the flow has ended its part.
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline and file_version(self.program_folder / "vidloom.exe") != NEW:
            time.sleep(0.5)
        self.assert_installed(NEW)


if __name__ == "__main__":
    unittest.main()
