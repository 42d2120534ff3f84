// SPDX-License-Identifier: MIT
// Asking git, run on one repository only.
#pragma once

#include <string>
#include <vector>

namespace YEEP::tools {

// Runs the git program `git` with `args` and returns what it printed on its
// standard output; its error output goes to ours. Variables that could point
// git at another repository than the one named by `-C` are dropped. Throws
// std::runtime_error if git cannot be run or exits with anything but 0, even
// when its output looks usable.
std::string runGit(const std::string& git, const std::vector<std::string>& args);

}  // namespace YEEP::tools
