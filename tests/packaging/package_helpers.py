"""What the packaging suites share: the folders CTest names, running a
command with its output kept for the failure message, and reading files of a
desktop install.

CTest sets VIDLOOM_SOURCE_DIR (the tree), VIDLOOM_BUILD_DIR (the build folder
the suites package), VIDLOOM_VERSION (that build's version), VIDLOOM_HARDENED
(ON when it has Debian's hardening flags) and VIDLOOM_READ_RELEASE_DOCUMENT
(the release document reader of that build).
"""

from __future__ import annotations

import configparser
import os
import struct
import subprocess
from pathlib import Path

SOURCE_DIR = Path(os.environ.get("VIDLOOM_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD_DIR = Path(os.environ.get("VIDLOOM_BUILD_DIR", SOURCE_DIR / "build"))
VERSION = os.environ.get("VIDLOOM_VERSION", "1.2.2")
# Whether the build has Debian's hardening flags (optimised builds do; the
# sanitizer build does not).
HARDENED = os.environ.get("VIDLOOM_HARDENED", "ON") == "ON"
READ_RELEASE_DOCUMENT = os.environ.get(
    "VIDLOOM_READ_RELEASE_DOCUMENT", str(BUILD_DIR / "tools/read_release_document/read_release_document"))

APP_ID = "com.vidloom.app"
DESKTOP_ENTRY = SOURCE_DIR / "resources/linux" / f"{APP_ID}.desktop"
METAINFO = SOURCE_DIR / "resources/linux" / f"{APP_ID}.metainfo.xml"
MANUAL_PAGE = SOURCE_DIR / "resources/linux/vidloom.1"
COPYRIGHT = SOURCE_DIR / "resources/linux/copyright"
LICENSE = SOURCE_DIR / "LICENSE"
ICON_SIZES = (16, 24, 32, 48, 64, 72, 96, 128, 256, 512)

# Every file an install puts under its prefix, and nothing else.
INSTALLED_FILES = frozenset(
    ["bin/vidloom",
     f"share/applications/{APP_ID}.desktop",
     f"share/metainfo/{APP_ID}.metainfo.xml",
     f"share/icons/hicolor/scalable/apps/{APP_ID}.svg",
     "share/doc/vidloom/copyright",
     "share/man/man1/vidloom.1.gz",
     "share/doc/vidloom/changelog.Debian.gz"]
    + [f"share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in ICON_SIZES])


def run(*command: str | Path, check: bool = True, **options) -> subprocess.CompletedProcess[str]:
    """Runs a command; a failure names the command and shows both its streams."""
    done = subprocess.run([str(part) for part in command], capture_output=True, text=True, **options)
    if check and done.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, command))} exited with {done.returncode}\n"
                             f"--- stdout\n{done.stdout}\n--- stderr\n{done.stderr}")
    return done


def debian_version(version: str) -> str:
    """The package version of a semantic version: a tilde before the
    pre-release, so that it sorts below its release, and revision 1."""
    return version.replace("-", "~", 1) + "-1"


def png_size(path: Path) -> tuple[int, int]:
    data = path.read_bytes()[:24]
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise AssertionError(f"{path} is not a PNG picture")
    return struct.unpack(">II", data[16:24])


def desktop_entry(path: Path) -> dict[str, str]:
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    return dict(parser["Desktop Entry"])


def deb_files(deb: Path) -> set[str]:
    """The regular files of a package, as paths below /usr."""
    files = set()
    for line in run("dpkg-deb", "-c", deb).stdout.splitlines():
        mode, _owner, _size, _date, _time, name = line.split(maxsplit=5)
        if mode.startswith("-"):
            files.add(name.removeprefix("./usr/"))
    return files


# What lintian says of the package that its maintainer cannot mend, and why.
LINTIAN_UNFIXABLE = {
    # The tag asks a first upload to Debian's archive to close its
    # "intent to package" bug; this package is built by CPack and published
    # with the program's releases, so there is no such bug to close.
    "initial-upload-closes-no-bugs",
}


def lintian_findings(deb: Path) -> list[str]:
    """lintian's errors, warnings and informational tags for the package
    (pedantic ones left out), less those in LINTIAN_UNFIXABLE."""
    done = run("lintian", "--no-tag-display-limit", "--display-info", deb, check=False)
    if done.returncode not in (0, 1):
        raise AssertionError(f"lintian could not check {deb}:\n{done.stderr}")
    # A build without the hardening flags (the sanitizer build) is no package
    # to ship: its informational tags speak of the sanitizers' run-time
    # library linked into the program, so only errors and warnings count.
    levels = ("E:", "W:", "I:") if HARDENED else ("E:", "W:")
    findings = []
    for line in done.stdout.splitlines():
        if line[:2] in levels:
            tag = line.split(": ", 2)[2].split()[0]
            if tag not in LINTIAN_UNFIXABLE:
                findings.append(line)
    return findings


def elf_facts(program: Path) -> tuple[str, str, str]:
    """(program headers, dynamic section, dynamic symbols) as readelf prints them."""
    return (run("readelf", "-W", "-l", program).stdout, run("readelf", "-W", "-d", program).stdout,
            run("readelf", "-W", "--dyn-syms", program).stdout)


def paragraph_text(text: str) -> list[str]:
    """The paragraphs of a text with their lines joined and spaces evened:
    the same licence reads the same whether wrapped in LICENSE or indented
    with "." lines in a Debian copyright file."""
    lines = [line.strip() for line in text.splitlines()]
    paragraphs, current = [], []
    for line in lines + [""]:
        if line in ("", "."):
            if current:
                paragraphs.append(" ".join(" ".join(current).split()))
            current = []
        else:
            current.append(line)
    return paragraphs
