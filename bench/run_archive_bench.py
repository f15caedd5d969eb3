#!/usr/bin/env python3
"""Times theme update's archive work (three extractions and the repack, jar
tool left out) against bsdtar, Info-ZIP unzip/zip -5 and python's zipfile
doing the same work on the same distribution, with zlib level 5 for every
peer's Deflate. The contenders take turns within each repetition, so a busy
machine slows them alike; the tables give medians. Each mode runs the whole
round: "all" on every core, "two" with every process pinned to CPUs 0 and 1
(taskset -c 0,1), "one" pinned to CPU 0. Prints wall time, CPU time, peak
RSS and the size of each output, the speed-up over bsdtar, and each
output's size against python zipfile's (zlib level 5).

--end-to-end times the real binary instead of the in-process benchmark:
`tarnwick theme update` with Enter given at the prompt, start-up, the
pre-checks, the working directories, the output's sync and the clean-up
included, with a stand-in jar tool that leaves the frontend jar as it is and
rewrites dunmoor.jar as the JDK's does (a new file renamed over the old, one
entry's time changed), so the repack deflates that entry afresh. The peers
make the same three calls of the stand-in between their extractions and
their repack. Peak RSS is then the larger of the program's and the
stand-in's (python, about 13 MiB). A second
table then gives the whole run with the JDK's own jar tool (found through
JAVA_HOME or PATH), the time an operator waits.

usage: run_archive_bench.py [--bench build/bench/archive_bench] [--work build/bench/work]
                                  [--kind jars|text] [--scale 1] [--modes two,one]
                                  [--end-to-end [--binary build/tarnwick]]
                                  [--ours-only] [--repeat 3]"""
import argparse
import glob
import shlex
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


# Rewrites dunmoor.jar as the JDK's jar tool does after an edit: a new file
# beside the old, renamed over it, in which one entry (the first in the
# central directory) has another time. The frontend jar is left as it is.
STAND_IN_JAR = r"""#!{python} -S
import os, shutil, struct, sys
jar = sys.argv[2]
if os.path.basename(jar) == "dunmoor.jar":
    new = jar + ".new"
    shutil.copyfile(jar, new)
    with open(new, "r+b") as f:
        size = f.seek(0, 2)
        f.seek(max(0, size - 65557))
        tail = f.read()
        end = tail.rfind(b"PK\x05\x06")
        directory = struct.unpack_from("<I", tail, end + 16)[0]
        f.seek(directory + 12)
        (dos_time,) = struct.unpack("<H", f.read(2))
        f.seek(directory + 12)
        f.write(struct.pack("<H", dos_time ^ 1))
    os.replace(new, jar)
"""

CPU_SETS = {"all": None, "two": "0,1", "one": "0"}


class Runner:
    """Runs commands under GNU time, optionally pinned to a CPU set, and sums
    wall seconds and CPU seconds (user + system) and keeps the largest peak
    RSS (KiB). GNU time forks small, so the peak is the command's own (or that
    of the largest process it started)."""

    def __init__(self, cpus):
        self.prefix = ["taskset", "-c", cpus] if cpus else []

    def __call__(self, cmds, env=None, cwd=None, stdin=None):
        wall = cpu = 0.0
        peak = 0
        with tempfile.NamedTemporaryFile("r") as report:
            for cmd in cmds:
                start = time.monotonic()
                subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", report.name, *self.prefix, *cmd],
                               env=env, cwd=cwd, input=stdin, stdout=subprocess.DEVNULL, check=True)
                wall += time.monotonic() - start
                user, system, rss = open(report.name).read().split()[-3:]
                cpu += float(user) + float(system)
                peak = max(peak, int(rss))
        return wall, cpu, peak


def first(pattern):
    return sorted(glob.glob(pattern))[0]


def ours(run, a, dist, work, out):
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp)
    env = {**os.environ, "TMPDIR": tmp}
    if a.end_to_end:
        env["JAVA_HOME"] = a.stand_in_home
        result = run([[a.binary, "theme", "update", "--jar-path", dist]], env=env, stdin=b"\n")
    else:
        result = run([[a.bench, dist]], env=env)
    os.replace(dist + ".modified.zip", out)
    return result


def ours_with_jdk(run, a, dist, work, out):
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp)
    result = run([[a.binary, "theme", "update", "--jar-path", dist]], env={**os.environ, "TMPDIR": tmp}, stdin=b"\n")
    os.replace(dist + ".modified.zip", out)
    return result


def three_then_repack(run, a, extract, repack, dist, work):
    da, db, dc = (os.path.join(work, n) for n in "ABC")
    for d in (da, db, dc):
        os.makedirs(d)
    results = [run([extract(dist, da)])]
    dunmoor_jar = first(os.path.join(da, "*-dunmoor-*", "dunmoor.jar"))
    results.append(run([extract(dunmoor_jar, db)]))
    frontend_jar = first(os.path.join(db, "BOOT-INF", "lib", "dunmoor-frontend-*.jar"))
    results.append(run([extract(frontend_jar, dc)]))
    if a.end_to_end:
        # the three calls theme update makes
        tool = os.path.join(a.stand_in_home, "bin", "jar")
        results.append(run([[tool, "uvf", frontend_jar, "-C", dc, "public"],
                            [tool, "uvf", frontend_jar, "-C", dc, "templates"],
                            [tool, "uv0f", dunmoor_jar, "-C", db, "BOOT-INF/lib/" + os.path.basename(frontend_jar)]]))
    results.append(run([repack(da)], cwd=da))
    return sum(r[0] for r in results), sum(r[1] for r in results), max(r[2] for r in results)


def bsdtar(run, a, dist, work, out):
    return three_then_repack(
        run, a, lambda archive, dest: ["bsdtar", "-xf", archive, "-C", dest],
        lambda a: ["bsdtar", "-cf", out, "--format", "zip", "--options", "zip:compression-level=5", *sorted(os.listdir(a))],
        dist, work)


def infozip(run, a, dist, work, out):
    # zip runs inside A so that names are relative to it
    return three_then_repack(run, a, lambda archive, dest: ["unzip", "-q", archive, "-d", dest],
                             lambda a: ["zip", "-q", "-r", "-5", out, "."], dist, work)


def python_peer(run, a, dist, work, out):
    if not a.end_to_end:
        return run([[sys.executable, "-c", PY_PEER, dist, work, out]])
    # the stand-in between the extractions and the repack, as for the others
    extract = "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])"
    repack = ("import os, sys, zipfile\n"
              "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=5) as z:\n"
              "    for root, dirs, files in os.walk('.'):\n"
              "        dirs.sort()\n"
              "        for f in sorted(files):\n"
              "            p = os.path.join(root, f)\n"
              "            z.write(p, os.path.relpath(p, '.'))\n")
    return three_then_repack(run, a, lambda archive, dest: [sys.executable, "-c", extract, archive, dest],
                             lambda _: [sys.executable, "-c", repack, out], dist, work)


CONTENDERS = [("tarnwick", ours), ("bsdtar (libarchive)", bsdtar), ("Info-ZIP unzip + zip -5", infozip),
              ("python zipfile", python_peer)]


def measure(a, dist, cpus, contenders):
    run = Runner(cpus)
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
            samples[name].append(fn(run, a, dist, w, out))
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
    ap.add_argument("--binary", default=os.path.join(ROOT, "build", "tarnwick"))
    ap.add_argument("--end-to-end", action="store_true", help="time `tarnwick theme update` itself")
    ap.add_argument("--modes", default="two,one",
                    help="all: every core; two: everything pinned to CPUs 0,1; one: everything pinned to CPU 0")
    ap.add_argument("--ours-only", action="store_true")
    ap.add_argument("--repeat", type=int, default=3)
    a = ap.parse_args()
    # The peers run inside their work directories, so every path they are given is absolute.
    a.bench, a.work, a.binary = os.path.abspath(a.bench), os.path.abspath(a.work), os.path.abspath(a.binary)
    os.makedirs(a.work, exist_ok=True)
    a.stand_in_home = os.path.join(a.work, "stand-in-jdk")
    os.makedirs(os.path.join(a.stand_in_home, "bin"), exist_ok=True)
    tool = os.path.join(a.stand_in_home, "bin", "jar")
    with open(tool, "w") as f:
        f.write(STAND_IN_JAR.replace("{python}", sys.executable, 1))
    os.chmod(tool, 0o755)
    stem = "dist" if a.kind == "jars" else "dist-text"
    dist = os.path.abspath(os.path.join(a.work, f"{stem}-x{a.scale}.zip"))
    if not os.path.exists(dist):
        print(f"generating {dist} ...", file=sys.stderr)
        subprocess.check_call([sys.executable, os.path.join(HERE, "make_distribution.py"), dist,
                               "--kind", a.kind, "--scale", str(a.scale)])
    size_mb = os.path.getsize(dist) / 1e6
    work = ("tarnwick theme update with a stand-in jar tool that rewrites dunmoor.jar; the peers: 3 extractions, "
            "the stand-in's 3 calls, repack of the first" if a.end_to_end else "3 extractions + repack of the first")
    print(f"distribution: {os.path.basename(dist)}, {size_mb:.0f} MB; work per run: {work}; median of {a.repeat} runs; "
          f"load average before: {os.getloadavg()[0]:.2f}\n")
    model = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo") if line.startswith("model name")), "?")
    print(f"machine: nproc {os.cpu_count()}, {model}\n")
    contenders = CONTENDERS[:1] if a.ours_only else CONTENDERS
    jdk = shutil.which("jar", path=os.path.join(os.environ["JAVA_HOME"], "bin")) if os.environ.get("JAVA_HOME") \
        else shutil.which("jar")
    for mode in a.modes.split(","):
        if mode not in CPU_SETS:
            sys.exit(f"unknown mode {mode}")
        cpus = CPU_SETS[mode]
        title = f"all cores ({os.cpu_count()})" if cpus is None else f"{len(cpus.split(','))} core(s) (taskset -c {cpus})"
        report(title, measure(a, dist, cpus, contenders), size_mb)
        if a.end_to_end:
            if jdk:
                report(f"{title}, the whole run with the JDK's jar tool ({shlex.quote(jdk)})",
                       measure(a, dist, cpus, [("tarnwick theme update", ours_with_jdk)]), size_mb)
            else:
                print("(no JDK jar tool found: the whole run with it is left out)\n")
    print(f"load average after: {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
