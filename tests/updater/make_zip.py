#!/usr/bin/env python3
"""Writes the ZIP archives the updater's tests read, with real tools.

    make_zip.py infozip OUT SOURCE [ZIP OPTION ...]   Info-ZIP `zip -r` run inside SOURCE
    make_zip.py python OUT SOURCE METHOD [--zip64] [--stream]
                                                      Python's zipfile; METHOD stored, deflate or bzip2;
                                                      --stream writes to a pipe, so sizes follow the
                                                      data in data descriptors
    make_zip.py raw OUT SOURCE METHOD [--zip64] [--method-id N]
                                                      our own writer; METHOD stored, deflate, bzip2 or
                                                      zstd (through the `zstd` command); --zip64 puts
                                                      every size and offset in ZIP64 fields
    make_zip.py many OUT COUNT                        COUNT small stored entries (ZIP64 past 65535)
    make_zip.py hostile OUT CASE [NAME]               a crafted archive, see hostile(); NAME is the
                                                      entry name (the second one for "duplicate") or
                                                      the compression method

SOURCE's files and folders are archived in sorted order under their
relative names, folders with a trailing "/".
"""

import bz2
import io
import os
import struct
import subprocess
import sys
import zipfile
import zlib

METHOD_IDS = {"stored": 0, "deflate": 8, "bzip2": 12, "zstd": 93}
ZIPFILE_METHODS = {"stored": zipfile.ZIP_STORED, "deflate": zipfile.ZIP_DEFLATED, "bzip2": zipfile.ZIP_BZIP2}
UNIX = 3 << 8
ZIP64_VERSION = 45


def tree(source):
    """(archive name, path, is_folder) below SOURCE, parents first."""
    items = []
    for folder, folders, files in os.walk(source):
        folders.sort()
        relative = os.path.relpath(folder, source)
        prefix = "" if relative == "." else relative.replace(os.sep, "/") + "/"
        if prefix:
            items.append((prefix, folder, True))
        for name in sorted(files):
            items.append((prefix + name, os.path.join(folder, name), False))
    return items


def compress(method, data):
    if method == "stored":
        return data
    if method == "deflate":
        packer = zlib.compressobj(6, zlib.DEFLATED, -15)
        return packer.compress(data) + packer.flush()
    if method == "bzip2":
        return bz2.compress(data)
    if method == "zstd":
        return subprocess.run(["zstd", "-q", "-c", "-3"], input=data, stdout=subprocess.PIPE, check=True).stdout
    raise SystemExit(f"unknown method {method}")


class Entry:
    def __init__(self, name, data=b"", method="stored", method_id=None, folder=False, **fields):
        self.name = name.encode() if isinstance(name, str) else name
        self.payload = compress(method, data)
        self.method = METHOD_IDS[method] if method_id is None else method_id
        self.crc = zlib.crc32(data)
        self.size = len(data)
        self.flags = 0x800
        self.start_disk = 0
        self.made_by = UNIX | 30
        self.external = ((0o40755 if folder else 0o100644) << 16) | (0x10 if folder else 0)
        self.__dict__.update(fields)


def raw_zip(entries, zip64=False, disk=0, extra_count=0, directory_slack=0):
    """The archive's bytes: local headers and data, central directory, end records."""
    out = io.BytesIO()
    central = io.BytesIO()
    for e in entries:
        offset = out.tell()
        csize = len(e.payload)
        extra = struct.pack("<HHQQ", 1, 16, e.size, csize) if zip64 else b""
        small = 0xFFFFFFFF if zip64 else None
        needed = ZIP64_VERSION if zip64 else 20
        out.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, needed, e.flags, e.method, 0, 0x21, e.crc,
                              small or csize, small or e.size, len(e.name), len(extra)))
        out.write(e.name + extra + e.payload)
        cextra = struct.pack("<HHQQQ", 1, 24, e.size, csize, offset) if zip64 else b""
        central.write(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, e.made_by, needed, e.flags, e.method, 0, 0x21,
                                  e.crc, small or csize, small or e.size, len(e.name), len(cextra), 0, e.start_disk,
                                  0, e.external, small or offset))
        central.write(e.name + cextra)
    start = out.tell()
    directory = central.getvalue()
    out.write(directory)
    count = len(entries) + extra_count
    size = len(directory) + directory_slack
    if zip64:
        record = out.tell()
        out.write(struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, UNIX | ZIP64_VERSION, ZIP64_VERSION, disk, disk,
                              count, count, size, start))
        out.write(struct.pack("<IIQI", 0x07064B50, 0, record, 1))
        out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0))
    else:
        out.write(struct.pack("<IHHHHIIH", 0x06054B50, disk, disk, count, count, size, start, 0))
    return out.getvalue()


def shared_data_zip(count, data):
    """An overlap bomb: one deflate stream behind one local header, and `count`
    central records with names of their own that all point at it."""
    e = Entry("bomb/0.bin", data, "deflate")
    out = io.BytesIO()
    out.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, e.flags, e.method, 0, 0x21, e.crc, len(e.payload), e.size,
                          len(e.name), 0))
    out.write(e.name + e.payload)
    start = out.tell()
    for i in range(count):
        name = f"bomb/{i}.bin".encode()
        out.write(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, e.made_by, 20, e.flags, e.method, 0, 0x21, e.crc,
                              len(e.payload), e.size, len(name), 0, 0, 0, 0, e.external, 0))
        out.write(name)
    size = out.tell() - start
    out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, size, start, 0))
    return out.getvalue()


def source_entries(source, method, method_id=None):
    entries = []
    for name, path, folder in tree(source):
        data = b"" if folder else open(path, "rb").read()
        entries.append(Entry(name, data, "stored" if folder else method, None if folder else method_id, folder))
    return entries


class Pipe(io.RawIOBase):
    """A file that cannot seek, so zipfile writes data descriptors."""

    def __init__(self, target):
        self.target = target

    def writable(self):
        return True

    def write(self, data):
        return self.target.write(data)


def python_zip(out, source, method, zip64, stream):
    with open(out, "wb") as target:
        sink = Pipe(target) if stream else target
        with zipfile.ZipFile(sink, "w", ZIPFILE_METHODS[method]) as archive:
            for name, path, folder in tree(source):
                if folder:
                    archive.mkdir(name.rstrip("/"))
                    continue
                with open(path, "rb") as data, archive.open(name, "w", force_zip64=zip64) as entry:
                    entry.write(data.read())


def hostile(case, name):
    ok = Entry("ok.txt", b"written before the bad entry\n", "deflate")
    big = b"ZIP " * 50000
    if case == "name":
        return raw_zip([ok, Entry(name, b"evil\n", "deflate")])
    if case == "bad-crc":
        return raw_zip([ok, Entry("bad.txt", big, "deflate", crc=zlib.crc32(big) ^ 1)])
    method = name or "deflate"
    if case == "huge-size":
        return raw_zip([Entry("huge.bin", big, method, size=1 << 40)], zip64=True)
    if case == "beyond-size":
        return raw_zip([Entry("beyond.bin", big, method, size=len(big) - 100)])
    if case == "cut-stream":
        entry = Entry("cut.bin", big, method)
        entry.payload = entry.payload[: len(entry.payload) // 2]
        return raw_zip([entry])
    if case == "stored-sizes":
        entry = Entry("stored.bin", big, "stored")
        entry.size -= 1
        return raw_zip([entry])
    if case == "more-entries":
        return raw_zip([ok], extra_count=1000)
    if case == "directory-beyond":
        return raw_zip([ok], directory_slack=1 << 20)
    if case == "aes":
        return raw_zip([Entry("aes.bin", b"x" * 100, "stored", method_id=99)])
    if case == "unknown-method":
        return raw_zip([Entry("lzma.bin", b"x" * 100, "stored", method_id=14)])
    if case == "multi-disk":
        return raw_zip([ok], disk=1)
    if case == "multi-disk-zip64":
        return raw_zip([ok], zip64=True, disk=1)
    if case == "bad-utf8":
        return raw_zip([Entry(b"caf\xe9.txt", b"latin-1 name\n", "stored")])
    if case == "overlong-utf8":
        # U+0080 written in three bytes where two suffice (an overlong form).
        return raw_zip([Entry(b"a\xe0\x82\x80.txt", b"overlong name\n", "stored")])
    if case == "masked-headers":
        return raw_zip([Entry("masked.txt", b"x" * 100, "stored", flags=0x800 | 0x2000)])
    if case == "entry-start-disk":
        return raw_zip([ok, Entry("second.txt", b"on another disk\n", "stored", start_disk=1)])
    if case == "symlink":
        return raw_zip([ok, Entry("link", b"/etc/passwd", "stored", external=0o120777 << 16)])
    if case == "overlap":
        return shared_data_zip(20, bytes(1 << 20))
    if case == "duplicate":
        return raw_zip([Entry("vidloom.deb", b"the first\n", "deflate"), Entry(name, b"the second\n", "deflate")])
    if case == "bad-local-header":
        archive = bytearray(raw_zip([ok]))
        archive[0] ^= 0xFF
        return bytes(archive)
    raise SystemExit(f"unknown case {case}")


def main(argv):
    kind, out = argv[1], argv[2]
    if kind == "infozip":
        source = argv[3]
        subprocess.run(["zip", "-q", "-r", "-X", *argv[4:], os.path.abspath(out), "."], cwd=source, check=True)
    elif kind == "python":
        python_zip(out, argv[3], argv[4], "--zip64" in argv, "--stream" in argv)
    elif kind == "raw":
        method_id = int(argv[argv.index("--method-id") + 1]) if "--method-id" in argv else None
        data = raw_zip(source_entries(argv[3], argv[4], method_id), zip64="--zip64" in argv)
        open(out, "wb").write(data)
    elif kind == "many":
        with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as archive:
            for i in range(int(argv[3])):
                archive.writestr(f"f/{i:06d}", f"{i}\n")
    elif kind == "hostile":
        open(out, "wb").write(hostile(argv[3], argv[4] if len(argv) > 4 else ""))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
