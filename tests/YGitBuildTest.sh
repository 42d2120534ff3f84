#!/usr/bin/env bash
# A build of the project in its own fresh git repository: tags show up after
# one build, a build with no tag change compiles and links nothing, and a
# source tree inside some other repository builds from its tag list.
#
#   YGitBuildTest.sh SOURCE_DIR CMAKE GENERATOR WORK_DIR
set -euo pipefail
source_dir=$1 cmake=$2 generator=$3 work=$4

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
unset GIT_DIR GIT_WORK_TREE
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org GIT_COMMITTER_NAME=t
export GIT_COMMITTER_EMAIL=t@example.org
git_at() { GIT_AUTHOR_DATE=$1 GIT_COMMITTER_DATE=$1 git -c commit.gpgsign=false -c tag.gpgsign=false "${@:2}"; }

fail() { echo "FAIL: $*" >&2; exit 1; }
copy_sources() {
  mkdir -p "$1"
  cp -R "$source_dir"/{CMakeLists.txt,cmake,lang,tags,tools,examples} "$1"/
}
new_repository() {  # new_repository DIR: the sources, committed in a repository of their own
  copy_sources "$1"
  cd "$1"
  git init -q -b main
  git add -A
  git_at 2020-01-02T12:00:00+0000 commit -q -m one
}
configure() {  # configure SRC BUILD: prints the configure output
  "$cmake" -S "$1" -B "$2" -G "$generator" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
}
build() { "$cmake" --build "$1" 2>&1; }
expect_tags() {  # expect_tags BUILD EXPECTED
  local got
  got=$("$2"/listGITTags)
  [ "$got" = "$3" ] || fail "$1: listGITTags printed
$got
instead of
$3"
}

# A repository with an annotated and a lightweight tag.
src=$work/project
new_repository "$src"
git_at 2020-03-04T12:00:00+0000 tag -a v1.0 -m v1.0
git tag v1.0-rc1

configure "$src" "$work/build" | tee "$work/configure.log"
grep -q "YEEP: tags from git in .*, 2 now" "$work/configure.log" || fail "configure did not take git"
build "$work/build" >/dev/null
expect_tags "first build" "$work/build" "2020-01-02 v1.0-rc1
2020-03-04 v1.0"

# With no tag change, nothing is compiled or linked.
library=$(readlink -f "$work/build/libYGITTags.so")
before=$(stat -c %Y.%y "$library")
sleep 1
second=$(build "$work/build")
echo "$second"
if grep -E -q "Building|Linking|\.o\b" <<<"$second"; then fail "a build with no change did work"; fi
[ "$(stat -c %Y.%y "$library")" = "$before" ] || fail "a build with no change relinked the library"

# A new, a moved and a deleted tag each show up after one build.
git_at 2021-05-06T12:00:00+0000 commit -q --allow-empty -m two
git tag v2.0
build "$work/build" >/dev/null
expect_tags "new tag" "$work/build" "2020-01-02 v1.0-rc1
2020-03-04 v1.0
2021-05-06 v2.0"
git tag -f v1.0-rc1 HEAD >/dev/null
build "$work/build" >/dev/null
expect_tags "moved tag" "$work/build" "2020-03-04 v1.0
2021-05-06 v1.0-rc1
2021-05-06 v2.0"
git tag -d v1.0 >/dev/null
build "$work/build" >/dev/null
expect_tags "deleted tag" "$work/build" "2021-05-06 v1.0-rc1
2021-05-06 v2.0"

# Unpacked inside an unrelated repository with tags of its own, the project
# builds from its tag list.
outer=$work/outer
mkdir -p "$outer"
cd "$outer"
git init -q -b main
git_at 2019-01-01T12:00:00+0000 commit -q --allow-empty -m outer
git tag outer-tag
copy_sources "$outer/vendor/yeep"
printf 'from-list 2001-02-08\n' > "$outer/vendor/yeep/tags/YGITTags.list"
configure "$outer/vendor/yeep" "$work/build-inside" | tee "$work/configure-inside.log"
grep -q "YEEP: tags from the tag list .*, 1 (the source directory lies inside" \
  "$work/configure-inside.log" || fail "configure inside another repository did not take the list"
build "$work/build-inside" >/dev/null
expect_tags "inside another repository" "$work/build-inside" "2001-02-08 from-list"

# A repository with no tag configures from the tag list too.
untagged=$work/untagged
new_repository "$untagged"
configure "$untagged" "$work/build-untagged" | tee "$work/configure-untagged.log"
grep -q "YEEP: tags from the tag list .*(the repository has no tag)" "$work/configure-untagged.log" \
  || fail "configure without tags did not take the list"

echo "PASS"
