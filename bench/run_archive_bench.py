#!/usr/bin/env python3
"""Times theme update's archive work (three extractions and the repack, jar
tool left out) against bsdtar, Info-ZIP unzip/zip -5 and python's zipfile
doing the same work on the same distribution, with zlib level 5 for every
peer's Deflate. The contenders take turns within each repetition, so a busy
machine slows them alike; the tables give medians. Each mode runs the whole
round: "all cores", and "one core" with every process pinned to CPU 0
(taskset -c 0). Prints wall time, CPU time, peak RSS and the size of each
output, the speed-up over bsdtar, and each output's size against python
zipfile's (zlib level 5).

usage: run_archive_bench.py [--bench build/bench/archive_bench] [--work build/bench/work]
                                  [--kind jars|text] [--scale 1] [--modes all,one]
                                  [--ours-only] [--repeat 3]"""
import argparse
import glob
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

PY_PEER = r"""
import os, sys, zipfile, glob
def extract(path, dest):
    with zipfile.ZipFile(path) as z: z.extractall(dest)
dist, work, out = sys.argv[1], sys.argv[2], sys.argv[3]
a, b, c = (os.path.join(work, n) for n in "ABC")
extract(dist, a)
extract(sorted(glob.glob(os.path.join(a, "*-dunmoor-*", "dunmoor.jar")))[0], b)
extract(sorted(glob.glob(os.path.join(b, "BOOT-INF", "lib", "dunmoor-frontend-*.jar")))[0], c)
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=5) as z:
    for root, dirs, files in os.walk(a):
        dirs.sort()
        for f in sorted(files):
            p = os.path.join(root, f)
            z.write(p, os.path.relpath(p, a))
"""


class Runner:
    """Runs commands under GNU time, optionally pinned to one CPU, and sums
    wall seconds and CPU seconds (user + system) and keeps the largest peak
    RSS (KiB). GNU time forks small, so the peak is the command's own."""

    def __init__(self, pin):
        self.prefix = ["taskset", "-c", "0"] if pin else []

    def __call__(self, cmds, env=None, cwd=None):
        wall = cpu = 0.0
        peak = 0
        with tempfile.NamedTemporaryFile("r") as report:
            for cmd in cmds:
                start = time.monotonic()
                subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", report.name, *self.prefix, *cmd],
                               env=env, cwd=cwd, stdout=subprocess.DEVNULL, check=True)
                wall += time.monotonic() - start
                user, system, rss = open(report.name).read().split()[-3:]
                cpu += float(user) + float(system)
                peak = max(peak, int(rss))
        return wall, cpu, peak


def first(pattern):
    return sorted(glob.glob(pattern))[0]


def ours(run, bench, dist, work, out):
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp)
    result = run([[bench, dist]], env={**os.environ, "TMPDIR": tmp})
    os.replace(dist + ".modified.zip", out)
    return result


def three_then_repack(run, extract, repack, dist, work):
    a, b, c = (os.path.join(work, n) for n in "ABC")
    for d in (a, b, c):
        os.makedirs(d)
    results = [run([extract(dist, a)])]
    results.append(run([extract(first(os.path.join(a, "*-dunmoor-*", "dunmoor.jar")), b)]))
    results.append(run([extract(first(os.path.join(b, "BOOT-INF", "lib", "dunmoor-frontend-*.jar")), c)]))
    results.append(run([repack(a)], cwd=a))
    return sum(r[0] for r in results), sum(r[1] for r in results), max(r[2] for r in results)


def bsdtar(run, dist, work, out):
    return three_then_repack(
        run, lambda archive, dest: ["bsdtar", "-xf", archive, "-C", dest],
        lambda a: ["bsdtar", "-cf", out, "--format", "zip", "--options", "zip:compression-level=5", *sorted(os.listdir(a))],
        dist, work)


def infozip(run, dist, work, out):
    # zip runs inside A so that names are relative to it
    return three_then_repack(run, lambda archive, dest: ["unzip", "-q", archive, "-d", dest],
                             lambda a: ["zip", "-q", "-r", "-5", out, "."], dist, work)


def python_peer(run, dist, work, out):
    return run([[sys.executable, "-c", PY_PEER, dist, work, out]])


CONTENDERS = [("tarnwick", ours), ("bsdtar (libarchive)", bsdtar), ("Info-ZIP unzip + zip -5", infozip),
              ("python zipfile", python_peer)]


def measure(a, dist, pin):
    run = Runner(pin)
    contenders = CONTENDERS[:1] if a.ours_only else CONTENDERS
    samples = {name: [] for name, _ in contenders}
    sizes = {}
    for _ in range(a.repeat):
        for name, fn in contenders:
            w = os.path.join(a.work, "run")
            shutil.rmtree(w, ignore_errors=True)
            os.makedirs(w)
            out = os.path.join(a.work, "out.zip")
            if os.path.exists(out):
                os.remove(out)
            if name == "tarnwick":
                samples[name].append(fn(run, os.path.abspath(a.bench), dist, w, out))
            else:
                samples[name].append(fn(run, dist, w, out))
            sizes[name] = os.path.getsize(out)
            os.remove(out)
            shutil.rmtree(w, ignore_errors=True)
    return [(name, statistics.median(s[0] for s in runs), statistics.median(s[1] for s in runs),
             max(s[2] for s in runs), sizes[name]) for name, runs in samples.items()]


def report(title, rows, size_mb):
    print(f"### {title}\n")
    print("| tool | wall time (s) | throughput (MB/s of archive) | CPU time (s) | peak RSS (MiB) | output (bytes) |")
    print("|---|---:|---:|---:|---:|---:|")
    for name, secs, cpu, rss, size in rows:
        print(f"| {name} | {secs:.2f} | {size_mb / secs:.1f} | {cpu:.2f} | {rss / 1024:.1f} | {size:,} |")
    print()
    by_name = {r[0]: r for r in rows}
    ours_row = rows[0]
    if "bsdtar (libarchive)" in by_name:
        print(f"- speed-up over bsdtar: {by_name['bsdtar (libarchive)'][1] / ours_row[1]:.2f}x")
    if len(rows) > 1:
        print(f"- speed-up over the best peer: {min(r[1] for r in rows[1:]) / ours_row[1]:.2f}x")
    if "python zipfile" in by_name:
        print(f"- output size against zlib level 5 (python zipfile): {ours_row[4] / by_name['python zipfile'][4]:.4f}")
    print()


def main():
    ap = argparse.ArgumentParser()
    # Defaults sit in the project's build tree, wherever the script is started from.
    ap.add_argument("--bench", default=os.path.join(ROOT, "build", "bench", "archive_bench"))
    ap.add_argument("--work", default=os.path.join(ROOT, "build", "bench", "work"))
    ap.add_argument("--kind", choices=("jars", "text"), default="jars")
    ap.add_argument("--scale", type=int, default=1)
    ap.add_argument("--modes", default="all,one", help="all: every core; one: everything pinned to CPU 0")
    ap.add_argument("--ours-only", action="store_true")
    ap.add_argument("--repeat", type=int, default=3)
    a = ap.parse_args()
    # The peers run inside their work directories, so every path they are given is absolute.
    a.bench, a.work = os.path.abspath(a.bench), os.path.abspath(a.work)
    os.makedirs(a.work, exist_ok=True)
    stem = "dist" if a.kind == "jars" else "dist-text"
    dist = os.path.abspath(os.path.join(a.work, f"{stem}-x{a.scale}.zip"))
    if not os.path.exists(dist):
        print(f"generating {dist} ...", file=sys.stderr)
        subprocess.check_call([sys.executable, os.path.join(HERE, "make_distribution.py"), dist,
                               "--kind", a.kind, "--scale", str(a.scale)])
    size_mb = os.path.getsize(dist) / 1e6
    print(f"distribution: {os.path.basename(dist)}, {size_mb:.0f} MB; work per run: 3 extractions + repack of the "
          f"first; median of {a.repeat} runs\n")
    for mode in a.modes.split(","):
        if mode not in ("all", "one"):
            sys.exit(f"unknown mode {mode}")
        title = f"all cores ({os.cpu_count()})" if mode == "all" else "one core (taskset -c 0)"
        report(title, measure(a, dist, mode == "one"), size_mb)


if __name__ == "__main__":
    main()
