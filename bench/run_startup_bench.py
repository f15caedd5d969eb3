#!/usr/bin/env python3
"""Start-up cost: `tarnwick --help` and a completion request against
/bin/true, run in turns so both see the same machine; prints the medians.

usage: bench/run_startup_bench.py [build/tarnwick] [runs]"""
import statistics
import subprocess
import sys
import time

binary = sys.argv[1] if len(sys.argv) > 1 else "build/tarnwick"
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 300
commands = {
    "/bin/true": ["/bin/true"],
    "tarnwick --help": [binary, "--help"],
    "tarnwick __complete res": [binary, "__complete", "res"],
}
samples = {name: [] for name in commands}
for _ in range(runs):
    for name, argv in commands.items():
        start = time.perf_counter()
        subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        samples[name].append((time.perf_counter() - start) * 1000)

base = statistics.median(samples["/bin/true"])
print(f"{'command':<26} {'median (ms)':>12} {'beyond /bin/true (ms)':>22}")
for name, values in samples.items():
    median = statistics.median(values)
    print(f"{name:<26} {median:>12.2f} {median - base:>22.2f}")
