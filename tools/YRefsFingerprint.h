// SPDX-License-Identifier: MIT
// Telling, without running git, whether a repository's tags could have changed
// since the last build asked git.
#pragma once

#include <optional>
#include <string>

namespace YEEP::tools {

// A fingerprint of everything that the tags of the repository at `sourceDir`
// (a work tree's top or a bare repository) and their dates depend on, read
// from the files themselves: every tag ref and replace ref with its value, as
// loose ref files (nested folders and linked folders followed) and packed-refs
// give them together, each symbolic tag ref with the value it ends at; the
// shallow, grafts and alternates files; every configuration file git reads
// (the repository's, the global, XDG and system ones, and what they include);
// and the GIT_ variables that reach git. Tag and commit objects never change,
// so equal fingerprints mean equal tags. Nothing else of the git directory
// counts: git status, add, commit, fetch or gc leave it as it was unless they
// change a tag.
//
// A directory that holds no repository has a fingerprint too, which changes
// once one appears there. Empty when the fingerprint cannot be trusted: a
// ref storage other than files (reftable), or a file that cannot be read.
// Then git must be asked.
std::optional<std::string> refsFingerprint(const std::string& sourceDir);

}  // namespace YEEP::tools
