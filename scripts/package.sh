#!/usr/bin/env bash
# Builds the release packages into out/: tarnwick-<version>-Linux.tar.gz, the
# .deb, and tarnwick-<version>-windows-x64.zip (tarnwick.exe and the README).
# Uses build directories of its own, so the development builds stay as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p out
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF
cmake --build build-release --target package
cmake -S . -B build-release-windows -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF \
  --toolchain cmake/mingw-w64-x86_64.cmake
cmake --build build-release-windows --target package
cp build-release/packages/*.tar.gz build-release/packages/*.deb build-release-windows/packages/*.zip out/
ls -l out
