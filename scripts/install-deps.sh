#!/usr/bin/env bash
# Installs what building and testing tarnwick needs on Debian 12 (run as root).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev
  libcurl4-openssl-dev zlib1g-dev nlohmann-json3-dev
  # tests: a real HTTP server, real shells for completion, independent zip tools, the JDK jar tool
  libcpp-httplib-dev libssl-dev openssl bash zsh fish zip unzip python3 default-jdk-headless
  libsqlite3-dev sqlite3
  # the fuzz target (clang 16: clang 14 cannot compile libstdc++ 12's std::expected)
  clang-16 libclang-rt-16-dev
  # the Windows cross-build and its tests under Wine
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev googletest wine64 wine
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
