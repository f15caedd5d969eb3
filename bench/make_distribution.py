#!/usr/bin/env python3
"""Generates a Dunmoor Dedicated distribution archive for benchmarks and demos:
tarnwick-dunmoor-<v>/dunmoor.jar (a fat jar: stored nested jars in
BOOT-INF/lib/, among them the stored frontend jar with public/ and templates/,
and thousands of small deflated files in BOOT-INF/classes/), beside a few
launch scripts and configuration files.

usage: make_distribution.py OUT.zip [--kind jars|text] [--jars N] [--jar-kib N]
                             [--classes 4000] [--scale 1]
--kind text makes a distribution whose deflated bytes are mostly text: the
nested jars hold their classes stored (uncompressed) and a docs/ tree of text
files of many sizes sits beside dunmoor.jar. --scale multiplies the size of
every nested jar (entry counts stay), so the archive grows without growing its
directories."""
import argparse
import io
import os
import random
import tempfile
import zipfile

WORDS = (b"public static final void return class import package extends implements "
         b"private protected synchronized volatile interface abstract new this null true false "
         b"String Object List Map Optional Stream dunmoor agent instance application theme ").split()


def text(rng, size):
    """Source-like bytes: compressible about 3:1, like classes and templates."""
    out = bytearray()
    while len(out) < size:
        out += rng.choice(WORDS) + (b"\n" if rng.random() < 0.1 else b" ")
    return bytes(out[:size])


class TextPool:
    """Source-like bytes in bulk: slices of one large text() sample, far apart
    enough that Deflate's 32 KiB window sees no repeats."""

    def __init__(self, rng, size=8 << 20):
        self.rng = rng
        self.data = text(rng, size)

    def take(self, size):
        out = bytearray()
        while len(out) < size:
            n = min(size - len(out), 1 << 20)
            at = self.rng.randrange(len(self.data) - n)
            out += self.data[at:at + n]
        return bytes(out)


def text_jar(rng, pool, path, size):
    """A jar whose classes are stored: its bytes compress like text."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        z.writestr("META-INF/MANIFEST.MF", b"Manifest-Version: 1.0\r\n\r\n")
        left, n = size, 0
        while left > 0:
            chunk = min(left, rng.randint(2 << 10, 64 << 10))
            z.writestr(f"com/example/lib/C{n}.class", pool.take(chunk))
            left -= chunk
            n += 1


def nested_jar(rng, path, size):
    """A jar of deflated entries whose bytes barely compress again, like real libraries."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        z.writestr("META-INF/MANIFEST.MF", b"Manifest-Version: 1.0\r\n\r\n")
        left, n = size, 0
        while left > 0:
            chunk = min(left, rng.randint(8 << 10, 96 << 10))
            # half random bytes, half source-like text: packed jars are dense
            body = rng.randbytes(chunk // 2) + text(rng, chunk - chunk // 2)
            z.writestr(f"com/example/lib/C{n}.class", body)
            left -= chunk
            n += 1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--kind", choices=("jars", "text"), default="jars")
    ap.add_argument("--jars", type=int, default=150)
    ap.add_argument("--jar-kib", type=int, default=None, help="2000 for jars, 600 for text")
    ap.add_argument("--classes", type=int, default=4000)
    ap.add_argument("--scale", type=int, default=1)
    ap.add_argument("--seed", type=int, default=7)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    if a.jar_kib is None:
        a.jar_kib = 2000 if a.kind == "jars" else 600
    pool = TextPool(random.Random(a.seed + 1)) if a.kind == "text" else None
    top = "tarnwick-dunmoor-9.4.2/"
    with tempfile.TemporaryDirectory() as tmp:
        fat = os.path.join(tmp, "dunmoor.jar")
        with zipfile.ZipFile(fat, "w", zipfile.ZIP_DEFLATED, compresslevel=5) as z:
            z.writestr("META-INF/MANIFEST.MF", b"Manifest-Version: 1.0\r\nMain-Class: org.springframework.boot.loader.JarLauncher\r\n\r\n")
            for i in range(a.classes):
                z.writestr(f"BOOT-INF/classes/com/dunmoor/m{i % 40}/C{i}.class", text(rng, rng.randint(300, 6000)))
            front = os.path.join(tmp, "front.jar")
            with zipfile.ZipFile(front, "w", zipfile.ZIP_DEFLATED) as f:
                for i in range(300):
                    f.writestr(f"public/css/s{i}.css", text(rng, rng.randint(200, 4000)))
                    f.writestr(f"templates/t{i}.html", text(rng, rng.randint(200, 4000)))
                f.writestr("BOOT-INF/other.txt", b"not edited\n")
            z.write(front, "BOOT-INF/lib/dunmoor-frontend-9.4.2.jar", compress_type=zipfile.ZIP_STORED)
            lib = os.path.join(tmp, "lib.jar")
            for i in range(a.jars):
                size = a.jar_kib * 1024 * a.scale * rng.randint(50, 150) // 100
                if pool:
                    text_jar(rng, pool, lib, size)
                else:
                    nested_jar(rng, lib, size)
                z.write(lib, f"BOOT-INF/lib/library-{i:03d}-1.0.jar", compress_type=zipfile.ZIP_STORED)
        with zipfile.ZipFile(a.out, "w", zipfile.ZIP_DEFLATED, compresslevel=5) as d:
            d.writestr(top + "bin/dunmoor.sh", b"#!/bin/sh\nexec java -jar ../dunmoor.jar \"$@\"\n")
            d.writestr(top + "conf/application.properties", text(rng, 3000))
            d.write(fat, top + "dunmoor.jar")
            d.writestr(top + "README.txt", text(rng, 2000))
            if pool:
                # sizes around the deflate chunk (256 KiB) and its multiples
                for i in range(120):
                    d.writestr(f"{top}docs/page-{i:03d}.html", pool.take(rng.choice((1, 4, 40, 255, 256, 257, 700)) * 1024 + rng.randint(-50, 50) + 50))


if __name__ == "__main__":
    main()
