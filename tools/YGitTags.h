// SPDX-License-Identifier: MIT
// The tags of a git repository, with their dates.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "YTag.h"

namespace YEEP::tools {

// What git says of the repository at a directory.
struct YGitRepository {
  bool bare = false;     // the directory is the repository itself (a mirror)
  bool shallow = false;  // a shallow clone: tags outside its history may be missing
};

// `sourceDir` only lies inside a repository, whose top is `top`: its tags are
// another project's.
class YNotTheTop : public YTagError {
 public:
  YNotTheTop(const std::string& message, std::string top)
      : YTagError(message), top_(std::move(top)) {}
  const std::string& top() const noexcept { return top_; }

 private:
  std::string top_;
};

// Opens the repository whose top is `sourceDir`: the top of a work tree, or a
// bare repository itself. Throws YNotTheTop if `sourceDir` only lies inside
// one, and YGitError if git fails or refuses the repository.
YGitRepository openGitRepository(const std::string& git, const std::string& sourceDir);

// The tags of the repository at `sourceDir`, once opened as above, asked of the
// git program `git`, each with its creator date: the tagger date of an
// annotated tag, the commit date of a lightweight one, in that date's own time
// zone. An annotated tag without a tagger (as old tools wrote them) takes the
// date of the commit at the end of its chain of tags. Sorted by name; there
// may be none.
//
// A tag that cannot be taken is left out, with a warning naming it on
// `warnings`: one that has no date (a tag of a tree or a blob without a
// tagger), whose year has more than four digits, or whose name is not
// printable ASCII without blanks (a UTF-8 name such as v1.0-café): git accepts
// such names, and one tag pushed by anyone must not stop every build.
std::vector<YTag> readGitTags(const std::string& git, const std::string& sourceDir,
                              std::ostream& warnings);

}  // namespace YEEP::tools
