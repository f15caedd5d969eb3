#!/usr/bin/env bash
# Builds the release packages into out/ with SHA256SUMS beside them:
#   tarnwick-<version>-Linux.tar.gz and tarnwick_<version>-<revision>_amd64.deb:
#     the program, its bash, zsh and fish completion, the manual page, the
#     docs, copyright and changelog;
#   tarnwick-<version>-windows-x64.zip: tarnwick.exe, the PowerShell
#     completion script, the README with the documents it links, and LICENSES.
# Uses build directories of its own, so the development builds stay as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF
cmake --build build-release --target package
# The Windows build takes its completion script and page from the generator
# just built for this machine, so it never runs Windows code at build time.
cmake -S . -B build-release-windows -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF \
  --toolchain cmake/mingw-w64-x86_64.cmake -DTARNWICK_HOST_DOCGEN="$PWD/build-release/tarnwick_docgen"
cmake --build build-release-windows --target package

mkdir -p out
packages=(build-release/packages/*.tar.gz build-release/packages/*.deb build-release-windows/packages/*.zip)
cp "${packages[@]}" out/
(cd out && sha256sum "${packages[@]##*/}" > SHA256SUMS)
ls -l out
