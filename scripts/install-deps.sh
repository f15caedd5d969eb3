#!/usr/bin/env bash
# Installs what tarnwick needs on Debian 12 (run as root).
#   scripts/install-deps.sh        building and running: the lean set
#   scripts/install-deps.sh all    also the tests, fuzzing, the Windows build and packaging
set -euo pipefail

# Building tarnwick and running it, theme update's jar tool and the demo
# generator included.
lean=(
  build-essential cmake ninja-build pkg-config
  libcurl4-openssl-dev libisal-dev libdeflate-dev nlohmann-json3-dev
  default-jdk-headless python3
)

# Everything else the test suite, the fuzz target, the Windows cross-build and
# the package checks use.
full=(
  git libgtest-dev libgmock-dev
  # the tests and the encoder benchmark check the program's Deflate with zlib
  zlib1g-dev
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
# read, never changed.
mingw_root=/usr/x86_64-w64-mingw32
work=""
trap 'rm -rf "$work"' EXIT

# The deb-src lines for the private state: the system's own apt sources for
# this release (its suites, -updates, -security...), one-line (.list) and
# deb822 (.sources) alike, turned into source entries, so the mirror and any
# proxy or signing key set up for apt are the ones used.
write_source_lines() {  # write_source_lines CODENAME OUTPUT_FILE
  python3 - "$1" "$2" <<'PY'
import glob, re, sys
codename, output = sys.argv[1], sys.argv[2]
ours = lambda suite: suite == codename or suite.startswith(codename + "-")
lines = []
lists = ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list"))
for path in lists:
    try:
        text = open(path, encoding="utf-8").read()
    except FileNotFoundError:
        continue
    for line in text.splitlines():
        line = line.split("#", 1)[0].strip()
        m = re.match(r"deb\s+(\[[^\]]*\]\s+)?(\S+)\s+(\S+)\s+(.+)$", line)
        if m and ours(m.group(3)):
            lines.append("deb-src %s%s %s %s" % (m.group(1) or "", m.group(2), m.group(3), m.group(4)))
for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    text = open(path, encoding="utf-8").read()
    for stanza in re.split(r"\n\s*\n", text):
        fields, key = {}, None
        for line in stanza.splitlines():
            if line.startswith("#"):
                continue
            if line[:1] in (" ", "\t") and key:
                fields[key] += "\n" + line
                continue
            if ":" in line:
                key, value = line.split(":", 1)
                key = key.strip().lower()
                fields[key] = value.strip()
        if "deb" not in fields.get("types", "").split() or fields.get("enabled", "yes").lower() == "no":
            continue
        suites = [suite for suite in fields.get("suites", "").split() if ours(suite)]
        if not suites or not fields.get("uris"):
            continue
        entry = ["Types: deb-src", "URIs: " + fields["uris"], "Suites: " + " ".join(suites)]
        if fields.get("components"):
            entry.append("Components: " + fields["components"])
        if fields.get("signed-by"):
            entry.append("Signed-By: " + fields["signed-by"])
        lines.append("\n".join(entry) + "\n")
one_line = [l for l in lines if l.startswith("deb-src ")]
deb822 = [l for l in lines if not l.startswith("deb-src ")]
if one_line:
    open(output + ".list", "w").write("".join(l + "\n" for l in one_line))
if deb822:
    open(output + ".sources", "w").write("\n".join(deb822))
sys.exit(0 if lines else 1)
PY
}

# Unpacks Debian's source of the installed version of binary package $1
# (source package $2) and sets src to its directory. Called directly, not in
# $(...), so the work directory it makes is the one the trap removes.
fetch_source() {
  [[ -n $work ]] || {
    work=$(mktemp -d)
    . /etc/os-release
    mkdir -p "$work/apt/lists/partial" "$work/apt/sources.list.d"
    if ! write_source_lines "$VERSION_CODENAME" "$work/apt/sources.list.d/system"; then
      echo "$0: apt has no source for Debian $VERSION_CODENAME in /etc/apt/sources.list or" \
        "/etc/apt/sources.list.d/, so the Windows build's ISA-L and libdeflate cannot be fetched." \
        "Add the archive or mirror you use there (for example" \
        "'deb http://deb.debian.org/debian $VERSION_CODENAME main'), run apt-get update, and run this again." >&2
      exit 1
    fi
  }
  local apt_private=(-q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/apt/sources.list.d"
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
