// The tags of a git repository, with their dates.
#pragma once

#include <string>
#include <vector>

#include "YTag.h"

namespace YEEP::tools {

// The tags of the repository whose top level is `sourceDir`, asked of the git
// program `git`, each with its creator date: the tagger date of an annotated
// tag, the commit date of a lightweight one, in that date's own time zone.
// Sorted by name. Throws if `sourceDir` is not the top of its own work tree,
// if git fails, or if a tag cannot be taken.
std::vector<YTag> readGitTags(const std::string& git, const std::string& sourceDir);

}  // namespace YEEP::tools
