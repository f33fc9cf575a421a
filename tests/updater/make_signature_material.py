#!/usr/bin/env python3
"""Makes the verification tests' keys and signatures with the real minisign
command: two key pairs (pub, sec and pub2, sec2, without passwords) and one
package signed in the prehashed (hashed) and the legacy (legacy) form with the
first and in the prehashed form with the second (other).

    make_signature_material.py FOLDER
"""
import subprocess
import sys
from pathlib import Path


def main() -> int:
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    # 200 000 bytes that repeat nowhere within a few hundred.
    (folder / "package").write_bytes(bytes((i * 7 + i // 251) & 0xFF for i in range(200_000)))

    def path(name: str) -> str:
        return str(folder / name)

    for name in ("pub", "sec", "pub2", "sec2"):
        Path(path(name)).unlink(missing_ok=True)
    commands = [
        ["minisign", "-G", "-W", "-p", path("pub"), "-s", path("sec")],
        ["minisign", "-G", "-W", "-p", path("pub2"), "-s", path("sec2")],
        ["minisign", "-S", "-s", path("sec"), "-m", path("package"), "-x", path("hashed")],
        ["minisign", "-S", "-l", "-s", path("sec"), "-m", path("package"), "-x", path("legacy")],
        ["minisign", "-S", "-s", path("sec2"), "-m", path("package"), "-x", path("other")],
    ]
    for command in commands:
        if subprocess.run(command, stdout=subprocess.DEVNULL, check=False).returncode != 0:
            print("make_signature_material.py: failed: " + " ".join(command), file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
