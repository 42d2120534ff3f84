#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages: `cpack -G DEB` makes libygittags0 and libygittags-dev
# with the expected contents and dependencies, the same bytes for one commit
# from any build folder, hardened as Debian's own; unpacked into a scratch
# root, they let a find_package consumer build and run.
#
#   YPackageTest.sh SOURCE_DIR CMAKE CPACK CXX WORK_DIR
set -euo pipefail
source_dir=$1 cmake=$2 cpack=$3 cxx=$4 work=$5
rm -rf "$work"
mkdir -p "$work"
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
unset SOURCE_DATE_EPOCH GIT_DIR GIT_WORK_TREE
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org GIT_COMMITTER_NAME=t
export GIT_COMMITTER_EMAIL=t@example.org
git_at() { GIT_AUTHOR_DATE=$1 GIT_COMMITTER_DATE=$1 git -c commit.gpgsign=false "${@:2}"; }
pack() {  # pack BUILD [ENV...]: cpack -G DEB, which must say nothing that looks wrong
  (cd "$1" && env "${@:2}" "$cpack" -G DEB > "$work/cpack.log" 2>&1) \
    || fail "cpack -G DEB failed: $(cat "$work/cpack.log")"
  ! grep -q -i -E 'warning|error' "$work/cpack.log" || fail "cpack -G DEB says: $(cat "$work/cpack.log")"
}
changelog_date() {  # changelog_date DEB: the date of its changelog's entry
  dpkg-deb --fsys-tarfile "$1" | tar -xO ./usr/share/doc/libygittags0/changelog.Debian.gz \
    | gzip -dc | sed -n 's/^ -- .*>  //p'
}

# The sources, committed in a repository of their own.
src=$work/project
mkdir -p "$src"
cp -R "$source_dir"/{.gitattributes,CMakeLists.txt,LICENSE,README.md,cmake,lang,tags,tools,examples} "$src"/
git -C "$src" init -q -b main
git -C "$src" add -A
git_at 2026-01-01T12:00:00+0000 -C "$src" commit -q -m one
# Configured first as the README does, then for /usr in the same directory,
# as docs/packaging.md says: every path follows the new prefix.
"$cmake" -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_TESTING=OFF >/dev/null
"$cmake" -S "$src" -B "$work/build" -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
"$cmake" --build "$work/build" >/dev/null
pack "$work/build"
# A new commit, built and packed with no configure between: the packages are
# that commit's, dated by it.
git_at 2026-02-03T12:00:00+0000 -C "$src" commit -q --allow-empty -m two
"$cmake" --build "$work/build" >/dev/null
pack "$work/build"
version=$(sed -n 's/^project(YEEP$//;s/^ *VERSION \([0-9.]*\)$/\1/p' "$source_dir/CMakeLists.txt")
arch=$(dpkg --print-architecture)
runtime=$work/build/libygittags0_${version}-1_${arch}.deb
dev=$work/build/libygittags-dev_${version}-1_${arch}.deb
[ -f "$runtime" ] || fail "no $runtime: $(ls "$work/build"/*.deb)"
[ -f "$dev" ] || fail "no $dev: $(ls "$work/build"/*.deb)"
[ "$(changelog_date "$runtime")" = "Tue, 03 Feb 2026 12:00:00 +0000" ] \
  || fail "the changelog of the second commit's packages is dated '$(changelog_date "$runtime")'"
! dpkg-deb -c "$runtime" | grep -v -q ' 2026-02-03 12:00 ' \
  || fail "files in the package are not of the commit's time: $(dpkg-deb -c "$runtime")"
# From a checkout whose .git is a file (as a git worktree's is), the packages
# are dated by its HEAD still, whatever repository GIT_DIR names.
git init -q --separate-git-dir "$work/project.git" "$src"
[ -f "$src/.git" ] || fail "$src/.git is no file"
# Authored earlier than committed, as a rebased or amended commit is: the
# time it was committed dates it.
GIT_AUTHOR_DATE=2025-07-07T12:00:00+0000 GIT_COMMITTER_DATE=2026-03-04T12:00:00+0000 \
  git -c commit.gpgsign=false -C "$src" commit -q --allow-empty -m three
git init -q -b main "$work/elsewhere"
git_at 2025-05-05T12:00:00+0000 -C "$work/elsewhere" commit -q --allow-empty -m elsewhere
pack "$work/build" GIT_DIR="$work/elsewhere/.git"
[ "$(changelog_date "$runtime")" = "Wed, 04 Mar 2026 12:00:00 +0000" ] \
  || fail "the changelog of packages from a .git file's checkout is dated '$(changelog_date "$runtime")'"
# The same bytes as those of a fresh clone of that commit, packed elsewhere,
# with SOURCE_DATE_EPOCH set but empty; its build log shows Debian's build
# flags on every compile and link.
git clone -q "$src" "$work/clone"
"$cmake" -S "$work/clone" -B "$work/clone-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
"$cmake" --build "$work/clone-build" --verbose > "$work/build.log" 2>&1
pack "$work/clone-build" SOURCE_DATE_EPOCH=
for package in "$runtime" "$dev"; do
  cmp -s "$package" "$work/clone-build/$(basename "$package")" \
    || fail "a fresh clone of the same commit gives another $(basename "$package")"
done
# A SOURCE_DATE_EPOCH that is no number of seconds is not taken for one.
pack "$work/clone-build" SOURCE_DATE_EPOCH=2024-01-01
for package in "$runtime" "$dev"; do
  cmp -s "$package" "$work/clone-build/$(basename "$package")" \
    || fail "SOURCE_DATE_EPOCH=2024-01-01 gives another $(basename "$package")"
done
command -v blhc >/dev/null || fail "blhc is missing (tools/install-dependencies installs it)"
grep -q -E '(c\+\+|g\+\+|clang\+\+).* -c .*YGITTags\.cpp' "$work/build.log" \
  || fail "the build log shows no compile of the library: $(cat "$work/build.log")"
# blhc reads a log of dpkg-buildpackage's, from the line that names the
# architecture on; the packages hold no debugging information, so that the
# build needs no -g.
sed -i "1i dpkg-buildpackage: info: host architecture $arch" "$work/build.log"
said=$(blhc --ignore-flag -g --line-numbers "$work/build.log" 2>&1) \
  || fail "blhc finds the build flags wanting: $said"
contents() { dpkg-deb -c "$1" | awk '{print $6}' | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort; }
libdir=usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
diff -u - <(contents "$runtime") <<LIST || fail "libygittags0 holds other files"
$libdir/libYGITTags.so.0
$libdir/libYGITTags.so.$version
usr/share/doc/libygittags0/changelog.Debian.gz
usr/share/doc/libygittags0/copyright
usr/share/lintian/overrides/libygittags0
LIST
diff -u - <(contents "$dev") <<LIST || fail "libygittags-dev holds other files"
usr/include/YEEP/YVersion.h
usr/include/YEEP/lang/YWhiteSpacesFacet.h
usr/include/YEEP/tags/YDate.h
usr/include/YEEP/tags/YDateFormat.h
usr/include/YEEP/tags/YGITTags.h
$libdir/cmake/YEEP/YEEPConfig.cmake
$libdir/cmake/YEEP/YEEPConfigVersion.cmake
$libdir/cmake/YEEP/YEEPTargets-release.cmake
$libdir/cmake/YEEP/YEEPTargets.cmake
$libdir/libYGITTags.so
$libdir/pkgconfig/YGITTags.pc
usr/share/doc/libygittags-dev/README.md
usr/share/doc/libygittags-dev/changelog.Debian.gz
usr/share/doc/libygittags-dev/copyright
usr/share/lintian/overrides/libygittags-dev
LIST
depends=$(dpkg-deb -f "$runtime" Depends)
grep -q 'libc6' <<<"$depends" && grep -q 'libstdc++6' <<<"$depends" \
  || fail "libygittags0 depends on '$depends', not on what dpkg-shlibdeps finds"
[ "$(dpkg-deb -f "$dev" Depends)" = "libygittags0 (= ${version}-1)" ] \
  || fail "libygittags-dev depends on '$(dpkg-deb -f "$dev" Depends)'"
for package in "$runtime" "$dev"; do
  [ "$(dpkg-deb -f "$package" Multi-Arch)" = same ] || fail "$package is not Multi-Arch: same"
done
control=$(dpkg-deb --ctrl-tarfile "$runtime" | tar -t)
grep -q '^\./triggers$' <<<"$control" || fail "libygittags0 has no ldconfig trigger"
! grep -q -E 'postinst|postrm' <<<"$control" || fail "libygittags0 has maintainer scripts"
shlibs=$(dpkg-deb --ctrl-tarfile "$runtime" | tar -xO ./shlibs)
[ "$shlibs" = "libYGITTags 0 libygittags0 (>= $version)" ] || fail "the shlibs file says '$shlibs'"
# The packages carry no file a prefix install would not (CPack's group of
# the component and its Debian files), and CPack writes no maintainer script.
# Debian would take them: lintian, which tools/install-dependencies installs,
# says so, and without it the test cannot pass. A release date given as a
# plain date is written in the changelog's own form.
"$cmake" -S "$src" -B "$work/build" -DYEEP_RELEASE_DATE=2024-02-29 >/dev/null
pack "$work/build"
[ "$(changelog_date "$runtime")" = "Thu, 29 Feb 2024 00:00:00 +0000" ] \
  || fail "YEEP_RELEASE_DATE=2024-02-29 dates the changelog '$(changelog_date "$runtime")'"
# The copyright file, read as Debian's tools read it (a line of blanks ends a
# paragraph, " ." is an empty line of a field), holds the whole license.
dpkg-deb --fsys-tarfile "$runtime" | tar -xO ./usr/share/doc/libygittags0/copyright > "$work/copyright"
awk '/^License: MIT$/ { field = 1; next }
  field && /^[ \t]*$/ { exit }
  field && /^[ \t]/ { sub(/^[ \t]/, ""); if ($0 == ".") $0 = ""; print; next }
  field { exit }' "$work/copyright" | diff -u <(sed '1,4d' "$source_dir/LICENSE") - \
  || fail "the copyright file's License field is not the license: $(cat "$work/copyright")"
command -v lintian >/dev/null || fail "lintian is missing (tools/install-dependencies installs it)"
said=$(lintian -EIL +pedantic --tag-display-limit 0 "$runtime" "$dev" 2>&1 | grep -v 'running with root privileges' || true)
[ -z "$said" ] || fail "lintian reports: $said"

# The self-extracting installer shows the project's license.
(cd "$work/build" && "$cpack" -G STGZ > "$work/cpack.log" 2>&1) \
  || fail "cpack -G STGZ failed: $(cat "$work/cpack.log")"
grep -q -a -F "$(sed -n 3p "$source_dir/LICENSE")" "$work/build"/yeep-*.sh \
  || fail "the STGZ installer does not show the license"

root=$work/root
dpkg-deb -x "$runtime" "$root"
# Hardened as Debian builds its packages, and without the compiler's note:
# hardening-check passes on every ELF file of the packages. Two of its checks
# cannot see what was done here. Fortify Source: the library's only calls of
# the functions it guards (memcpy, memmove, strlen) are the standard
# library's own inline copies, which it does not reach, so that blhc checks
# the flag on the compile commands above instead. Control-flow protection:
# the C library's start files carry no mark of it on some systems (Debian
# 12), and so no program or library linked there has it; every object file
# compiled for the package must have it then.
command -v hardening-check >/dev/null || fail "hardening-check is missing (tools/install-dependencies installs devscripts)"
skip=(--nofortify)
if ! readelf -n "$("$cxx" -print-file-name=crti.o)" | grep -q 'x86 feature: IBT, SHSTK'; then
  skip+=(--nocfprotection)
  for object in "$work/clone-build"/CMakeFiles/YGITTags.dir/tags/*.o \
      "$work/clone-build"/CMakeFiles/yeep-YGITTags-text-object.dir/YGITTags_generated/*.o; do
    readelf -n "$object" | grep -q 'x86 feature: IBT, SHSTK' \
      || fail "$object is compiled without control-flow protection"
  done
fi
elf_files=0
while IFS= read -r file; do
  if [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ]; then
    elf_files=$((elf_files + 1))
    said=$(hardening-check "${skip[@]}" "$file") || fail "hardening-check: $said"
  fi
done < <(find "$root" -type f)
[ "$elf_files" -gt 0 ] || fail "no ELF file in $runtime"
library=$(ls "$root/$libdir"/libYGITTags.so.*.*)
! readelf -S "$library" | grep -q '\.comment' || fail "the library has a .comment section"
[ "$(dpkg-deb --ctrl-tarfile "$runtime" | tar -xO ./symbols | head -1)" = "libYGITTags.so.0 libygittags0 #MINVER#" ] \
  || fail "libygittags0 has no symbols file"
# The symbols file names what a program built against the library asks of it,
# under either string ABI the library is built with.
symbol_asked() {  # symbol_asked BUILD [CXXFLAGS...]: the mangled name a caller refers to
  echo '#include <YEEP/tags/YGITTags.h>
int main() { return static_cast<int>(YEEP::getGITTags().size()); }' > "$work/caller.cpp"
  "$cxx" -std=c++17 "${@:2}" -I "$1/include" -c "$work/caller.cpp" -o "$work/caller.o"
  nm -u "$work/caller.o" | sed -n 's/^ *U \(_ZN4YEEP10getGITTags.*\)$/\1/p'
}
expect_symbol() {  # expect_symbol BUILD [CXXFLAGS...]
  local asked
  asked=$(symbol_asked "$@")
  [ -n "$asked" ] && grep -q -x -F " $asked@Base 0.1.0" "$1/debian/symbols" \
    || fail "the symbols file of $1 does not name '$asked': $(cat "$1/debian/symbols")"
}
expect_symbol "$work/build"
"$cmake" -S "$source_dir" -B "$work/old-abi" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_TESTING=OFF -DCMAKE_CXX_FLAGS=-D_GLIBCXX_USE_CXX11_ABI=0 \
  >/dev/null
expect_symbol "$work/old-abi" -D_GLIBCXX_USE_CXX11_ABI=0 -DYEEP_OLD_STRING_ABI
# Installed, it serves a find_package consumer built with no flag of its own.
"$cmake" --build "$work/old-abi" > "$work/old-abi.log" 2>&1 \
  || fail "the library and its example do not build with the old string ABI: $(cat "$work/old-abi.log")"
"$cmake" --install "$work/old-abi" --prefix "$work/old-abi-prefix" >/dev/null
"$cmake" -S "$source_dir/tests/consumer" -B "$work/old-abi-consumer" -G Ninja \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$work/old-abi-prefix" >/dev/null
"$cmake" --build "$work/old-abi-consumer" > "$work/old-abi-consumer.log" 2>&1 \
  || fail "a consumer of the old string ABI's library does not build: $(cat "$work/old-abi-consumer.log")"
"$work/old-abi-consumer/consumer" >/dev/null || fail "a consumer of the old string ABI's library does not run"
# pkg-config tells its users the same.
old_abi_pc=$(find "$work/old-abi-prefix" -name YGITTags.pc)
[ "$(PKG_CONFIG_PATH=${old_abi_pc%/*} pkg-config --cflags YGITTags | xargs -n 1 | LC_ALL=C sort | xargs)" \
  = "-DYEEP_OLD_STRING_ABI -D_GLIBCXX_USE_CXX11_ABI=0 -I$work/old-abi-prefix/include" ] \
  || fail "pkg-config --cflags of the old string ABI's library gives: $(PKG_CONFIG_PATH=${old_abi_pc%/*} pkg-config --cflags YGITTags)"
dpkg-deb -x "$dev" "$root"
grep -q '^prefix=/usr$' "$root/$libdir/pkgconfig/YGITTags.pc" || fail "the .pc does not name /usr"
"$cmake" -S "$source_dir/tests/consumer" -B "$work/consumer" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
"$cmake" --build "$work/consumer" >/dev/null || fail "the find_package consumer does not build"
LD_LIBRARY_PATH="$root/$libdir" "$work/consumer/consumer" >/dev/null \
  || fail "the find_package consumer does not run"
# A package of that consumer needs this runtime or a later one.
mkdir -p "$work/consumer-package/debian"
printf 'Source: consumer\n\nPackage: consumer\nArchitecture: any\n' \
  > "$work/consumer-package/debian/control"
dpkg-deb --ctrl-tarfile "$runtime" | tar -xO ./shlibs > "$work/consumer-package/debian/shlibs.local"
consumer_depends=$(cd "$work/consumer-package" && dpkg-shlibdeps -O -l"$root/$libdir" \
  "$work/consumer/consumer" 2>/dev/null)
grep -q 'libygittags0 (>= '"$version"')' <<<"$consumer_depends" \
  || fail "a package built against libygittags-dev depends on: $consumer_depends"
echo "PASS"
