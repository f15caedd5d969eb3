#!/usr/bin/env bash
# Installs what tarnwick needs on Debian 12 (run as root).
#   scripts/install-deps.sh        building and running: the lean set
#   scripts/install-deps.sh all    also the tests, fuzzing, the Windows build and packaging
set -euo pipefail

# Building tarnwick and running it, theme update's jar tool and the demo
# generator included.
lean=(
  build-essential cmake ninja-build pkg-config
  libcurl4-openssl-dev zlib1g-dev nlohmann-json3-dev
  default-jdk-headless python3
)

# Everything else the test suite, the fuzz target, the Windows cross-build and
# the package checks use.
full=(
  git libgtest-dev libgmock-dev
  # tests: a real HTTP server, real shells for completion, independent zip tools
  libcpp-httplib-dev libssl-dev openssl bash zsh fish zip unzip
  libsqlite3-dev sqlite3
  # the fuzz target (clang 16: clang 14 cannot compile libstdc++ 12's std::expected)
  clang-16 libclang-rt-16-dev
  # the Windows cross-build and its tests under Wine
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev googletest wine64 wine
  # a terminal for the Windows console test
  tmux
  # the benchmarks' peak-RSS readings (GNU time)
  time
  # formatting and static checks
  clang-format-16 clang-tidy-16
  # the installed .deb checked in CI: its manual page and bash's completion loader
  man-db bash-completion
)

case "${1:-}" in
  "") packages=("${lean[@]}") ;;
  all) packages=("${lean[@]}" "${full[@]}") ;;
  *) echo "usage: $0 [all]" >&2; exit 1 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
