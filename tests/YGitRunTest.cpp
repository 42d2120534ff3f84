// SPDX-License-Identifier: MIT
// Running git: what it is given and what comes back, how a git that fails,
// cannot be run or runs too long is told apart, and git's messages on one
// line. Small shell scripts stand in for git.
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
using YEEP::tools::YGitMissing;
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

}  // namespace
