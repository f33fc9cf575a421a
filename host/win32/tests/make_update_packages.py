"""Builds the update packages of the Windows update flow test and signs them
with the minisign command:

    make_update_packages.py <test key> <test public key> <installer program> <output folder>

msi.zip holds a Windows Installer package (deflate), exe.zip the installer
program (bzip2); each has a signature made with the test key (exe.zip's in the
legacy form), msi.zip also one made with a key of its own, and public-key.txt
holds the Base64 text of the test public key, as the program carries it."""
import base64
import pathlib
import subprocess
import sys
import zipfile


def sign(key: pathlib.Path, package: pathlib.Path, signature: pathlib.Path, *options: str) -> None:
    subprocess.run(["minisign", "-S", *options, "-s", str(key), "-m", str(package), "-x", str(signature),
                    "-t", f"signed {package.name} for the Windows update flow test"],
                   check=True, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)


def main() -> None:
    key, public_key, installer, out = (pathlib.Path(a) for a in sys.argv[1:5])
    out.mkdir(parents=True, exist_ok=True)

    msi = out / "msi.zip"
    with zipfile.ZipFile(msi, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("readme.txt", "Vidloom 1.3.0\n" * 40)
        archive.writestr("setup.msi", b"\xd0\xcf\x11\xe0 not a real installer package " * 200)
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
