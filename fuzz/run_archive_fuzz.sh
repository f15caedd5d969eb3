#!/usr/bin/env bash
# Bounded runs of the archive fuzz targets: the archive reader over the
# generated seed corpus, then the reuse of a source entry's Deflate blocks
# for half as long.
# Usage: fuzz/run_archive_fuzz.sh [seconds]   (after: cmake --preset fuzz && cmake --build --preset fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-100}"
work=build-fuzz/archive-corpus
seeds=build-fuzz/archive-seeds
rm -rf "$seeds"
python3 fuzz/make_archive_corpus.py "$seeds"
mkdir -p "$work"
./build-fuzz/fuzz/archive_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
  -print_final_stats=1 "$work" "$seeds"

# Seeds: mode, split and splice bytes, then text, so that the first runs
# already have blocks to follow.
reuse_work=build-fuzz/reuse-corpus
reuse_seeds=build-fuzz/reuse-seeds
rm -rf "$reuse_seeds"
mkdir -p "$reuse_work" "$reuse_seeds"
python3 - "$reuse_seeds" <<'PY'
import random, sys
for i, mode in enumerate([1, 1, 2, 0]):
    r = random.Random(i)
    words = " ".join("w%d" % r.randrange(500) for _ in range(9000)).encode()
    open("%s/seed-%d" % (sys.argv[1], i), "wb").write(bytes([mode, 0xf0, 0x00, 0x80]) + words)
PY
exec ./build-fuzz/fuzz/block_reuse_fuzz -max_total_time="$((seconds / 2))" -timeout=10 -rss_limit_mb=1024 \
  -max_len=65536 -print_final_stats=1 "$reuse_work" "$reuse_seeds"
