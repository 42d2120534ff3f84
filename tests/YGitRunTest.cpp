// SPDX-License-Identifier: MIT
// Running git: what it is given and what comes back, how a git that runs too
// long is stopped, and git's messages, as it said them and on one line.
// Small shell scripts stand in for git.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "YGit.h"
#include "YTemporaryDirectory.h"

namespace {

namespace fs = std::filesystem;
using YEEP::tools::YGitError;
using YEEP::tools::YGitProgram;
using YEEP::tools::YGitTimeLimit;

class YRunGit : public testing::Test {
 protected:
  // A program runGit can run as git: a shell script of `body`.
  YGitProgram standIn(const std::string& name, const std::string& body, int timeLimit) const {
    const fs::path path = directory_.path() / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
    return {path.string(), timeLimit};
  }

  const YEEP::test::YTemporaryDirectory directory_{"YRunGit"};
};

// An input far larger than a socket takes at once (cat-file --batch for
// thousands of objects) reaches git whole and in order.
TEST_F(YRunGit, FeedsGitAllOfALargeInput) {
  std::string input;
  char line[16];
  for (int i = 0; i < 100000; ++i) {
    std::snprintf(line, sizeof line, "%09d\n", i);
    input += line;
  }
  const YGitProgram git = standIn("echoing-git", "exec cat\n", 20);
  std::string output;  // no more than the input: a git fed wrongly may echo without end
  std::size_t received = 0;
  try {
    YEEP::tools::runGit(git, {"cat-file", "--batch"}, input, [&](std::string_view piece) {
      received += piece.size();
      output.append(piece.substr(0, input.size() - std::min(input.size(), output.size())));
    });
  } catch (const std::exception& failure) {
    ADD_FAILURE() << failure.what();
  }
  EXPECT_EQ(received, input.size());
  const auto differs = std::mismatch(output.begin(), output.end(), input.begin(), input.end());
  EXPECT_TRUE(output == input) << "git was given something else from byte "
                               << (differs.first - output.begin());
}

// A git that closes its output and goes on is stopped at its time limit all
// the same, and the time-out is not taken for git's own failure: the build
// stops on it.
TEST_F(YRunGit, StopsAGitThatGoesOnAfterClosingItsOutput) {
  const YGitProgram git = standIn("lingering-git", "exec >&-\nsleep 20\n", 1);
  const auto started = std::chrono::steady_clock::now();
  try {
    YEEP::tools::runGit(git, {"rev-parse"});
    ADD_FAILURE() << "git ran past its time limit, and no time-out was reported";
  } catch (const YGitError& failure) {
    ADD_FAILURE() << "a time-out taken as git's own failure: " << failure.what();
  } catch (const YEEP::tools::YTagError& stopped) {
    EXPECT_NE(dynamic_cast<const YGitTimeLimit*>(&stopped), nullptr) << stopped.what();
    EXPECT_NE(std::string(stopped.what()).find("did not finish within 1 s"), std::string::npos)
        << stopped.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// What git says on its error output: passed on as it said it when git
// succeeds, and kept as it said it, and on one line in the message, when git
// fails.
TEST_F(YRunGit, HandsOnWhatGitSays) {
  const YGitProgram warning =
      standIn("warning-git", "echo 'warning: ignoring broken ref' >&2\necho answer\n", 10);
  testing::internal::CaptureStderr();
  const std::string answer = YEEP::tools::runGit(warning, {"for-each-ref"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "warning: ignoring broken ref\n");
  EXPECT_EQ(answer, "answer\n");

  const YGitProgram failing =
      standIn("failing-git", "printf 'fatal: one\\n  two\\n\\n' >&2\nexit 128\n", 10);
  try {
    YEEP::tools::runGit(failing, {"for-each-ref"});
    ADD_FAILURE() << "a failing git taken as an answer";
  } catch (const YGitError& failure) {
    EXPECT_EQ(failure.said(), "fatal: one\n  two");
    EXPECT_NE(std::string(failure.what()).find("it exited with 128; git said: fatal: one; two"),
              std::string::npos)
        << failure.what();
  }
}

TEST(YGitMessage, PutsGitsMessageOnOneLine) {
  const struct {
    const char* said;
    const char* line;
  } cases[] = {
      {"fatal: one\n  two\n", "fatal: one; two"},
      {"fatal: bad config line 3 in file /r/.git/config\n",
       "fatal: bad config line 3 in file /r/.git/config"},
      // A line that ends in a colon runs on into the next.
      {"fatal: unable to access '/h/.config/git/config':\n  Permission denied\n",
       "fatal: unable to access '/h/.config/git/config': Permission denied"},
      // Paragraphs, each line trimmed, blank lines and carriage returns left out.
      {"fatal: detected dubious ownership in repository at '/r'\n"
       "To add an exception for this directory, call:\n\n"
       "\tgit config --global --add safe.directory /r\n",
       "fatal: detected dubious ownership in repository at '/r'; To add an exception for this "
       "directory, call: git config --global --add safe.directory /r"},
      {" \r\n\nwarning: a \r\n\t\r\nwarning: b", "warning: a; warning: b"},
      {"\n\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(YEEP::tools::oneLine(c.said), c.line) << c.said;
}

volatile std::sig_atomic_t interrupted = 0;

extern "C" void noteInterrupt(int) { interrupted = 1; }

// A caller that handles or ignores an ending signal itself keeps it so while
// git runs: git's group is not ended for it, nor is the caller.
TEST_F(YRunGit, LeavesTheSignalsTheCallerTakesCareOfToTheCaller) {
  const YGitProgram git =
      standIn("signalling-git", "kill -INT $PPID\nkill -TERM $PPID\nsleep 0.2\necho answer\n", 10);
  EXPECT_EXIT(
      {
        struct sigaction own {};
        own.sa_handler = noteInterrupt;
        sigemptyset(&own.sa_mask);
        ::sigaction(SIGINT, &own, nullptr);
        std::signal(SIGTERM, SIG_IGN);
        const std::string answer = YEEP::tools::runGit(git, {"rev-parse"});
        std::_Exit(interrupted == 1 && answer == "answer\n" ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
}

// A git program named without a time limit has the default one, not none.
TEST(YGitProgram, TakesTheDefaultTimeLimitUnlessGivenOne) {
  const YGitProgram git{"git"};
  EXPECT_EQ(git.timeLimit, YGitProgram::kDefaultTimeLimit);
  EXPECT_GT(git.timeLimit, 0);
}

}  // namespace
