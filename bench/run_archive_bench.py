#!/usr/bin/env python3
"""Times theme update's archive work (three extractions and the repack, jar
tool left out) against Info-ZIP unzip/zip -5 and python's zipfile doing the
same work on the same distribution. Prints wall time, throughput (archive MB
per second) and peak RSS side by side.

usage: bench/run_archive_bench.py [--bench build/bench/archive_bench] [--work DIR]
                                  [--scale 1] [--ours-only] [--repeat 1]"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

PY_PEER = r"""
import os, sys, zipfile, glob
def extract(path, dest):
    with zipfile.ZipFile(path) as z: z.extractall(dest)
dist, work = sys.argv[1], sys.argv[2]
a, b, c = (os.path.join(work, n) for n in "ABC")
extract(dist, a)
extract(sorted(glob.glob(os.path.join(a, "*-dunmoor-*", "dunmoor.jar")))[0], b)
extract(sorted(glob.glob(os.path.join(b, "BOOT-INF", "lib", "dunmoor-frontend-*.jar")))[0], c)
with zipfile.ZipFile(dist + ".py.zip", "w", zipfile.ZIP_DEFLATED, compresslevel=5) as z:
    for root, dirs, files in os.walk(a):
        dirs.sort()
        for f in sorted(files):
            p = os.path.join(root, f)
            z.write(p, os.path.relpath(p, a))
"""


def run(cmds, env=None, cwd=None):
    """Runs the commands one after another under GNU time: wall seconds, CPU
    seconds (user + system) and the largest peak RSS (KiB) among them. GNU time
    forks small, so the peak is the command's own, not this script's."""
    wall = cpu = 0.0
    peak = 0
    with tempfile.NamedTemporaryFile("r") as report:
        for cmd in cmds:
            start = time.monotonic()
            subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", report.name, *cmd],
                           env=env, cwd=cwd, stdout=subprocess.DEVNULL, check=True)
            wall += time.monotonic() - start
            user, system, rss = open(report.name).read().split()[-3:]
            cpu += float(user) + float(system)
            peak = max(peak, int(rss))
    return wall, cpu, peak


def ours(bench, dist, work):
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp)
    return run([[bench, dist]], env={**os.environ, "TMPDIR": tmp})


def infozip(dist, work):
    a, b, c = (os.path.join(work, n) for n in "ABC")
    w1, c1, r1 = run([["unzip", "-q", dist, "-d", a]])
    jar = sorted(glob.glob(os.path.join(a, "*-dunmoor-*", "dunmoor.jar")))[0]
    w2, c2, r2 = run([["unzip", "-q", jar, "-d", b]])
    front = sorted(glob.glob(os.path.join(b, "BOOT-INF", "lib", "dunmoor-frontend-*.jar")))[0]
    w3, c3, r3 = run([["unzip", "-q", front, "-d", c]])
    # zip runs inside A so that names are relative to it
    w4, c4, r4 = run([["zip", "-q", "-r", "-5", dist + ".infozip.zip", "."]], cwd=a)
    return w1 + w2 + w3 + w4, c1 + c2 + c3 + c4, max(r1, r2, r3, r4)


def python_peer(dist, work):
    return run([[sys.executable, "-c", PY_PEER, dist, work]])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bench", default="build/bench/archive_bench")
    ap.add_argument("--work", default="build/bench/work")
    ap.add_argument("--scale", type=int, default=1)
    ap.add_argument("--ours-only", action="store_true")
    ap.add_argument("--repeat", type=int, default=1)
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    dist = os.path.abspath(os.path.join(a.work, f"dist-x{a.scale}.zip"))
    if not os.path.exists(dist):
        print(f"generating {dist} ...", file=sys.stderr)
        subprocess.check_call([sys.executable, os.path.join(HERE, "make_distribution.py"), dist, "--scale", str(a.scale)])
    size_mb = os.path.getsize(dist) / 1e6
    contenders = [("tarnwick", lambda w: ours(os.path.abspath(a.bench), dist, w))]
    if not a.ours_only:
        contenders += [("Info-ZIP unzip + zip -5", lambda w: infozip(dist, w)), ("python zipfile", lambda w: python_peer(dist, w))]
    rows = []
    for name, fn in contenders:
        best = None
        for _ in range(a.repeat):
            w = os.path.join(a.work, "run")
            shutil.rmtree(w, ignore_errors=True)
            os.makedirs(w)
            for old in glob.glob(dist + ".*.zip") + [dist + ".modified.zip"]:
                if os.path.exists(old):
                    os.remove(old)
            result = fn(w)
            shutil.rmtree(w, ignore_errors=True)
            if best is None or result[0] < best[0]:
                best = result
        rows.append((name, *best))
    for old in glob.glob(dist + ".*.zip"):
        os.remove(old)
    print(f"distribution: {os.path.basename(dist)}, {size_mb:.0f} MB; work per run: 3 extractions + repack of the first")
    print()
    print("| tool | wall time (s) | throughput (MB/s of archive) | CPU time (s) | peak RSS (MiB) |")
    print("|---|---:|---:|---:|---:|")
    for name, secs, cpu, rss in rows:
        print(f"| {name} | {secs:.2f} | {size_mb / secs:.1f} | {cpu:.2f} | {rss / 1024:.1f} |")
    if len(rows) > 1:
        best_peer = min(r[1] for r in rows[1:])
        print(f"\nspeed-up over the best peer: {best_peer / rows[0][1]:.2f}x")


if __name__ == "__main__":
    main()
