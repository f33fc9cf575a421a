#!/usr/bin/env python3
"""Writes seed archives for the ZIP fuzz target into OUTPUT:

    make_corpus.py OUTPUT

Archives of several entries the way packages hold them (folders, nested
files, executable modes, each compression method the reader knows, data
descriptors), beside archives whose names the extraction must refuse or
treat with care (climbing out, absolute, drive prefixes, backslashes, ".",
empty components, a symbolic link, the same name twice). Each stays well
under the fuzz run's -max_len, but past libFuzzer's 4 KiB default, so the
mutations start from whole packages.
"""

import io
import os
import random
import stat
import sys
import warnings
import zipfile

UNIX = 3


def content(rng, size):
    """Words between runs of random bytes: they compress about as little as a
    package's already compressed members do."""
    words = [b"vidloom", b"weave", b"thread", b"loom", b"\n", b" ", b"0123", b"#!/bin/sh"]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) if rng.random() < 0.5 else rng.randbytes(rng.randint(1, 24))
    return bytes(out[:size])


def info(name, mode=0o644, method=zipfile.ZIP_DEFLATED, folder=False):
    item = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
    item.create_system = UNIX
    kind = stat.S_IFDIR if folder else stat.S_IFREG
    item.external_attr = (kind | mode) << 16
    if folder:
        item.external_attr |= 0x10
    item.compress_type = method
    return item


def archive(entries, stream=False):
    """entries: (ZipInfo, bytes) in order. stream writes to a pipe-like
    object, so sizes follow the data in data descriptors."""
    buffer = io.BytesIO()
    if stream:
        class Unseekable(io.RawIOBase):
            def writable(self):
                return True

            def write(self, b):
                return buffer.write(b)

        target = Unseekable()
    else:
        target = buffer
    with zipfile.ZipFile(target, "w") as writer:
        for item, data in entries:
            if stream and not item.is_dir():
                with writer.open(item, "w") as sink:
                    sink.write(data)
            else:
                writer.writestr(item, data)
    return buffer.getvalue()


def package_like(rng, method):
    return [
        (info("vidloom/", 0o755, zipfile.ZIP_STORED, folder=True), b""),
        (info("vidloom/bin/", 0o755, zipfile.ZIP_STORED, folder=True), b""),
        (info("vidloom/bin/vidloom", 0o755, method), content(rng, 3000)),
        (info("vidloom/share/doc/README", 0o644, method), content(rng, 1500)),
        (info("vidloom/share/empty", 0o644, zipfile.ZIP_STORED), b""),
        (info("vidloom_1.3.0_amd64.deb", 0o644, method), content(rng, 2500)),
    ]


def main():
    warnings.simplefilter("ignore")  # "Duplicate name" is what same-name.zip is for
    output = sys.argv[1]
    os.makedirs(output, exist_ok=True)
    rng = random.Random(20)
    seeds = {
        "package-deflate.zip": archive(package_like(rng, zipfile.ZIP_DEFLATED)),
        "package-stored.zip": archive(package_like(rng, zipfile.ZIP_STORED)),
        "package-bzip2.zip": archive(package_like(rng, zipfile.ZIP_BZIP2)),
        "package-descriptors.zip": archive(package_like(rng, zipfile.ZIP_DEFLATED), stream=True),
        "msi-only.zip": archive([(info("Vidloom_1.3.0_x64_en-US.msi"), content(rng, 5000))]),
        "deep-folders.zip": archive(
            [(info("a/b/c/d/e/f/g/", folder=True, method=zipfile.ZIP_STORED), b"")]
            + [(info(f"a/b/c/d/e/f/g/{i}.txt"), content(rng, 300)) for i in range(8)]
        ),
        "files-before-folders.zip": archive(
            [(info("x/y/z.txt"), content(rng, 800)), (info("x/", folder=True, method=zipfile.ZIP_STORED), b"")]
        ),
    }
    hostile_names = {
        "climb.zip": ["ok.txt", "../outside.txt"],
        "climb-inner.zip": ["a/../../outside.txt", "a/b.txt"],
        "absolute.zip": ["/tmp/absolute.txt", "b.txt"],
        "drive.zip": ["C:evil.txt", "c:/evil.txt"],
        "backslashes.zip": ["dir\\sub\\file.txt", "..\\outside.txt"],
        "dots.zip": ["./a.txt", "a/./b.txt", "a//c.txt", "."],
        "same-name.zip": ["twice.txt", "twice.txt", "./twice.txt"],
        "file-then-folder.zip": ["clash", "clash/inner.txt"],
        "empty-name.zip": ["", "after.txt"],
    }
    for name, names in hostile_names.items():
        seeds[name] = archive([(info(entry), content(rng, 700)) for entry in names])
    link = info("link", 0o777, zipfile.ZIP_STORED)
    link.external_attr = (stat.S_IFLNK | 0o777) << 16
    seeds["symlink.zip"] = archive([(link, b"/etc/passwd"), (info("link/through.txt"), content(rng, 600))])
    for name, data in seeds.items():
        with open(os.path.join(output, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
