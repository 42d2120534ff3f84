// SPDX-License-Identifier: MIT
// What git takes from its surroundings besides its command line: the
// variables of the environment, each known to point git elsewhere, to play
// no part in the tags, or to count; and the files it reads, through one
// reader that a test may replace.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace YEEP::tools {

// Looks up one variable of an environment: its value, or null when it is not
// set. `std::getenv` is the process's own.
using YVariableLookup = std::function<const char*(const char*)>;

// Reads a whole file: its content, or none when there is no such file (or a
// part of its path is a file, as git takes it too). Throws when the file is
// there and cannot be read.
using YFileReader = std::function<std::optional<std::string>(const std::string& path)>;

// Whether `entry`, a NAME=VALUE of the environment, is one of the variables
// that could point git at another repository, work tree, index or object
// store than those of the repository named on its command line (GIT_DIR,
// GIT_WORK_TREE, GIT_OBJECT_DIRECTORY, GIT_PREFIX and the like, as git
// hooks and aliases set them). runGit() drops them.
bool isRedirectingGitVariable(std::string_view entry) noexcept;

// Whether `entry` is a git variable that reaches git and could change what it
// answers about the tags and their dates: any GIT_ variable that is not
// redirecting (those never reach git), not config (it counts by its settings,
// see environmentConfig) and not one known to play no part. Known to play no
// part: identities and dates of new commits, editors, pagers, prompts, what
// git hands the programs it starts (GIT_EXEC_PATH, GIT_REFLOG_ACTION,
// GIT_CHERRY_PICK_HELP), traces, and what only the network or porcelain
// commands use (GIT_SSH_*, GIT_SSL_*, GIT_HTTP_*, GIT_MERGE_*). Any other
// GIT_ variable counts, so that one nobody thought of is not missed.
//   countsForTheTags("GIT_NO_REPLACE_OBJECTS=1")     // true
//   countsForTheTags("GIT_EXEC_PATH=/usr/lib/git")   // false
bool countsForTheTags(std::string_view entry) noexcept;

// The environment git is run with: `environment` (NAME=VALUE entries) less
// the redirecting variables, and GIT_IMPLICIT_WORK_TREE=0, so that git reads
// a repository named by --git-dir as it reads one it finds by itself: with no
// work tree unless its config names one (as for a bare repository whose
// config is missing or has no repositoryformatversion).
std::vector<std::string> gitEnvironment(const char* const* environment);

}  // namespace YEEP::tools
