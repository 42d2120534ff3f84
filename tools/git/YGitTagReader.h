// SPDX-License-Identifier: MIT
// The tags of a git repository, with their dates.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "YGit.h"
#include "YRefsFingerprint.h"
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
// one, and YGitError if git fails or refuses the repository. Where the files
// alone show `sourceDir` to be the top (a bare repository, or a work tree
// with its .git folder and a config that moves neither), git is not run
// here: the first run of readGitTags() tells whether git takes it, and throws
// as this would.
YGitRepository openGitRepository(const YGitProgram& git, const std::string& sourceDir);

// The tags of the repository at `sourceDir`, once opened as above, asked of
// `git`, each with its creator date: the tagger date of an annotated tag, the
// commit date of a lightweight one, in that date's own time zone. An
// annotated tag without a tagger (as old tools wrote them), or whose tagger
// line gives no date that can be read (no time, as histories imported from
// other systems have them; a negative time or one past what git can count; a
// zone git rejects; a year past 9999), takes the date of the commit at the
// end of its chain of tags. Sorted by name; there may be none. git is asked
// only through plumbing whose output no setting of the user's changes:
// for-each-ref for the refs, cat-file for the objects, whose tagger and
// committer lines are read here.
//
// A tag that cannot be taken is left out, with a warning naming it on
// `warnings`: one that has no date at all (a tag of a tree or a blob, itself
// or at the end of its chain, or of a commit whose committer line gives no
// date), whose year has more than four digits, whose object git does not
// have, or whose name is not printable ASCII without blanks (a UTF-8 name
// such as v1.0-café): git accepts such tags, and one tag pushed by anyone
// must not stop every build. The tags dated by their commit for want of a
// tagger date are counted in one warning line, which names a few, on
// `redated` (on `warnings` when it is null).
//
// Throws YGitError or YNotTheTop where git refuses the repository or does not
// take `sourceDir` as its top, YTagError where git fails on a repository it
// takes.
//
// `listing`, if given, receives every tag ref that git listed, left out or
// not, with the object it names; `missing`, if given, is set when git had no
// object that a tag needs (which an object store offline for a while gives:
// no answer about that tag).
//
// `objectCache`, if given, names a file of the build folder where what each
// tag's object gives it is kept for the next read, so that after one new tag
// only the new objects are read: objects never change. It is neither read
// nor written while an object's id may stand for another (a replace ref
// under GIT_REPLACE_REF_BASE or refs/replace/, a grafts file), and a file that
// is damaged or another's is not read: the tags are what they would be
// without it. An object git lacks is never kept.
//
// `fromFiles`, if given, offers the tag refs as the repository's files show
// them, in place of git's listing: they are taken, and no for-each-ref runs,
// only where the refs say they are all git's listing can be
// (YRefsFingerprint::tagsComplete), the files alone show the repository to
// be the one git takes (no worktree, no setting that moves it, no
// GIT_REPLACE_REF_BASE), and git has every object they name that it is
// asked for (git lists no ref whose object it lacks); anywhere else git is
// asked. git still runs once (cat-file), so that it tells whether it takes
// the repository. An object the object cache keeps is taken as still there.
// The files' listing is taken only for `least` tag refs or more. The
// fingerprint whose listing was taken is left in `taken`, none if git's was;
// its tag refs are moved to `listing`, when given.
struct YRefsFromFiles {
  std::function<std::optional<YRefsFingerprint>()> read;
  std::size_t least = 0;
  std::optional<YRefsFingerprint> taken;
};
std::vector<YTag> readGitTags(const YGitProgram& git, const std::string& sourceDir,
                              std::ostream& warnings,
                              std::map<std::string, std::string>* listing = nullptr,
                              bool* missing = nullptr, std::ostream* redated = nullptr,
                              const std::string& objectCache = {},
                              YRefsFromFiles* fromFiles = nullptr);

}  // namespace YEEP::tools
