"""Stand-ins for pkexec and apt-get, which the test programs look for in a
folder of this build (VIDLOOM_E2E_PACKAGE_TOOLS, compiled into them) instead
of /usr/bin. A test writes the ones it needs; they go when it ends."""

import os
import subprocess
import unittest
from pathlib import Path

# The authorisation prompt, granted: runs what it is given as this user.
GRANTING_PKEXEC = """#!/bin/sh
exec "$@"
"""


def package_tools_folder() -> Path:
    return Path(os.environ["VIDLOOM_E2E_PACKAGE_TOOLS"])


def install_stand_ins(test: unittest.TestCase, apt_get: str, pkexec: str = GRANTING_PKEXEC) -> None:
    folder = package_tools_folder()
    folder.mkdir(parents=True, exist_ok=True)
    for name, text in (("pkexec", pkexec), ("apt-get", apt_get)):
        path = folder / name
        path.write_text(text)
        path.chmod(0o755)
        test.addCleanup(path.unlink, missing_ok=True)


def debian_package(folder: Path, version: str) -> bytes:
    """A minimal Debian package of the program at `version`, made by dpkg-deb."""
    root = folder / f"deb-{version}"
    (root / "DEBIAN").mkdir(parents=True)
    (root / "DEBIAN/control").write_text(
        f"Package: vidloom\nVersion: {version}\nArchitecture: amd64\n"
        "Maintainer: Vidloom maintainers <maintainers@vidloom.invalid>\nDescription: test package\n")
    out = folder / f"vidloom_{version}_amd64.deb"
    subprocess.run(["dpkg-deb", "--build", "-Zgzip", "--root-owner-group", str(root), str(out)],
                   check=True, capture_output=True, timeout=60)
    return out.read_bytes()
