#!/usr/bin/env python3
"""Writes a small archive whose entries carry read-only and writable modes,
from a Unix host and from an MS-DOS host, for the Windows attribute tests."""
import sys
import zipfile

def add(zf, name, data, host, attr):
    info = zipfile.ZipInfo(name, date_time=(2024, 5, 1, 12, 0, 0))
    info.create_system = host
    info.external_attr = attr
    info.compress_type = zipfile.ZIP_DEFLATED
    zf.writestr(info, data)

with zipfile.ZipFile(sys.argv[1], "w") as zf:
    add(zf, "unix-readonly.txt", b"r", 3, (0o100444 << 16))
    add(zf, "unix-writable.txt", b"w", 3, (0o100644 << 16))
    add(zf, "dos-readonly.txt", b"r", 0, 0x01)
    add(zf, "dir/dos-writable.txt", b"w", 0, 0x20)
