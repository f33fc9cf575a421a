"""The desktop files as a desktop and a software centre read them, the tree
that `cmake --install` makes, and the Debian package that CPack makes from
the build folder CTest runs in."""

from __future__ import annotations

import gzip
import re
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
from pathlib import Path

from package_helpers import (APP_ID, BUILD_DIR, COPYRIGHT, DESKTOP_ENTRY, HARDENED, ICON_SIZES, INSTALLED_FILES,
                             LICENSE, MANUAL_PAGE, METAINFO, SOURCE_DIR, VERSION, deb_files, debian_version, desktop_entry, elf_facts,
                             lintian_findings, paragraph_text, png_size, run)

# The main categories desktops sort their menus by. Audio and Video stand
# with AudioVideo, so the three count as one.
MAIN_CATEGORIES = {"AudioVideo", "Audio", "Video", "Development", "Education", "Game", "Graphics", "Network",
                   "Office", "Science", "Settings", "System", "Utility"}
AUDIO_VIDEO = {"AudioVideo", "Audio", "Video"}


def main_categories(categories: list[str]) -> set[str]:
    found = {c for c in categories if c in MAIN_CATEGORIES}
    return {"AudioVideo"} | (found - AUDIO_VIDEO) if found & AUDIO_VIDEO else found


class DesktopFilesTest(unittest.TestCase):
    def test_validators_find_nothing_to_mend(self):
        # Each validator as strict as it goes without asking for what only a
        # translated, screenshotted store entry has.
        for command in (["desktop-file-validate", DESKTOP_ENTRY],
                        ["appstreamcli", "validate", "--no-net", "--pedantic", METAINFO],
                        ["appstream-util", "validate", METAINFO]):
            with self.subTest(command=command[0]):
                done = run(*command)
                findings = [line for line in (done.stdout + done.stderr).splitlines()
                            if line.strip() and not line.startswith("✔ Validation was successful")
                            and not line.endswith(": OK")]
                self.assertEqual(findings, [])

    def test_entry_launches_the_installed_program_with_its_icon_and_window_class(self):
        entry = desktop_entry(DESKTOP_ENTRY)
        # The program is installed as bin/vidloom, given the addresses the
        # desktop opens with it, and its icon under the id.
        self.assertEqual(entry["Exec"], "vidloom %U")
        self.assertEqual(entry["Icon"], APP_ID)
        # The windows' WM_CLASS is "com.vidloom.app", "Com.vidloom.app": GTK
        # takes it from the program name, which the shell sets to the id
        # (tests/e2e/test_window_manager.py reads it from the real windows).
        self.assertEqual(entry["StartupWMClass"], APP_ID)
        self.assertEqual(entry["Name"], "Vidloom")
        self.assertEqual(entry["Comment"], "An unofficial client for YouTube")

    def test_entry_and_metadata_name_one_main_category_alike(self):
        categories = [c for c in desktop_entry(DESKTOP_ENTRY)["Categories"].split(";") if c]
        self.assertEqual(main_categories(categories), {"AudioVideo"})
        component = ElementTree.parse(METAINFO).getroot()
        self.assertEqual([c.text for c in component.findall("categories/category")], categories)

    def test_metadata_names_the_desktop_entry_and_the_program(self):
        component = ElementTree.parse(METAINFO).getroot()
        self.assertEqual(component.findtext("id"), APP_ID)
        self.assertEqual(component.findtext("launchable[@type='desktop-id']"), DESKTOP_ENTRY.name)
        self.assertEqual(component.findtext("provides/binary"), "vidloom")

    def test_metadata_carries_the_licence_and_its_holder_from_license(self):
        licence = LICENSE.read_text(encoding="utf-8")
        self.assertTrue(licence.startswith("MIT License\n"))
        holder = re.search(r"^Copyright \(c\) \d{4} (.+)$", licence, re.MULTILINE).group(1)
        self.assertEqual(holder, "The Vidloom developers")
        component = ElementTree.parse(METAINFO).getroot()
        self.assertEqual(component.findtext("project_license"), "MIT")
        self.assertEqual(component.findtext("developer_name"), holder)
        self.assertRegex(component.findtext("url[@type='homepage']"), r"^https://")


class CopyrightFileTest(unittest.TestCase):
    """resources/linux/copyright, which the package carries as
    /usr/share/doc/vidloom/copyright."""

    def setUp(self):
        text = COPYRIGHT.read_text(encoding="utf-8")
        # Stanzas of fields; a field's continuation lines start with a space.
        self.stanzas = []
        for block in text.strip().split("\n\n"):
            fields, name = {}, None
            for line in block.splitlines():
                if line.startswith(" "):
                    fields[name] += "\n" + line[1:]
                else:
                    name, _, value = line.partition(":")
                    fields[name] = value.strip()
            self.stanzas.append(fields)

    def test_is_machine_readable_and_names_the_licence_for_every_file(self):
        header = self.stanzas[0]
        self.assertEqual(header["Format"], "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(header["Upstream-Name"], "Vidloom")
        files = [s for s in self.stanzas if "Files" in s]
        self.assertEqual([s["Files"] for s in files], ["*"])
        self.assertEqual(files[0]["Copyright"], "2026 The Vidloom developers")
        # Debian calls the MIT licence of LICENSE "Expat".
        self.assertEqual(files[0]["License"], "Expat")

    def test_licence_text_is_the_one_in_license(self):
        texts = [s["License"] for s in self.stanzas if "Files" not in s and "License" in s]
        self.assertEqual(len(texts), 1)
        name, _, body = texts[0].partition("\n")
        self.assertEqual(name, "Expat")
        # LICENSE opens with its title and copyright line; the rest is the text.
        self.assertEqual(paragraph_text(body), paragraph_text(LICENSE.read_text(encoding="utf-8"))[2:])


class InstalledTreeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # What scripts/run builds is the program's target alone; an install
        # after it must find every file it copies.
        built = [BUILD_DIR / f"resources/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in ICON_SIZES] + [
            BUILD_DIR / "resources/vidloom.1.gz", BUILD_DIR / "deb/changelog.Debian.gz"]
        for path in built:
            path.unlink(missing_ok=True)
        run("cmake", "--build", BUILD_DIR, "--target", "vidloom")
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

    def test_manual_page_is_the_source_compressed_and_man_reads_it_without_warnings(self):
        page = self.prefix / "share/man/man1/vidloom.1.gz"
        self.assertEqual(gzip.decompress(page.read_bytes()), MANUAL_PAGE.read_bytes())
        done = run("man", "--warnings", "-E", "UTF-8", "-l", page, env={"MANWIDTH": "80", "PATH": "/usr/bin:/bin"})
        self.assertEqual(done.stderr, "")
        self.assertIn("vidloom - an unofficial desktop client for YouTube", done.stdout)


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
        cls.unpacked = output / "unpacked"
        run("dpkg-deb", "-x", cls.deb, cls.unpacked)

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

    def test_depends_on_the_linked_libraries_the_playback_plugins_and_the_sandbox(self):
        depends = {part.split()[0] for part in self.field("Depends").split(", ")}
        # dpkg-shlibdeps finds the libraries; the plug-ins and the sandbox's tools are named by hand.
        for package in ("libgtk-3-0", "libwebkit2gtk-4.1-0", "libcurl4", "libc6", "gstreamer1.0-plugins-base",
                        "gstreamer1.0-plugins-good", "gstreamer1.0-plugins-bad", "gstreamer1.0-libav",
                        "bubblewrap", "xdg-dbus-proxy"):
            with self.subTest(package=package):
                self.assertIn(package, depends)

    def test_recommends_pkexec_which_the_self_update_installs_through(self):
        self.assertEqual(self.field("Recommends"), "pkexec")

    def test_package_holds_the_installed_tree_under_usr(self):
        self.assertEqual(deb_files(self.deb), set(INSTALLED_FILES))

    def test_copyright_file_is_the_one_in_the_tree(self):
        self.assertEqual((self.unpacked / "usr/share/doc/vidloom/copyright").read_bytes(), COPYRIGHT.read_bytes())

    def test_lintian_finds_nothing_to_mend(self):
        self.assertEqual(lintian_findings(self.deb), [])

    @unittest.skipUnless(HARDENED, "this build has no hardening flags (a sanitizer or debug build)")
    def test_program_is_built_with_debians_hardening(self):
        headers, dynamic, symbols = elf_facts(self.unpacked / "usr/bin/vidloom")
        # Position independent, with relocations made read-only (relro) and
        # all bound at start (bind now).
        self.assertRegex(headers, r"Elf file type is DYN")
        self.assertIn("GNU_RELRO", headers)
        self.assertRegex(dynamic, r"\(FLAGS\)\s+BIND_NOW|\(FLAGS_1\)\s+Flags: NOW")
        # Fortified C library calls and the stack protector's handler.
        self.assertRegex(symbols, r"__\w+_chk@")
        self.assertIn("__stack_chk_fail", symbols)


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
