#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What configuring says and refuses, with g++: a release date not of the form
# asked for, a library folder Debian's packages cannot have, a path given
# relative to where cmake runs, a sanitizer build, and Ninja Multi-Config on a
# machine without make.
#
#   YConfigureTest.sh SOURCE_DIR CMAKE CPACK WORK_DIR
set -euo pipefail
source_dir=$1 cmake=$2 cpack=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
unset GIT_DIR GIT_WORK_TREE
cxx=$(command -v g++) || fail "g++ is missing"
configure() {  # configure BUILD [ARGS...]: prints the configure output
  "$cmake" -S "$source_dir" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_CXX_COMPILER="$cxx" "${@:2}" 2>&1
}
says() {  # says LOG TEXT: whether LOG holds TEXT, however CMake wrapped its lines
  tr -s ' \n' ' ' <<<"$1" | grep -q -F -- "$2"
}

echo "== a release date that is not a plain date, or no such date, is refused"
configure "$work/dates" >/dev/null || fail "the plain configure fails"
# The generator the tests hand in is the one asked: none is built beside it.
if [ -n "${YEEP_TEST_CONFIGURE_GENERATOR-}" ]; then
  [ ! -e "$work/dates/yeep-configure-tools" ] || fail "a configure handed a generator built its own"
fi
for date in 2025-6-1 "Sun, 01 Jun 2025 12:00:00 +0000" 2025-02-29 2025-13-01 2025-04-31 \
    2025-01-00 1969-12-31; do
  if said=$(configure "$work/dates" "-DYEEP_RELEASE_DATE=$date"); then
    fail "YEEP_RELEASE_DATE=$date is taken"
  fi
  says "$said" "it must be a date of the form YYYY-MM-DD from 1970-01-01 on" \
    || fail "YEEP_RELEASE_DATE=$date is refused with: $said"
done
configure "$work/dates" -DYEEP_RELEASE_DATE=2000-02-29 >/dev/null || fail "2000-02-29 is refused"

echo "== a release date as the changelog's date line, leap days and centuries across"
# The script's own variables, not the shell's: single quotes.
# shellcheck disable=SC2016
printf '%s\n' "include([[$source_dir/cmake/YEEPReleaseDate.cmake]])" \
  'yeep_debian_date("${DATE}" line)' 'message("${line}")' >"$work/dates.cmake"
while read -r date line; do
  said=$("$cmake" -DDATE="$date" -P "$work/dates.cmake" 2>&1) || fail "$date is refused: $said"
  [[ $said == "$line" ]] || fail "$date is dated '$said', not '$line'"
done <<'EOF'
1970-01-01 Thu, 01 Jan 1970 00:00:00 +0000
1972-03-01 Wed, 01 Mar 1972 00:00:00 +0000
1973-03-01 Thu, 01 Mar 1973 00:00:00 +0000
2000-02-29 Tue, 29 Feb 2000 00:00:00 +0000
2000-03-01 Wed, 01 Mar 2000 00:00:00 +0000
2024-02-29 Thu, 29 Feb 2024 00:00:00 +0000
2025-06-01 Sun, 01 Jun 2025 00:00:00 +0000
2026-12-31 Thu, 31 Dec 2026 00:00:00 +0000
2029-01-01 Mon, 01 Jan 2029 00:00:00 +0000
2100-03-01 Mon, 01 Mar 2100 00:00:00 +0000
2400-03-01 Wed, 01 Mar 2400 00:00:00 +0000
EOF

echo "== a git time limit that is not a number of seconds is refused"
for limit in 10s -5; do
  if said=$(configure "$work/dates" "-DYEEP_GIT_TIME_LIMIT=$limit"); then
    fail "YEEP_GIT_TIME_LIMIT=$limit is taken"
  fi
  says "$said" "it must be a number of seconds" || fail "YEEP_GIT_TIME_LIMIT=$limit is refused with: $said"
done

echo "== a library folder outside the architecture's: no Debian packages, and the reason"
said=$(configure "$work/lib64" -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=lib64) \
  || fail "configuring with lib64 fails: $said"
says "$said" "no Debian packages from this configuration: the packages would put the library in /usr/lib64" \
  || fail "configuring for /usr with lib64 says: $said"
if said=$(cd "$work/lib64" && "$cpack" -G DEB 2>&1); then
  fail "cpack -G DEB makes packages with lib64: $said"
fi
says "$said" "YEEP: no Debian packages: the packages would put the library in /usr/lib64" \
  || fail "cpack -G DEB with lib64 says: $said"
! ls "$work/lib64"/*.deb >/dev/null 2>&1 || fail "cpack -G DEB with lib64 left packages"

echo "== a relative tag repository is taken from where cmake runs"
elsewhere=$work/elsewhere
mkdir -p "$elsewhere"
git -C "$elsewhere" init -q -b main
GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.org \
  git -C "$elsewhere" -c commit.gpgsign=false commit -q --allow-empty -m one
git -C "$elsewhere" tag v9
for setting in "YEEP_TAGS_REPOSITORY:PATH=." "YEEP_TAGS_REPOSITORY=."; do
  said=$(cd "$elsewhere" && configure "$work/relative-${setting%%=*}" "-D$setting") \
    || fail "-D$setting fails: $said"
  says "$said" "YEEP: tags from git" && says "$said" "$(cd "$elsewhere" && pwd -P)" \
    || fail "-D$setting, run in $elsewhere, says: $said"
done

echo "== a g++ sanitizer build asks g++ nothing it does not know"
said=$(configure "$work/sanitizers" -DYEEP_SANITIZERS=address,undefined) \
  || fail "the sanitizer configure fails: $said"
! says "$said" "unrecognized" || fail "the sanitizer configure says: $said"

echo "== Ninja Multi-Config with no make on the machine, over tools another checkout left"
# Every program there is but make, and the configure builds its own tools,
# afresh where a checkout elsewhere configured them before.
mkdir -p "$work/multi/yeep-configure-tools"
echo "CMAKE_HOME_DIRECTORY:INTERNAL=$work/old-checkout/tools" >"$work/multi/yeep-configure-tools/CMakeCache.txt"
mkdir -p "$work/bin"
for program in /usr/bin/* /usr/local/bin/*; do
  case ${program##*/} in make | gmake) ;; *) ln -sf "$program" "$work/bin/" ;; esac
done
said=$(unset YEEP_TEST_CONFIGURE_GENERATOR; PATH=$work/bin "$cmake" -S "$source_dir" \
  -B "$work/multi" -G "Ninja Multi-Config" -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER="$cxx" 2>&1) \
  || fail "Ninja Multi-Config without make fails: $said"
echo "PASS"
