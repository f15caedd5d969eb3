#!/usr/bin/env python3
"""Writes hostile and unusual ZIP archives into a directory: the seed corpus of
the archive fuzz target, also extracted by the test suite
(tests/archive_hostile_test.cpp knows what each must do, on each host)."""
import struct
import sys
import zlib
from pathlib import Path


def build(entries, prefix=b"", adjust_offsets=False, eocd_records=None):
    """entries: dicts with name, data, and optional method, crc, csize, usize,
    extra, attrs, creator, flags, central_flags (the central record's, when
    they differ), raw (compressed bytes as stored), after (bytes written
    after the data), offset (where the central record says the local one is)
    and local (False: no local record of its own is written)."""
    out = bytearray(prefix)
    central = bytearray()
    for e in entries:
        name = e["name"].encode() if isinstance(e["name"], str) else e["name"]
        data = e.get("data", b"")
        method = e.get("method", 8)
        raw = e.get("raw")
        if raw is None:
            if method == 8:
                c = zlib.compressobj(5, zlib.DEFLATED, -15)
                raw = c.compress(data) + c.flush()
            else:
                raw = data
        crc = e.get("crc", zlib.crc32(data))
        csize = e.get("csize", len(raw))
        usize = e.get("usize", len(data))
        extra = e.get("extra", b"")
        offset = len(out) - (0 if adjust_offsets else len(prefix))
        if e.get("local", True):
            out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, e.get("flags", 0), method, 0, 0x21,
                               crc, csize, usize, len(name), len(extra)) + name + extra + raw + e.get("after", b"")
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, e.get("creator", 0x0314), 20,
                               e.get("central_flags", e.get("flags", 0)), method, 0, 0x21, crc, csize, usize, len(name),
                               len(extra), 0, 0, 0, e.get("attrs", 0o100644 << 16),
                               e.get("offset", offset)) + name + extra
    cd_offset = len(out) - (0 if adjust_offsets else len(prefix))
    n = len(entries) if eocd_records is None else eocd_records
    out += central
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, n, n, len(central), cd_offset, 0)
    return bytes(out)


def local_record(name, data):
    """A stored entry's local header and data, as bytes."""
    name = name.encode()
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0x21, zlib.crc32(data), len(data), len(data),
                       len(name), 0) + name + data


def ext_time(seconds):
    return struct.pack("<HHBI", 0x5455, 5, 1, seconds)


def main():
    outdir = Path(sys.argv[1])
    outdir.mkdir(parents=True, exist_ok=True)
    good = {"name": "ok.txt", "data": b"fine\n"}
    cases = {
        # refused by the containment guard, after ok.txt was extracted
        "traversal.zip": [good, {"name": "../evil.txt", "data": b"x"}],
        "traversal_deep.zip": [good, {"name": "a/../../evil.txt", "data": b"x"}],
        "dot_slash.zip": [good, {"name": "./", "data": b"", "attrs": 0o40755 << 16}],
        "empty_name.zip": [good, {"name": "", "data": b"x"}],
        "self_cancel.zip": [good, {"name": "a/..", "data": b"x"}],
        "dot.zip": [good, {"name": ".", "data": b"x"}],
        # reader errors
        "bad_crc.zip": [good, {"name": "bad.txt", "data": b"hello world\n", "crc": 1234}],
        "short_usize.zip": [good, {"name": "lie.txt", "data": b"A" * 5000, "usize": 10}],
        "long_usize.zip": [good, {"name": "lie.txt", "data": b"A" * 100, "usize": 1000}],
        "csize_past_end.zip": [good, {"name": "lie.txt", "data": b"A" * 100, "method": 0, "csize": 10 ** 6}],
        "method_12.zip": [good, {"name": "bz.txt", "data": b"x", "method": 12}],
        "bad_deflate.zip": [good, {"name": "junk.txt", "data": b"x" * 10, "raw": b"\xff" * 10}],
        "bad_local_offset.zip": [good, {"name": "far.txt", "data": b"x", "offset": 10 ** 6}],
        "bomb.zip": [{"name": "bomb.txt", "data": b"\0" * (4 << 20), "usize": 1024}],
        # accepted
        "leading_slash.zip": [{"name": "/abs/inside.txt", "data": b"in\n"}],
        "backslash_name.zip": [{"name": "..\\not-up.txt", "data": b"in\n"}],
        "ext_time.zip": [{"name": "t.txt", "data": b"t", "extra": ext_time(1700000000)}],
        "duplicates.zip": [{"name": "d.txt", "data": b"first"}, {"name": "d.txt", "data": b"second", "method": 0}],
        "symlink.zip": [{"name": "link", "data": b"target/file", "method": 0, "attrs": 0o120777 << 16}],
        # deflated with no compressed bytes at all: an empty file
        "empty_deflate.zip": [{"name": "empty.txt", "data": b"", "raw": b""}, good],
        # the directory claims a data descriptor (bit 3) that the local header
        # does not, and 16 bytes of junk stand where it would be (found by the
        # fuzzer: the repack left the junk out and kept the claim)
        "descriptor_claimed.zip": [{"name": "first.txt", "data": b"first\n", "central_flags": 0x08,
                                    "after": b"\xee" * 16}, good],
        # one local record listed many times over (the overlapping-entries
        # bomb): refused before anything is written
        "overlap_repeated.zip": [{"name": "big.txt", "data": b"\0" * 100000}]
        + [{"name": "copy%d.txt" % i, "data": b"\0" * 100000, "offset": 0, "local": False} for i in range(20)],
        # a second entry whose local record lies inside the first one's data
        "overlap_nested.zip": [{"name": "outer.txt", "data": local_record("inner.txt", b"x" * 1000), "method": 0},
                               {"name": "inner.txt", "data": b"x" * 1000, "method": 0, "offset": 39,
                                "local": False}],
        # data said to run on into the central directory
        "overlap_directory.zip": [good, {"name": "long.txt", "data": b"y" * 50, "method": 0, "csize": 60}],
        # a NUL byte, past which the system would not read the path
        "nul_name.zip": [good, {"name": b"a/..\0/../../escape.txt", "data": b"x"}],
        # the longest name a ZIP entry can have, 32,767 levels deep
        "long_name.zip": [{"name": "a/" * 32767 + "b", "data": b"deep"}],
        "special_bits.zip": [{"name": "suid", "data": b"s", "attrs": 0o104755 << 16},
                             {"name": "sticky/", "attrs": 0o41777 << 16},
                             {"name": "noperm", "data": b"n", "attrs": 0o100000 << 16}],
        # names that Windows takes as one file, or as a device (refused there
        # before anything is written; two files elsewhere)
        "win_trailing_dot.zip": [good, {"name": "conf/app.properties", "data": b"a"},
                                 {"name": "conf/app.properties.", "data": b"b"}],
        "win_case.zip": [good, {"name": "README.txt", "data": b"a"}, {"name": "README.TXT", "data": b"b"}],
        "win_trailing_space.zip": [good, {"name": "README.txt", "data": b"a"}, {"name": "README.txt ", "data": b"b"}],
        # a long name and a short one that the system may give it (judged by
        # the file system as the files are made)
        "win_short_name.zip": [good, {"name": "conf/application.properties", "data": b"a"},
                               {"name": "conf/APPL~N2V.PRO", "data": b"b"}],
        "win_device.zip": [good, {"name": "public/aux.txt", "data": b"a"}],
        "win_bad_utf8.zip": [good, {"name": b"caf\x82.txt", "data": b"a", "flags": 0x0800}],
        # a Windows zipper's backslashes: one folder on Windows, where the entry
        # keeps its record and comes back as "dir/stored.txt"
        "backslash_folder.zip": [{"name": "dir\\stored.txt", "data": b"kept stored", "method": 0}],
        # two names in code page 437 (no UTF-8 flag): two files everywhere
        "cp437_names.zip": [{"name": b"caf\x82.txt", "data": b"e-acute"}, {"name": b"caf\x8a.txt", "data": b"e-grave"}],
    }
    for name, entries in cases.items():
        (outdir / name).write_bytes(build(entries))
    stub = b"#!/bin/sh\necho self-extracting stub\nexit 0\n"
    (outdir / "prefixed.zip").write_bytes(build([good], prefix=stub))
    (outdir / "prefixed_adjusted.zip").write_bytes(build([good], prefix=stub, adjust_offsets=True))
    whole = build([good, {"name": "second.txt", "data": b"2" * 3000}])
    (outdir / "truncated.zip").write_bytes(whole[: len(whole) // 2])
    (outdir / "no_end.zip").write_bytes(whole[:-22])
    (outdir / "wrong_count.zip").write_bytes(build([good], eocd_records=5))
    (outdir / "empty.zip").write_bytes(build([]))


if __name__ == "__main__":
    main()
