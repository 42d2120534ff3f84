// SPDX-License-Identifier: MIT
// The tag text read from a git repository's own tags. Each test makes its own
// small repository in a temporary directory and checks the generator's output
// against what git itself lists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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
  // Tags t1 to t`count`, all of HEAD, made in one run of git.
  void tagHead(int count) {
    const fs::path creations = root_ / "creations";
    {
      std::ofstream out(creations);
      for (int i = 1; i <= count; ++i) out << "create refs/tags/t" << i << " HEAD\n";
    }
    git("update-ref --stdin < '" + creations.string() + "'");
  }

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

  // A logging git that also keeps what cat-file is asked, one object a line.
  fs::path objectLoggingGit() const {
    return standInGit("object-logging-git",
                      "echo \"$@\" >> '" + (root_ / "git.log").string() +
                          "'\ncase \"$*\" in *cat-file*) tee -a '" + objectsFile().string() +
                          "' | '" YEEP_GIT "' \"$@\" ;;\n*) exec '" YEEP_GIT "' \"$@\" ;; esac\n");
  }
  fs::path objectsFile() const { return root_ / "cat-file.input"; }
  // How many objects cat-file was asked since the last call.
  long objectsAsked() const {
    std::ifstream in(objectsFile());
    const long count = std::count(std::istreambuf_iterator<char>(in), {}, '\n');
    in.close();
    fs::remove(objectsFile());
    return count;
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
// annotated tag without a tagger takes the date of its commit, with no
// warning, and one of a tree is left out as a tree is; a tag of a tree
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
  git("update-ref refs/tags/untagged-tree \"$(printf 'object %s\\ntype tree\\ntag "
      "untagged-tree\\n\\nold\\n'"
      " \"$(git rev-parse 'HEAD^{tree}')\" | git hash-object -t tag -w --literally --stdin)\"");
  commit("@300000000000 +0000");  // the year 11476
  git("tag far-future");

  const YRun result = generate(repo());
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(YEEP::test::readFile(output()), "untagged 2020-01-01\nv1 2020-01-01\n");
  for (const char* warning :
       {"warning: git tag 'tree-tag' is left out: it points at a tree, which has no date",
        "warning: git tag 'blob-tag' is left out: it points at a blob, which has no date",
        "warning: git tag 'far-future' is left out: its date '11476-08-15' has a year past 9999",
        "warning: git tag 'untagged-tree' is left out: it ends at a tree, which has no date"}) {
    EXPECT_NE(result.output.find(warning), std::string::npos) << warning << "\n" << result.output;
  }
  // A tag without a tagger line has no tagger date to warn of.
  EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 4) << result.output;
}

// git's exit status decides, even when what it printed looks usable.
TEST_F(YGitTagSource, StopsWhenGitExitsWithAFailure) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  // Also a bare repository without a config file, which git still reads as
  // bare when asked about it after the failure.
  const fs::path bare = root_ / "bare.git";
  git("clone -q --bare '" + repo().string() + "' '" + bare.string() + "'",
      "2020-01-01T12:00:00+0000", root_);
  fs::remove(bare / "config");
  for (const fs::path& dir : {repo(), bare})
    for (const char* status : {"1", "3"})
      for (const char* options : {"--list", ""}) {
        const fs::path standIn = standInGit(
            "failing-git", "'" YEEP_GIT "' \"$@\" || exit\ncase \"$*\" in *for-each-ref*) exit " +
                               std::string(status) + " ;; esac\n");
        const YRun result =
            run("'" YEEP_GENERATOR "' " + std::string(options) + " git '" + standIn.string() +
                "' '" + dir.string() + "' '" + output().string() + "'");
        EXPECT_EQ(result.status, 1) << dir << "\n" << result.output;
        EXPECT_NE(result.output.find("for-each-ref"), std::string::npos) << dir << "\n"
                                                                         << result.output;
        EXPECT_FALSE(fs::exists(output()));
      }
}

// YEEP_GIT_TIME_LIMIT=0 is no limit: a slow git is waited for.
TEST_F(YGitTagSource, WaitsForAGitWithoutATimeLimit) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  const fs::path slow = standInGit(
      "slow-git", "case \"$*\" in *for-each-ref*) sleep 0.3 ;; esac\nexec '" YEEP_GIT "' \"$@\"\n");
  for (const char* options : {"--list", ""}) {
    fs::remove(output());
    const YRun result =
        run("'" YEEP_GENERATOR "' --git-time-limit 0 " + std::string(options) + " source git '" +
            slow.string() + "' '" + repo().string() + "' - '" + output().string() + "'");
    EXPECT_EQ(result.status, 0) << options << "\n" << result.output;
    EXPECT_TRUE(fs::exists(output())) << options;
  }
  EXPECT_EQ(textNow(), "v1 2020-01-01");
}

// A git program that exits with 1 and says nothing has not answered: in mode
// git the build stops; in mode auto it warns, and the next build asks again.
TEST_F(YGitTagSource, TakesAGitThatExitsWithOneForNoAnswer) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  const fs::path program = changingGit("exit 1\n");
  const YRun stopped = run("'" YEEP_GENERATOR "' source git '" + program.string() + "' '" +
                           repo().string() + "' - '" + output().string() + "'");
  EXPECT_EQ(stopped.status, 1) << stopped.output;
  EXPECT_NE(stopped.output.find("it exited with 1"), std::string::npos) << stopped.output;
  EXPECT_FALSE(fs::exists(output()));
  const YRun warned = generateAuto(program);
  EXPECT_EQ(warned.status, 0) << warned.output;
  EXPECT_NE(warned.output.find("warning: YEEP: no tags, because git refuses the repository"),
            std::string::npos)
      << warned.output;
  changingGit(loggingBody());
  const YRun answered = generateAuto(program);
  EXPECT_EQ(answered.status, 0) << answered.output;
  EXPECT_EQ(textNow(), "v1 2020-01-01");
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

// A build started by git (a hook, an alias, rebase -x, bisect run), one from a
// terminal without what git set there, and one from a shell that sets
// variables of its own ask git no more than one of them alone would; a
// variable nobody named still counts.
TEST_F(YGitTagSource, RunsNoGitForWhatGitHandsTheProgramsItStarts) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  const std::string startedByGit =
      "GIT_EXEC_PATH=/usr/lib/git-core GIT_PREFIX= GIT_INDEX_FILE=.git/index GIT_EDITOR=:"
      " GIT_AUTHOR_DATE='@1 +0000' GIT_CHERRY_PICK_HELP='Resolve all conflicts'"
      " GIT_REFLOG_ACTION=rebase GIT_INTERNAL_GETTEXT_SH_SCHEME=gnu"
      " GIT_CONFIG_PARAMETERS=\"'user.name'='a' 'alias.b'='!make'\"";
  const std::string anotherShell =
      "GIT_SSH_COMMAND='ssh -o BatchMode=yes' GIT_PS1_SHOWDIRTYSTATE=1 GIT_TRACE2_EVENT=/dev/null"
      " GIT_MERGE_AUTOEDIT=no GIT_SSL_CAINFO=/etc/ssl/certs/ca-certificates.crt";
  EXPECT_TRUE(generateText(repo(), "a build from a hook", startedByGit));
  EXPECT_FALSE(generateText(repo(), "a build from a terminal")) << "git ran again";
  EXPECT_FALSE(generateText(repo(), "a build from another shell", anotherShell)) << "git ran again";
  EXPECT_FALSE(generateText(repo(), "a build from a hook again", startedByGit)) << "git ran again";
  expectChangeSeen(repo(), "a variable nobody named", "GIT_SOMETHING_NEW=1");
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

// Files in refs/tags that git passes over, warns of or reads otherwise than
// as written: each is taken as git takes it, so the text is git's and the
// build after the one that saw it runs no git. The names are those git
// check-ref-format rejects and those git never reads as refs; the contents
// those of a loose ref file git reads, or reads as broken.
TEST_F(YGitTagSource, TakesTheRefFilesGitTakesAsGitReadsThem) {
  commit("2020-01-01T12:00:00+0000");
  const std::string id =
      run("git -C '" + repo().string() + "' rev-parse HEAD").output.substr(0, 40);
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string line = id + "\n";
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      // Names.
      {"x~", line},
      {"sp ace", line},
      {".hidden/x", line},
      {".dot", line},
      {"a..b", line},
      {"q?", line},
      {"st*r", line},
      {"br[k", line},
      {"back\\slash", line},
      {"co:lon", line},
      {"ca^ret", line},
      {"tab\tx", line},
      {"del\x7f", line},
      {"x.lock", line},
      {"d.lock/y", line},
      {"end.", line},
      {"a@{b", line},
      {"@", line},
      {"ok@b", line},
      {"a./b", line},
      {"team/2026/q4/rc/1", line},
      // Contents.
      {"trailing-space", id + " \n"},
      {"upper-case", upper + "\n"},
      {"junk", id + "junk\n"},
      {"blank-then-junk", id + " junk\n"},
      {"tab-then-junk", id + "\tjunk\n"},
      {"no-newline", id},
      {"crlf", id + "\r\n"},
      {"leading-blank", " " + id + "\n"},
      {"one-digit-more", id + "0\n"},
      {"one-digit-less", id.substr(0, 39) + "\n"},
      {"empty", ""},
      {"null-id", std::string(40, '0') + "\n"},
      {"two-lines", id + "\n\nx\n"},
      {"symbolic-no-blank", "ref:refs/tags/v1\n"},
      {"symbolic-trailing-blank", "ref: refs/tags/v1 \n"},
      {"symbolic-to-a-broken-name", "ref: refs/tags/x~\n"},
      {"symbolic-with-a-second-line", "ref: refs/tags/v1\nx\n"},
  };
  git("tag v1");
  git("tag packed");
  git("pack-refs --all");
  const fs::path tags = repo() / ".git" / "refs" / "tags";
  // Git's own listing, its warnings left out.
  const auto gitsList = [this] {
    std::string list = run("(git -C '" + repo().string() +
                           "' for-each-ref '--format=%(refname:strip=2) %(creatordate:short)'"
                           " refs/tags 2>/dev/null)")
                           .output;
    for (char& c : list) c = c == '\n' ? ' ' : c;
    if (!list.empty()) list.pop_back();
    return list;
  };
  const auto expectTakenAsGitDoes = [&](const std::string& what) {
    for (const bool first : {true, false}) {
      const long before = gitRuns();
      const YRun result = run("'" YEEP_GENERATOR "' git '" + loggingGit().string() + "' '" +
                              repo().string() + "' '" + output().string() + "'");
      EXPECT_EQ(result.status, 0) << what << "\n" << result.output;
      EXPECT_EQ(textNow(), gitsList()) << what;
      // Asked first only where git reads something new; never again.
      if (!first) {
        EXPECT_EQ(gitRuns(), before) << what << ": git ran again";
      }
    }
  };
  for (const auto& c : cases) {
    const fs::path file = tags / c.name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << c.content;
    expectTakenAsGitDoes(c.name);
    fs::remove(file);
    if (file.parent_path() != tags) fs::remove_all(tags / fs::path(c.name).begin()->string());
  }
  // A broken loose ref hides a packed one of the same name, as git reads it.
  std::ofstream(tags / "packed", std::ios::binary) << id << "junk\n";
  expectTakenAsGitDoes("a broken loose ref over a packed one");
  fs::remove(tags / "packed");
  // Packed refs by the same rules: a name git rejects, an upper-case id.
  std::ofstream(repo() / ".git" / "packed-refs", std::ios::app | std::ios::binary)
      << id << " refs/tags/cr\r\n"
      << id << " refs/tags/sp ace\n"
      << upper << " refs/tags/upper-packed\n";
  expectTakenAsGitDoes("packed refs git ignores or reads otherwise");
}

// A repository of sha256 ids, as `git init --object-format=sha256` makes it.
TEST_F(YGitTagSource, ReadsASha256Repository) {
  const fs::path dir = root_ / "sha256";
  fs::create_directories(dir);
  git("init -q -b main --object-format=sha256", "2020-01-01T12:00:00+0000", dir);
  git("commit -q --allow-empty -m c", "2020-01-01T12:00:00+0000", dir);
  git("tag v1", "2020-01-01T12:00:00+0000", dir);
  expectChangeSeen(dir, "a sha256 repository");
  git("commit -q --allow-empty -m c", "2021-01-01T12:00:00+0000", dir);
  git("tag -f v1", "2021-01-01T12:00:00+0000", dir);
  expectChangeSeen(dir, "a sha256 tag moved");
  git("pack-refs --all", "2021-01-01T12:00:00+0000", dir);
  EXPECT_FALSE(generateText(dir, "sha256 refs packed"));
  EXPECT_EQ(textNow(), "v1 2021-01-01");
  // The objects read are kept for the next build, as with sha1 ids.
  git("tag -a v2 -m v2", "2022-01-01T12:00:00+0000", dir);
  EXPECT_TRUE(generateText(dir, "a sha256 annotated tag", "", objectLoggingGit()));
  EXPECT_EQ(objectsAsked(), 1);
  git("tag v3 v1", "2022-01-01T12:00:00+0000", dir);
  EXPECT_TRUE(generateText(dir, "a sha256 tag of a commit read before", "", objectLoggingGit()));
  EXPECT_EQ(objectsAsked(), 0);
  EXPECT_EQ(textNow(), "v1 2021-01-01 v2 2022-01-01 v3 2021-01-01");
}

// A tag five folders deep, made, moved, packed and deleted.
TEST_F(YGitTagSource, FollowsATagFiveFoldersDeep) {
  commit("2020-01-01T12:00:00+0000");
  git("tag team/2026/q4/rc/1");
  expectChangeSeen(repo(), "a tag five folders deep");
  commit("2020-02-02T12:00:00+0000");
  git("tag -f team/2026/q4/rc/1");
  expectChangeSeen(repo(), "moved");
  EXPECT_EQ(textNow(), "team/2026/q4/rc/1 2020-02-02");
  git("pack-refs --all");
  EXPECT_FALSE(generateText(repo(), "packed"));
  git("tag -d team/2026/q4/rc/1");
  expectChangeSeen(repo(), "deleted");
  EXPECT_EQ(textNow(), "");
}

// A replacement that is packed, then deleted on its own: the tag's date
// goes back to that of the commit it names.
TEST_F(YGitTagSource, SeesAPackedReplaceRefDeletedOnItsOwn) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  commit("2021-01-01T12:00:00+0000");
  git("replace v1 HEAD");
  expectChangeSeen(repo(), "replaced");
  EXPECT_EQ(textNow(), "v1 2021-01-01");
  git("pack-refs --all");
  EXPECT_FALSE(generateText(repo(), "packed"));
  git("replace -d v1");
  expectChangeSeen(repo(), "the packed replacement deleted");
  EXPECT_EQ(textNow(), "v1 2020-01-01");
}

// refs/tags linked to a folder that several clones share: a tag made there
// is seen.
// A loose ref rewritten in place with its times put back is seen. (That it
// is seen once the cache took it, however long after, the cache's own tests
// show with their clock set ahead.)
TEST_F(YGitTagSource, SeesALooseRefRewrittenInPlace) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  commit("2020-02-02T12:00:00+0000");
  git("tag v2");
  expectChangeSeen(repo(), "first generation");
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
  const fs::path gitProgram = objectLoggingGit();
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
  // No git program found when configuring: every build says so, until
  // configuring finds one.
  fs::remove(output());
  for (int build = 0; build < 2; ++build) {
    const YRun unfound = generateAuto("-");
    EXPECT_EQ(unfound.status, 0) << unfound.output;
    EXPECT_NE(unfound.output.find("because no git program was found, although " + repo().string() +
                                  " holds a git repository. Install git"),
              std::string::npos)
        << "build " << build << "\n"
        << unfound.output;
    EXPECT_EQ(textNow(), "");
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
  const fs::path crlfHome = root_ / "crlf-home";
  fs::create_directories(crlfHome);
  const fs::path trailingBlank = root_ / "extra ";
  const struct {
    const char* what;
    std::string config;       // appended to the repository's config
    std::string file;         // written to `elsewhere`, or to `at`
    std::string environment;  // given to git and the generator
    fs::path at = {};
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
      {"an include two levels deep", "[include]\n\tpath = " + elsewhere.string() + "\n", includesIt,
       ""},
      {"a CRLF ~/.gitconfig with a key without a value and an include", "",
       "[core]\r\n\tlogAllRefUpdates\r\n[include]\r\n\tpath = " + included.string() + "\r\n",
       "HOME='" + crlfHome.string() + "'", crlfHome / ".gitconfig"},
      {"an include of a quoted name with a blank at its end",
       "[include]\n\tpath = \"" + trailingBlank.string() + "\"\n", includesIt, "", trailingBlank},
      {"a system config read as GIT_CONFIG_NOSYSTEM=off says", "", includesIt,
       "GIT_CONFIG_NOSYSTEM=off GIT_CONFIG_SYSTEM='" + elsewhere.string() + "'"},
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
    std::ofstream(c.at.empty() ? elsewhere : c.at) << c.file;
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
  // Nor does a GIT_CONFIG_KEY_<n> past GIT_CONFIG_COUNT, which git does not
  // read.
  replaceRefs(true);
  const std::string stray =
      "GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=user.name GIT_CONFIG_VALUE_0=a"
      " GIT_CONFIG_KEY_1=include.path GIT_CONFIG_VALUE_1='" +
      included.string() + "'";
  generateText(repo(), "a stray GIT_CONFIG_KEY_1", stray);
  replaceRefs(false);
  EXPECT_FALSE(generateText(repo(), "a stray GIT_CONFIG_KEY_1, its include changed", stray));
  EXPECT_EQ(textNow(), "v1 2021-06-06");
  // Nor an include below a file, which names nothing (git reads it so).
  std::ofstream(config) << original << "[include]\n\tpath = " << (included / "below").string()
                        << "\n";
  generateText(repo(), "an include below a file");
  EXPECT_FALSE(generateText(repo(), "an include below a file, again"));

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

  // Three are all named.
  git("tag -d of-a-tag overflowing-time year-11476 zone-of-hours");
  const YRun three = generate(repo());
  ASSERT_EQ(three.status, 0) << three.output;
  EXPECT_NE(
      three.output.find("warning: 3 git tags 'imported-1998', 'negative-time', 'no-zone' of " +
                        repo().string() + " take the date of the commit each ends at"),
      std::string::npos)
      << three.output;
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
  // A git that hangs while asked where the repository is (its config is set
  // in the environment, so only git can tell) stops the build too, once:
  // not taken for a git that refuses the repository, nor asked again.
  const fs::path asked = root_ / "asked.log";
  const fs::path slowToTell = standInGit(
      "slow-to-tell-git", "echo \"$*\" >> '" + asked.string() +
                              "'\ncase \"$*\" in *rev-parse*) sleep 30 & wait; exit 0 ;; esac\n"
                              "exec '" YEEP_GIT "' \"$@\"\n");
  const YRun telling =
      run("GIT_CONFIG_COUNT=0 '" YEEP_GENERATOR "' --git-time-limit 1 source auto '" +
          slowToTell.string() + "' '" + repo().string() + "' - '" + output().string() + "'");
  EXPECT_EQ(telling.status, 1) << telling.output;
  EXPECT_NE(telling.output.find("did not finish within 1 s"), std::string::npos) << telling.output;
  EXPECT_EQ(telling.output.find("refuses"), std::string::npos) << telling.output;
  EXPECT_EQ(YEEP::test::readFile(asked).find("rev-parse"),
            YEEP::test::readFile(asked).rfind("rev-parse"))
      << "git asked again after it ran out of time:\n"
      << YEEP::test::readFile(asked);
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

// A time limit is a whole number of seconds of at most nine digits; any other
// is refused with the usage, before git is asked or anything written.
TEST_F(YGitTagSource, TakesOnlyATimeLimitOfUpToNineDigits) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  const struct {
    const char* limit;
    bool taken;
  } cases[] = {{"999999999", true},
               {"1000000000", false},
               {"9999999999", false},
               {"99999999999999999999", false},
               {"-1", false},
               {"1s", false},
               {"", false}};
  for (const auto& c : cases) {
    fs::remove(output());
    const YRun result =
        run("'" YEEP_GENERATOR "' --git-time-limit '" + std::string(c.limit) +
            "' git '" YEEP_GIT "' '" + repo().string() + "' '" + output().string() + "'");
    if (c.taken) {
      EXPECT_EQ(result.status, 0) << c.limit << "\n" << result.output;
      EXPECT_TRUE(fs::exists(output())) << c.limit;
    } else {
      EXPECT_EQ(result.status, 2) << c.limit << "\n" << result.output;
      EXPECT_EQ(result.output.rfind("usage: YEEPTagTextGenerator", 0), 0U) << c.limit << "\n"
                                                                           << result.output;
      EXPECT_FALSE(fs::exists(output())) << c.limit;
    }
  }
}

// Ctrl-C, a SIGTERM or a SIGHUP (a terminal closed) while git runs ends git
// and what it started, though they have a group of their own, and then the
// build by the same signal, leaving no text.
TEST_F(YGitTagSource, EndsGitWithTheBuildOnASignal) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  const fs::path pids = root_ / "pids";
  const fs::path hanging = standInGit(
      "hanging-git", "case \"$*\" in *for-each-ref*) sleep 300 & echo $$ $! > '" + pids.string() +
                         ".new'; mv '" + pids.string() + ".new' '" + pids.string() +
                         "'; wait; exit 0 ;; esac\nexec '" YEEP_GIT "' \"$@\"\n");
  // Run by bash with job control, so that the generator does not start with
  // SIGINT ignored, as a background job of sh would: SIGNAL GENERATOR ARGS...
  const fs::path signalling = root_ / "signalling.sh";
  std::ofstream(signalling) << "set -m\nsignal=$1\nshift\n\"$@\" & generator=$!\n"
                               "for i in $(seq 600); do [ -e '"
                            << pids.string()
                            << "' ] && break; sleep 0.05; done\n"
                               "kill -$signal $generator; wait $generator; echo status $?\n";
  for (const auto& [signal, status] : {std::pair{"INT", 130}, {"TERM", 143}, {"HUP", 129}}) {
    fs::remove(pids);
    const YRun result =
        run("bash '" + signalling.string() + "' " + signal + " '" YEEP_GENERATOR "' git '" +
            hanging.string() + "' '" + repo().string() + "' '" + output().string() + "'");
    EXPECT_NE(result.output.find("status " + std::to_string(status)), std::string::npos)
        << signal << "\n"
        << result.output;
    ASSERT_TRUE(fs::exists(pids)) << signal;
    // Killed, they may linger as zombies no one reaps: only a live one counts.
    EXPECT_NE(run("sleep 0.2; for p in $(cat '" + pids.string() +
                  "'); do [ -e /proc/$p ] && ! grep -q '^State:[[:space:]]*Z' /proc/$p/status &&"
                  " exit 0; done; exit 1")
                  .status,
              0)
        << signal << ": git, or what it started, was left running";
    EXPECT_FALSE(fs::exists(output())) << signal;
  }
  run("kill $(cat '" + pids.string() + "') 2>/dev/null");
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
  // The holder marks its end before it lets go: a generation that ends
  // without the mark ran while the lock was held.
  const fs::path released = root_ / "released";
  for (const char* lock : {"--shared", "--exclusive"}) {
    fs::remove(released);
    const YRun waited = run("flock " + std::string(lock) + " '" + output().string() +
                            ".lock' sh -c 'sleep 1; touch \"$0\"' '" + released.string() +
                            "' & sleep 0.3; '" YEEP_GENERATOR "' git '" YEEP_GIT "' '" +
                            repo().string() + "' '" + output().string() + "' && test -e '" +
                            released.string() + "'; status=$?; wait; exit $status");
    EXPECT_EQ(waited.status, 0) << "a generation ran while another held a " << lock << " lock\n"
                                << waited.output;
  }
  // Two generations at once, each with a git that notes when another git
  // runs beside it: the second waits, and then finds the text current.
  git("tag v2");
  const fs::path inside = root_ / "inside";
  const fs::path noting =
      standInGit("noting-git", "mkdir '" + inside.string() +
                                   "' 2>/dev/null || echo 'two gits at once' >&2\n"
                                   "sleep 0.2; '" YEEP_GIT "' \"$@\"; status=$?; rmdir '" +
                                   inside.string() + "'; exit $status\n");
  const std::string once = "'" YEEP_GENERATOR "' git '" + noting.string() + "' '" +
                           repo().string() + "' '" + output().string() + "'";
  const YRun both = run(once + " & " + once + "; status=$?; wait $! || status=1; exit $status");
  EXPECT_EQ(both.status, 0) << both.output;
  EXPECT_EQ(both.output.find("two gits at once"), std::string::npos) << both.output;
  git("tag -d v2");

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

// A clone that borrows its objects from another store (--shared,
// --reference), built while that store is offline (a share not mounted, a
// container without its volume): the missing objects are no answer about the
// tags, and the first build once the store is back has them all.
TEST_F(YGitTagSource, AsksAgainOnceAnObjectStoreIsBack) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  git("tag -a v2 -m two", "2020-02-02T12:00:00+0000");
  const fs::path store = root_ / "store";
  const fs::path alternate = root_ / "alt";
  git("init -q --bare -b main '" + store.string() + "'", "2020-01-01T12:00:00+0000", root_);
  git("push -q '" + store.string() + "' main --tags");
  git("clone -q --shared '" + store.string() + "' '" + alternate.string() + "'",
      "2020-01-01T12:00:00+0000", root_);
  const fs::path program = changingGit(loggingBody());
  ASSERT_EQ(generateAuto(program, "", alternate).status, 0);
  EXPECT_EQ(textNow(), "v1 2020-01-01 v2 2020-02-02");

  commit("2020-05-05T12:00:00+0000");
  git("tag v5");
  git("push -q '" + store.string() + "' main --tags");
  const YRun id = run("git -C '" + repo().string() + "' rev-parse v5");
  fs::rename(store, root_ / "store.off");
  std::ofstream(alternate / ".git" / "refs" / "tags" / "v5") << id.output;
  const YRun offline = generateAuto(program, "", alternate);
  EXPECT_EQ(offline.status, 0) << offline.output;
  EXPECT_NE(offline.output.find("the next build asks git again"), std::string::npos)
      << offline.output;
  // Nor is a tag list, which outlives the build, written without them.
  const YRun listed = generate(alternate);
  EXPECT_EQ(listed.status, 1) << listed.output;
  EXPECT_NE(listed.output.find("no list is written without them"), std::string::npos)
      << listed.output;

  fs::rename(root_ / "store.off", store);
  const long before = gitRuns();
  const YRun back = generateAuto(program, "", alternate);
  EXPECT_EQ(back.status, 0) << back.output;
  EXPECT_GT(gitRuns(), before) << "git not asked once the store was back";
  EXPECT_EQ(textNow(), "v1 2020-01-01 v2 2020-02-02 v5 2020-05-05");
  const long after = gitRuns();
  ASSERT_EQ(generateAuto(program, "", alternate).status, 0);
  EXPECT_EQ(gitRuns(), after) << "git asked again with the store back and nothing changed";
}

// An application's own list (--list-if-present, as configuring names
// YGITTags.list at its top) is looked for at every build: made after
// configuring, it stands in once git's tags go; removed, the table is empty
// and nothing stops. A list that is named stops the build while it is not
// there.
TEST_F(YGitTagSource, LooksForTheApplicationsListAtEveryBuild) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  const fs::path list = root_ / "YGITTags.list";
  const fs::path program = changingGit(loggingBody());
  const auto build = [&](const std::string& options) {
    return run("'" YEEP_GENERATOR "' " + options + " source auto '" + program.string() + "' '" +
               repo().string() + "' '" + list.string() + "' '" + output().string() + "'");
  };
  YRun result = build("--list-if-present");
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(textNow(), "v1 2020-01-01");
  std::ofstream(list) << "listed 2001-02-08\n";
  git("tag -d v1");
  result = build("--list-if-present");
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(textNow(), "listed 2001-02-08") << "the list made after configuring";
  fs::remove(list);
  result = build("--list-if-present");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(textNow(), "") << "the list removed";
  std::ofstream{list};
  result = build("--list-if-present");
  EXPECT_EQ(result.status, 1) << "an empty list is not taken for no list\n" << result.output;
  EXPECT_NE(result.output.find(list.string() + ": the tag list holds no tag"), std::string::npos)
      << result.output;
  fs::remove(list);
  fs::create_symlink(root_ / "moved-away.list", list);
  result = build("--list-if-present");
  EXPECT_EQ(result.status, 1) << "a link to a list that is gone is not taken for no list\n"
                              << result.output;
  EXPECT_NE(result.output.find("YEEP_TAGS_FILE is " + list.string() + ", which is not a file"),
            std::string::npos)
      << result.output;
  fs::remove(list);
  result = build("");
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find("YEEP_TAGS_FILE is " + list.string() + ", which is not a file"),
            std::string::npos)
      << result.output;
}

// In a build tree shared by a group (a setgid folder, umask 002), the lock
// file that one member's build made locks for another's, and is made as the
// umask says; a lock that cannot be taken says why.
TEST_F(YGitTagSource, LocksInABuildTreeSharedByAGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to build as another user";
  const fs::path shared = root_ / "shared";
  fs::create_directories(shared);
  ASSERT_EQ(
      run("chmod 755 '" + root_.string() + "' && chmod 2777 '" + shared.string() + "'").status, 0);
  const fs::path list = root_ / "tags.list";
  std::ofstream(list) << "listed 2001-02-08\n";
  fs::permissions(list, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string text = (shared / "text.inc").string();
  const auto build = [&](const std::string& as) {
    return run("umask 002; " + as + " '" YEEP_GENERATOR "' file '" + list.string() + "' '" + text +
               "'");
  };
  YRun result = build("");
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(run("stat -c %a '" + text + ".lock'").output, "664\n") << "the umask not followed";
  const std::string other = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  for (const char* mode : {"644", "444"}) {
    ASSERT_EQ(run("chmod " + std::string(mode) + " '" + text + ".lock'").status, 0);
    fs::remove(text);
    result = build(other);
    EXPECT_EQ(result.status, 0) << "a lock file of mode " << mode << "\n" << result.output;
    EXPECT_EQ(decodeText(YEEP::test::readFile(text)), "listed 2001-02-08");
  }
  ASSERT_EQ(run("chmod 600 '" + text + ".lock'").status, 0);
  result = build(other);
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find(text + ".lock: cannot lock: Permission denied"), std::string::npos)
      << result.output;
}

// What the loose ref files held, once they are old enough to be trusted
// (four seconds), is kept beside the text for the next build, which reads
// only the files that changed since; kept also by a build that found the text
// still vouched for.
TEST_F(YGitTagSource, KeepsWhatTheRefFilesHeldForTheNextBuild) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  const std::string v1 = run("env -u GIT_DIR git -C '" + repo().string() + "' rev-parse v1").output;
  ASSERT_EQ(v1.size(), 41U) << v1;
  const fs::path kept = output().string() + ".refs";
  EXPECT_TRUE(generateText(repo(), "first generation"));
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  for (const bool asked : {true, false}) {
    const char* what = asked ? "git asked again" : "still vouched for";
    if (asked) fs::remove(output().string() + ".stamp");
    fs::remove(kept);
    EXPECT_EQ(generateText(repo(), what), asked) << what;
    ASSERT_TRUE(fs::exists(kept)) << what;
    EXPECT_NE(YEEP::test::readFile(kept).find(v1.substr(0, 40)), std::string::npos) << what;
  }
}

// A build with no change runs no git; one after a new tag runs each of the
// two runs it needs once, since the files show the repository's top: the
// refs, and one batch of the objects not read before.
TEST_F(YGitTagSource, RunsGitOnlyAsOftenAsItMust) {
  commit("2020-01-01T12:00:00+0000");
  git("tag -a v1 -m one");
  const fs::path program = changingGit(loggingBody());
  ASSERT_EQ(generateAuto(program).status, 0);
  long before = gitRuns();
  ASSERT_EQ(generateAuto(program).status, 0);
  EXPECT_EQ(gitRuns(), before) << "a build with no change ran git";
  // Nor one that gives the time limit a build has by default, 600 s.
  ASSERT_EQ(run("'" YEEP_GENERATOR "' --git-time-limit 600 source auto '" + program.string() +
                "' '" + repo().string() + "' - '" + output().string() + "'")
                .status,
            0);
  EXPECT_EQ(gitRuns(), before) << "the default time limit is not a build's";
  for (const char* tag : {"tag v2", "tag -a v3 -m three"}) {
    git(tag);
    fs::remove(root_ / "git.log");
    ASSERT_EQ(generateAuto(program).status, 0);
    const std::string log = YEEP::test::readFile(root_ / "git.log");
    EXPECT_EQ(gitRuns(), 2) << tag << "\n" << log;
    EXPECT_EQ(log.find("cat-file"), log.rfind("cat-file")) << tag << ": cat-file ran twice\n"
                                                           << log;
  }
}

// From a thousand tag refs on, where their files show every one as git lists
// it, a build after a new tag takes them from the files and runs git only to
// read the new object; the text is git's listing all the same, and vouched
// for. A ref git may not list as it is read brings git's listing back.
TEST_F(YGitTagSource, TakesManyTagRefsFromTheirFiles) {
  commit("2020-01-01T12:00:00+0000");
  tagHead(1000);
  git("pack-refs --all");
  git("tag loose-one");
  const fs::path program = changingGit(loggingBody());
  EXPECT_TRUE(generateText(repo(), "the first build", "", program));
  const auto listedByGit = [this] {
    return YEEP::test::readFile(root_ / "git.log").find("for-each-ref") != std::string::npos;
  };
  for (const char* tag : {"tag -a v2 -m two", "tag v3", "tag -d t500"}) {
    commit("2020-02-02T12:00:00+0000");
    git(tag);
    fs::remove(root_ / "git.log");
    EXPECT_TRUE(generateText(repo(), tag, "", program)) << tag;
    EXPECT_EQ(gitRuns(), 1) << tag << "\n" << YEEP::test::readFile(root_ / "git.log");
    EXPECT_FALSE(listedByGit()) << tag;
    EXPECT_FALSE(generateText(repo(), tag, "", program)) << tag << ": the text not vouched for";
  }
  git("symbolic-ref refs/tags/symbolic refs/heads/main");
  fs::remove(root_ / "git.log");
  EXPECT_TRUE(generateText(repo(), "a symbolic tag", "", program));
  EXPECT_TRUE(listedByGit()) << "git's listing not asked for with a symbolic tag";
  EXPECT_FALSE(generateText(repo(), "a symbolic tag", "", program));
}

// With the tag refs taken from their files, git's first run reads the
// objects: its failure on a repository it takes stops the build, as a failing
// listing does, rather than passing for a refusal.
TEST_F(YGitTagSource, StopsWhenGitFailsOnTheObjectsOfManyTagRefs) {
  commit("2020-01-01T12:00:00+0000");
  tagHead(1000);
  const fs::path standIn = standInGit(
      "failing-git", "case \"$*\" in *cat-file*) exit 3 ;; esac\nexec '" YEEP_GIT "' \"$@\"\n");
  const YRun result = generateAuto(standIn);
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find("error: "), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("cat-file"), std::string::npos) << result.output;
  EXPECT_FALSE(fs::exists(output()));
}

// A build whose standard error is closed (ninja 2>&-): what the generator
// and git say goes nowhere, never into one of the generator's files.
TEST_F(YGitTagSource, WritesNoWordIntoItsFilesWithItsErrorsClosed) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  git("tag tree-only 'HEAD^{tree}'");  // a warning at every read
  std::ofstream(repo() / ".git" / "refs" / "tags" / "broken") << "not an object id\n";
  const YRun closed = run("'" YEEP_GENERATOR "' git '" YEEP_GIT "' '" + repo().string() + "' '" +
                          output().string() + "' 2>&-");
  EXPECT_EQ(closed.status, 0) << closed.output;
  EXPECT_EQ(textNow(), "v1 2020-01-01");
  for (const char* file : {".lock", ".stamp", ".refs"}) {
    const std::string held = YEEP::test::readFile(output().string() + file);
    EXPECT_EQ(held.find("warning"), std::string::npos) << file << ": " << held;
    EXPECT_EQ(held.find("broken"), std::string::npos) << file << ": " << held;
  }
}

// The archive file of a release archive (no repository, YEEP's own list):
// a newer archive whose archive file alone differs gives its tags, and one
// edited by hand stops the build rather than cut the table short.
TEST_F(YGitTagSource, TakesTheArchiveFileAsItIsNow) {
  const fs::path unpacked = root_ / "unpacked";
  fs::create_directories(unpacked / "tags");
  const fs::path list = unpacked / "tags" / "YGITTags.list";
  const fs::path archive = unpacked / "tags" / "YGITTags.archive";
  std::ofstream(list) << "v0.1 2020-01-01\n";
  const auto build = [&] {
    return run("'" YEEP_GENERATOR "' --own --archive '" + archive.string() +
               "' source auto '" YEEP_GIT "' '" + unpacked.string() + "' '" + list.string() +
               "' '" + output().string() + "'");
  };
  const struct {
    const char* what;
    const char* archive;  // nullptr: no archive file
    const char* text;     // nullptr: the build stops
  } cases[] = {
      {"none", nullptr, "v0.1 2020-01-01"},
      {"an empty one, which no archive writes", "", nullptr},
      {"a work tree's", "$Format:%cs%n%D$\n", "v0.1 2020-01-01"},
      {"a release's", "2021-01-01\nHEAD -> main, tag: v1.0\n", "v0.1 2020-01-01 v1.0 2021-01-01"},
      {"a newer release's", "2021-02-02\nHEAD -> main, tag: v1.1\n",
       "v0.1 2020-01-01 v1.1 2021-02-02"},
      {"two tags", "2021-03-03\ntag: v1.2, tag: v1.2-rc1\n",
       "v0.1 2020-01-01 v1.2 2021-03-03 v1.2-rc1 2021-03-03"},
      {"a blank in a name", "2021-03-03\ntag: v1 beta\n", nullptr},
      {"no date", "tag: v1.3\n", nullptr},
  };
  for (const auto& c : cases) {
    if (c.archive == nullptr) {
      fs::remove(archive);
    } else {
      std::ofstream(archive) << c.archive;
    }
    const YRun result = build();
    if (c.text == nullptr) {
      EXPECT_EQ(result.status, 1) << c.what << "\n" << result.output;
      EXPECT_NE(result.output.find("error: " + archive.string() + ":"), std::string::npos)
          << c.what << "\n"
          << result.output;
    } else {
      EXPECT_EQ(result.status, 0) << c.what << "\n" << result.output;
      EXPECT_EQ(textNow(), c.text) << c.what;
    }
  }
}

// What a build that writes the text says: how many tags the library holds
// on a first build, and that they changed on a later one.
TEST_F(YGitTagSource, SaysWhatTheLibraryHolds) {
  commit("2020-01-01T12:00:00+0000");
  const fs::path program = changingGit(loggingBody());
  const struct {
    const char* what;
    const char* step;  // git arguments; empty: start without a text
    const char* said;  // nullptr: says nothing
  } cases[] = {
      {"a first build, no tag", "", "YEEP: the library holds no tags\n"},
      {"nothing changed", nullptr, nullptr},
      {"a first tag", "tag v1", "YEEP: the library's tags changed: 1 tag now\n"},
      {"a second", "tag v2", "YEEP: the library's tags changed: 2 tags now\n"},
      {"read again, the same tags", "config core.useReplaceRefs false", nullptr},
      {"a first build, two tags", "", "YEEP: the library holds 2 tags\n"},
      {"both deleted", "tag -d v1 v2", "YEEP: the library's tags changed: no tags now\n"},
  };
  for (const auto& c : cases) {
    if (c.step != nullptr && *c.step == '\0') {
      fs::remove(output());
    } else if (c.step != nullptr) {
      git(c.step);
    }
    const YRun result = generateAuto(program);
    EXPECT_EQ(result.status, 0) << c.what << "\n" << result.output;
    EXPECT_EQ(result.output, c.said == nullptr ? "" : c.said) << c.what;
  }
}

// yeep-update-tag-list in a repository without tags: no list, which would
// hold no tag and stop every build that takes it.
TEST_F(YGitTagSource, WritesNoListWithoutTags) {
  commit("2020-01-01T12:00:00+0000");
  expectFailure("error: there is no tag to list");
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

  // So in a shallow clone too: its tags are there, only none can be taken.
  const fs::path shallow = root_ / "shallow";
  git("clone -q --depth 1 'file://" + repo().string() + "' '" + shallow.string() + "'",
      "2020-01-01T12:00:00+0000", root_);
  result = run("'" YEEP_GENERATOR "' --describe source auto '" YEEP_GIT "' '" + shallow.string() +
               "' '" + listed + "'");
  EXPECT_EQ(result.output.rfind("status YEEP: tags from the tag list " + listed +
                                    ", 1 (the repository at " + shallow.string() +
                                    " has no tag that can be taken)\n"
                                    "warning YEEP: some tags of " +
                                    shallow.string() +
                                    " are left out:\nwarning: git tag 'tree-only' is left out",
                                0),
            0U)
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
  // So is one for which the git named cannot be run.
  const fs::path noGit = root_ / "no-such-git";
  result = run("'" YEEP_GENERATOR "' --describe source auto '" + noGit.string() + "' '" +
               worktree.string() + "' -");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output.rfind("warning YEEP: no tags, because git cannot be run (cannot run " +
                                    noGit.string() + ": No such file or directory), although " +
                                    worktree.string() + " holds a git repository",
                                0),
            0U)
      << result.output;
  EXPECT_NE(result.output.find("Install git (or set GIT_EXECUTABLE to it)"), std::string::npos)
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

// What configuring decides and says, with the tag source's settings, for
// YEEP built on its own and inside an application (one that adds YEEP's
// source directory), with the generator the tests were built with.
class YTagSourceConfigure : public YGitTagSource {
 protected:
  // Configures `project` in a build folder of its own; the output says
  // what configuring said.
  YRun configure(const fs::path& project, const std::string& settings) {
    const fs::path build = root_ / ("build-" + std::to_string(++builds_));
    return run("YEEP_TEST_CONFIGURE_GENERATOR='" YEEP_GENERATOR "' '" YEEP_CMAKE "' -S '" +
               project.string() + "' -B '" + build.string() +
               "' -G Ninja -DCMAKE_CXX_COMPILER='" YEEP_CXX
               "' -DBUILD_TESTING=OFF "
               "-DYEEP_BUILD_EXAMPLES=OFF -DYEEP_INSTALL=OFF " +
               settings);
  }
  // What configuring said, however CMake wrapped its lines.
  static std::string said(const YRun& result) {
    std::string text;
    for (const char c : result.output) {
      const bool blank = c == ' ' || c == '\n';
      if (!blank || text.empty() || text.back() != ' ') text += blank ? ' ' : c;
    }
    return text;
  }
  std::string lastBuildFile() const {
    return YEEP::test::readFile(root_ / ("build-" + std::to_string(builds_)) / "build.ninja");
  }
  // An application's repository, holding an application that adds YEEP.
  fs::path application() {
    std::ofstream(repo() / "CMakeLists.txt")
        << "cmake_minimum_required(VERSION 3.25)\nproject(app LANGUAGES CXX)\n"
           "add_subdirectory(\"" YEEP_SOURCE_DIR "\" yeep)\n";
    return repo();
  }

 private:
  int builds_ = 0;
};

TEST_F(YTagSourceConfigure, DecidesAsTheBuildWill) {
  commit("2020-01-01T12:00:00+0000");
  const fs::path app = application();
  // No tag, no list: it configures, and each build looks for the
  // application's list.
  YRun result = configure(app, "");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(
      said(result).find("YEEP: no tags, because the repository at " + app.string() + " has no tag"),
      std::string::npos)
      << result.output;
  EXPECT_NE(said(result).find("set YEEP_TAGS_REPOSITORY to " YEEP_SOURCE_DIR " for YEEP's own"),
            std::string::npos)
      << result.output;
  const std::string commands = lastBuildFile();
  EXPECT_NE(commands.find("--list-if-present"), std::string::npos);
  EXPECT_NE(commands.find((app / "YGITTags.list").string()), std::string::npos)
      << "the application's list is not looked for by the build";

  // Set to YEEP's own already: no advice to set it so.
  result = configure(app, "-DYEEP_TAGS_REPOSITORY=" YEEP_SOURCE_DIR);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(said(result).find("set YEEP_TAGS_REPOSITORY to"), std::string::npos) << result.output;

  // YEEP's own list named for the application's repository: it never stands
  // in for another repository's tags.
  result = configure(app, "-DYEEP_TAGS_FILE=" YEEP_SOURCE_DIR "/tags/YGITTags.list");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(
      said(result).find("YEEP: no tags, because the repository at " + app.string() + " has no tag"),
      std::string::npos)
      << result.output;

  // YEEP on its own, listing another repository: it is inside no application.
  result = configure(YEEP_SOURCE_DIR, "-DYEEP_TAGS_REPOSITORY='" + app.string() + "'");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(said(result).find("inside"), std::string::npos) << result.output;

  // YEEP on its own, told to list another repository from a file: YEEP's
  // list is not that repository's, so there is none, and it stops.
  result = configure(YEEP_SOURCE_DIR,
                     "-DYEEP_TAGS_REPOSITORY='" + app.string() + "' -DYEEP_TAGS_SOURCE=file");
  EXPECT_NE(result.status, 0) << result.output;
  EXPECT_NE(said(result).find("YEEP_TAGS_SOURCE is file, but there is no tag list for this "
                              "repository"),
            std::string::npos)
      << result.output;
}

// Each message says its cause once: git's reason for refusing a repository in
// mode git, and a shallow clone, with tags or without, when configuring and
// at the build.
TEST_F(YTagSourceDescription, SaysEachCauseOnce) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  const auto count = [](const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  const fs::path mirror = root_ / "mirror.git";
  git("clone -q --mirror '" + repo().string() + "' '" + mirror.string() + "'",
      "2020-01-01T12:00:00+0000", root_);
  git("config core.repositoryformatversion 99", "2020-01-01T12:00:00+0000", mirror);
  const fs::path shallow = root_ / "shallow";
  const fs::path tagless = root_ / "tagless";
  git("clone -q --depth 1 'file://" + repo().string() + "' '" + shallow.string() + "'",
      "2020-01-01T12:00:00+0000", root_);
  git("clone -q --depth 1 --no-tags 'file://" + repo().string() + "' '" + tagless.string() + "'",
      "2020-01-01T12:00:00+0000", root_);
  const struct {
    const fs::path& dir;
    const char* mode;
    const char* cause;
  } cases[] = {
      {mirror, "git", "Expected git repo version"},
      {shallow, "auto", "is shallow"},
      {shallow, "git", "is shallow"},
      {tagless, "auto", "is shallow"},
  };
  for (const auto& c : cases) {
    for (const std::string options : {"--describe", ""}) {
      const std::string out = options.empty() ? " '" + output().string() + "'" : "";
      const YRun result = run("'" YEEP_GENERATOR "' " + options + " source " + c.mode +
                              " '" YEEP_GIT "' '" + c.dir.string() + "' -" + out);
      EXPECT_EQ(count(result.output, c.cause), 1U)
          << c.dir << " " << c.mode << " " << options << "\n"
          << result.output;
    }
  }
}

// A bare repository is one whatever its config says of it or lacks, as git
// takes a repository it runs in: no config file, a config without
// repositoryformatversion, core.bare written in any of git's ways (one called
// .git too). None is called a work tree, and the build that reads one twice
// asks git once.
TEST_F(YTagSourceDescription, ReadsABareRepositoryAsGitDoes) {
  commit("2020-01-01T12:00:00+0000");
  git("tag v1");
  const fs::path named = root_ / "named.git";
  const fs::path dotGit = root_ / "bare" / ".git";
  for (const fs::path& bare : {named, dotGit}) {
    git("clone -q --bare '" + repo().string() + "' '" + bare.string() + "'",
        "2020-01-01T12:00:00+0000", root_);
  }
  const struct {
    const fs::path& bare;
    const char* config;  // null: no config file
  } cases[] = {
      {named, nullptr},
      {named, ""},
      {named, "[core]\n\tbare = true\n"},
      {named, "[core]\n\tlogAllRefUpdates = true\n"},
      {dotGit, "[core]\n\trepositoryformatversion = 0\n\tbare = TRUE\n"},
      {dotGit, "[core]\n\trepositoryformatversion = 0\n\tbare = Yes\n"},
      {dotGit, "[core]\n\trepositoryformatversion = 0\n\tbare = 1\n"},
      {dotGit, "[core]\n\trepositoryformatversion = 0\n\tbare\n"},
  };
  for (const auto& c : cases) {
    const std::string what = c.bare.string() + " with " + (c.config ? c.config : "no config");
    fs::remove(c.bare / "config");
    if (c.config != nullptr) std::ofstream(c.bare / "config") << c.config;
    const YRun result = run("'" YEEP_GENERATOR "' --describe source git '" YEEP_GIT "' '" +
                            c.bare.string() + "' -");
    EXPECT_EQ(result.status, 0) << what << "\n" << result.output;
    EXPECT_EQ(
        result.output.rfind("status YEEP: tags from git in " + c.bare.string() + ", 1 now", 0), 0U)
        << what << "\n"
        << result.output;
    expectChangeSeen(c.bare, what);
  }
  // A folder inside one is inside a repository, not a work tree.
  const YRun inside = run("'" YEEP_GENERATOR "' --describe source auto '" YEEP_GIT "' '" +
                          (named / "refs").string() + "' -");
  EXPECT_EQ(inside.status, 0) << inside.output;
  EXPECT_NE(inside.output.find("lies inside the bare git repository " + named.string() +
                               ", not at its top. Set YEEP_TAGS_REPOSITORY to the top of the "
                               "repository."),
            std::string::npos)
      << inside.output;
  EXPECT_EQ(inside.output.find("work tree"), std::string::npos) << inside.output;
}

}  // namespace
