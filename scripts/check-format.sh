#!/usr/bin/env bash
# Fails when a C++ file differs from what clang-format-16 makes of it with the
# repository's .clang-format. With --fix, formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [[ ${1:-} == --fix ]]; then
  clang-format-16 -i "${files[@]}"
else
  clang-format-16 --dry-run --Werror "${files[@]}"
fi
