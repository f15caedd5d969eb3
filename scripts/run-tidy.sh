#!/usr/bin/env bash
# Runs clang-tidy-16 with the checks of .clang-tidy over the sources of this
# platform, with the clang 16 compile commands of the fuzz preset (clang-tidy
# must parse as clang does). Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -f build-fuzz/compile_commands.json ]] || cmake --preset fuzz >/dev/null
run-clang-tidy-16 -p build-fuzz -quiet -j "$(nproc)" "$PWD/src/.*\.cpp\$"
