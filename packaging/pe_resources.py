#!/usr/bin/env python3
"""Shows what a Windows program says of itself in its resources, read
straight from the PE file, so that no Windows tool is needed to check it.

    pe_resources.py PROGRAM.exe

Prints the version block's strings as "Name: value" lines, the fixed file
version as "FileVersion#: a.b.c.d", then the application manifest (resource
type 24) as it is stored. Exits 1 when the file is no PE program or has no
resources.
"""
import struct
import sys

RT_VERSION = 16
RT_MANIFEST = 24


def sections(data):
    if data[:2] != b"MZ":
        raise ValueError("no MZ header")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("no PE header")
    count, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    table = pe + 24 + optional_size
    for i in range(count):
        name, vsize, vaddr, rsize, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
        yield name.rstrip(b"\0").decode(), vaddr, max(vsize, rsize), raw


def resources(data):
    """Every resource as (type, name, bytes)."""
    rsrc = [s for s in sections(data) if s[0] == ".rsrc"]
    if not rsrc:
        raise ValueError("no .rsrc section")
    _, vaddr, _, raw = rsrc[0]

    def entries(offset):
        named, numbered = struct.unpack_from("<12xHH", data, raw + offset)
        for i in range(named + numbered):
            ident, target = struct.unpack_from("<II", data, raw + offset + 16 + 8 * i)
            yield ident, target

    for rtype, to_names in entries(0):
        for name, to_langs in entries(to_names & 0x7FFFFFFF):
            for _, to_leaf in entries(to_langs & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", data, raw + to_leaf)
                start = raw + rva - vaddr
                yield rtype, name, data[start:start + size]


def version_strings(block):
    """The strings of a VS_VERSIONINFO block and its fixed file version."""
    out = {}

    def walk(offset, end):
        while offset + 6 <= end:
            length, value_length, kind = struct.unpack_from("<HHH", block, offset)
            if length == 0:
                break
            key_end = block.index(b"\0\0", offset + 6)
            while (key_end - offset) % 2:
                key_end = block.index(b"\0\0", key_end + 1)
            key = block[offset + 6:key_end].decode("utf-16-le")
            value_at = (key_end + 2 + 3) & ~3
            if key == "VS_VERSION_INFO" and value_length >= 52:
                ms, ls = struct.unpack_from("<8xII", block, value_at)
                out["FileVersion#"] = f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
                walk((value_at + value_length + 3) & ~3, offset + length)
            elif kind == 1 and value_length and offset + length > value_at:
                text = block[value_at:value_at + 2 * value_length].decode("utf-16-le")
                out[key] = text.rstrip("\0")
            elif key in ("StringFileInfo", "VarFileInfo") or (len(key) == 8 and value_length == 0):
                walk(value_at, offset + length)
            offset = (offset + length + 3) & ~3

    walk(0, len(block))
    return out


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    try:
        found = list(resources(data))
    except (ValueError, struct.error) as e:
        print(f"pe_resources.py: {sys.argv[1]}: {e}", file=sys.stderr)
        return 1
    for rtype, _, block in found:
        if rtype == RT_VERSION:
            for key, value in version_strings(block).items():
                print(f"{key}: {value}")
    for rtype, _, block in found:
        if rtype == RT_MANIFEST:
            sys.stdout.write(block.decode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
