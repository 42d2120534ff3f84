#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages: `cpack -G DEB` makes libygittags0 and libygittags-dev
# with the expected contents and dependencies; unpacked into a scratch root,
# they let a find_package consumer build and run.
#
#   YPackageTest.sh SOURCE_DIR CMAKE CPACK CXX WORK_DIR
set -euo pipefail
source_dir=$1 cmake=$2 cpack=$3 cxx=$4 work=$5
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Configured first as the README does, then for /usr in the same directory,
# as docs/packaging.md says: every path follows the new prefix.
"$cmake" -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_TESTING=OFF >/dev/null
"$cmake" -S "$source_dir" -B "$work/build" -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
"$cmake" --build "$work/build" >/dev/null
(cd "$work/build" && "$cpack" -G DEB > "$work/cpack.log" 2>&1) || fail "cpack -G DEB failed: $(cat "$work/cpack.log")"
# The same commit gives the same packages, whenever they are made.
mkdir -p "$work/first"
cp "$work/build"/*.deb "$work/first/"
sleep 1.1
(cd "$work/build" && env -u SOURCE_DATE_EPOCH "$cpack" -G DEB > "$work/cpack.log" 2>&1) \
  || fail "cpack -G DEB failed: $(cat "$work/cpack.log")"
for package in "$work/first"/*.deb; do
  cmp -s "$package" "$work/build/$(basename "$package")" \
    || fail "two runs of cpack give different $(basename "$package")"
done
version=$(sed -n 's/^project(YEEP$//;s/^ *VERSION \([0-9.]*\)$/\1/p' "$source_dir/CMakeLists.txt")
arch=$(dpkg --print-architecture)
runtime=$work/build/libygittags0_${version}-1_${arch}.deb
dev=$work/build/libygittags-dev_${version}-1_${arch}.deb
[ -f "$runtime" ] || fail "no $runtime: $(ls "$work/build"/*.deb)"
[ -f "$dev" ] || fail "no $dev: $(ls "$work/build"/*.deb)"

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
# Debian would take them: lintian, which tools/install-dependencies installs,
# says so, and without it the test cannot pass.
command -v lintian >/dev/null || fail "lintian is missing (tools/install-dependencies installs it)"
said=$(lintian -EIL +pedantic --tag-display-limit 0 "$runtime" "$dev" 2>&1 | grep -v 'running with root privileges' || true)
[ -z "$said" ] || fail "lintian reports: $said"

root=$work/root
dpkg-deb -x "$runtime" "$root"
# The changelog's date is the commit's, for a package built from a git work tree.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git -C "$source_dir" rev-parse --show-toplevel >/dev/null 2>&1 \
    && [ "$(git -C "$source_dir" rev-parse --show-toplevel)" = "$(cd "$source_dir" && pwd -P)" ]; then
  committed=$(git -C "$source_dir" cat-file commit HEAD | sed -n 's/^committer .*> \([0-9]*\) [-+][0-9]*$/\1/p')
  expected=$(LC_ALL=C date -u -d "@$committed" '+%a, %d %b %Y %H:%M:%S +0000')
  gzip -dc "$root/usr/share/doc/libygittags0/changelog.Debian.gz" | grep -q -F -- " -- " \
    || fail "the changelog has no signature line"
  said=$(gzip -dc "$root/usr/share/doc/libygittags0/changelog.Debian.gz" | sed -n 's/^ -- .*  //p')
  [ "$said" = "$expected" ] || fail "the changelog is dated '$said', not the commit's '$expected'"
fi
# Hardened as Debian builds libraries, and without the compiler's note.
library=$(ls "$root/$libdir"/libYGITTags.so.*.*)
readelf -d "$library" | grep -q 'FLAGS.*BIND_NOW' || fail "the library is not linked with -z now"
readelf -lW "$library" | grep -q GNU_RELRO || fail "the library is not linked with -z relro"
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
