// SPDX-License-Identifier: MIT
// Asking git, run on one repository only.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace YEEP::tools {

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

// Runs the git program `git` with `args` and returns what it printed on its
// standard output; on success its error output is passed on to ours.
// Variables that could point git at another repository than the one named by
// `-C` are dropped. Throws YGitError if git cannot be run, is killed or exits
// with anything but 0, even when its output looks usable.
std::string runGit(const std::string& git, const std::vector<std::string>& args);

// git's message on one line: its lines trimmed and joined by "; ", or by a
// blank after a line that ends in a colon.
std::string oneLine(const std::string& text);

// Whether `entry`, a NAME=VALUE of the environment, is one of the variables
// that runGit() drops.
bool isRedirectingGitVariable(std::string_view entry) noexcept;

}  // namespace YEEP::tools
