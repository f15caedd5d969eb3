#!/usr/bin/env bash
# Installs what tarnwick needs on Debian 12 (run as root).
#   scripts/install-deps.sh        building and running: the lean set
#   scripts/install-deps.sh all    also the tests, fuzzing, the Windows build and packaging
set -euo pipefail

# Building tarnwick and running it, theme update's jar tool and the demo
# generator included.
lean=(
  build-essential cmake ninja-build pkg-config
  libcurl4-openssl-dev zlib1g-dev libisal-dev libdeflate-dev nlohmann-json3-dev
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
  # the installed .deb checked in CI: its manual page and bash's completion
  # loader; Debian's own package checks
  man-db bash-completion lintian
  # ISA-L for the Windows build, from Debian's sources (below)
  nasm dpkg-dev
  # the archive benchmark's peer tools (bench/run_archive_bench.py)
  libarchive-tools time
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

# Debian ships ISA-L and libdeflate for Linux only. The Windows build gets the
# same libraries, built from Debian's source packages of the versions installed
# here, with the MinGW compiler, into the MinGW tree beside Debian's zlib for
# MinGW. The source lines stay in a private apt state: the system's sources are
# left as they are.
mingw_root=/usr/x86_64-w64-mingw32
work=""
trap 'rm -rf "$work"' EXIT

# Unpacks Debian's source of the installed version of binary package $1
# (source package $2) and sets src to its directory. Called directly, not in
# $(...), so the work directory it makes is the one the trap removes.
fetch_source() {
  [[ -n $work ]] || {
    work=$(mktemp -d)
    . /etc/os-release
    mkdir -p "$work/apt/lists/partial"
    printf 'deb-src http://deb.debian.org/debian %s main\n' "$VERSION_CODENAME" "$VERSION_CODENAME-updates" \
      > "$work/apt/sources.list"
  }
  local apt_private=(-q -o Dir::Etc::SourceList="$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
                     -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache::pkgcache="$work/apt/pkgcache.bin"
                     -o Dir::Cache::srcpkgcache="$work/apt/srcpkgcache.bin" -o APT::Sandbox::User=root)
  apt-get "${apt_private[@]}" update
  local version
  version=$(dpkg-query -W -f='${source:Version}' "$1")
  (cd "$work" && apt-get "${apt_private[@]}" source "$2=$version")
  src=$(find "$work" -maxdepth 1 -type d -name "$2-*" | head -n 1)
}

if [[ ${1:-} == all && ! -f $mingw_root/lib/libisal.a ]]; then
  fetch_source libisal-dev libisal
  make -C "$src" -f Makefile.unx -j"$(nproc)" arch=mingw host_cpu=x86_64 AS=nasm lib
  install -d "$mingw_root/include/isa-l"
  install -m 0644 "$src"/include/*.h "$mingw_root/include/isa-l/"
  install -m 0644 "$src/bin/isa-l.a" "$mingw_root/lib/libisal.a"
fi

# libdeflate's own Makefile knows the MinGW target; the static library is used.
if [[ ${1:-} == all && ! -f $mingw_root/lib/libdeflate.a ]]; then
  fetch_source libdeflate-dev libdeflate
  make -C "$src" -j"$(nproc)" CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar libdeflatestatic.lib
  install -m 0644 "$src/libdeflate.h" "$mingw_root/include/"
  install -m 0644 "$src/libdeflatestatic.lib" "$mingw_root/lib/libdeflate.a"
fi
