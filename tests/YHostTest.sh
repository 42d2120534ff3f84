#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# YEEP inside an application's own git repository: copied, as a submodule and
# through FetchContent, the library lists the application's tags, live at
# every build; YEEP is a good guest in the application's build; the
# application installs and runs with the static library and with the shared
# one beside it; a static YEEP installs as a package.
#
#   YHostTest.sh SOURCE_DIR CMAKE CXX WORK_DIR
set -euo pipefail
source_dir=$1 cmake=$2 cxx=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
unset GIT_DIR GIT_WORK_TREE
export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org GIT_COMMITTER_NAME=t
export GIT_COMMITTER_EMAIL=t@example.org
git_at() { GIT_AUTHOR_DATE=$1 GIT_COMMITTER_DATE=$1 git -c commit.gpgsign=false -c tag.gpgsign=false \
  -c protocol.file.allow=always "${@:2}"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
copy_sources() { mkdir -p "$1" && cp -R "$source_dir"/{.gitattributes,CMakeLists.txt,LICENSE,README.md,cmake,lang,tags,tools,examples} "$1"/; }
configure() {  # configure SOURCE BUILD ARGS...
  "$cmake" -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" "${@:3}" \
    > "$2.configure.log" 2>&1 || { cat "$2.configure.log"; fail "configuring $1 failed"; }
}
build() { "$cmake" --build "$1" "${@:2}" 2>&1; }
expect() {  # expect WHAT OUTPUT EXPECTED
  [ "$2" = "$3" ] || fail "$1 printed
$2
instead of
$3"
}

# YEEP in a repository of its own, with a tag of its own.
yeep=$work/yeep
copy_sources "$yeep"
(cd "$yeep" && git init -q -b main && git add -A && git_at 2019-01-01T12:00:00+0000 commit -q -m yeep \
  && git_at 2019-01-01T12:00:00+0000 tag -a yeep-own -m yeep-own)

# The application, with two tags.
new_app() {  # new_app DIR
  mkdir -p "$1"
  cp "$source_dir"/tests/host/{CMakeLists.txt,main.cpp,leak.cpp,made.list.in} "$1"/
  (cd "$1" && git init -q -b main && git add -A && git_at 2020-01-02T12:00:00+0000 commit -q -m one \
    && git tag app-v1.0 && git_at 2020-03-04T12:00:00+0000 commit -q --allow-empty -m two \
    && git_at 2020-03-04T12:00:00+0000 tag -a app-v2.0 -m app-v2.0)
}
app_tags="2020-01-02 app-v1.0
2020-03-04 app-v2.0"

echo "== copied into third_party/yeep"
app=$work/app
new_app "$app"
copy_sources "$app/third_party/yeep"
untagged=$work/untagged
mkdir -p "$untagged"
(cd "$untagged" && git init -q -b main && git_at 2021-01-01T12:00:00+0000 commit -q --allow-empty -m one)
# As a user configures it: without the generator the tests hand their projects.
(unset YEEP_TEST_CONFIGURE_GENERATOR
  configure "$app" "$work/copied" -DAPP_UNTAGGED_REPOSITORY="$untagged")
build "$work/copied" >/dev/null || fail "the copied build failed"
expect "the copied application" "$("$work/copied/app")" "$app_tags"
# The generator built while configuring serves the build: no second one.
[ -x "$work/copied/third_party/yeep/yeep-configure-tools/YEEPTagTextGenerator" ] \
  && [ ! -e "$work/copied/third_party/yeep/tools/YEEPTagTextGenerator" ] \
  || fail "the application's build compiled a generator of its own"
[ ! -e "$work/copied/third_party/yeep/tools/libYEEPTagTools.a" ] \
  || fail "the application's build compiled the generator's tools again"
# A sanitizer build builds its own generator, with the sanitizers.
(unset YEEP_TEST_CONFIGURE_GENERATOR
  configure "$app" "$work/sanitized" -DAPP_UNTAGGED_REPOSITORY="$untagged" \
    -DYEEP_SANITIZERS=address,undefined)
sanitized_targets=$("$cmake" --build "$work/sanitized" --target help)
grep -q '^YEEPTagTextGenerator: ' <<<"$sanitized_targets" \
  || fail "the sanitizer build took the generator built while configuring"

expect "yeep_add_tags_library in the application" "$("$work/copied/app-own-library")" "$app_tags"
made_tags="2017-01-02 made-v0.9
2018-05-06 made-v1.0"
expect "yeep_add_tags_library with a list the build makes" "$("$work/copied/app-made-list")" \
  "$made_tags"
expect "yeep_add_tags_library of a repository without tags, with a list" \
  "$("$work/copied/app-stand-in")" "$made_tags"

echo "== YEEP_TAGS_REPOSITORY spelled through a link to the copy is still YEEP's own"
ln -s "$app/third_party/yeep" "$work/yeep-link"
configure "$app" "$work/copied-link" -DYEEP_TAGS_REPOSITORY="$work/yeep-link"
build "$work/copied-link" >/dev/null || fail "the build of YEEP's own tags through a link failed"
expect "YEEP's own tags through a link" "$("$work/copied-link/app")" \
  "$(awk '{ print $2, $1 }' "$app/third_party/yeep/tags/YGITTags.list" | sort -s -k1,1)"

echo "== the vendored copy's list stays the copy's: the application's list is its own"
vendored=$(cat "$app/third_party/yeep/tags/YGITTags.list")
tr -s ' \n' ' ' < "$work/copied.configure.log" | grep -q -F "the library lists the tags of $app; set YEEP_TAGS_REPOSITORY" \
  || fail "configuring does not say whose tags: $(cat "$work/copied.configure.log")"
build "$work/copied" --target yeep-update-tag-list >/dev/null || fail "yeep-update-tag-list failed"
[ "$(cat "$app/third_party/yeep/tags/YGITTags.list")" = "$vendored" ] \
  || fail "yeep-update-tag-list rewrote the vendored list"
expect "the application's default tag list" "$(cat "$app/YGITTags.list")" "app-v1.0 2020-01-02
app-v2.0 2020-03-04"
rm "$app/YGITTags.list"
"$cmake" -S "$app" -B "$work/copied" -DYEEP_TAGS_SOURCE=file > "$work/copied-file.log" 2>&1 \
  && fail "YEEP_TAGS_SOURCE=file took a list that is not the application's"
tr -s ' \n' ' ' < "$work/copied-file.log" | grep -q -F "YEEP_TAGS_FILE is $app/YGITTags.list, which is not a file" \
  || fail "no word on the application's missing list: $(cat "$work/copied-file.log")"

echo "== yeep-update-tag-list writes the application's tags to its own list"
touch "$app/app-tags.list"
configure "$app" "$work/copied" -DYEEP_TAGS_SOURCE=auto -DYEEP_TAGS_FILE="$app/app-tags.list"
build "$work/copied" --target yeep-update-tag-list >/dev/null || fail "yeep-update-tag-list failed"
expect "the application's tag list" "$(cat "$app/app-tags.list")" "app-v1.0 2020-01-02
app-v2.0 2020-03-04"

echo "== a new tag shows after one build, and a build with no change does nothing"
(cd "$app" && git_at 2021-05-06T12:00:00+0000 commit -q --allow-empty -m three \
  && git_at 2021-05-06T12:00:00+0000 tag -a app-v3.0 -m app-v3.0)
build "$work/copied" >/dev/null
expect "after app-v3.0" "$("$work/copied/app")" "$app_tags
2021-05-06 app-v3.0"
sleep 0.3
again=$(build "$work/copied")
if grep -E -q "Building|Linking" <<<"$again"; then fail "a build with no change did work: $again"; fi
(cd "$app" && git tag -d app-v3.0 >/dev/null)
build "$work/copied" >/dev/null

echo "== a good guest: no test targets or files, prefixed targets, only the public headers"
[ -z "$(find "$work/copied" -name DartConfiguration.tcl -o -name CTestTestfile.cmake)" ] \
  || fail "YEEP left CTest or Dart files in the application's build"
! grep -q '^BUILD_TESTING' "$work/copied/CMakeCache.txt" || fail "YEEP set BUILD_TESTING"
targets=$("$cmake" --build "$work/copied" --target help | sed -n 's/^\([^ :]*\): .*/\1/p' \
  | grep -v -E '^(all|clean|help|install|install/local|install/strip|list_install_components|rebuild_cache|edit_cache|app|app-own-library|app-made-list|app-stand-in|AppTags|MadeTags|StandInTags|leak|YGITTags|build.ninja|.*\.(o|a|so.*|inc|refs))$' \
  | grep -v -E '^(third_party|CMakeFiles|/)' || true)
bad=$(grep -v -E '^(yeep|YEEP)' <<<"$targets" || true)
[ -z "$bad" ] || fail "unprefixed targets: $bad"
if build "$work/copied" --target leak >/dev/null; then
  fail "<tests/YCommand.h> compiles in the application: YEEP's source tree is on its include path"
fi

echo "== as a submodule: the application's tags, YEEP's own one setting away"
sub=$work/app-submodule
new_app "$sub"
(cd "$sub" && git_at 2020-03-04T12:00:00+0000 -C "$sub" submodule add -q "$yeep" third_party/yeep \
  && git_at 2020-03-04T12:00:00+0000 commit -q -m submodule)
configure "$sub" "$work/submodule"
build "$work/submodule" >/dev/null || fail "the submodule build failed"
expect "the submodule application" "$("$work/submodule/app")" "$app_tags"
configure "$sub" "$work/submodule-own" -DYEEP_TAGS_REPOSITORY="$sub/third_party/yeep"
build "$work/submodule-own" >/dev/null || fail "the submodule build of YEEP's own tags failed"
expect "the submodule with YEEP_TAGS_REPOSITORY on the command line" "$("$work/submodule-own/app")" \
  "2019-01-01 yeep-own"

echo "== through FetchContent"
fetch=$work/app-fetch
new_app "$fetch"
configure "$fetch" "$work/fetch" -DAPP_YEEP=fetchcontent -DAPP_YEEP_URL="$yeep"
build "$work/fetch" >/dev/null || fail "the FetchContent build failed"
expect "the FetchContent application" "$("$work/fetch/app")" "$app_tags"

echo "== the installed application runs: static YEEP"
configure "$app" "$work/static" -DBUILD_SHARED_LIBS=OFF
build "$work/static" >/dev/null || fail "the static build failed"
"$cmake" --install "$work/static" --prefix "$work/static-prefix" >/dev/null
[ -z "$(find "$work/static-prefix" -name 'libYGITTags*')" ] || fail "a static YEEP installed a library"
expect "the installed static application" "$("$work/static-prefix/bin/app")" "$app_tags"

echo "== the installed application runs: shared YEEP installed beside it"
configure "$app" "$work/shared" -DYEEP_INSTALL=ON
build "$work/shared" >/dev/null || fail "the shared build failed"
"$cmake" --install "$work/shared" --prefix "$work/shared-prefix" >/dev/null
expect "the installed shared application" "$(env -u LD_LIBRARY_PATH "$work/shared-prefix/bin/app")" \
  "$app_tags"

echo "== a static YEEP as a package: find_package, pkg-config --static, nothing exported"
configure "$yeep" "$work/yeep-static" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF
build "$work/yeep-static" >/dev/null || fail "the static YEEP failed to build"
prefix=$work/yeep-static-prefix
"$cmake" --install "$work/yeep-static" --prefix "$prefix" >/dev/null
[ -f "$prefix/lib/libYGITTags.a" ] || fail "no libYGITTags.a installed"
configure "$source_dir/tests/consumer" "$work/static-consumer" -DCMAKE_PREFIX_PATH="$prefix"
build "$work/static-consumer" >/dev/null || fail "the find_package consumer of a static YEEP failed"
expect "the static find_package consumer" "$("$work/static-consumer/consumer")" "2019-01-01 yeep-own"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# Compiled through pkg-config, a program sees the static library as
# find_package's consumers do.
grep -q -x -e -DYEEP_STATIC < <(pkg-config --cflags YGITTags | xargs -n 1) \
  || fail "pkg-config --cflags of a static YEEP gives: $(pkg-config --cflags YGITTags)"
# shellcheck disable=SC2046
"$cxx" -std=c++17 "$source_dir/tests/consumer/main.cpp" -o "$work/pkg-static" \
  $(pkg-config --static --cflags --libs YGITTags)
expect "the pkg-config --static consumer" "$("$work/pkg-static")" "2019-01-01 yeep-own"
cat > "$work/plugin.cpp" <<'CPP'
#include <YEEP/tags/YGITTags.h>
__attribute__((visibility("default"))) unsigned long pluginTagCount() { return YEEP::getGITTags().size(); }
CPP
# Every symbol the plugin exports is one of its own object's: a static YEEP
# adds none, template instantiations included.
# shellcheck disable=SC2046
"$cxx" -std=c++17 -fPIC -c "$work/plugin.cpp" -o "$work/plugin.o" $(pkg-config --static --cflags YGITTags)
# shellcheck disable=SC2046
"$cxx" -shared "$work/plugin.o" -o "$work/libplugin.so" $(pkg-config --static --libs YGITTags)
nm -D --defined-only "$work/libplugin.so" | grep -q pluginTagCount || fail "the plugin exports nothing"
foreign=$(comm -23 <(nm -D --defined-only "$work/libplugin.so" | awk '{print $3}' | LC_ALL=C sort -u) \
  <(nm --defined-only --extern-only "$work/plugin.o" | awk '{print $3}' | LC_ALL=C sort -u))
[ -z "$foreign" ] || fail "a shared object that links the static YEEP exports YEEP's symbols: $(c++filt <<<"$foreign")"

echo "PASS"
