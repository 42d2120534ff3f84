// SPDX-License-Identifier: MIT
// The tag text read from a git repository's own tags. Each test makes its own
// small repository in a temporary directory and checks the generator's output
// against what git itself lists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "YCommand.h"
#include "YTemporaryDirectory.h"

namespace {

namespace fs = std::filesystem;

using YEEP::test::YRun;

YRun run(const std::string& command) { return YEEP::test::runCommand(command + " 2>&1"); }

// The literals of a generated tag text, joined and with their escapes undone.
std::string decodeText(const std::string& generated) {
  std::string text;
  bool inside = false;
  for (std::size_t i = 0; i < generated.size(); ++i) {
    const char c = generated[i];
    if (!inside) {
      if (c == '/' && generated.compare(i, 2, "//") == 0)
        i = generated.find('\n', i);
      else if (c == '"')
        inside = true;
    } else if (c == '"') {
      inside = false;
    } else if (c == '\\') {
      text += static_cast<char>(std::stoi(generated.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      text += c;
    }
  }
  return text;
}

class YGitTagSource : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(repo());
    git("init -q -b main");
  }

  fs::path repo() const { return root_ / "repo"; }
  fs::path output() const { return root_ / "out"; }

  // Runs git in `dir` with a fixed identity; `when` sets the dates it records.
  void git(const std::string& args, const std::string& when = "2020-01-01T12:00:00+0000",
           const fs::path& dir = {}) {
    const YRun result =
        run("cd '" + (dir.empty() ? repo() : dir).string() +
            "' && env -u GIT_DIR -u GIT_WORK_TREE GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org"
            " GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.org GIT_AUTHOR_DATE='" +
            when + "' GIT_COMMITTER_DATE='" + when +
            "' git -c commit.gpgsign=false -c tag.gpgsign=false " + args);
    ASSERT_EQ(result.status, 0) << args << "\n" << result.output;
  }

  void commit(const std::string& when) { git("commit -q --allow-empty -m c", when); }

  // A program that the generator can run as git: a shell script of `body`.
  fs::path standInGit(const std::string& name, const std::string& body) const {
    const fs::path path = root_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  // The generator's output for `dir` (a tag list with --list).
  YRun generate(const fs::path& dir, const std::string& options = "--list",
                const std::string& environment = "") {
    return run(environment + " '" YEEP_GENERATOR "' " + options + " git '" YEEP_GIT "' '" +
               dir.string() + "' '" + output().string() + "'");
  }

  // What git lists, in the tag list's form.
  std::string gitList(const fs::path& dir) {
    const YRun result = run("env -u GIT_DIR git -C '" + dir.string() +
                            "' for-each-ref '--format=%(refname:strip=2) %(creatordate:short)'"
                            " refs/tags");
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
  }

  void expectListOf(const fs::path& dir, const std::string& expected) {
    const YRun result = generate(dir);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(YEEP::test::readFile(output()), expected);
    EXPECT_EQ(YEEP::test::readFile(output()), gitList(dir));
  }

  void expectFailure(const std::string& message, const std::string& environment = "") {
    const YRun result = generate(repo(), "--list", environment);
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find(message), std::string::npos) << result.output;
    EXPECT_FALSE(fs::exists(output()));
  }

  // A git that logs every run to git.log, then runs the real one.
  fs::path loggingGit() const { return standInGit("logging-git", loggingBody()); }
  std::string loggingBody() const {
    return "echo \"$@\" >> '" + (root_ / "git.log").string() + "'\nexec '" YEEP_GIT "' \"$@\"\n";
  }

  // One git program whose behaviour a test changes between generations, so
  // that every generation is asked of the same program.
  fs::path changingGit(const std::string& body) const { return standInGit("changing-git", body); }

  // The generation of a build with the usual settings (YEEP_TAGS_SOURCE
  // auto, no list), asked of `gitProgram`.
  YRun generateAuto(const fs::path& gitProgram, const std::string& environment = "",
                    const fs::path& dir = {}) {
    return run(environment + " '" YEEP_GENERATOR "' source auto '" + gitProgram.string() + "' '" +
               (dir.empty() ? repo() : dir).string() + "' - '" + output().string() + "'");
  }
  std::string textNow() const { return decodeText(YEEP::test::readFile(output())); }
  long gitRuns() const {
    std::ifstream in(root_ / "git.log");
    return std::count(std::istreambuf_iterator<char>(in), {}, '\n');
  }

  // Generates the tag text of `dir` with `gitProgram` (the logging git by
  // default), under `environment`; checks that it holds what git lists and
  // returns whether git was run.
  bool generateText(const fs::path& dir, const std::string& what,
                    const std::string& environment = "", fs::path gitProgram = {}) {
    if (gitProgram.empty()) gitProgram = loggingGit();
    const long before = gitRuns();
    const YRun result = run(environment + " '" YEEP_GENERATOR "' git '" + gitProgram.string() +
                            "' '" + dir.string() + "' '" + output().string() + "'");
    EXPECT_EQ(result.status, 0) << what << "\n" << result.output;
    std::string expected = run("env " + environment + " git -C '" + dir.string() +
                               "' for-each-ref '--format=%(refname:strip=2) %(creatordate:short)'"
                               " refs/tags")
                               .output;
    for (char& c : expected) c = c == '\n' ? ' ' : c;
    if (!expected.empty()) expected.pop_back();
    EXPECT_EQ(decodeText(YEEP::test::readFile(output())), expected) << what;
    return gitRuns() > before;
  }

  // A change is seen at once, and the generation after it runs no git.
  void expectChangeSeen(const fs::path& dir, const std::string& what,
                        const std::string& environment = "") {
    EXPECT_TRUE(generateText(dir, what, environment)) << what << ": git was not asked";
    EXPECT_FALSE(generateText(dir, what, environment)) << what << ": git ran again";
  }

  const YEEP::test::YTemporaryDirectory directory_{"YGitTagSource"};
  const fs::path& root_ = directory_.path();
};

TEST_F(YGitTagSource, TakesEachTagsCreatorDateInItsOwnTimeZone) {
  commit("2019-12-31T23:30:00-0800");  // 2020-01-01 in UTC
  git("tag v1.0-rc1");
  git("tag same-day-b");
  git("tag 'same-day-\"a\"'");
  commit("2021-06-15T12:00:00+0000");
  git("tag -a v1.0 -m release", "2021-06-16T00:30:00+0200");  // 2021-06-15 in UTC
  git("tag -a z-on-old-commit -m late HEAD~1", "2022-03-04T10:00:00+0000");
  expectListOf(repo(),
               "same-day-\"a\" 2019-12-31\nsame-day-b 2019-12-31\nv1.0 2021-06-16\n"
               "v1.0-rc1 2019-12-31\nz-on-old-commit 2022-03-04\n");

  // The tag text holds the same pairs, joined by single spaces.
  ASSERT_EQ(generate(repo(), "").status, 0);
  EXPECT_EQ(decodeText(YEEP::test::readFile(output())),
            "same-day-\"a\" 2019-12-31 same-day-b 2019-12-31 v1.0 2021-06-16 "
            "v1.0-rc1 2019-12-31 z-on-old-commit 2022-03-04");
}

TEST_F(YGitTagSource, FollowsNewDeletedAndMovedTags) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  expectListOf(repo(), "v1 2020-01-01\n");
  commit("2020-02-02T12:00:00+0000");
  git("tag v2");
  expectListOf(repo(), "v1 2020-01-01\nv2 2020-02-02\n");
  git("tag -d v1");
  expectListOf(repo(), "v2 2020-02-02\n");
  git("tag -f v2 HEAD~1");
  expectListOf(repo(), "v2 2020-01-01\n");
}

// A build with no tag change does not run git; every kind of change shows
// after one generation, however soon it follows the last one.
TEST_F(YGitTagSource, AsksGitOnlyWhenTheTagRefsCouldHaveChanged) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  expectChangeSeen(repo(), "first generation");
  commit("2020-02-02T12:00:00+0000");
  git("tag build/1");
  expectChangeSeen(repo(), "new tag in a nested folder");
  git("pack-refs --all");
  EXPECT_FALSE(generateText(repo(), "refs packed: the same tags"));
  git("tag -f v1 HEAD", "2020-02-02T12:00:00+0000");
  expectChangeSeen(repo(), "packed tag moved");
  git("tag -d build/1");
  expectChangeSeen(repo(), "packed tag deleted");
  git("tag -a v2 -m two HEAD~1", "2021-03-03T12:00:00+0000");
  git("gc -q");
  expectChangeSeen(repo(), "annotated tag, then gc");
  git("worktree add -q ../worktree");
  expectChangeSeen(root_ / "worktree", "a linked worktree");
  git("tag from-main");
  expectChangeSeen(root_ / "worktree", "a tag made in the main worktree");
}

TEST_F(YGitTagSource, ReadsPackedRefsAndLinkedWorktrees) {
  commit("2020-01-01T12:00:00+0000");
  git("tag -a v1 -m one", "2020-05-05T12:00:00+0000");
  git("tag v2");
  git("pack-refs --all");
  ASSERT_TRUE(fs::is_empty(repo() / ".git" / "refs" / "tags"));
  expectListOf(repo(), "v1 2020-05-05\nv2 2020-01-01\n");
  git("worktree add -q ../worktree");
  expectListOf(root_ / "worktree", "v1 2020-05-05\nv2 2020-01-01\n");
}

TEST_F(YGitTagSource, IgnoresAnInheritedRepository) {
  commit("2020-01-01T12:00:00+0000");
  git("tag mine");
  const fs::path other = root_ / "other";
  fs::create_directories(other);
  git("init -q -b main", "2020-01-01T12:00:00+0000", other);
  git("commit -q --allow-empty -m c", "2021-01-01T12:00:00+0000", other);
  git("tag theirs", "2021-01-01T12:00:00+0000", other);
  const YRun result = generate(
      repo(), "--list",
      "GIT_DIR='" + (other / ".git").string() + "' GIT_WORK_TREE='" + other.string() + "'");
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(YEEP::test::readFile(output()), "mine 2020-01-01\n");
}

TEST_F(YGitTagSource, NeverTakesTheTagsOfAnEnclosingRepository) {
  commit("2020-01-01T12:00:00+0000");
  git("tag outer");
  const fs::path inner = repo() / "unpacked" / "yeep";
  fs::create_directories(inner);
  const YRun result = generate(inner);
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(
      result.output.find("YEEP_TAGS_REPOSITORY (" + inner.string() +
                         ") lies inside the git work tree " + repo().string() + ", not at its top"),
      std::string::npos)
      << result.output;
  EXPECT_FALSE(fs::exists(output()));
  // YEEP's own sources unpacked there are told apart: the fix is another.
  const YRun own = run("'" YEEP_GENERATOR "' --list --own source git '" YEEP_GIT "' '" +
                       inner.string() + "' - '" + output().string() + "'");
  EXPECT_EQ(own.status, 1) << own.output;
  EXPECT_NE(
      own.output.find("the source directory lies inside the git work tree " + repo().string() +
                      ", not at its top; to list that repository's tags, "
                      "set YEEP_TAGS_REPOSITORY to it"),
      std::string::npos)
      << own.output;
}

// A name git accepts and the text cannot hold, pushed by anyone, leaves that
// tag out with a warning naming it; the others are taken. A repository whose
// only tags are left out has no tag.
TEST_F(YGitTagSource, LeavesOutNamesTheTextCannotHold) {
  commit("2020-01-01T12:00:00+0000");
  git("tag 'v1.0-caf\xc3\xa9'");
  YRun result = generate(repo(), "");
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("warning: git tag 'v1.0-caf\\xc3\\xa9' is left out: its name is not "
                               "printable ASCII"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(decodeText(YEEP::test::readFile(output())), "");

  git("tag v1.0");
  result = generate(repo());
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(YEEP::test::readFile(output()), "v1.0 2020-01-01\n");
  EXPECT_NE(result.output.find("'v1.0-caf\\xc3\\xa9' is left out"), std::string::npos)
      << result.output;
}

// Tags of real repositories that have no usable date of their own: an old
// annotated tag without a tagger takes the date of its commit; a tag of a tree
// or a blob, and a date past the year 9999, are left out with a warning.
TEST_F(YGitTagSource, DatesOldTagsAndLeavesOutTagsWithoutADate) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  git("tag tree-tag 'HEAD^{tree}'");
  git("tag blob-tag \"$(git hash-object -w --stdin </dev/null)\"");
  // An annotated tag as old tools wrote it: no tagger line.
  git("update-ref refs/tags/untagged \"$(printf 'object %s\\ntype commit\\ntag "
      "untagged\\n\\nold\\n'"
      " \"$(git rev-parse HEAD)\" | git hash-object -t tag -w --literally --stdin)\"");
  commit("@300000000000 +0000");  // the year 11476
  git("tag far-future");

  const YRun result = generate(repo());
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(YEEP::test::readFile(output()), "untagged 2020-01-01\nv1 2020-01-01\n");
  for (const char* warning :
       {"warning: git tag 'tree-tag' is left out: it points at a tree, which has no date",
        "warning: git tag 'blob-tag' is left out: it points at a blob, which has no date",
        "warning: git tag 'far-future' is left out: its date '11476-08-15' has a year past 9999"}) {
    EXPECT_NE(result.output.find(warning), std::string::npos) << warning << "\n" << result.output;
  }
}

// git's exit status decides, even when what it printed looks usable.
TEST_F(YGitTagSource, StopsWhenGitExitsWithAFailure) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  const fs::path standIn =
      standInGit("failing-git", "'" YEEP_GIT
                                "' \"$@\" || exit\n"
                                "case \"$*\" in *for-each-ref*) exit 3 ;; esac\n");
  for (const char* options : {"--list", ""}) {
    const YRun result =
        run("'" YEEP_GENERATOR "' " + std::string(options) + " git '" + standIn.string() + "' '" +
            repo().string() + "' '" + output().string() + "'");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("for-each-ref"), std::string::npos) << result.output;
    EXPECT_FALSE(fs::exists(output()));
  }
}

TEST_F(YGitTagSource, PassesOnGitsOwnFailure) {
  const fs::path plain = root_ / "plain";
  fs::create_directories(plain);
  const YRun notARepository =
      generate(plain, "--list", "GIT_CEILING_DIRECTORIES='" + root_.string() + "'");
  EXPECT_EQ(notARepository.status, 1);
  EXPECT_NE(notARepository.output.find("fatal:"), std::string::npos) << notARepository.output;

  const YRun noGit = run("'" YEEP_GENERATOR "' git /nonexistent/git '" + repo().string() + "' '" +
                         output().string() + "'");
  EXPECT_EQ(noGit.status, 1);
  EXPECT_NE(noGit.output.find("cannot run /nonexistent/git"), std::string::npos) << noGit.output;
}

TEST_F(YGitTagSource, StopsWhenGitRefusesTheRepository) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the repository to another owner";
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  // git refuses a repository that another user owns (safe.directory).
  fs::path home = root_ / "home";
  fs::create_directories(home);
  ASSERT_EQ(run("chown -R 65534:65534 '" + repo().string() + "'").status, 0);
  const YRun result =
      generate(repo(), "--list", "HOME='" + home.string() + "' GIT_CONFIG_NOSYSTEM=1");
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find("dubious ownership"), std::string::npos) << result.output;
  EXPECT_FALSE(fs::exists(output()));
}

// git commands that leave the tags alone (as editors and build servers run
// them all day) run no git at the next build.
TEST_F(YGitTagSource, RunsNoGitAfterCommandsThatLeaveTheTagsAlone) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  git("tag -a v2 -m two");
  const fs::path other = root_ / "other";
  git("clone -q '" + repo().string() + "' '" + other.string() + "'", "2020-01-01T12:00:00+0000",
      root_);
  git("remote add other '" + other.string() + "'");
  expectChangeSeen(repo(), "first generation");
  std::ofstream(repo() / "file") << "text";
  for (const char* command :
       {"status", "add file", "commit -q -m file", "status --porcelain", "fetch -q other", "gc -q",
        "pack-refs --all", "branch topic", "log --oneline -1", "stash list",
        "config user.name someone", "remote add another /nowhere", "branch -u other/main",
        "config color.ui always", "config alias.st status", "config branch.topic.rebase true"}) {
    git(command);
    EXPECT_FALSE(generateText(repo(), command)) << command << ": git ran";
  }
  // A build from a hook, or from a terminal that sets an identity: no
  // identity or commit date changes a tag's date.
  EXPECT_FALSE(generateText(repo(), "a build from a post-commit hook",
                            "GIT_AUTHOR_NAME=a GIT_AUTHOR_EMAIL=a@example.org "
                            "GIT_AUTHOR_DATE=@1600000000 GIT_COMMITTER_NAME=c "
                            "GIT_COMMITTER_EMAIL=c@example.org GIT_COMMITTER_DATE=@1600000000 "
                            "GIT_EDITOR=: GIT_REFLOG_ACTION=commit"))
      << "git ran";
}

// Whatever a tag's date depends on counts as a change, each seen at once,
// however quickly one follows another.
TEST_F(YGitTagSource, SeesEverythingATagsDateDependsOn) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  git("tag a/b/deep");
  expectChangeSeen(repo(), "first generation");
  commit("2020-02-02T12:00:00+0000");
  git("tag -f a/b/deep");
  expectChangeSeen(repo(), "a tag two folders deep moved");
  for (const char* when :
       {"2020-03-03T12:00:00+0000", "2020-04-04T12:00:00+0000", "2020-05-05T12:00:00+0000"}) {
    commit(when);
    git("tag -f v1");
    EXPECT_TRUE(generateText(repo(), std::string("a quick git tag -f at ") + when));
  }

  // A ref rewritten in place, with its times put back.
  const fs::path ref = repo() / ".git" / "refs" / "tags" / "v1";
  const auto written = fs::last_write_time(ref);
  std::ofstream(ref, std::ios::trunc)
      << run("git -C '" + repo().string() + "' rev-parse HEAD~3").output;
  fs::last_write_time(ref, written);
  expectChangeSeen(repo(), "a ref rewritten in place");

  // packed-refs edited in place, of the same size and times.
  git("pack-refs --all");
  EXPECT_FALSE(generateText(repo(), "packed: the same tags"));
  const fs::path packed = repo() / ".git" / "packed-refs";
  std::string text = YEEP::test::readFile(packed);
  const std::string head =
      run("git -C '" + repo().string() + "' rev-parse v1").output.substr(0, 40);
  const std::string first =
      run("git -C '" + repo().string() + "' rev-parse HEAD~4").output.substr(0, 40);
  const auto at = text.find(head + " refs/tags/v1");
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, 40, first);
  const auto packedTime = fs::last_write_time(packed);
  std::ofstream(packed, std::ios::binary | std::ios::trunc) << text;
  fs::last_write_time(packed, packedTime);
  expectChangeSeen(repo(), "packed-refs edited in place");

  // A replace ref of a tagged commit, then turned off by a variable, by an
  // included config file and by the global one.
  commit("2021-06-06T12:00:00+0000");
  git("replace \"$(git rev-parse v1)\" HEAD");
  expectChangeSeen(repo(), "git replace of a tagged commit");
  expectChangeSeen(repo(), "GIT_NO_REPLACE_OBJECTS", "GIT_NO_REPLACE_OBJECTS=1");
  expectChangeSeen(repo(), "GIT_NO_REPLACE_OBJECTS unset");
  std::ofstream(root_ / "included.config") << "[core]\n\tuseReplaceRefs = false\n";
  git("config include.path '" + (root_ / "included.config").string() + "'");
  expectChangeSeen(repo(), "an included config file");
  std::ofstream(root_ / "included.config") << "[core]\n\tuseReplaceRefs = true\n";
  expectChangeSeen(repo(), "the included file changed");
  fs::create_directories(root_ / "home");
  std::ofstream(root_ / "home" / ".gitconfig") << "[core]\n\tuseReplaceRefs = false\n";
  git("config --unset include.path");
  expectChangeSeen(repo(), "the global config", "HOME='" + (root_ / "home").string() + "'");
  std::ofstream(root_ / "home" / ".gitconfig") << "[core]\n\tuseReplaceRefs = true\n";
  expectChangeSeen(repo(), "the global config changed", "HOME='" + (root_ / "home").string() + "'");

  // A tag that is a symbolic ref takes the date of what it points at.
  git("branch nightly HEAD~1");
  git("symbolic-ref refs/tags/latest refs/heads/nightly");
  expectChangeSeen(repo(), "a symbolic tag");
  git("update-ref refs/heads/nightly HEAD");
  expectChangeSeen(repo(), "the branch a symbolic tag points at moved");
  git("pack-refs --all");
  git("update-ref refs/heads/nightly HEAD~2");
  expectChangeSeen(repo(), "the packed branch a symbolic tag points at moved");
  git("tag -d latest");
  expectChangeSeen(repo(), "the symbolic tag deleted");
  // Symbolic tags that name each other end nowhere: git lists neither.
  git("symbolic-ref refs/tags/loop-a refs/tags/loop-b");
  git("symbolic-ref refs/tags/loop-b refs/tags/loop-a");
  expectChangeSeen(repo(), "two symbolic tags that name each other");
  git("symbolic-ref -d refs/tags/loop-a");
  git("symbolic-ref -d refs/tags/loop-b");
  git("replace -d \"$(git rev-parse v1)\"");
  expectChangeSeen(repo(), "a packed replace ref deleted");

  // Deleting the tag that sorts last by name shortens the text.
  git("tag zz-last");
  expectChangeSeen(repo(), "a tag that sorts last");
  git("tag -d zz-last");
  expectChangeSeen(repo(), "the tag that sorts last deleted");
}

// refs/tags linked to a folder that several clones share: a tag made there
// is seen.
// Ref files that changed within 4 seconds of a build are read again by every
// build; older ones only when their stat changed. One rewritten in place with
// its times put back, long after the last read, is seen all the same.
TEST_F(YGitTagSource, SeesALooseRefRewrittenInPlaceLongAfterItWasRead) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  commit("2020-02-02T12:00:00+0000");
  git("tag v2");
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  expectChangeSeen(repo(), "first generation");
  const std::string kept = YEEP::test::readFile(output().string() + ".refs");
  EXPECT_NE(kept.find("refs/tags/v1"), std::string::npos) << "the settled refs were not kept";
  const fs::path ref = repo() / ".git" / "refs" / "tags" / "v1";
  const auto written = fs::last_write_time(ref);
  std::ofstream(ref, std::ios::trunc)
      << run("git -C '" + repo().string() + "' rev-parse v2").output;
  fs::last_write_time(ref, written);
  expectChangeSeen(repo(), "a ref rewritten in place after the cache took it");
}

TEST_F(YGitTagSource, FollowsALinkedTagFolder) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  const fs::path shared = root_ / "shared-tags";
  fs::rename(repo() / ".git" / "refs" / "tags", shared);
  fs::create_directory_symlink(shared, repo() / ".git" / "refs" / "tags");
  expectChangeSeen(repo(), "linked tag folder");
  git("tag v2");
  ASSERT_TRUE(fs::exists(shared / "v2"));
  expectChangeSeen(repo(), "a tag made in the linked folder");
  // A tag ref file that is a link to a file elsewhere, which git reads through.
  const fs::path elsewhere = root_ / "elsewhere-ref";
  std::ofstream(elsewhere) << YEEP::test::readFile(shared / "v1");
  fs::create_symlink(elsewhere, shared / "linked");
  expectChangeSeen(repo(), "a linked tag file");
  commit("2021-02-02T12:00:00+0000");
  git("rev-parse HEAD > '" + elsewhere.string() + "'");
  expectChangeSeen(repo(), "the file a linked tag file names, rewritten");
  EXPECT_EQ(textNow(), "linked 2021-02-02 v1 2020-01-01 v2 2020-01-01");
}

// A bare repository (a mirror) is read like a work tree, as fresh.
TEST_F(YGitTagSource, ReadsABareMirror) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  const fs::path mirror = root_ / "mirror.git";
  git("clone -q --mirror '" + repo().string() + "' '" + mirror.string() + "'",
      "2020-01-01T12:00:00+0000", root_);
  expectChangeSeen(mirror, "a bare mirror");
  commit("2020-02-02T12:00:00+0000");
  git("tag v2");
  git("push -q '" + mirror.string() + "' v2");
  expectChangeSeen(mirror, "a tag pushed to the mirror");
  // Not a folder inside one: its tags are another project's.
  const YRun inside = generate(mirror / "refs");
  EXPECT_EQ(inside.status, 1) << inside.output;
}

// Refs that only git can read are asked of git every time.
TEST_F(YGitTagSource, AsksGitEveryTimeWhereItCannotReadTheRefs) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  fs::create_directories(repo() / ".git" / "reftable");
  EXPECT_TRUE(generateText(repo(), "reftable, first"));
  EXPECT_TRUE(generateText(repo(), "reftable, again"));
}

// The text and its stamp always belong together: a text gone, a failing git,
// git killed halfway or a text that cannot be written never leave a stale
// table behind.
TEST_F(YGitTagSource, NeverKeepsATextItsStampDoesNotVouchFor) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  expectChangeSeen(repo(), "first generation");
  fs::remove(output());
  EXPECT_TRUE(generateText(repo(), "text removed, stamp kept"));

  const auto generateWith = [&](const fs::path& program) {
    return run("'" YEEP_GENERATOR "' git '" + program.string() + "' '" + repo().string() + "' '" +
               output().string() + "'");
  };
  commit("2020-02-02T12:00:00+0000");
  git("tag v2");
  const fs::path failing = standInGit("failing-git", "exit 1\n");
  EXPECT_EQ(generateWith(failing).status, 1);
  EXPECT_TRUE(generateText(repo(), "a good run after a failing one"));

  git("tag v3");
  const fs::path halfway = standInGit("halfway-git", "case \"$*\" in *for-each-ref*) '" YEEP_GIT
                                                     "' \"$@\" | head -c 20; kill -9 $$ ;;\n"
                                                     "*) exec '" YEEP_GIT "' \"$@\" ;; esac\n");
  const YRun killed = generateWith(halfway);
  EXPECT_EQ(killed.status, 1) << killed.output;
  EXPECT_NE(killed.output.find("killed by signal 9"), std::string::npos) << killed.output;
  EXPECT_TRUE(generateText(repo(), "a good run after git was killed"));

  git("tag v4");
  const YRun full = run("trap '' XFSZ; ulimit -f 0; '" YEEP_GENERATOR "' git '" YEEP_GIT "' '" +
                        repo().string() + "' '" + output().string() + "'");
  EXPECT_EQ(full.status, 1) << full.output;
  EXPECT_NE(full.output.find("cannot write"), std::string::npos) << full.output;
  EXPECT_TRUE(generateText(repo(), "a good run after a failed write"));
}

// Another version of the generator writes the text again; two
// configurations of one version share it.
TEST_F(YGitTagSource, WritesAgainForAnotherGenerator) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  expectChangeSeen(repo(), "first generation");
  const long before = gitRuns();
  const YRun other = run("'" YEEP_OTHER_GENERATOR "' git '" + loggingGit().string() + "' '" +
                         repo().string() + "' '" + output().string() + "'");
  ASSERT_EQ(other.status, 0) << other.output;
  EXPECT_GT(gitRuns(), before) << "another generator took this one's stamp";
  EXPECT_TRUE(generateText(repo(), "back to this generator"));
}

// Generations of one text at once, while a tag moves, all succeed and leave
// a text that the next generation finds current.
TEST_F(YGitTagSource, GenerationsAtOnceAgree) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  commit("2020-02-02T12:00:00+0000");
  std::string command;
  for (int i = 0; i < 12; ++i) {
    command += "'" YEEP_GENERATOR "' git '" YEEP_GIT "' '" + repo().string() + "' '" +
               output().string() + "' & ";
    if (i == 5) command += "git -C '" + repo().string() + "' tag -f v1 >/dev/null & ";
  }
  const YRun all =
      run("fail=0; " + command + "for job in $(jobs -p); do wait $job || fail=1; done; exit $fail");
  EXPECT_EQ(all.status, 0) << all.output;
  generateText(repo(), "after the generations at once");
  EXPECT_FALSE(generateText(repo(), "the one after"));
}

// What git's tag objects gave is kept beside the text, so that a build after
// a new tag asks cat-file for the new objects only; a cache that is damaged or
// another build folder's costs one full read, and one kept while no
// replacement was in effect is not taken while one is.
TEST_F(YGitTagSource, ReadsOnlyTheObjectsItHasNotReadBefore) {
  const fs::path asked = root_ / "cat-file.input";
  const fs::path gitProgram = standInGit(
      "object-logging-git",
      "echo \"$@\" >> '" + (root_ / "git.log").string() + "'\ncase \"$*\" in *cat-file*) tee -a '" +
          asked.string() + "' | '" YEEP_GIT "' \"$@\" ;;\n*) exec '" YEEP_GIT "' \"$@\" ;; esac\n");
  const auto objectsAsked = [&asked] {
    std::ifstream in(asked);
    const long count = std::count(std::istreambuf_iterator<char>(in), {}, '\n');
    fs::remove(asked);
    return count;
  };
  const auto rerun = [this, &gitProgram](const std::string& what,
                                         const std::string& environment = "") {
    fs::remove(output().string() + ".stamp");  // git is asked again
    EXPECT_TRUE(generateText(repo(), what, environment, gitProgram)) << what;
  };
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  git("tag -a v1-annotated -m v1", "2020-01-02T12:00:00+0000");
  commit("2020-02-02T12:00:00+0000");
  git("tag v2");
  EXPECT_TRUE(generateText(repo(), "first", "", gitProgram));
  EXPECT_EQ(objectsAsked(), 3);
  commit("2020-03-03T12:00:00+0000");
  git("tag v3");
  fs::remove(root_ / "git.log");
  EXPECT_TRUE(generateText(repo(), "a new tag", "", gitProgram));
  EXPECT_EQ(objectsAsked(), 1);
  // Two runs of git: the work tree's top is told by its files.
  const std::string runs = YEEP::test::readFile(root_ / "git.log");
  EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 2) << runs;
  EXPECT_EQ(runs.find("rev-parse"), std::string::npos) << runs;
  git("tag v3-again v3");
  git("tag -d v1");
  EXPECT_TRUE(generateText(repo(), "a tag of a commit read before, a tag deleted", "", gitProgram));
  EXPECT_EQ(objectsAsked(), 0);
  git("tag v1 HEAD~2");
  EXPECT_TRUE(generateText(repo(), "a deleted tag back", "", gitProgram));
  EXPECT_EQ(objectsAsked(), 1);

  // Damaged or foreign: every object is read again, and the dates are git's.
  const fs::path cache = output().string() + ".objects";
  const std::string kept = YEEP::test::readFile(cache);
  ASSERT_NE(kept.find(" d 2020-03-03\n"), std::string::npos) << kept;
  std::string wrongDate = kept;
  wrongDate.replace(wrongDate.find(" d 2020-03-03\n"), 14, " d 2020-03-04\n");
  const struct {
    const char* what;
    std::string content;
  } damaged[] = {
      {"a date changed", wrongDate},
      {"cut short", kept.substr(0, kept.size() / 2)},
      {"its last line lost", kept.substr(0, kept.rfind("end "))},
      {"empty", ""},
      {"another build folder's",
       [&] {
         std::string text = kept;
         const std::string mine = "for " + cache.string() + "\n";
         text.replace(text.find(mine), mine.size(),
                      "for " + (root_ / "other.objects").string() + "\n");
         return text;
       }()},
  };
  for (const auto& d : damaged) {
    std::ofstream(cache, std::ios::binary | std::ios::trunc) << d.content;
    rerun(d.what);
    EXPECT_EQ(objectsAsked(), 4) << d.what;
    EXPECT_EQ(textNow(),
              "v1 2020-01-01 v1-annotated 2020-01-02 v2 2020-02-02 v3 2020-03-03 "
              "v3-again 2020-03-03")
        << d.what;
  }
  rerun("read back in full");
  EXPECT_EQ(objectsAsked(), 0);

  // While a replace ref is there, nothing is taken from the file nor kept in
  // it: once it goes, the objects' own dates are those kept.
  git("replace \"$(git rev-parse v3)\" HEAD~1");
  EXPECT_TRUE(generateText(repo(), "a replaced commit", "", gitProgram));
  EXPECT_EQ(textNow(),
            "v1 2020-01-01 v1-annotated 2020-01-02 v2 2020-02-02 v3 2020-02-02 "
            "v3-again 2020-02-02");
  EXPECT_EQ(objectsAsked(), 4);
  git("replace -d \"$(git rev-parse v3)\"");
  EXPECT_TRUE(generateText(repo(), "the replacement gone", "", gitProgram));
  EXPECT_EQ(textNow(),
            "v1 2020-01-01 v1-annotated 2020-01-02 v2 2020-02-02 v3 2020-03-03 "
            "v3-again 2020-03-03");
  EXPECT_EQ(objectsAsked(), 0);
  // A grafts file, which may give a commit other parents, likewise.
  const std::string quiet =
      "GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=advice.graftFileDeprecated GIT_CONFIG_VALUE_0=false";
  std::ofstream(repo() / ".git" / "info" / "grafts") << "";
  rerun("a grafts file", quiet);
  EXPECT_EQ(objectsAsked(), 4);
  fs::remove(repo() / ".git" / "info" / "grafts");
  rerun("the grafts file gone", quiet);
  EXPECT_EQ(objectsAsked(), 0);
}

// A work tree whose config moves it elsewhere, or says it is bare, is asked
// of git as before: its files alone do not make it the top.
TEST_F(YGitTagSource, AsksGitWhereTheConfigMovesTheWorkTree) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  expectListOf(repo(), "v1 2020-01-01\n");
  fs::create_directories(root_ / "elsewhere");
  for (const std::string& setting :
       {"core.worktree '" + (root_ / "elsewhere").string() + "'", std::string("core.bare true")}) {
    git("config " + setting);
    const YRun result = generate(repo());
    EXPECT_EQ(result.status, 1) << setting << "\n" << result.output;
    EXPECT_NE(result.output.find("not at its top"), std::string::npos) << setting << "\n"
                                                                       << result.output;
    git("config --unset " + setting.substr(0, setting.find(' ')));
  }
  expectListOf(repo(), "v1 2020-01-01\n");
}

// A tag without a tagger whose target is another tag takes the date of the
// commit at the end of the chain.
TEST_F(YGitTagSource, DatesATaggerlessTagOfATagByItsCommit) {
  commit("2020-01-01T12:00:00+0000");
  git("tag -a inner -m inner", "2021-01-01T12:00:00+0000");
  git("update-ref refs/tags/outer \"$(printf 'object %s\\ntype tag\\ntag outer\\n\\nold\\n'"
      " \"$(git rev-parse inner)\" | git hash-object -t tag -w --literally --stdin)\"");
  const YRun result = generate(repo());
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(YEEP::test::readFile(output()), "inner 2021-01-01\nouter 2020-01-01\n");
}

// git unable to answer for a while is no answer about the tags: every build
// says so and asks again, and the first build once git answers has the tags.
TEST_F(YGitTagSource, AsksAgainUntilGitAnswers) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  const struct {
    const char* what;
    std::string body;  // empty: no program at all
    const char* said;
  } cases[] = {
      {"git missing", "", "cannot run"},
      {"git exiting 128", "echo 'fatal: not today' >&2; exit 128\n", "fatal: not today"},
      {"git killed", "kill -9 $$\n", "killed by signal 9"},
  };
  const fs::path program = root_ / "changing-git";
  for (const auto& c : cases) {
    fs::remove(output());
    fs::remove(program);
    if (!c.body.empty()) changingGit(c.body);
    for (int build = 0; build < 2; ++build) {
      const YRun unanswered = generateAuto(program);
      EXPECT_EQ(unanswered.status, 0) << c.what << "\n" << unanswered.output;
      EXPECT_NE(unanswered.output.find(c.said), std::string::npos) << c.what << "\n"
                                                                   << unanswered.output;
      EXPECT_NE(unanswered.output.find("the next build asks"), std::string::npos)
          << c.what << "\n"
          << unanswered.output;
      EXPECT_EQ(textNow(), "") << c.what;
    }
    changingGit(loggingBody());
    const long before = gitRuns();
    const YRun answered = generateAuto(program);
    EXPECT_EQ(answered.status, 0) << c.what << "\n" << answered.output;
    EXPECT_GT(gitRuns(), before) << c.what << ": git was not asked once it could answer";
    EXPECT_EQ(textNow(), "v1 2020-01-01") << c.what;
    const long after = gitRuns();
    ASSERT_EQ(generateAuto(program).status, 0);
    EXPECT_EQ(gitRuns(), after) << c.what << ": git asked again with nothing changed";
  }
}

TEST_F(YGitTagSource, AsksAgainOnceGitTakesTheRepositoryItRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the repository to another owner";
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  fs::create_directories(root_ / "home");
  const std::string environment = "HOME='" + (root_ / "home").string() + "' GIT_CONFIG_NOSYSTEM=1";
  const fs::path program = changingGit(loggingBody());
  for (const char* fix : {"chown", "safe.directory"}) {
    fs::remove(output());
    fs::remove(root_ / "home" / ".gitconfig");
    ASSERT_EQ(run("chown -R 65534:65534 '" + repo().string() + "'").status, 0);
    const YRun refused = generateAuto(program, environment);
    EXPECT_EQ(refused.status, 0) << refused.output;
    EXPECT_NE(refused.output.find("dubious ownership"), std::string::npos) << refused.output;
    EXPECT_EQ(textNow(), "") << fix;
    if (std::string(fix) == "chown") {
      ASSERT_EQ(run("chown -R 0:0 '" + repo().string() + "'").status, 0);
    } else {
      std::ofstream(root_ / "home" / ".gitconfig")
          << "[safe]\n\tdirectory = " << repo().string() << "\n";
    }
    const YRun taken = generateAuto(program, environment);
    EXPECT_EQ(taken.status, 0) << taken.output;
    EXPECT_EQ(textNow(), "v1 2020-01-01") << "after " << fix;
    ASSERT_EQ(run("chown -R 0:0 '" + repo().string() + "'").status, 0);
  }
}

// The stamp vouches only for what git read: a tag moved away while git reads
// it, and back before the build ends, is read again at the next build.
TEST_F(YGitTagSource, VouchesOnlyForWhatGitRead) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  commit("2020-02-02T12:00:00+0000");
  const std::string repository = repo().string();
  const fs::path program = changingGit(
      "case \"$*\" in *for-each-ref*)\n"
      "  '" YEEP_GIT "' -C '" +
      repository +
      "' tag -f v1 main >/dev/null 2>&1\n"
      "  '" YEEP_GIT
      "' \"$@\"; status=$?\n"
      "  '" YEEP_GIT "' -C '" +
      repository +
      "' tag -f v1 main~1 >/dev/null 2>&1\n"
      "  exit $status ;;\n"
      "esac\nexec '" YEEP_GIT "' \"$@\"\n");
  const YRun moving = run("'" YEEP_GENERATOR "' git '" + program.string() + "' '" + repository +
                          "' '" + output().string() + "'");
  ASSERT_EQ(moving.status, 0) << moving.output;
  EXPECT_EQ(textNow(), "v1 2020-02-02") << "git's answer while the tag was away";
  changingGit(loggingBody());
  EXPECT_TRUE(generateText(repo(), "the tag back where it was", "", program));
  EXPECT_EQ(textNow(), "v1 2020-01-01");
  EXPECT_FALSE(generateText(repo(), "the build after", "", program));
}

// A tag that is a symbolic ref to HEAD follows the HEAD of the worktree the
// build reads, not the main one's.
TEST_F(YGitTagSource, FollowsTheHeadOfTheWorktreeItReads) {
  commit("2020-01-01T12:00:00+0000");
  commit("2020-02-02T12:00:00+0000");
  const fs::path worktree = root_ / "worktree";
  git("worktree add -q -b side '" + worktree.string() + "' HEAD~1");
  std::ofstream(repo() / ".git" / "refs" / "tags" / "here") << "ref: HEAD\n";
  expectChangeSeen(worktree, "a symbolic tag to HEAD in a linked worktree");
  EXPECT_EQ(textNow(), "here 2020-01-01");
  git("commit -q --allow-empty -m w", "2020-03-03T12:00:00+0000", worktree);
  expectChangeSeen(worktree, "a commit in the linked worktree");
  EXPECT_EQ(textNow(), "here 2020-03-03");
  git("checkout -q --detach HEAD~1", "2020-03-03T12:00:00+0000", worktree);
  expectChangeSeen(worktree, "a checkout in the linked worktree");
  EXPECT_EQ(textNow(), "here 2020-01-01");
  commit("2020-04-04T12:00:00+0000");
  EXPECT_FALSE(generateText(worktree, "a commit in the main worktree"));
}

// Every way config reaches git counts, each seen at once: an include written
// with a comment or on its header's line, an include given in the
// environment, a condition on the branch, another base for replacements.
// Each flips whether a replace ref of a tagged commit counts.
TEST_F(YGitTagSource, SeesEveryConfigGitReads) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  commit("2021-06-06T12:00:00+0000");
  git("replace \"$(git rev-parse v1)\" HEAD");
  expectChangeSeen(repo(), "a replace ref of a tagged commit");
  EXPECT_EQ(textNow(), "v1 2021-06-06");
  const fs::path config = repo() / ".git" / "config";
  const std::string original = YEEP::test::readFile(config);
  const fs::path included = root_ / "included.config";
  const auto replaceRefs = [&](bool on) {
    std::ofstream(included) << "[core]\n\tuseReplaceRefs = " << (on ? "true" : "false") << "\n";
  };
  const std::string home = "HOME='" + root_.string() + "'";  // ~/included.config is `included`
  const fs::path elsewhere = root_ / "elsewhere.config";     // a file that includes `included`
  const std::string includesIt = "[include]\n\tpath = " + included.string() + "\n";
  const struct {
    const char* what;
    std::string config;       // appended to the repository's config
    std::string file;         // written to `elsewhere`
    std::string environment;  // given to git and the generator
  } cases[] = {
      {"an include with a comment", "[include]\n\tpath = " + included.string() + " ; a note\n", "",
       ""},
      {"an include on its header's line", "[include] path = " + included.string() + "\n", "", ""},
      {"an include of ~/", "[include]\n\tpath = ~/included.config\n", "", home},
      {"an includeIf gitdir",
       "[includeIf \"gitdir:" + repo().string() + "/\"]\n\tpath = " + included.string() + "\n", "",
       ""},
      {"the worktree's own config", "[extensions]\n\tworktreeConfig = true\n", "", ""},
      {"the global config", "", includesIt, "GIT_CONFIG_GLOBAL='" + elsewhere.string() + "'"},
      {"the XDG config", "", includesIt, "XDG_CONFIG_HOME='" + root_.string() + "' " + home},
      {"the system config", "", includesIt, "GIT_CONFIG_SYSTEM='" + elsewhere.string() + "'"},
      {"an include in the environment", "", "",
       "GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=include.path GIT_CONFIG_VALUE_0='" + included.string() +
           "'"},
      {"an include through git -c", "", "",
       "GIT_CONFIG_PARAMETERS=\"'include.path'='" + included.string() + "'\""},
  };
  const fs::path worktreeConfig = repo() / ".git" / "config.worktree";
  fs::create_directories(root_ / "git");
  const fs::path xdg = root_ / "git" / "config";
  for (const auto& c : cases) {
    replaceRefs(true);
    std::ofstream(config) << original << c.config;
    fs::remove(worktreeConfig);
    fs::remove(xdg);
    if (c.config.find("worktreeConfig") != std::string::npos) {
      std::ofstream(worktreeConfig) << includesIt;
    }
    std::ofstream(elsewhere) << c.file;
    if (c.environment.find("XDG") != std::string::npos) std::ofstream(xdg) << c.file;
    generateText(repo(), std::string(c.what) + ", first", c.environment);
    replaceRefs(false);
    expectChangeSeen(repo(), std::string(c.what) + ", turning replacements off", c.environment);
    EXPECT_EQ(textNow(), "v1 2020-01-01") << c.what;
    replaceRefs(true);
    expectChangeSeen(repo(), std::string(c.what) + ", turning them on", c.environment);
    EXPECT_EQ(textNow(), "v1 2021-06-06") << c.what;
  }
  fs::remove(worktreeConfig);
  fs::remove(xdg);

  // A system config that git is told not to read changes nothing.
  std::ofstream(config) << original;
  std::ofstream(elsewhere) << "[core]\n\tuseReplaceRefs = true\n";
  const std::string noSystem =
      "GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_SYSTEM='" + elsewhere.string() + "'";
  generateText(repo(), "a system config not read", noSystem);
  std::ofstream(elsewhere) << "[core]\n\tuseReplaceRefs = false\n";
  EXPECT_FALSE(generateText(repo(), "a system config not read, changed", noSystem));
  EXPECT_EQ(textNow(), "v1 2021-06-06");

  // A condition on the branch, or on the remotes' URLs: what a user does
  // turns it on and off.
  replaceRefs(false);
  const struct {
    const char* condition;
    const char* on;
    const char* off;
  } conditions[] = {
      {"onbranch:other", "checkout -q -b other", "checkout -q main"},
      {"hasconfig:remote.*.url:https://example.org/**",
       "remote add origin https://example.org/r.git", "remote remove origin"},
  };
  for (const auto& c : conditions) {
    std::ofstream(config) << original << "[includeIf \"" << c.condition
                          << "\"]\n\tpath = " << included.string() << "\n";
    expectChangeSeen(repo(), std::string("a condition ") + c.condition);
    EXPECT_EQ(textNow(), "v1 2021-06-06") << c.condition;
    git(c.on);
    expectChangeSeen(repo(), c.on);
    EXPECT_EQ(textNow(), "v1 2020-01-01") << c.on;
    git(c.off);
    expectChangeSeen(repo(), c.off);
    EXPECT_EQ(textNow(), "v1 2021-06-06") << c.off;
  }
  std::ofstream(config) << original;

  // Replacements below another base.
  const std::string base = "GIT_REPLACE_REF_BASE=refs/other-replace/";
  git("update-ref \"refs/other-replace/$(git rev-parse v1)\" HEAD");
  expectChangeSeen(repo(), "another base for replacements", base);
  EXPECT_EQ(textNow(), "v1 2021-06-06");
  commit("2022-07-07T12:00:00+0000");
  git("update-ref \"refs/other-replace/$(git rev-parse v1)\" HEAD");
  expectChangeSeen(repo(), "a replacement below the other base", base);
  EXPECT_EQ(textNow(), "v1 2022-07-07");
}

// Tagger lines with no date that can be read, as histories imported from
// other systems have them: the tag takes the date of the commit it ends at, as
// `git log -1 TAG` dates it, and one warning line counts them. Where git reads
// a date from a line fsck rejects, or a time of -0, the date is git's.
TEST_F(YGitTagSource, DatesTagsWhoseTaggerLineHasNoDateByTheirCommit) {
  commit("2020-01-01T12:00:00+0000");
  git("tag -a inner -m inner", "2021-01-01T12:00:00+0000");
  const std::string head = "$(git rev-parse HEAD)";
  const struct {
    const char* name;
    std::string object;  // what it points at
    const char* type;
    const char* tagger;
  } cases[] = {
      {"imported-1998", head, "commit", "Jeff Johnson <jbj@redhat.com>"},
      {"negative-time", head, "commit", "T <t@example.org> -1 +0000"},
      {"overflowing-time", head, "commit", "T <t@example.org> 99999999999999999999 +0000"},
      {"zone-of-hours", head, "commit", "T <t@example.org> 1600000000 +051800"},
      {"no-zone", head, "commit", "T <t@example.org> 1600000000"},
      {"year-11476", head, "commit", "T <t@example.org> 300000000000 +0000"},
      {"of-a-tag", "$(git rev-parse inner)", "tag", "T <t@example.org>"},
      {"of-a-tree", "$(git rev-parse 'HEAD^{tree}')", "tree", "T <t@example.org>"},
      {"zero-time", head, "commit", "T <t@example.org> -0 +0000"},
      {"zero-padded", head, "commit", "T <t@example.org> 01600000000 +0000"},
  };
  for (const auto& c : cases) {
    git(std::string("update-ref refs/tags/") + c.name + " \"$(printf 'object %s\\ntype " + c.type +
        "\\ntag " + c.name + "\\ntagger " + c.tagger + "\\n\\nold\\n' \"" + c.object +
        "\" | git hash-object -t tag -w --literally --stdin)\"");
  }
  const YRun result = generate(repo());
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(YEEP::test::readFile(output()),
            "imported-1998 2020-01-01\ninner 2021-01-01\nnegative-time 2020-01-01\n"
            "no-zone 2020-01-01\nof-a-tag 2020-01-01\noverflowing-time 2020-01-01\n"
            "year-11476 2020-01-01\nzero-padded 2020-09-13\nzero-time 1970-01-01\n"
            "zone-of-hours 2020-01-01\n");
  // git's own answers: the commit for `git log`, the same creator date where
  // git reads one.
  EXPECT_EQ(run("git -C '" + repo().string() + "' log -1 --format=%cs imported-1998").output,
            "2020-01-01\n");
  const std::string listed = gitList(repo());
  for (const char* same : {"zero-padded 2020-09-13\n", "zero-time 1970-01-01\n"}) {
    EXPECT_NE(listed.find(same), std::string::npos) << listed;
  }
  EXPECT_NE(result.output.find("warning: 7 git tags 'imported-1998', 'negative-time', 'no-zone' "
                               "and 4 more of " +
                               repo().string() +
                               " take the date of the commit each ends at, since their tagger "
                               "line gives no date that can be read\n"),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("warning: git tag 'of-a-tree' is left out: its tagger line gives no "
                               "date that can be read (no date), and it ends at a tree, which "
                               "has no date\n"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 2) << result.output;

  // Configuring says it once, as one warning.
  const YRun described =
      run("'" YEEP_GENERATOR "' --describe source git '" YEEP_GIT "' '" + repo().string() + "' -");
  EXPECT_NE(described.output.find("\nwarning YEEP: 7 git tags 'imported-1998', "),
            std::string::npos)
      << described.output;
}

// No setting of the user's changes what git is asked: a chain of tags that
// ends at a signed commit, with signatures shown in every log.
TEST_F(YGitTagSource, ReadsDatesWhateverTheUsersSettings) {
  const std::string signedCommit =
      "tree $(git hash-object -t tree /dev/null)\\n"
      "author T <t@example.org> 1577880000 +0000\\ncommitter T <t@example.org> 1577880000 +0000\\n"
      "gpgsig -----BEGIN PGP SIGNATURE-----\\n \\n AAAA\\n -----END PGP "
      "SIGNATURE-----\\n\\nsigned\\n";
  git("update-ref refs/heads/main \"$(printf \"" + signedCommit +
      "\" | git hash-object -t commit -w --literally --stdin)\"");
  git("tag -a inner -m inner", "2021-01-01T12:00:00+0000");
  git("update-ref refs/tags/outer \"$(printf 'object %s\\ntype tag\\ntag outer\\n\\nold\\n'"
      " \"$(git rev-parse inner)\" | git hash-object -t tag -w --literally --stdin)\"");
  git("config log.showSignature true");
  git("config log.date iso");
  git("config format.pretty oneline");
  const YRun result = generate(repo());
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(YEEP::test::readFile(output()), "inner 2021-01-01\nouter 2020-01-01\n");
}

// A bare mirror under a hardened setting that lets git use a bare repository
// only when it is named as one.
TEST_F(YGitTagSource, ReadsABareMirrorGitOnlyTakesWhenNamed) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  const fs::path mirror = root_ / "mirror.git";
  git("clone -q --mirror '" + repo().string() + "' '" + mirror.string() + "'",
      "2020-01-01T12:00:00+0000", root_);
  std::ofstream(root_ / "hardened.config") << "[safe]\n\tbareRepository = explicit\n";
  const std::string hardened = "GIT_CONFIG_GLOBAL='" + (root_ / "hardened.config").string() + "'";
  const YRun result = generate(mirror, "--list", hardened);
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(YEEP::test::readFile(output()), "v1 2020-01-01\n");
  const YRun text = generate(mirror, "", hardened);
  ASSERT_EQ(text.status, 0) << text.output;
}

// A git that hangs stops the build once its time is up, naming the command;
// what it started is stopped too.
TEST_F(YGitTagSource, StopsAGitThatHangs) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  // It starts a command that would outlive it, and notes that command's pid.
  const fs::path pid = root_ / "sleep.pid";
  const fs::path hanging = standInGit(
      "hanging-git", "case \"$*\" in *for-each-ref*) sleep 300 & echo $! > '" + pid.string() +
                         "'; wait; exit 0 ;; esac\nexec '" YEEP_GIT "' \"$@\"\n");
  const auto started = std::chrono::steady_clock::now();
  const YRun result =
      run("'" YEEP_GENERATOR "' --git-time-limit 1 source auto '" + hanging.string() + "' '" +
          repo().string() + "' - '" + output().string() + "'");
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find("for-each-ref"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("did not finish within 1 s"), std::string::npos) << result.output;
  EXPECT_LT(took, std::chrono::seconds(30));
  ASSERT_TRUE(fs::exists(pid));
  // Killed, it may linger as a zombie no one reaps: only a live one counts.
  EXPECT_NE(run("sleep 0.2; p=$(cat '" + pid.string() +
                "'); [ -e /proc/$p ] && ! grep -q '^State:[[:space:]]*Z' /proc/$p/status")
                .status,
            0)
      << "the command the hanging git started was left running";
  EXPECT_FALSE(fs::exists(output()));
  // git's input is never the build's own: here one that would never end.
  ASSERT_EQ(run("mkfifo '" + (root_ / "endless").string() + "'").status, 0);
  const fs::path reading =
      standInGit("reading-git", "case \"$*\" in *for-each-ref*) cat >/dev/null; exec '" YEEP_GIT
                                "' \"$@\" ;; esac\nexec '" YEEP_GIT "' \"$@\"\n");
  const YRun quiet = run("'" YEEP_GENERATOR "' --git-time-limit 10 git '" + reading.string() +
                         "' '" + repo().string() + "' '" + output().string() + "' 0<>'" +
                         (root_ / "endless").string() + "'");
  EXPECT_EQ(quiet.status, 0) << quiet.output;
}

// A build may start the generator with its standard input closed: git still
// reads only what it is given, and its messages still reach the build's log.
TEST_F(YGitTagSource, RunsGitAsUsualWithItsOwnStandardInputClosed) {
  commit("2020-01-01T12:00:00+0000");
  git("tag -a v1 -m v1");
  git("tag v2");
  const fs::path talking =
      standInGit("talking-git", "echo 'a word from git' >&2\nexec '" YEEP_GIT "' \"$@\"\n");
  for (const char* options : {"--list", ""}) {
    fs::remove(output());
    const YRun result =
        run("'" YEEP_GENERATOR "' " + std::string(options) + " git '" + talking.string() + "' '" +
            repo().string() + "' '" + output().string() + "' 0<&-");
    EXPECT_EQ(result.status, 0) << options << "\n" << result.output;
    EXPECT_NE(result.output.find("a word from git"), std::string::npos) << options << "\n"
                                                                        << result.output;
  }
  EXPECT_EQ(textNow(), "v1 2020-01-01 v2 2020-01-01");
}

// A symbolic tag follows its branch, loose or packed by git gc, read from the
// main worktree or a linked one.
TEST_F(YGitTagSource, FollowsTheBranchOfASymbolicTagThroughGc) {
  commit("2020-01-01T12:00:00+0000");
  commit("2020-02-02T12:00:00+0000");
  git("branch nightly HEAD~1");
  git("symbolic-ref refs/tags/latest refs/heads/nightly");
  const fs::path worktree = root_ / "worktree";
  git("worktree add -q --detach '" + worktree.string() + "'");
  for (const fs::path& dir : {repo(), worktree}) {
    expectChangeSeen(dir, "a symbolic tag, from " + dir.string());
    git("update-ref refs/heads/nightly HEAD");
    expectChangeSeen(dir, "its branch moved, from " + dir.string());
    EXPECT_EQ(textNow(), "latest 2020-02-02");
    git("gc -q");
    EXPECT_FALSE(generateText(dir, "its branch packed, from " + dir.string()));
    git("update-ref refs/heads/nightly HEAD~1");
    git("gc -q");
    expectChangeSeen(dir, "its branch moved and packed, from " + dir.string());
    EXPECT_EQ(textNow(), "latest 2020-01-01");
  }
}

// A checkout reached through a linked folder is the top of its work tree.
TEST_F(YGitTagSource, ReadsACheckoutReachedThroughALink) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  fs::create_directory_symlink(repo(), root_ / "link");
  expectChangeSeen(root_ / "link", "a checkout through a link");
  EXPECT_EQ(textNow(), "v1 2020-01-01");
}

// Builds at once take turns, whatever lock another holds on the text; and
// a stamp never outlives a build whose refs could not be read.
TEST_F(YGitTagSource, TakesTurnsAndTrustsNoStampOfUnreadRefs) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  commit("2020-02-02T12:00:00+0000");
  expectChangeSeen(repo(), "first generation");
  for (const char* lock : {"--shared", "--exclusive"}) {
    const auto started = std::chrono::steady_clock::now();
    const YRun waited =
        run("flock " + std::string(lock) + " '" + output().string() +
            ".lock' sleep 2 & sleep 0.5; '" YEEP_GENERATOR "' git '" YEEP_GIT "' '" +
            repo().string() + "' '" + output().string() + "'; wait");
    EXPECT_EQ(waited.status, 0) << waited.output;
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900))
        << "a generation ran while another held a " << lock << " lock";
  }

  // Refs that cannot be read for one build (kept in a reftable), during
  // which a tag moves away and back.
  fs::create_directories(repo() / ".git" / "reftable");
  git("tag -f v1 HEAD");
  EXPECT_TRUE(generateText(repo(), "refs that cannot be read"));
  EXPECT_EQ(textNow(), "v1 2020-02-02");
  fs::remove(repo() / ".git" / "reftable");
  git("tag -f v1 HEAD~1");
  expectChangeSeen(repo(), "readable again, as at the first generation");
  EXPECT_EQ(textNow(), "v1 2020-01-01");
}

// git's own warnings reach the build's log.
TEST_F(YGitTagSource, PassesOnGitsWarnings) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  std::ofstream(repo() / ".git" / "refs" / "tags" / "broken") << "not an object id\n";
  const YRun result = generate(repo());
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("ignoring broken ref refs/tags/broken"), std::string::npos)
      << result.output;
  EXPECT_EQ(YEEP::test::readFile(output()), "v1 2020-01-01\n");
  const YRun modes = run("stat -c %a '" + output().string() + "'");
  EXPECT_EQ(modes.output, "644\n") << "the list is not readable by the other users of a tree";
}

// What configuring says: the same decision the build takes, worded.
class YTagSourceDescription : public YGitTagSource {
 protected:
  YRun describe(const std::string& mode, const std::string& list = "-",
                const std::string& environment = "", const std::string& gitProgram = YEEP_GIT) {
    return run(environment + " '" YEEP_GENERATOR "' --describe source " + mode + " '" + gitProgram +
               "' '" + repo().string() + "' '" + list + "'");
  }
  fs::path list() const {
    const fs::path path = root_ / "tags.list";
    std::ofstream(path) << "listed 2001-02-08\n";
    return path;
  }
};

TEST_F(YTagSourceDescription, SaysWhereTheTagsComeFrom) {
  commit("2020-01-01T12:00:00+0000");
  const std::string listed = list().string();
  const struct {
    const char* what;
    std::string mode;
    std::string list;
    std::string expected;
  } before[] = {
      {"no tag, no list", "auto", "-",
       "status YEEP: no tags, because the repository at " + repo().string() +
           " has no tag; the first tag shows"},
      {"no tag, a list", "auto", listed,
       "status YEEP: tags from the tag list " + listed + ", 1 (the repository at " +
           repo().string() + " has no tag)"},
      {"no tag, git mode", "git", listed, "status YEEP: no tags, because the repository"},
      {"file mode", "file", listed,
       "status YEEP: tags from the tag list " + listed + ", 1 (YEEP_TAGS_SOURCE is file)"},
  };
  // Without git, a repository's tags are lost: a warning, one tag a tag.
  const YRun noGit = run("'" YEEP_GENERATOR "' --describe source auto - '" + repo().string() +
                         "' '" + listed + "'");
  EXPECT_EQ(noGit.output.rfind("warning YEEP: the library holds the 1 tag of the tag list " +
                                   listed + " instead of the tags of the git repository at " +
                                   repo().string() + ", because no git program was found",
                               0),
            0U)
      << noGit.output;
  for (const auto& c : before) {
    const YRun result = describe(c.mode, c.list);
    EXPECT_EQ(result.status, 0) << c.what << "\n" << result.output;
    EXPECT_EQ(result.output.rfind(c.expected, 0), 0U) << c.what << "\n" << result.output;
  }

  // Only tags that are left out: a repository without usable tags.
  git("tag tree-only 'HEAD^{tree}'");
  YRun result = describe("auto", listed);
  EXPECT_NE(result.output.find("status YEEP: tags from the tag list " + listed +
                               ", 1 (the repository at " + repo().string() +
                               " has no tag that can be taken)"),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("warning YEEP: some tags of " + repo().string() +
                               " are left out:\nwarning: git tag 'tree-only' is left out"),
            std::string::npos)
      << result.output;

  // One tag is one tag; a hook's GIT_DIR points git nowhere else.
  git("tag -d tree-only");
  git("tag v1");
  const fs::path other = root_ / "other";
  fs::create_directories(other);
  git("init -q -b main", "2020-01-01T12:00:00+0000", other);
  result = describe("auto", listed, "GIT_DIR='" + (other / ".git").string() + "'");
  EXPECT_EQ(result.output.rfind("status YEEP: tags from git in " + repo().string() +
                                    ", 1 now; read again at every build\n",
                                0),
            0U)
      << result.output;
  EXPECT_EQ(describe("auto", listed).output.find("left out"), std::string::npos)
      << "no word of left-out tags once there are none: " << describe("auto", listed).output;
}

TEST_F(YTagSourceDescription, StopsWhereTheBuildWould) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  // git takes the repository, then fails: not "no tag".
  const fs::path failing =
      standInGit("failing-git",
                 "case \"$*\" in *for-each-ref*) printf 'fatal: one\\n  two\\n' >&2; exit 3 ;;\n"
                 "*) exec '" YEEP_GIT "' \"$@\" ;; esac\n");
  YRun result = describe("auto", list().string(), "", failing.string());
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find("for-each-ref"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("git said: fatal: one; two"), std::string::npos) << result.output;

  result = describe("mistyped");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find("it must be auto, git or file"), std::string::npos) << result.output;
  result = run("'" YEEP_GENERATOR "' --describe source auto '" YEEP_GIT "' '" +
               (root_ / "no-such-dir").string() + "' -");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find("YEEP_TAGS_REPOSITORY is " + (root_ / "no-such-dir").string() +
                               ", which is not a directory"),
            std::string::npos)
      << result.output;
  // What lies there decides without git's help: a .git file (a linked
  // worktree, a submodule) is a repository for which git is missing; a file
  // is no repository.
  const fs::path worktree = root_ / "worktree";
  git("worktree add -q --detach '" + worktree.string() + "'");
  result = run("'" YEEP_GENERATOR "' --describe source auto - '" + worktree.string() + "' -");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(
      result.output.rfind("warning YEEP: no tags, because no git program was found, although " +
                              worktree.string() + " holds a git repository",
                          0),
      0U)
      << result.output;
  std::ofstream(root_ / "a-file") << "text\n";
  result = run("'" YEEP_GENERATOR "' --describe source auto '" YEEP_GIT "' '" +
               (root_ / "a-file").string() + "' -");
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find("which is not a directory"), std::string::npos) << result.output;
  // A bare mirror git refuses (one of a format it does not know).
  const fs::path mirror = root_ / "mirror.git";
  git("clone -q --mirror '" + repo().string() + "' '" + mirror.string() + "'",
      "2020-01-01T12:00:00+0000", root_);
  git("config core.repositoryformatversion 99", "2020-01-01T12:00:00+0000", mirror);
  result =
      run("'" YEEP_GENERATOR "' --describe source auto '" YEEP_GIT "' '" + mirror.string() + "' -");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(
      result.output.rfind(
          "warning YEEP: no tags, because git refuses the repository at " + mirror.string(), 0),
      0U)
      << result.output;

  // The git folder of a work tree, named for its top, whether its config says
  // it is not bare or says nothing, as git takes it.
  for (const bool said : {true, false}) {
    if (!said) git("config --unset core.bare");
    for (const fs::path& folder : {repo() / ".git", repo() / ".git" / ""}) {
      result = run("'" YEEP_GENERATOR "' --describe source auto '" YEEP_GIT "' '" +
                   folder.string() + "' -");
      EXPECT_EQ(result.status, 1) << result.output;
      EXPECT_NE(result.output.find("the git folder of the work tree " + repo().string() +
                                   "; set YEEP_TAGS_REPOSITORY to the work tree's top"),
                std::string::npos)
          << result.output;
    }
  }
  // A bare repository that is called .git is one.
  const fs::path bare = root_ / "bare" / ".git";
  git("clone -q --bare '" + repo().string() + "' '" + bare.string() + "'",
      "2020-01-01T12:00:00+0000", root_);
  result =
      run("'" YEEP_GENERATOR "' --describe source auto '" YEEP_GIT "' '" + bare.string() + "' -");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output.rfind("status YEEP: tags from git in " + bare.string(), 0), 0U)
      << result.output;
  result = describe("file", (root_ / "no-such.list").string());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find("which is not a file"), std::string::npos) << result.output;
}

}  // namespace
