#!/usr/bin/env bash
# Bounded run of the archive fuzz target over the generated seed corpus.
# Usage: fuzz/run_archive_fuzz.sh [seconds]   (after: cmake --preset fuzz && cmake --build --preset fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-100}"
work=build-fuzz/archive-corpus
seeds=build-fuzz/archive-seeds
rm -rf "$seeds"
python3 fuzz/make_archive_corpus.py "$seeds"
mkdir -p "$work"
exec ./build-fuzz/fuzz/archive_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
  -print_final_stats=1 "$work" "$seeds"
