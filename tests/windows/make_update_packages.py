"""Builds the update packages of the Windows updater tests, signing them with
the minisign command:

    make_update_packages.py <test key> <test public key> <installer program> <make_zip.py> <output folder>

msi.zip holds a Windows Installer package of version 1.3.0 made by wixl
(deflate), exe.zip the installer
program (bzip2); each has a signature made with the test key (exe.zip's in the
legacy form), msi.zip also one made with a key of its own, and public-key.txt
holds the Base64 text of the test public key, as the program carries it.

archives/ holds what the extraction test unpacks, written by the updater
tests' make_zip.py: the folder tree/ in every compression method (and with
ZIP64 records), and hostile-<n>.zip, whose second entry is the n-th name of
hostile-names.txt (one a line), each one that would leave the work folder."""
import base64
import pathlib
import shutil
import subprocess
import sys
import zipfile


def sign(key: pathlib.Path, package: pathlib.Path, signature: pathlib.Path, *options: str) -> None:
    subprocess.run(["minisign", "-S", *options, "-s", str(key), "-m", str(package), "-x", str(signature),
                    "-t", f"signed {package.name} for the Windows update flow test"],
                   check=True, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)


HOSTILE_NAMES = ["..\\evil.dll", "../evil", "a/../../evil", "a\\..\\../outside/keep.txt", "/evil", "\\evil",
                 "\\\\server\\share\\evil", "C:\\evil", "c:evil", "C:/Windows/evil.dll", "../evil/"]


def write_tree(folder: pathlib.Path) -> None:
    """Compressible text, bytes over several output chunks, an empty file,
    nested and empty folders, a name outside ASCII."""
    (folder / "bin").mkdir(parents=True)
    (folder / "empty").mkdir()
    (folder / "Zo\u00eb \u65e5\u672c").mkdir()
    (folder / "readme.txt").write_bytes(b"Vidloom 1.3.0 release notes\r\n" * 500)
    (folder / "bin" / "data.bin").write_bytes(bytes((i * 131 + i // 4093) & 0xFF for i in range(300000)))
    (folder / "empty.txt").write_bytes(b"")
    (folder / "Zo\u00eb \u65e5\u672c" / "notes.txt").write_text("caf\u00e9\n", encoding="utf-8")


def make_archives(make_zip: pathlib.Path, out: pathlib.Path) -> None:
    archives = out / "archives"
    tree = archives / "tree"
    write_tree(tree)

    def make(*arguments: str) -> None:
        subprocess.run([sys.executable, str(make_zip), *arguments], check=True, capture_output=True, timeout=120)
    for method in ("stored", "deflate", "bzip2", "zstd"):
        make("raw", str(archives / f"{method}.zip"), str(tree), method)
    make("raw", str(archives / "zip64.zip"), str(tree), "deflate", "--zip64")
    make("python", str(archives / "descriptors.zip"), str(tree), "deflate", "--stream")
    for number, name in enumerate(HOSTILE_NAMES):
        make("hostile", str(archives / f"hostile-{number}.zip"), "name", name)
    (archives / "hostile-names.txt").write_text("".join(name + "\n" for name in HOSTILE_NAMES), encoding="utf-8")


def main() -> None:
    key, public_key, installer, make_zip, out = (pathlib.Path(a) for a in sys.argv[1:6])
    out.mkdir(parents=True, exist_ok=True)
    shutil.rmtree(out / "archives", ignore_errors=True)
    make_archives(make_zip, out)

    # A real Windows Installer package of the offered version, whose product
    # version the installation reads before it starts anything.
    installer_package = out / "setup.msi"
    subprocess.run([sys.executable, str(make_zip.parent / "make_msi.py"), str(installer_package), "1.3.0"],
                   check=True, capture_output=True, timeout=120)
    msi = out / "msi.zip"
    with zipfile.ZipFile(msi, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("readme.txt", "Vidloom 1.3.0\n" * 40)
        archive.write(installer_package, "setup.msi")
    exe = out / "exe.zip"
    with zipfile.ZipFile(exe, "w", zipfile.ZIP_BZIP2) as archive:
        archive.write(installer, "setup.exe")

    sign(key, msi, out / "msi.zip.minisig")
    sign(key, exe, out / "exe.zip.minisig", "-l")

    other_key = out / "other.key"
    other_key.unlink(missing_ok=True)
    subprocess.run(["minisign", "-G", "-W", "-f", "-s", str(other_key), "-p", str(out / "other.pub")],
                   check=True, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    sign(other_key, msi, out / "msi.zip.other-key.minisig")

    (out / "public-key.txt").write_text(base64.b64encode(public_key.read_bytes()).decode())


if __name__ == "__main__":
    main()
