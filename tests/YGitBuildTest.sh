#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A build of the project in its own fresh git repository: tags show up after
# one build, a build with no tag change compiles and links nothing, and a
# source tree inside some other repository builds from its tag list.
#
#   YGitBuildTest.sh SOURCE_DIR CMAKE GENERATOR WORK_DIR CXX PART
#
# PART is `tags`, what every build tool must do, or, with Ninja, one of
# `application`, `mirror`, `multi-config`, `release` and `configure`: each a
# test of its own, so that they run at once and each reports its failure.
set -euo pipefail
source_dir=$1 cmake=$2 generator=$3 work=$4 cxx=$5 part=$6

rm -rf "$work"
mkdir -p "$work"
outside=$(mktemp -d)  # outside every git work tree
trap 'rm -rf "$work" "$outside"' EXIT
unset GIT_DIR GIT_WORK_TREE
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org GIT_COMMITTER_NAME=t
export GIT_COMMITTER_EMAIL=t@example.org
git_at() { GIT_AUTHOR_DATE=$1 GIT_COMMITTER_DATE=$1 git -c commit.gpgsign=false -c tag.gpgsign=false "${@:2}"; }

fail() { echo "FAIL: $*" >&2; exit 1; }
case $part in
  tags | application | mirror | multi-config | release | configure) ;;
  *) fail "no part $part" ;;
esac
# Every build uses the cores there are, as Ninja does of itself: Make would
# build one file at a time.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
copy_sources() {
  mkdir -p "$1"
  cp -R "$source_dir"/{.gitattributes,CMakeLists.txt,LICENSE,README.md,cmake,lang,tags,tools,examples} "$1"/
}
new_repository() {  # new_repository DIR: the sources, committed in a repository of their own
  copy_sources "$1"
  cd "$1"
  git init -q -b main
  git add -A
  git_at 2020-01-02T12:00:00+0000 commit -q -m one
}
configure() {  # configure SRC BUILD [ARGS...]: prints the configure output
  "$cmake" -S "$1" -B "$2" -G "$generator" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_CXX_COMPILER="$cxx" "${@:3}" 2>&1
}
build() { "$cmake" --build "$1" 2>&1; }
says() {  # says LOG TEXT: whether LOG holds TEXT, however CMake wrapped its lines
  tr -s ' \n' ' ' < "$1" | grep -q -F "$2"
}
expect_tags() {  # expect_tags BUILD EXPECTED
  local got
  got=$("$2"/listGITTags)
  [ "$got" = "$3" ] || fail "$1: listGITTags printed
$got
instead of
$3"
}

src=$work/project
if [ "$part" != tags ]; then
  [ "$generator" = Ninja ] || fail "the part $part is checked with Ninja alone"
  # The project as the part on the tags leaves it: two tags on its second
  # commit, configured and built.
  new_repository "$src"
  git_at 2021-05-06T12:00:00+0000 commit -q --allow-empty -m two
  git tag v2.0
  git tag v1.0-rc1
  configure "$src" "$work/build" >/dev/null
  build "$work/build" >/dev/null
fi

if [ "$part" = tags ]; then
# A repository with an annotated and a lightweight tag.
new_repository "$src"
git_at 2020-03-04T12:00:00+0000 tag -a v1.0 -m v1.0
git tag v1.0-rc1

# This build makes its own configure-time generator, as every user's does.
(unset YEEP_TEST_CONFIGURE_GENERATOR; configure "$src" "$work/build") | tee "$work/configure.log"
[ -x "$work/build/yeep-configure-tools/YEEPTagTextGenerator" ] || fail "configure made no generator of its own"
grep -q "YEEP: tags from git in .*, 2 now" "$work/configure.log" || fail "configure did not take git"
build "$work/build" >/dev/null
expect_tags "first build" "$work/build" "2020-01-02 v1.0-rc1
2020-03-04 v1.0"
# YEEP's own build runs the generator it compiles, with the build's own flags
# (its sanitizers, say), not the one configuring made.
[ -x "$work/build/tools/YEEPTagTextGenerator" ] || fail "YEEP's own build compiled no generator"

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

# A build with no tag change says nothing of the tags.
if grep -q "tags changed" <<<"$second"; then fail "a build with no change says the tags changed"; fi

# Switching the tag source in one build directory: the text always belongs
# to the source configured last, however long ago git was last asked.
sleep 3
build "$work/build" >/dev/null
printf 'from-list 2001-02-08\n' > "$src/tags/YGITTags.list"
configure "$src" "$work/build" -DYEEP_TAGS_SOURCE=file >/dev/null
build "$work/build" >/dev/null
expect_tags "switched to the list" "$work/build" "2001-02-08 from-list"
configure "$src" "$work/build" -DYEEP_TAGS_SOURCE=git >/dev/null
build "$work/build" >/dev/null
expect_tags "switched back to git" "$work/build" "2021-05-06 v1.0-rc1
2021-05-06 v2.0"
build "$work/build" >/dev/null
expect_tags "and built again" "$work/build" "2021-05-06 v1.0-rc1
2021-05-06 v2.0"
configure "$src" "$work/build" -DYEEP_TAGS_SOURCE=auto >/dev/null
git -C "$src" checkout -q -- tags/YGITTags.list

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
grep -q "YEEP: tags from the tag list .*(the repository at .* has no tag)" "$work/configure-untagged.log" \
  || fail "configure without tags did not take the list"
build "$work/build-untagged" >/dev/null
expect_tags "YEEP's own clone without tags" "$work/build-untagged" \
  "$(awk 'NF == 2 { print $2 " " $1 }' "$untagged/tags/YGITTags.list" | LC_ALL=C sort)"
# Configured for git in the same build directory, it follows configure: no
# tags, not the list's; back to auto, the list again.
configure "$untagged" "$work/build-untagged" -DYEEP_TAGS_SOURCE=git > "$work/configure-git.log"
grep -q "YEEP: no tags, because the repository" "$work/configure-git.log" \
  || fail "configuring git mode without tags says: $(cat "$work/configure-git.log")"
build "$work/build-untagged" >/dev/null
expect_tags "YEEP's own clone without tags, configured for git" "$work/build-untagged" ""
configure "$untagged" "$work/build-untagged" -DYEEP_TAGS_SOURCE=auto >/dev/null
build "$work/build-untagged" >/dev/null
expect_tags "YEEP's own clone without tags, back to auto" "$work/build-untagged" \
  "$(awk 'NF == 2 { print $2 " " $1 }' "$untagged/tags/YGITTags.list" | LC_ALL=C sort)"
git -C "$untagged" tag own-first
build "$work/build-untagged" >/dev/null
expect_tags "YEEP's own first tag" "$work/build-untagged" "2020-01-02 own-first"
fi

# What does not depend on the build tool is checked with Ninja alone, each
# part on its own.
if [ "$part" = application ]; then
  # An application's repository without a tag: an empty table, not YEEP's tags;
  # its first tag shows after one build, and losing its last tag stops nothing.
  app=$work/app
  mkdir -p "$app"
  git -C "$app" init -q -b main
  git_at 2020-06-07T12:00:00+0000 -C "$app" commit -q --allow-empty -m app
  configure "$src" "$work/build-app" -DYEEP_TAGS_REPOSITORY="$app" > "$work/configure-app.log"
  grep -q "YEEP: no tags, because the repository at $app has no tag" "$work/configure-app.log" \
    || fail "configuring an untagged application says: $(cat "$work/configure-app.log")"
  build "$work/build-app" >/dev/null
  expect_tags "an application without tags" "$work/build-app" ""
  git -C "$app" tag app-first
  build "$work/build-app" >/dev/null
  expect_tags "the application's first tag" "$work/build-app" "2020-06-07 app-first"
  git -C "$app" tag -d app-first >/dev/null
  build "$work/build-app" >/dev/null || fail "losing the last tag stopped the build"
  expect_tags "the application's tags all deleted" "$work/build-app" ""

  # Builds of one tree at once (an editor building on save while a terminal
  # builds) while a tag moves: the tag step of each succeeds, and the next
  # build alone is exact. The text's object depends on the text in the build graph itself,
  # so that no lost record of the compiler's can hide a change of it.
  grep "^build CMakeFiles/yeep-YGITTags-text-object.dir/.*YGITTagsText\.cpp\.o:" "$work/build/build.ninja" \
    | grep -q "YGITTagsText\.inc" \
    || fail "in build.ninja, the object of the library's text does not depend on the text"
  moved=$(git rev-parse v1.0-rc1)
  for round in 1 2 3 4 5 6; do
    pids=()
    for builder in 1 2 3; do
      build "$work/build" > "$work/at-once-$builder.log" 2>&1 &
      pids+=($!)
      [ "$builder" = 2 ] && git tag -f v1.0-rc1 "HEAD~$((round % 2))" >/dev/null
    done
    # The build tool may trip over its own steps (a program linked while
    # another run rewrites the library it links), never over YEEP's.
    for builder in 1 2 3; do
      log=$work/at-once-$builder.log
      wait "${pids[$((builder - 1))]}" && continue
      if grep -q -e "FAILED: .*yeep-YGITTags-text" -e "^error: " "$log"; then
        fail "the tag step of build $builder of 3 at once failed: $(cat "$log")"
      fi
    done
  done
  build "$work/build" >/dev/null
  expect_tags "after builds at once" "$work/build" \
    "$(git for-each-ref '--format=%(creatordate:short) %(refname:strip=2)' refs/tags | LC_ALL=C sort)"
  git tag -f v1.0-rc1 "$moved" >/dev/null

  # A path CMake cannot pass whole stops configuring with the way out.
  mkdir -p "$work/semi;colon"
  if configure "$src" "$work/build-semicolon" -DYEEP_TAGS_REPOSITORY="$work/semi;colon" \
      > "$work/configure-semicolon.log"; then
    fail "a YEEP_TAGS_REPOSITORY with a ';' was taken"
  fi
  says "$work/configure-semicolon.log" "a path with a ';', which CMake cannot pass" \
    || fail "no word on the ';': $(cat "$work/configure-semicolon.log")"
fi

if [ "$part" = mirror ]; then
  # A bare mirror, as build servers keep them: its tags, as fresh as a work
  # tree's.
  git clone -q --mirror "$src" "$work/mirror.git"
  configure "$src" "$work/build-mirror" -DYEEP_TAGS_REPOSITORY="$work/mirror.git" \
    > "$work/configure-mirror.log"
  grep -q "YEEP: tags from git in $work/mirror.git, 2 now" "$work/configure-mirror.log" \
    || fail "configuring from a bare mirror says: $(cat "$work/configure-mirror.log")"
  build "$work/build-mirror" >/dev/null
  expect_tags "a bare mirror" "$work/build-mirror" "2021-05-06 v1.0-rc1
2021-05-06 v2.0"
  git_at 2021-08-09T12:00:00+0000 tag -a mirrored -m mirrored
  git push -q "$work/mirror.git" mirrored
  build "$work/build-mirror" >/dev/null
  expect_tags "a tag pushed to the mirror" "$work/build-mirror" "2021-05-06 v1.0-rc1
2021-05-06 v2.0
2021-08-09 mirrored"
  git tag -d mirrored >/dev/null
fi

if [ "$part" = multi-config ]; then
  # Ninja Multi-Config: Debug and Release built at once while a tag moves
  # all succeed with the tags of the moment; switching between them asks git
  # nothing.
  printf '#!/bin/sh\necho "$@" >> "%s"\nexec "%s" "$@"\n' "$work/git.log" "$(command -v git)" \
    > "$work/logging-git"
  chmod +x "$work/logging-git"
  "$cmake" -S "$src" -B "$work/build-multi" -G "Ninja Multi-Config" -DBUILD_TESTING=OFF \
    -DCMAKE_CXX_COMPILER="$cxx" \
    -DGIT_EXECUTABLE="$work/logging-git" >/dev/null 2>&1 || fail "configuring Ninja Multi-Config failed"
  # Ninja makes each configuration's own files at its first build.
  for config in Debug Release; do
    "$cmake" --build "$work/build-multi" --config $config >/dev/null 2>&1 || fail "the first $config build failed"
  done
  for round in 1 2 3 4; do
    git tag -f v1.0-rc1 "HEAD~$((round % 2))" >/dev/null
    "$cmake" --build "$work/build-multi" --config Debug > "$work/multi-Debug.log" 2>&1 &
    debug=$!
    "$cmake" --build "$work/build-multi" --config Release > "$work/multi-Release.log" 2>&1 &
    release=$!
    wait "$debug" || fail "the Debug build at once with Release failed: $(cat "$work/multi-Debug.log")"
    wait "$release" || fail "the Release build at once with Debug failed: $(cat "$work/multi-Release.log")"
  done
  now=$(git for-each-ref '--format=%(creatordate:short) %(refname:strip=2)' refs/tags | LC_ALL=C sort)
  for config in Debug Release; do
    expect_tags "Ninja Multi-Config, $config" "$work/build-multi/$config" "$now"
  done
  runs=$(wc -l < "$work/git.log")
  for config in Debug Release Debug Release; do
    "$cmake" --build "$work/build-multi" --config $config >/dev/null 2>&1 || fail "the $config build failed"
  done
  [ "$(wc -l < "$work/git.log")" = "$runs" ] || fail "switching configurations ran git"

  # A build from a post-commit hook, with the variables git hands its hooks
  # (GIT_EXEC_PATH, GIT_PREFIX, GIT_INDEX_FILE, the author's date), then one
  # from the terminal: with no tag change, neither runs git.
  printf '#!/bin/sh\nexec "%s" --build "%s" --config Debug >> "%s" 2>&1\n' \
    "$cmake" "$work/build-multi" "$work/hook.log" > "$src/.git/hooks/post-commit"
  chmod +x "$src/.git/hooks/post-commit"
  GIT_AUTHOR_DATE=2021-05-07T12:00:00+0000 GIT_COMMITTER_DATE=2021-05-07T12:00:00+0000 \
    git -c commit.gpgsign=false commit -q --allow-empty -m "built by its hook"
  rm "$src/.git/hooks/post-commit"
  says "$work/hook.log" "Checking whether the tags of YGITTags changed" \
    || fail "the post-commit hook built nothing: $(cat "$work/hook.log")"
  "$cmake" --build "$work/build-multi" --config Debug >/dev/null 2>&1 || fail "the build after the hook failed"
  [ "$(wc -l < "$work/git.log")" = "$runs" ] \
    || fail "a build from a post-commit hook, or the next from a terminal, ran git: $(tail -n +$((runs + 1)) "$work/git.log")"
fi

if [ "$part" = release ]; then
  # A release: its source archive carries the tags of the moment, its own
  # included, and unpacked outside git it builds to the same table.
  git_at 2022-07-08T12:00:00+0000 tag -a v3.0 -m v3.0
  build "$work/build" >/dev/null
  released=$("$work/build/listGITTags")
  "$cmake" --build "$work/build" --target yeep-source-archive >/dev/null || fail "no source archive"
  archive=$(ls "$work"/build/YEEP-*.tar.gz)
  # Its files in name order, whatever order the file system lists them in,
  # so that a checkout on any file system gives the same bytes.
  listed=$(tar tzf "$archive")
  [ "$listed" = "$(tr / '\001' <<<"$listed" | LC_ALL=C sort | tr '\001' /)" ] \
    || fail "the archive's files are not in name order: $listed"
  # The same commit and tags give the same archive, byte for byte.
  cp "$archive" "$work/first.tar.gz"
  # Its commit file keeps the date and tags of HEAD, without the branches.
  commit_file=$(tar xzOf "$archive" --wildcards '*/tags/YGITTags.archive')
  [ "$(sed -n 1p <<<"$commit_file") $(sed -n '2s/, /\n/gp' <<<"$commit_file" | LC_ALL=C sort | xargs)" \
    = "2021-05-06 tag: v1.0-rc1 tag: v2.0 tag: v3.0" ] || fail "the archive's commit file says: $commit_file"
  sleep 1
  # What a run that stopped halfway left behind goes in no archive, and a run
  # leaves nothing behind.
  staging=${archive%.tar.gz}-staging
  mkdir -p "$staging/$(basename "$archive" .tar.gz)"
  echo left > "$staging/$(basename "$archive" .tar.gz)/left-behind"
  # GIT_DIR naming another repository changes nothing.
  git init -q -b main "$work/elsewhere"
  git_at 2023-01-01T12:00:00+0000 -C "$work/elsewhere" commit -q --allow-empty -m elsewhere
  GIT_DIR=$work/elsewhere/.git "$cmake" --build "$work/build" --target yeep-source-archive >/dev/null \
    || fail "no second archive"
  [ ! -e "$staging" ] || fail "the archive's staging folder was left behind"
  cmp -s "$archive" "$work/first.tar.gz" || fail "two archives of one commit and its tags differ"
  # So does a clone of it with other branches.
  git clone -q "$src" "$work/other-clone"
  git -C "$work/other-clone" fetch -q --tags origin  # the tags of every commit, as the release's
  git -C "$work/other-clone" branch -q elsewhere
  mkdir -p "$work/other-archive"
  # The build's generator: its own, or the one the tests hand it.
  generator_program=$work/build/tools/YEEPTagTextGenerator
  [ -x "$generator_program" ] || generator_program=$YEEP_TEST_CONFIGURE_GENERATOR
  "$cmake" -DGIT="$(command -v git)" -DGENERATOR="$generator_program" \
    -DSOURCE_DIR="$work/other-clone" -DVERSION="$(basename "$archive" .tar.gz | sed 's/^YEEP-//')" \
    -DOUTPUT_DIR="$work/other-archive" -P "$src/cmake/YEEPSourceArchive.cmake" >/dev/null \
    || fail "no archive from another clone"
  cmp -s "$archive" "$work/other-archive/$(basename "$archive")" \
    || fail "the archives of one commit and its tags from two clones differ"
  tar xzf "$archive" -C "$outside"
  unpacked=$(ls -d "$outside"/YEEP-*)
  configure "$unpacked" "$work/build-archive" > "$work/configure-archive.log"
  grep -q "YEEP: tags from the tag list .*, 3 (there is no git repository at" \
    "$work/configure-archive.log" || fail "the archive does not build from its list: $(cat "$work/configure-archive.log")"
  ! grep -q "CMake Warning" "$work/configure-archive.log" || fail "an archive warns: $(cat "$work/configure-archive.log")"
  build "$work/build-archive" >/dev/null
  expect_tags "the source archive" "$work/build-archive" "$released"

  # An archive made by git archive alone, as hosting sites make a release's
  # download, carries the tags of its commit (with the commit's date) beside
  # the list's.
  git_at 2022-09-10T12:00:00+0000 commit -q --allow-empty -m four
  git_at 2022-09-11T12:00:00+0000 tag -a v4.0 -m v4.0
  git tag v4.0-final
  mkdir -p "$outside/plain"
  git archive --prefix=plain/ v4.0 | tar x -C "$outside"
  configure "$outside/plain" "$work/build-plain" > "$work/configure-plain.log"
  build "$work/build-plain" >/dev/null
  expect_tags "git archive of a tagged commit" "$work/build-plain" \
    "$( (awk 'NF == 2 { print $2 " " $1 }' "$src/tags/YGITTags.list"; echo "2022-09-10 v4.0"; \
         echo "2022-09-10 v4.0-final") | LC_ALL=C sort)"

  # The count that configuring prints is the generator's, whatever the names.
  printf 'a[b 2001-01-01\nc;d 2001-01-02\n]e 2001-01-03\n' > "$work/odd.list"
  configure "$unpacked" "$work/build-odd" -DYEEP_TAGS_SOURCE=file -DYEEP_TAGS_FILE="$work/odd.list" \
    > "$work/configure-odd.log"
  grep -q "YEEP: tags from the tag list $work/odd.list, 3 (YEEP_TAGS_SOURCE is file)" \
    "$work/configure-odd.log" || fail "the count is wrong: $(cat "$work/configure-odd.log")"
  ! grep -x -q ")" "$work/configure-odd.log" || fail "a stray ')' line"
fi

if [ "$part" = configure ]; then
  # A tag list that is not there stops only what reads it: configuring from
  # the list, not a build whose tags come from git (yeep-update-tag-list
  # writes the list).
  if configure "$src" "$work/build-typo-file" -DYEEP_TAGS_SOURCE=file \
      -DYEEP_TAGS_FILE="$work/no-such.list" > "$work/configure-typo.log"; then
    fail "a missing YEEP_TAGS_FILE was ignored with YEEP_TAGS_SOURCE=file"
  fi
  says "$work/configure-typo.log" "YEEP: YEEP_TAGS_FILE is $work/no-such.list, which is not a file" \
    || fail "no word on the missing YEEP_TAGS_FILE: $(cat "$work/configure-typo.log")"
  for mode in auto git; do
    configure "$src" "$work/build-later-$mode" -DYEEP_TAGS_SOURCE=$mode \
      -DYEEP_TAGS_FILE="$work/later.list" > "$work/configure-later.log" \
      || fail "a list still to be written stopped YEEP_TAGS_SOURCE=$mode: $(cat "$work/configure-later.log")"
  done
  build "$work/build-later-auto" >/dev/null || fail "a list still to be written stopped the build"
  "$cmake" --build "$work/build-later-auto" --target yeep-update-tag-list >/dev/null \
    || fail "yeep-update-tag-list did not write the list"
  [ "$(cat "$work/later.list")" = "$(git -C "$src" for-each-ref '--format=%(refname:strip=2) %(creatordate:short)' refs/tags)" ] \
    || fail "yeep-update-tag-list wrote $(cat "$work/later.list")"

  # A YEEP_TAGS_REPOSITORY that does not exist is a typo: configuring stops.
  if configure "$src" "$work/build-no-repo" -DYEEP_TAGS_REPOSITORY="$work/no-such-dir" \
      > "$work/configure-no-repo.log"; then
    fail "a YEEP_TAGS_REPOSITORY that does not exist was taken"
  fi
  says "$work/configure-no-repo.log" "YEEP: YEEP_TAGS_REPOSITORY is $work/no-such-dir, which is not a directory" \
    || fail "no word on the missing YEEP_TAGS_REPOSITORY: $(cat "$work/configure-no-repo.log")"

  # Where the list stands in for tags that the repository has, configuring warns
  # with the cause and the fix.
  expect_warning() {  # expect_warning LOG TEXT...
    grep -q "CMake Warning" "$1" || fail "no warning: $(cat "$1")"
    local text
    for text in "${@:2}"; do
      says "$1" "$text" || fail "the warning does not say '$text': $(cat "$1")"
    done
  }
  git clone -q --depth 1 --no-tags "file://$src" "$work/shallow"
  configure "$work/shallow" "$work/build-shallow" > "$work/configure-shallow.log"
  expect_warning "$work/configure-shallow.log" "is shallow and holds no tags" \
    "git fetch --tags --unshallow" "instead of the tags of the git repository"
  # A shallow clone with the tags of its commit: tags from git, and a warning
  # of its own after that report.
  git clone -q --depth 1 "file://$src" "$work/shallow-tagged"
  configure "$work/shallow-tagged" "$work/build-shallow-tagged" > "$work/configure-shallow-tagged.log"
  expect_warning "$work/configure-shallow-tagged.log" "this clone is shallow, so tags outside its history"
  ! grep -q '^-- .*this clone is shallow' "$work/configure-shallow-tagged.log" \
    || fail "the warning is part of a status line: $(cat "$work/configure-shallow-tagged.log")"
  configure "$src" "$work/build-nogit" -DCMAKE_DISABLE_FIND_PACKAGE_Git=ON > "$work/configure-nogit.log"
  expect_warning "$work/configure-nogit.log" "no git program was found, although" "Install git"
  if [ "$(id -u)" = 0 ]; then
    refused=$work/refused
    cp -R "$src" "$refused"
    chown -R 65534:65534 "$refused"
    mkdir -p "$work/home"
    HOME=$work/home GIT_CONFIG_NOSYSTEM=1 configure "$refused" "$work/build-refused" \
      > "$work/configure-refused.log"
    expect_warning "$work/configure-refused.log" "git refuses the repository" "dubious ownership" \
      "git config --global --add safe.directory $refused"
  fi

  # A build directory of an older YEEP has links to the headers where the
  # one-line headers go: configuring replaces them, never writes through them.
  forwarder=$work/build-nogit/include/YEEP/tags/YDate.h
  echo "// not to be written" > "$work/linked.h"
  rm -f "$forwarder" && ln -s "$work/linked.h" "$forwarder"
  configure "$src" "$work/build-nogit" > "$work/configure-links.log" \
    || fail "configuring over links to the headers failed: $(cat "$work/configure-links.log")"
  [ "$(cat "$work/linked.h")" = "// not to be written" ] || fail "configuring wrote through a link"
  [ ! -L "$forwarder" ] && grep -q '#include ".*/tags/YDate.h"' "$forwarder" \
    || fail "the link to a header stayed: $(ls -l "$forwarder")"

  # A change to any of the generator's sources, as an upgrade of YEEP brings,
  # makes another generator, which writes the text again at the next build.
  stamp=$work/build/YGITTags_generated/YGITTagsText.inc.stamp
  vouched=$(cat "$stamp")
  echo "// another version" >> "$src/tools/text/YTag.cpp"
  build "$work/build" >/dev/null || fail "the build after a change to the generator failed"
  [ -x "$work/build/tools/YEEPTagTextGenerator" ] \
    && [ "$("$work/build/tools/YEEPTagTextGenerator" --identity)" != "$("$YEEP_TEST_CONFIGURE_GENERATOR" --identity)" ] \
    || fail "a changed source of the generator left its identity as it was"
  [ -s "$stamp" ] && [ "$(cat "$stamp")" != "$vouched" ] || fail "the new generator kept the old text's stamp"
  # Its main source counts as much as the library of its parts.
  identity=$("$work/build/tools/YEEPTagTextGenerator" --identity)
  vouched=$(cat "$stamp")
  echo "// another version" >> "$src/tools/YTagTextGenerator.cpp"
  build "$work/build" >/dev/null || fail "the build after a change to the generator's main source failed"
  [ "$("$work/build/tools/YEEPTagTextGenerator" --identity)" != "$identity" ] \
    || fail "a changed main source of the generator left its identity as it was"
  [ -s "$stamp" ] && [ "$(cat "$stamp")" != "$vouched" ] \
    || fail "the generator built from a changed main source kept the old text's stamp"
fi

echo "PASS"
