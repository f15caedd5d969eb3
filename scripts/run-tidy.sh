#!/usr/bin/env bash
# Runs clang-tidy-16 with the checks of .clang-tidy over every C++ source of
# the tree (src/, tests/, bench/, fuzz/, tools/), the Windows files included.
# Any finding fails, and so does a source that neither pass below checks.
#
# POSIX: the clang 16 compile commands of the fuzz preset (clang-tidy must
# parse as clang does), configured with the tests on in build-tidy, which is
# never built.
# Windows (*_win32.cpp, *_winhttp.cpp): the compile commands of the windows
# preset. Their compiler is MinGW's g++, so clang parses them for the MinGW
# target, against MinGW's own libstdc++ headers (clang 16 does not find those
# under Debian's 12-posix directory), in C++23 as clang 16 spells it, with the
# fuzz preset's std::expected macro, and past g++-only warning flags.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
sources="$PWD/(src|tests|bench|fuzz|tools)/"
windows="_(win32|winhttp)(_test)?\.cpp\$"

# Configured each time, so that a new source is in the compile commands.
cmake --preset fuzz -B build-tidy -DTARNWICK_TESTS=ON >/dev/null
cmake --preset windows >/dev/null

db_files() {
  python3 -c 'import json, sys; print("\n".join(e["file"] for e in json.load(open(sys.argv[1]))))' "$1"
}
unchecked=$(comm -23 \
  <(find "$PWD"/{src,tests,bench,fuzz,tools} -name '*.cpp' | sort -u) \
  <({ db_files build-tidy/compile_commands.json | grep -Ev "$windows"
      db_files build-windows/compile_commands.json | grep -E "$windows"; } | sort -u))
if [[ -n $unchecked ]]; then
  echo "run-tidy.sh: no compile command checks these sources:" >&2
  echo "$unchecked" >&2
  exit 1
fi

run-clang-tidy-16 -p build-tidy -quiet -j "$jobs" "^$sources.*\.cpp\$"

mingw_cxx=$(x86_64-w64-mingw32-g++-posix -xc++ -E -v /dev/null 2>&1 >/dev/null |
  sed -n 's|^ \(.*/include/c++.*\)$|-extra-arg=-isystem\1|p')
# shellcheck disable=SC2086 # one argument per include directory
run-clang-tidy-16 -p build-windows -quiet -j "$jobs" \
  -extra-arg=--target=x86_64-w64-mingw32 -extra-arg=-std=c++2b -extra-arg=-nostdinc++ $mingw_cxx \
  -extra-arg=-D__cpp_concepts=202002L -extra-arg=-Wno-macro-redefined -extra-arg=-Wno-unknown-warning-option \
  "^$sources.*$windows"
