#!/usr/bin/env python3
"""Writes the .tar.gz packages GNU tar cannot be told to make, one per scenario,
as OUT_DIR/<scenario>.tar.gz: every hostile or damaged one, and a sound one in
pax and in GNU form with names only those forms can hold.

usage: make_archives.py OUT_DIR
"""
import gzip
import io
import os
import sys
import tarfile


def entry(name, kind=tarfile.REGTYPE, data=b"", link="", mode=None):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.mode = mode if mode is not None else 0o755 if kind == tarfile.DIRTYPE else 0o644
    info.linkname = link
    info.size = len(data) if kind == tarfile.REGTYPE else 0
    return info, data


SCENARIOS = {
    "absolute-name": [entry("/tmp/vmq-evil", data=b"x")],
    "dotdot-name": [entry("../evil", data=b"x")],
    "dotdot-inside-name": [entry("a/../../evil", data=b"x")],
    "link-to-absolute": [entry("lnk", tarfile.SYMTYPE, link="/etc")],
    "link-leaving": [entry("lnk", tarfile.SYMTYPE, link="../outside")],
    "link-leaving-through-link": [
        entry("sub", tarfile.DIRTYPE),
        entry("sub/up", tarfile.SYMTYPE, link=".."),
        entry("esc", tarfile.SYMTYPE, link="sub/up/../outside"),
    ],
    "write-through-link": [
        entry("sub", tarfile.DIRTYPE),
        entry("lnk", tarfile.SYMTYPE, link="sub"),
        entry("lnk/file", data=b"x"),
    ],
    "hardlink-leaving": [entry("h", tarfile.LNKTYPE, link="../outside")],
    "hardlink-to-link": [
        entry("l", tarfile.SYMTYPE, link="target"),
        entry("h", tarfile.LNKTYPE, link="l"),
    ],
    "fifo": [entry("pipe", tarfile.FIFOTYPE)],
    "device": [entry("dev", tarfile.CHRTYPE)],
    "file-over-folder": [entry("d", tarfile.DIRTYPE), entry("d", data=b"x")],
}


# A part longer than the 100 bytes of a tar header's name, so neither the name
# nor the ustar prefix can hold it.
LONG = "l" * 150
SOUND = [
    entry(LONG, tarfile.DIRTYPE),
    entry(LONG + "/" + LONG + ".txt", data=b"long"),
    entry("to-long", tarfile.SYMTYPE, link=LONG + "/" + LONG + ".txt"),
    entry("hard-long", tarfile.LNKTYPE, link=LONG + "/" + LONG + ".txt"),
    entry("caf\u00e9-\u00fcber.txt", data=b"utf-8"),
    entry("set-id", data=b"#!/bin/sh\n", mode=0o6755),
    entry("sticky", tarfile.DIRTYPE, mode=0o1777),
]


def tar_bytes(entries, fmt=tarfile.GNU_FORMAT):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=fmt) as tar:
        for info, data in entries:
            tar.addfile(info, io.BytesIO(data) if info.isreg() else None)
    return buf.getvalue()


def damaged():
    """Packages whose damage is in the bytes rather than in the entries."""
    raw = bytearray(tar_bytes([entry("file", data=b"hello")]))
    raw[0] ^= 0x01  # the name's first byte, outside the stored sum
    yield "bad-checksum", gzip.compress(bytes(raw))

    whole = gzip.compress(tar_bytes([entry("file", data=bytes(range(256)) * 400)]))
    yield "truncated-gzip", whole[: len(whole) // 2]

    raw = tar_bytes([entry("file", data=b"y" * 5000)])
    yield "truncated-tar", gzip.compress(raw[: 512 + 1024])

    broken = bytearray(whole)
    for i in range(20, 60):
        broken[i] ^= 0xFF
    yield "damaged-gzip", bytes(broken)


def main():
    out_dir = sys.argv[1]
    packages = [(name, gzip.compress(tar_bytes(entries))) for name, entries in SCENARIOS.items()]
    packages += list(damaged())
    packages += [("sound-pax", gzip.compress(tar_bytes(SOUND, tarfile.PAX_FORMAT))),
                 ("sound-gnu", gzip.compress(tar_bytes(SOUND, tarfile.GNU_FORMAT)))]
    for name, payload in packages:
        with open(os.path.join(out_dir, name + ".tar.gz"), "wb") as f:
            f.write(payload)


if __name__ == "__main__":
    main()
