// SPDX-License-Identifier: MIT
// Telling, without running git, whether a repository's tags could have changed
// since the last build asked git.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "YRefFileCache.h"
#include "YRefFileSystem.h"

namespace YEEP::tools {

// A fingerprint of everything that the tags of the repository at `sourceDir`
// (a work tree's top or a bare repository) and their dates depend on, read
// from the files themselves: every tag ref and replace ref (below
// GIT_REPLACE_REF_BASE when it is set) with its value, as loose ref files
// (nested folders and linked folders followed) and packed-refs give them
// together, each symbolic tag ref with the value it ends at, HEAD and the
// other refs of one worktree read from that worktree's own git directory; the
// shallow, grafts and alternates files; the settings of every configuration
// file git reads (the repository's and the worktree's, the global, XDG and
// system ones, what they include, and those given in the environment), the
// checked-out branch when a condition names one (see YGitConfigFiles); and
// the GIT_ variables that reach git and could change its answer (see
// countsForTheTags). Tag and commit objects never change, so equal
// fingerprints mean equal tags. Nothing else counts: git status, add, commit,
// fetch or gc, a new remote, an identity or a build started by a git hook
// leave it as it was unless they change a tag.
//
// With `cache`, a loose ref file or a folder of them whose stat says it is as
// an earlier build read it is not read again (see YRefFileCache).
//
// A directory that holds no repository has a fingerprint too, which changes
// once one appears there. Empty when the fingerprint cannot be trusted: a
// ref storage other than files (reftable), or a file that cannot be read.
// Then git must be asked.
struct YRefsFingerprint {
  std::string text;
  // Every tag ref whose value ends at an object id, with that id: what git's
  // listing of the tags must show for the fingerprint to vouch for it. Only
  // when asked for (`listTags`).
  std::map<std::string, std::string> tags;
  // Whether `tags` is all that git's listing of refs/tags can be, short of
  // the objects it names being there: the refs were read plainly (see
  // YRefStore::describe), there is no replace ref, no variable of git's that
  // counts for the tags is set, and the repository is no linked worktree
  // (its git directory is its common one). Only with `listTags`.
  bool tagsComplete = false;
  // The git directory the refs were read from; empty for none.
  std::string gitDir;
};
std::optional<YRefsFingerprint> refsFingerprint(const std::string& sourceDir,
                                                YRefFileCache* cache = nullptr,
                                                bool listTags = true);
// The same, with the loose ref files read through `files`.
std::optional<YRefsFingerprint> refsFingerprint(const std::string& sourceDir, YRefFileCache* cache,
                                                bool listTags, const YRefFileSystem& files);

// The common git directory of the repository at `sourceDir`, which a cache
// of its ref files is for; empty when there is none.
std::string commonGitDirectory(const std::string& sourceDir);

}  // namespace YEEP::tools
