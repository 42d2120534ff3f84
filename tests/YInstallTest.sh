#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the built library into a temporary prefix and builds programs
# against it as other projects would: through find_package, through
# pkg-config, and from the source tree with FetchContent. Each must list the
# same tags as listGITTags.
#
#   YInstallTest.sh BUILD_DIR SOURCE_DIR CMAKE CXX WORK_DIR CONFIG
set -euo pipefail
build=$1 source_dir=$2 cmake=$3 cxx=$4 work=$5 config=${6-}
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

expected=$("$build"/listGITTags)
[ -n "$expected" ] || fail "listGITTags printed nothing"
check() {  # check WHAT OUTPUT
  [ "$2" = "$expected" ] || fail "$1 printed
$2
instead of
$expected"
}

# The install directories the build was configured with (lib/, or
# lib/x86_64-linux-gnu/ under the prefix /usr).
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
libdir=$(cached CMAKE_INSTALL_LIBDIR)
includedir=$(cached CMAKE_INSTALL_INCLUDEDIR)
docdir=$(cached CMAKE_INSTALL_DOCDIR)
[ -n "$docdir" ] || docdir=share/doc/YEEP
bindir=$(cached CMAKE_INSTALL_BINDIR)

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
(cd "$prefix" && find . -type f -o -type l | sort) > "$work/installed"
LC_ALL=C sort > "$work/expected" <<LIST
./$includedir/YEEP/YVersion.h
./$includedir/YEEP/lang/YWhiteSpacesFacet.h
./$includedir/YEEP/tags/YDate.h
./$includedir/YEEP/tags/YDateFormat.h
./$includedir/YEEP/tags/YGITTags.h
./$libdir/cmake/YEEP/YEEPConfig.cmake
./$libdir/cmake/YEEP/YEEPConfigVersion.cmake
./$libdir/cmake/YEEP/YEEPTargets-${config:-noconfig}.cmake
./$libdir/cmake/YEEP/YEEPTargets.cmake
./$libdir/libYGITTags.so
./$libdir/libYGITTags.so.0
./$libdir/libYGITTags.so.0.1.0
./$libdir/pkgconfig/YGITTags.pc
./$docdir/LICENSE
./$docdir/README.md
LIST
LC_ALL=C sort "$work/installed" | diff -u "$work/expected" - || fail "the install tree is not as expected"
[ "$(readlink "$prefix/$libdir/libYGITTags.so")" = libYGITTags.so.0 ] || fail "bad development link"
[ "$(readlink "$prefix/$libdir/libYGITTags.so.0")" = libYGITTags.so.0.1.0 ] || fail "bad SONAME link"
readelf -d "$prefix/$libdir/libYGITTags.so.0.1.0" | grep -q 'Library soname: \[libYGITTags.so.0\]' \
  || fail "SONAME is not libYGITTags.so.0"

echo "== the runtime component alone: the library, and none of the packages' Debian files"
"$cmake" --install "$build" --prefix "$work/runtime" --component runtime >/dev/null
[ "$(cd "$work/runtime" && find . -type f -o -type l | LC_ALL=C sort | xargs)" \
  = "./$libdir/libYGITTags.so.0 ./$libdir/libYGITTags.so.0.1.0" ] \
  || fail "the runtime component holds $(cd "$work/runtime" && find . -type f -o -type l)"

echo "== listGITTags, in a component of its own"
"$cmake" --install "$build" --prefix "$work/tools" --component tools >/dev/null
[ "$(cd "$work/tools" && find . -type f)" = "./$bindir/listGITTags" ] \
  || fail "the tools component holds $(cd "$work/tools" && find . -type f)"
"$cmake" --install "$build" --prefix "$work/tools" --component runtime >/dev/null
check "the installed listGITTags" "$("$work/tools/$bindir/listGITTags")"

echo "== find_package"
"$cmake" -S "$source_dir/tests/consumer" -B "$work/find-package" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
"$cmake" --build "$work/find-package" >/dev/null
check "the find_package consumer" "$("$work/find-package/consumer")"

echo "== a component the package does not have is refused"
mkdir -p "$work/bogus"
printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(Bogus NONE)' \
  'find_package(YEEP REQUIRED COMPONENTS bogus)' > "$work/bogus/CMakeLists.txt"
if said=$("$cmake" -S "$work/bogus" -B "$work/bogus/build" -DCMAKE_PREFIX_PATH="$prefix" 2>&1); then
  fail "find_package(YEEP REQUIRED COMPONENTS bogus) succeeds: $said"
fi
tr -s ' \n' ' ' <<<"$said" | grep -q 'YEEPConfig.cmake but it set YEEP_FOUND to FALSE' \
  || fail "find_package(YEEP REQUIRED COMPONENTS bogus) fails otherwise: $said"

echo "== the exported target imposes none of YEEP's own warnings; YEEP compiles as standard C++"
! grep -E -- '-W(error|all|conversion|shadow)' "$prefix/$libdir/cmake/YEEP/"YEEPTargets*.cmake \
  || fail "the exported target carries YEEP's warning flags"
# Every compile names its language level, and none GNU's dialect of it.
if [ "$(cached CMAKE_EXPORT_COMPILE_COMMANDS)" = ON ]; then
  ! grep '"command": ' "$build/compile_commands.json" | grep -v -E -- ' -std=c\+\+(17|20) ' \
    || fail "compiles in $build without -std=c++17 or -std=c++20"
fi

echo "== the version file accepts the same major version only"
version_check() {  # version_check REQUESTED: prints TRUE or FALSE
  "$cmake" -DPACKAGE_FIND_VERSION="$1" -DPACKAGE_FIND_VERSION_MAJOR="${1%%.*}" \
    -DVERSION_FILE="$prefix/$libdir/cmake/YEEP/YEEPConfigVersion.cmake" \
    -P "$source_dir/tests/YVersionCheck.cmake" 2>&1
}
[ "$(version_check 0.1)" = "compatible: TRUE" ] || fail "0.1 is refused"
[ "$(version_check 1.0)" = "compatible: FALSE" ] || fail "1.0 is accepted"
# A range is accepted when both its ends are of the same major version.
mkdir -p "$work/ranges"
for range in "0.1...<1.0 TRUE" "0.1...1.0 FALSE" "0.1...2.0 FALSE" "0.0...<0.1 FALSE"; do
  printf '%s\n' 'cmake_minimum_required(VERSION 3.25)' 'project(Ranges NONE)' \
    "find_package(YEEP ${range% *} CONFIG QUIET)" 'if(YEEP_FOUND)' 'message("found: TRUE")' 'else()' 'message("found: FALSE")' 'endif()' \
    > "$work/ranges/CMakeLists.txt"
  rm -rf "$work/ranges/build"
  said=$("$cmake" -S "$work/ranges" -B "$work/ranges/build" -DCMAKE_PREFIX_PATH="$prefix" 2>&1) \
    || fail "find_package(YEEP ${range% *}) fails: $said"
  grep -q -x "found: ${range#* }" <<<"$said" \
    || fail "find_package(YEEP ${range% *}) is not answered ${range#* }: $said"
done

echo "== pkg-config"
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
# shellcheck disable=SC2046
"$cxx" -std=c++17 -Wall -Wextra -Wpedantic -Werror "$source_dir/tests/consumer/main.cpp" \
  -o "$work/pkg-config-consumer" $(pkg-config --cflags --libs YGITTags) \
  "-Wl,-rpath,$(pkg-config --variable=libdir YGITTags)"
check "the pkg-config consumer" "$("$work/pkg-config-consumer")"
description=$(sed -n 's/^  DESCRIPTION "\(.*\)"$/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$description" ] && grep -q -x -F "Description: $description" "$prefix/$libdir/pkgconfig/YGITTags.pc" \
  || fail "YGITTags.pc does not describe the library: $(cat "$prefix/$libdir/pkgconfig/YGITTags.pc")"
version=$(sed -n 's/^  VERSION \([0-9.]*\)$/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] && [ "$(pkg-config --modversion YGITTags)" = "$version" ] \
  || fail "pkg-config gives version '$(pkg-config --modversion YGITTags)' for $version"
# The file moves with its prefix: a relocated install or a sysroot.
for variable in libdir includedir; do
  moved=$(pkg-config --define-variable=prefix=/elsewhere --variable=$variable YGITTags)
  [ "$moved" = "/elsewhere/$(cached "CMAKE_INSTALL_${variable^^}")" ] \
    || fail "with the prefix /elsewhere, pkg-config gives $variable $moved"
done
# The shared library's users are told nothing of a static one.
[ "$(pkg-config --cflags YGITTags | xargs)" = "-I$prefix/$includedir" ] \
  || fail "pkg-config --cflags gives '$(pkg-config --cflags YGITTags)'"

echo "== FetchContent, with YEEP's own tags (an embedded YEEP lists the application's otherwise)"
"$cmake" -S "$source_dir/tests/consumer" -B "$work/fetch-content" -G Ninja \
  -DYEEP_CONSUME=fetchcontent -DYEEP_SOURCE_DIR="$source_dir" -DCMAKE_BUILD_TYPE=Release \
  -DYEEP_TAGS_REPOSITORY="$source_dir" \
  -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
"$cmake" --build "$work/fetch-content" >/dev/null
check "the FetchContent consumer" "$("$work/fetch-content/consumer")"
# A release archive is YEEP's own business: an application gets no target
# that would archive its HEAD as YEEP's release.
! "$cmake" --build "$work/fetch-content" --target help | grep -q 'yeep-source-archive' \
  || fail "an application has a yeep-source-archive target"

echo "== absolute install directories"
"$cmake" -S "$source_dir" -B "$work/absolute" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_TESTING=OFF -DYEEP_BUILD_EXAMPLES=OFF -DCMAKE_INSTALL_PREFIX=/usr/local \
  -DCMAKE_INSTALL_LIBDIR=/opt/yeep/lib64 -DCMAKE_INSTALL_INCLUDEDIR=/opt/yeep/headers >/dev/null
"$cmake" --build "$work/absolute" >/dev/null
DESTDIR=$work/destdir "$cmake" --install "$work/absolute" >/dev/null
pc=$work/destdir/opt/yeep/lib64/pkgconfig/YGITTags.pc
[ -f "$pc" ] || fail "no YGITTags.pc under the absolute library directory"
[ -f "$work/destdir/opt/yeep/headers/YEEP/tags/YGITTags.h" ] || fail "headers not installed"
grep -q -F 'INTERFACE_INCLUDE_DIRECTORIES "/opt/yeep/headers"' \
  "$work/destdir/opt/yeep/lib64/cmake/YEEP/YEEPTargets.cmake" \
  || fail "the exported target does not name the include directory: $(cat "$work/destdir/opt/yeep/lib64/cmake/YEEP/YEEPTargets.cmake")"
[ "$(PKG_CONFIG_PATH=${pc%/*} pkg-config --variable=libdir YGITTags)" = /opt/yeep/lib64 ] \
  || fail "libdir in YGITTags.pc is wrong: $(cat "$pc")"
[ "$(PKG_CONFIG_PATH=${pc%/*} pkg-config --variable=includedir YGITTags)" = /opt/yeep/headers ] \
  || fail "includedir in YGITTags.pc is wrong: $(cat "$pc")"
# The packages' runtime component strips the compiler's identification from
# the library wherever the library folder is.
DESTDIR=$work/destdir-runtime "$cmake" --install "$work/absolute" --component runtime >/dev/null \
  || fail "the runtime component does not install with an absolute library directory"
runtime_library=$(ls "$work"/destdir-runtime/opt/yeep/lib64/libYGITTags.so.*.*)
! readelf -S "$runtime_library" | grep -q '\.comment' || fail "the runtime component kept .comment"

echo "PASS"
