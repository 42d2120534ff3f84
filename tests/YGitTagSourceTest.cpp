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
      if (c == '/' && generated.compare(i, 2, "//") == 0) i = generated.find('\n', i);
      else if (c == '"') inside = true;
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
    const YRun result = run(
        "cd '" + (dir.empty() ? repo() : dir).string() +
        "' && env -u GIT_DIR -u GIT_WORK_TREE GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org"
        " GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.org GIT_AUTHOR_DATE='" + when +
        "' GIT_COMMITTER_DATE='" + when + "' git -c commit.gpgsign=false -c tag.gpgsign=false " +
        args);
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

// A build with no tag change does not run git; every kind of change still
// shows after one generation. The refs are left to settle before each change,
// so that it is the fingerprint, not the recency of a change, that tells.
TEST_F(YGitTagSource, AsksGitOnlyWhenTheTagRefsCouldHaveChanged) {
  const fs::path log = root_ / "git.log";
  const fs::path standIn =
      standInGit("git", "echo \"$@\" >> '" + log.string() + "'\nexec '" YEEP_GIT "' \"$@\"\n");
  const auto gitRuns = [&] {
    std::ifstream in(log);
    return std::count(std::istreambuf_iterator<char>(in), {}, '\n');
  };
  const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };
  // Generates the text for `dir` and checks it against what git lists.
  const auto expectTextOf = [&](const fs::path& dir, const std::string& what) {
    const YRun result = run("'" YEEP_GENERATOR "' git '" + standIn.string() + "' '" +
                            dir.string() + "' '" + output().string() + "'");
    ASSERT_EQ(result.status, 0) << what << "\n" << result.output;
    std::string expected = gitList(dir);
    for (char& c : expected) c = c == '\n' ? ' ' : c;
    if (!expected.empty()) expected.pop_back();
    EXPECT_EQ(decodeText(YEEP::test::readFile(output())), expected) << what;
  };
  // What leaves the tags alone runs no git, and gives the same text.
  const auto expectNoGitRun = [&](const fs::path& dir, const std::string& what) {
    const auto before = gitRuns();
    expectTextOf(dir, what);
    EXPECT_EQ(gitRuns(), before) << what << ": git ran although no tag changed";
  };
  // Each change, left to settle, is seen at the next generation, and the
  // generation after it runs no git.
  const auto expectChangeSeen = [&](const fs::path& dir, const std::string& what) {
    settle();
    auto before = gitRuns();
    expectTextOf(dir, what);
    EXPECT_GT(gitRuns(), before) << what << ": git was not asked";
    before = gitRuns();
    expectTextOf(dir, "no change after: " + what);
    EXPECT_EQ(gitRuns(), before) << what << ": git ran again although no ref changed";
  };
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  expectChangeSeen(repo(), "first generation");
  commit("2020-02-02T12:00:00+0000");
  git("tag build/1");
  expectChangeSeen(repo(), "new tag in a nested folder");
  git("pack-refs --all");
  expectNoGitRun(repo(), "refs packed");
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
  const YRun result = generate(repo(), "--list",
                               "GIT_DIR='" + (other / ".git").string() + "' GIT_WORK_TREE='" +
                                   other.string() + "'");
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
  EXPECT_NE(result.output.find("lies inside the git work tree " + repo().string() + ", not at its top"),
            std::string::npos)
      << result.output;
  EXPECT_FALSE(fs::exists(output()));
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
  git("update-ref refs/tags/untagged \"$(printf 'object %s\\ntype commit\\ntag untagged\\n\\nold\\n'"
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
  const fs::path standIn = standInGit("failing-git", "'" YEEP_GIT "' \"$@\" || exit\n"
                                                     "case \"$*\" in *for-each-ref*) exit 3 ;; esac\n");
  for (const char* options : {"--list", ""}) {
    const YRun result = run("'" YEEP_GENERATOR "' " + std::string(options) + " git '" +
                            standIn.string() + "' '" + repo().string() + "' '" +
                            output().string() + "'");
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("for-each-ref"), std::string::npos) << result.output;
    EXPECT_FALSE(fs::exists(output()));
  }
}

TEST_F(YGitTagSource, PassesOnGitsOwnFailure) {
  const fs::path plain = root_ / "plain";
  fs::create_directories(plain);
  const YRun notARepository = generate(plain, "--list", "GIT_CEILING_DIRECTORIES='" + root_.string() + "'");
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
  const YRun result = generate(repo(), "--list", "HOME='" + home.string() +
                                                     "' GIT_CONFIG_NOSYSTEM=1");
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find("dubious ownership"), std::string::npos) << result.output;
  EXPECT_FALSE(fs::exists(output()));
}

}  // namespace
