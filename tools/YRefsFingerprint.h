// SPDX-License-Identifier: MIT
// Telling, without running git, whether a repository's tags could have changed
// since the last build asked git.
#pragma once

#include <optional>
#include <string>

namespace YEEP::tools {

// A fingerprint of what the tags of the work tree at `sourceDir` and their
// dates depend on: the ref files under refs/tags (loose refs, nested folders
// included), packed-refs, the replace refs, grafts, shallow and config files,
// where the repository's git directories are, the GIT_ variables and the
// generator itself, each by its place, size, inode and times. Tag and commit
// objects never change, so equal fingerprints mean equal tags.
//
// Empty when the fingerprint cannot be trusted: a layout it does not know
// (no .git, a ref storage other than files), or a file changed so recently
// that a further change might not move its times. Then git must be asked.
std::optional<std::string> refsFingerprint(const std::string& sourceDir);

}  // namespace YEEP::tools
