#!/usr/bin/env bash
# Checks the release packages in out/ (from scripts/package.sh) the way an
# operator meets them. Run as root on Debian 12: it installs the .deb, tries
# the manual page and tab completion in real login shells using only the
# installed files, then removes the package and checks that nothing is left.
set -uo pipefail
cd "$(dirname "$0")/.."
here=$PWD
version=$(sed -n 's/^project(tarnwick VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
# The .deb's version (with its Debian revision) is the changelog's newest.
deb_version=$(sed -n '1s/^tarnwick (\([^)]*\)).*/\1/p' packaging/debian/changelog)
deb=out/tarnwick_${deb_version}_amd64.deb
tgz=out/tarnwick-${version}-Linux.tar.gz
zip=out/tarnwick-${version}-windows-x64.zip
work=$(mktemp -d)
trap 'dpkg -r tarnwick >/dev/null 2>&1; rm -rf "$work"' EXIT

passed=0 failed=0
check() {  # check DESCRIPTION COMMAND...
  local description=$1
  shift
  if "$@" >"$work/check.log" 2>&1; then
    passed=$((passed + 1))
    echo "ok    $description"
  else
    failed=$((failed + 1))
    echo "FAIL  $description"
    awk '{ print "      " $0 }' "$work/check.log"
  fi
}

same_lines() {  # same_lines EXPECTED_FILE ACTUAL_FILE
  diff -u "$1" "$2"
}

# --- the files and their checksums -------------------------------------------

printf '%s\n' "${deb#out/}" "${tgz#out/}" "${zip#out/}" | sort >"$work/sums.expected"
awk '{print $2}' out/SHA256SUMS | sort >"$work/sums.actual"
check "SHA256SUMS lists the three packages" same_lines "$work/sums.expected" "$work/sums.actual"
check "the three packages match SHA256SUMS" bash -c "cd out && sha256sum --check --strict SHA256SUMS"

# The .zip: the program, its PowerShell completion, the README with every
# document it links (at the same relative paths), and the licence notices.
zipdir=tarnwick-${version}-windows-x64
readme_links() {  # the relative files README.md links, without anchors
  grep -o '](\([^)#]*\)[)#]' README.md | sed 's/^](//; s/[)#]$//' | grep -v '^[a-z]*:' | grep -v '^$' | sort -u
}
{ printf '%s\n' README.md tarnwick.exe tarnwick.ps1; readme_links; } | sed "s|^|$zipdir/|" | sort -u >"$work/zip.expected"
unzip -Z1 "$zip" | grep -v '/$' | grep -v "^$zipdir/LICENSES/" | sort >"$work/zip.actual"
check "the .zip holds tarnwick.exe, tarnwick.ps1, the README and every file it links" \
  same_lines "$work/zip.expected" "$work/zip.actual"
check "the .zip's LICENSES folder holds the program's and its linked-in libraries' notices" bash -c "
  for notice in tarnwick.txt gcc-runtime.txt GPL-3.txt mingw-w64-runtime.txt isa-l.txt libdeflate.txt nlohmann-json.txt; do
    unzip -p '$zip' '$zipdir/LICENSES/'\$notice | grep -q . || { echo \"missing or empty: LICENSES/\$notice\"; exit 1; }
  done
  # The program no longer contains zlib, so its notice would claim too much.
  ! unzip -Z1 '$zip' | grep -q '/LICENSES/zlib'
  unzip -p '$zip' '$zipdir/LICENSES/gcc-runtime.txt' | grep -q 'GCC RUNTIME LIBRARY EXCEPTION'"
check "tarnwick.exe in the .zip is a Windows program" \
  bash -c "[[ \$(unzip -p '$zip' '$zipdir/tarnwick.exe' | head -c 2) == MZ ]]"
# What Explorer's Properties and the loader read from the built file.
unzip -p "$zip" "$zipdir/tarnwick.exe" >"$work/tarnwick.exe"
check "tarnwick.exe carries its version, description and manifest" bash -c "
  python3 '$here/packaging/pe_resources.py' '$work/tarnwick.exe' >'$work/resources.txt' || exit 1
  for line in 'ProductName: tarnwick' 'ProductVersion: $version' 'FileVersion: $version' 'FileVersion#: $version.0' \
              'FileDescription: CLI for managing Dunmoor and Brisolt Agents.' 'OriginalFilename: tarnwick.exe' \
              '<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>' \
              '<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>' \
              '<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>' \
              '<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>'; do
    grep -qF -- \"\$line\" '$work/resources.txt' || { echo \"missing: \$line\"; cat '$work/resources.txt'; exit 1; }
  done"

# The README goes with every document it links, at the same relative paths
# (docs/ holds them all), so its links work where it is installed.
mapfile -t readme_docs < <({ readme_links; ls docs/*.md; } | sort -u | sed 's|^|share/doc/tarnwick/|')
linux_files=(
  bin/tarnwick
  share/bash-completion/completions/tarnwick
  share/doc/tarnwick/README.md
  share/doc/tarnwick/changelog.Debian.gz
  share/doc/tarnwick/copyright
  "${readme_docs[@]}"
  share/fish/vendor_completions.d/tarnwick.fish
  share/lintian/overrides/tarnwick
  share/man/man1/tarnwick.1.gz
  share/zsh/vendor-completions/_tarnwick
)
printf '%s\n' "${linux_files[@]}" | sed "s|^|tarnwick-${version}-Linux/|" | sort -u >"$work/tgz.expected"
tar -tzf "$tgz" | grep -v '/$' | sort >"$work/tgz.actual"
check "the .tar.gz holds the program, completion for three shells, the page and the docs" \
  same_lines "$work/tgz.expected" "$work/tgz.actual"

printf '%s\n' "${linux_files[@]}" | sed 's|^|/usr/|' | sort -u >"$work/deb.expected"
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|' | grep -v '/$' | sort >"$work/deb.actual"
check "the .deb holds the same files under /usr" same_lines "$work/deb.expected" "$work/deb.actual"
check "the .deb recommends the JDK for the jar tool" \
  bash -c "dpkg-deb -f '$deb' Recommends | grep -q default-jdk-headless"
# Debian's own checks at their default severity: no error, no warning.
check "lintian finds no error or warning in the .deb" bash -c "
  lintian --fail-on error,warning --display-level '>=warning' '$deb'"
dpkg-deb -x "$deb" "$work/deb-root"
check "the .deb's program is stripped" bash -c "
  ! readelf -S --wide '$work/deb-root/usr/bin/tarnwick' | grep -E ' \.(symtab|debug_[a-z]+) '"
check "the .deb's copyright names the C++ runtime's, ISA-L's and libdeflate's licences" bash -c "
  grep -q '^License: GPL-3+ with GCC-exception-3.1' '$work/deb-root/usr/share/doc/tarnwick/copyright' &&
  grep -q '^Files: isa-l/' '$work/deb-root/usr/share/doc/tarnwick/copyright' &&
  grep -q '^Files: libdeflate/' '$work/deb-root/usr/share/doc/tarnwick/copyright'"
check "the .deb's changelog names its version" bash -c "
  zcat '$work/deb-root/usr/share/doc/tarnwick/changelog.Debian.gz' | head -1 | grep -qF 'tarnwick ($deb_version)'"

# --- installed ----------------------------------------------------------------

if ! dpkg -i "$deb" >"$work/install.log" 2>&1; then
  DEBIAN_FRONTEND=noninteractive apt-get -f install -y -q >>"$work/install.log" 2>&1
fi
check "the .deb installs" bash -c "dpkg-query -W -f='\${Status}' tarnwick | grep -q 'install ok installed' || { cat '$work/install.log'; false; }"
dpkg -L tarnwick | sort >"$work/installed"

check "every relative link of the installed README resolves to a file" bash -c '
  cd /usr/share/doc/tarnwick &&
  grep -o "](\([^)#]*\)[)#]" README.md | sed "s/^](//; s/[)#]\$//" | grep -v "^[a-z]*:" | grep -v "^\$" | sort -u |
  while read -r link; do [[ -f $link ]] || { echo "dangling: $link"; exit 1; }; done'
check "man -w finds tarnwick(1)" bash -c "[[ \$(man -w tarnwick) == /usr/share/man/man1/tarnwick.1.gz ]]"
# The page renders without a formatter warning and carries what help says.
check "the page renders cleanly and lists the commands, flags and environment" bash -c '
  MANWIDTH=200 man --warnings tarnwick 2>"'"$work"'/man.err" >"'"$work"'/man.txt" && [[ ! -s "'"$work"'/man.err" ]] || { cat "'"$work"'/man.err"; exit 1; }
  for word in restore-agents "theme update" --oracle-service-name --jar-path --no-descriptions \
              "(default 1521)" JAVA_HOME TMPDIR LD_LIBRARY_PATH "EXIT STATUS" dunmoor.jar \
              EXAMPLES FILES https_proxy no_proxy LC_CTYPE 130 143 129 131 .modified.zip theme export --apply; do
    grep -qF -- "$word" "'"$work"'/man.txt" || { echo "missing: $word"; exit 1; }
  done'

for shell in bash zsh fish; do
  case $shell in
    bash) installed=/usr/share/bash-completion/completions/tarnwick ;;
    zsh) installed=/usr/share/zsh/vendor-completions/_tarnwick ;;
    fish) installed=/usr/share/fish/vendor_completions.d/tarnwick.fish ;;
  esac
  check "the installed $shell script is what 'tarnwick completion $shell' writes" \
    bash -c "cmp '$installed' <(tarnwick completion $shell)"
done

check "the .zip's tarnwick.ps1 is what 'tarnwick completion powershell' writes" \
  bash -c "cmp <(unzip -p '$zip' 'tarnwick-${version}-windows-x64/tarnwick.ps1') <(tarnwick completion powershell)"

# Tab completion in real interactive login shells with an empty home, nothing
# loaded by hand: after Tab the line is written to a file to see what it became.
# zsh's completion system is switched on by the user's .zshrc, as everywhere.
home=$work/home
mkdir -p "$home"
echo 'autoload -U compinit && compinit' >"$home/.zshrc"
# Files for the value of --jar-path: after "=", and in a folder whose name
# holds a space, typed with a backslash.
typing=$work/typing
mkdir -p "$typing/sub dir"
: >"$typing/dunmoor-dedicated-4.2.0.zip"
: >"$typing/sub dir/my-dist.zip"
type_completed() {  # type_completed TYPED EXPECTED SHELL ARGS...: what "TYPED<Tab>" became
  local typed=$1 expected=$2
  shift 2
  rm -f "$work/line"
  (cd "$typing" && python3 "$here/packaging/type_in_shell.py" "$typed|\t|\x01echo |\x05 >$work/line\r|exit\r" -- \
    env -i HOME="$home" TERM=xterm LANG=C.UTF-8 "$@") >"$work/terminal.log" 2>&1
  [[ $(cat "$work/line" 2>/dev/null) == "$expected" ]] ||
    { echo "line: $(cat "$work/line" 2>/dev/null)"; cat -v "$work/terminal.log"; false; }
}
for shell in bash zsh fish; do
  case $shell in
    bash) args=(bash -l -i) ;;
    zsh) args=(zsh -l -i) ;;
    fish) args=(fish -l -i -C 'set -g fish_autosuggestion_enabled 0') ;;
  esac
  check "$shell completes 'tarnwick res<Tab>' to restore-agents" \
    type_completed "tarnwick res" "tarnwick restore-agents" "${args[@]}"
  check "$shell completes a file after '--jar-path='" \
    type_completed "tarnwick theme update --jar-path=dun" \
    "tarnwick theme update --jar-path=dunmoor-dedicated-4.2.0.zip" "${args[@]}"
  check "$shell completes a file under a folder typed as 'sub\ dir/'" \
    type_completed 'tarnwick theme update --jar-path sub\\ dir/my' \
    "tarnwick theme update --jar-path sub dir/my-dist.zip" "${args[@]}"
done

# --- removed ------------------------------------------------------------------

dpkg -r tarnwick >"$work/remove.log" 2>&1
check "dpkg -r removes the package" bash -c "! dpkg-query -W -f='\${Status}' tarnwick 2>/dev/null | grep -q 'install ok installed'"
check "dpkg -r leaves none of its files behind" bash -c "
  while read -r path; do
    if [[ -e \$path && ! -d \$path ]]; then echo \"left: \$path\"; exit 1; fi
  done <'$work/installed'
  [[ -s '$work/installed' ]]"

echo "package checks: $passed passed, $failed failed"
((failed == 0))
