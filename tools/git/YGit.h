// SPDX-License-Identifier: MIT
// Asking git, run on one repository only.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "YGitEnvironment.h"
#include "YGitLayout.h"
#include "YTag.h"

namespace YEEP::tools {

// The git program and how long one run of it may take.
struct YGitProgram {
  static constexpr int kDefaultTimeLimit = 600;  // seconds
  std::string path;
  int timeLimit = kDefaultTimeLimit;  // seconds; 0 for none
};

// git could not be run, or failed; `said` is what git printed on its error
// output, also part of the message.
class YGitError : public std::runtime_error {
 public:
  YGitError(const std::string& message, std::string said)
      : std::runtime_error(message), said_(std::move(said)) {}
  const std::string& said() const noexcept { return said_; }

 private:
  std::string said_;
};

// git could not be run at all: there is no such program.
class YGitMissing : public YGitError {
 public:
  using YGitError::YGitError;
};

// git did not finish within its time limit and was stopped: the build stops
// too, since nothing can be said of the tags.
class YGitTimeLimit : public YTagError {
 public:
  using YTagError::YTagError;
};

// Runs `git` with `args`, its standard input `input` (nothing but that: never
// the caller's own), and hands what it prints on its standard output to
// `output` piece by piece; on success its error output is passed on to ours.
// It runs in gitEnvironment(): what could point it at another repository
// than the one named on its command line is dropped. Throws YGitMissing if
// git cannot be run, YGitError if it is killed or exits with anything but 0,
// even when its output looks usable, and YGitTimeLimit if it runs past its
// time limit (it is killed, with whatever it started).
//
// git runs in a process group of its own, which a terminal's Ctrl-C does not
// reach: while it runs, SIGINT, SIGTERM and SIGHUP end that group, then end
// this process by the same signal, as they would have without git. (A signal
// the caller ignores or handles itself is left to the caller.)
void runGit(const YGitProgram& git, const std::vector<std::string>& args, const std::string& input,
            const std::function<void(std::string_view)>& output);

// As above, with no input, returning the whole output.
std::string runGit(const YGitProgram& git, const std::vector<std::string>& args);

// git's message on one line: its lines trimmed and joined by "; ", or by a
// blank after a line that ends in a colon.
std::string oneLine(const std::string& text);

}  // namespace YEEP::tools
