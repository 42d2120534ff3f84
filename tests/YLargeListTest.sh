#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The library built, with the project's own warning flags, from a tag list of
# a large repository: every tag is in the table, by date.
#
#   YLargeListTest.sh SOURCE_DIR CMAKE CXX MAKE_TAG_LIST COUNT WORK_DIR [CMAKE_ARGS...]
set -euo pipefail
source_dir=$1 cmake=$2 cxx=$3 make_tag_list=$4 count=$5 work=$6
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$make_tag_list" "$count" "$work/tags.list"
"$cmake" -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_TESTING=OFF -DYEEP_BUILD_EXAMPLES=ON \
  -DYEEP_TAGS_SOURCE=file -DYEEP_TAGS_FILE="$work/tags.list" "${@:7}" >/dev/null
"$cmake" --build "$work/build" --target listGITTags \
  || fail "the library does not build from $count tags with $cxx"
"$work/build/listGITTags" > "$work/listed"
# The table's order: by date, and by name in byte order within a date.
awk '{print $2 " " $1}' "$work/tags.list" | LC_ALL=C sort -k1,1 -k2,2 > "$work/expected"
cmp -s "$work/listed" "$work/expected" \
  || fail "listGITTags printed $(wc -l < "$work/listed") lines, not the $count tags by date"
echo "PASS: $count tags with $cxx"
