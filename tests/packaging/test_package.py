"""The desktop files as a desktop and a software centre read them, the tree
that `cmake --install` makes, and the Debian package that CPack makes from
the build folder CTest runs in."""

from __future__ import annotations

import re
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

from package_helpers import (APP_ID, BUILD_DIR, DESKTOP_ENTRY, ICON_SIZES, INSTALLED_FILES, METAINFO, SOURCE_DIR, VERSION,
                             deb_files, debian_version, desktop_entry, lintian_errors, png_size, run)


class DesktopFilesTest(unittest.TestCase):
    def test_desktop_entry_passes_desktop_file_validate(self):
        done = run("desktop-file-validate", DESKTOP_ENTRY)
        self.assertNotIn("error:", done.stdout + done.stderr)

    def test_metadata_passes_appstream_validation(self):
        run("appstreamcli", "validate", "--no-net", METAINFO)

    def test_entry_launches_the_installed_program_with_its_icon_and_window_class(self):
        entry = desktop_entry(DESKTOP_ENTRY)
        # The program is installed as bin/vidloom and its icon under the id.
        self.assertEqual(entry["Exec"], "vidloom")
        self.assertEqual(entry["Icon"], APP_ID)
        # GTK names the windows' class after the program: "vidloom", "Vidloom".
        self.assertEqual(entry["StartupWMClass"], "Vidloom")
        self.assertEqual(entry["Name"], "Vidloom")
        self.assertEqual(entry["Comment"], "An unofficial client for YouTube")
        self.assertEqual(entry["Categories"].split(";"), ["AudioVideo", "Video", "Network", ""])

    def test_metadata_names_the_desktop_entry_and_the_program(self):
        component = ElementTree.parse(METAINFO).getroot()
        self.assertEqual(component.findtext("id"), APP_ID)
        self.assertEqual(component.findtext("launchable[@type='desktop-id']"), DESKTOP_ENTRY.name)
        self.assertEqual(component.findtext("provides/binary"), "vidloom")


class InstalledTreeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="vidloom-install-")
        cls.prefix = Path(cls.folder.name)
        run("cmake", "--install", BUILD_DIR, "--prefix", cls.prefix)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_install_places_the_program_and_its_desktop_files_and_nothing_else(self):
        installed = {str(path.relative_to(self.prefix)) for path in self.prefix.rglob("*") if not path.is_dir()}
        self.assertEqual(installed, set(INSTALLED_FILES))

    def test_every_icon_is_rendered_at_its_folders_size(self):
        for size in ICON_SIZES:
            with self.subTest(size=size):
                path = self.prefix / f"share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png"
                self.assertEqual(png_size(path), (size, size))

    def test_program_is_executable(self):
        self.assertTrue((self.prefix / "bin/vidloom").stat().st_mode & 0o111)


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="vidloom-deb-")
        output = Path(cls.folder.name)
        run("cpack", "-G", "DEB", "-B", output, cwd=BUILD_DIR)
        debs = list(output.glob("*.deb"))
        if len(debs) != 1:
            raise AssertionError(f"cpack made {debs} in {output}")
        cls.deb = debs[0]

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def field(self, name: str) -> str:
        return run("dpkg-deb", "-f", self.deb, name).stdout.strip()

    def test_file_is_named_after_package_version_and_architecture(self):
        self.assertEqual(self.deb.name, f"vidloom_{debian_version(VERSION)}_amd64.deb")

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "vidloom")
        self.assertEqual(self.field("Version"), debian_version(VERSION))
        self.assertEqual(self.field("Section"), "video")
        self.assertEqual(self.field("Architecture"), "amd64")
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^<>@\s]+@[^<>@\s]+>$")
        self.assertTrue(self.field("Description"))

    def test_depends_on_the_linked_libraries_and_the_playback_plugins(self):
        depends = {part.split()[0] for part in self.field("Depends").split(", ")}
        # dpkg-shlibdeps finds the libraries; the plug-ins are named by hand.
        for package in ("libgtk-3-0", "libwebkit2gtk-4.1-0", "libcurl4", "libc6",
                        "gstreamer1.0-plugins-good", "gstreamer1.0-plugins-bad", "gstreamer1.0-libav"):
            with self.subTest(package=package):
                self.assertIn(package, depends)

    def test_package_holds_the_installed_tree_under_usr(self):
        self.assertEqual(deb_files(self.deb), set(INSTALLED_FILES))

    def test_lintian_finds_no_errors(self):
        self.assertEqual(lintian_errors(self.deb), [])


def configured_depends(build: Path) -> str:
    """The hand-named dependencies CPack gives the package of a configured build folder."""
    config = (build / "CPackConfig.cmake").read_text()
    found = re.search(r'set\(CPACK_DEBIAN_PACKAGE_DEPENDS "([^"]*)"\)', config)
    if not found:
        raise AssertionError(f"no CPACK_DEBIAN_PACKAGE_DEPENDS in {build}/CPackConfig.cmake")
    return found.group(1)


class SelfUpdateSwitchTest(unittest.TestCase):
    def test_a_build_without_the_self_update_does_not_depend_on_libcurl(self):
        self.assertIn("libcurl4", configured_depends(BUILD_DIR))
        with tempfile.TemporaryDirectory(prefix="vidloom-no-update-") as folder:
            run("cmake", "-S", SOURCE_DIR, "-B", folder, "-G", "Ninja", "-DVIDLOOM_SELF_UPDATE=OFF",
                "-DVIDLOOM_BUILD_TESTS=OFF", "-DVIDLOOM_BUILD_BENCHMARKS=OFF")
            depends = configured_depends(Path(folder))
        self.assertNotIn("libcurl", depends)
        self.assertIn("gstreamer1.0-libav", depends)


if __name__ == "__main__":
    unittest.main()
