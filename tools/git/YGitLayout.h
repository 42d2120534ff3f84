// SPDX-License-Identifier: MIT
// A repository's layout, read from its files as git's discovery reads them:
// whether a directory holds a repository, whether it is bare, its git
// directory and its common directory.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "YGitEnvironment.h"

namespace YEEP::tools {

// A file of the layout (a .git file, commondir) is there and cannot be read,
// or names nothing git could use.
class YLayoutUnreadable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether `dir` has the layout of a bare repository: a file HEAD, the folders
// objects and refs, and no .git. git, run inside such a directory, takes it
// as the repository itself, with no work tree, whatever its config holds or
// lacks (a bare repository without a config file is one).
bool looksBare(const std::string& dir);

// Whether `dir` holds a repository by its files: a .git (a folder, or a file
// naming one), or the layout of a bare repository.
bool holdsRepository(const std::string& dir);

// Whether `folder`, a folder named .git, is the git directory of the work
// tree above it rather than a bare repository that happens to be called so:
// its config does not say core.bare (read as git reads booleans).
bool isWorkTreesGitFolder(const std::string& folder, const YFileReader& read);

// The arguments that name the repository at `dir` to git: `--git-dir=DIR`
// for one with the layout of a bare repository, which hardened settings
// (safe.bareRepository=explicit) let git use only when it is named so, and
// `-C DIR` for anything else. (runGit's environment makes git read a
// repository named so as it reads one it finds.)
std::vector<std::string> repositoryArguments(const std::string& dir);

// The git directory of a repository and its common directory (that of the
// main worktree, where the refs that every worktree shares live), both
// canonical.
struct YGitDirectories {
  std::string gitDir;
  std::string commonDir;
};

// The directories of the repository at `dir`: `dir`/.git, the directory a
// .git file names (a linked worktree, a submodule), or `dir` itself when it
// is a bare repository; the common directory is what the git directory's
// commondir file names, or the git directory itself. None when `dir` holds no
// repository; throws YLayoutUnreadable when a .git file or commondir cannot
// be read, or names nothing.
std::optional<YGitDirectories> gitDirectories(const std::string& dir, const YFileReader& read);

}  // namespace YEEP::tools
