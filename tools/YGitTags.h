// SPDX-License-Identifier: MIT
// The tags of a git repository, with their dates.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "YTag.h"

namespace YEEP::tools {

// The tags of the repository whose top level is `sourceDir`, asked of the git
// program `git`, each with its creator date: the tagger date of an annotated
// tag, the commit date of a lightweight one, in that date's own time zone; an
// annotated tag without a tagger (as old tools wrote them) takes the date of
// the object it points at. Sorted by name.
//
// A tag that has no date of its own (one of a tree or a blob), or whose year
// has more than four digits, is left out, with a warning naming it on
// `warnings`. Throws if `sourceDir` is not the top of its own work tree, if git
// fails, if a tag cannot be taken (a name that is not printable ASCII), or if
// no tag is left.
std::vector<YTag> readGitTags(const std::string& git, const std::string& sourceDir,
                              std::ostream& warnings);

}  // namespace YEEP::tools
