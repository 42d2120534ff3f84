// SPDX-License-Identifier: MIT
// Where the library's tags come from: git, the tag list, or nowhere yet. One
// decision, taken from the same inputs when configuring (to tell the user)
// and at every build (to write the text).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "YGit.h"
#include "YGitTagReader.h"
#include "YRefsFingerprint.h"
#include "YTag.h"

namespace YEEP::tools {

// Every field counts in the tag text's fingerprint (YFreshness.cpp visits
// each one, and stops compiling when one is added here without it).
struct YTagSourceInputs {
  std::string mode;                                   // auto, git or file (YEEP_TAGS_SOURCE)
  std::string git;                                    // the git program; empty when none was found
  int gitTimeLimit = YGitProgram::kDefaultTimeLimit;  // seconds a run of git may take
  std::string repository;                             // the directory whose tags the library holds
  std::string list;  // the tag list that stands in for them; empty for none
  // `list` stands in only once it is there (an application's YGITTags.list,
  // which yeep-update-tag-list writes): no list while there is no file.
  bool listIfPresent = false;
  bool ownRepository = false;  // `repository` is YEEP's own source directory
  // A file that git archive fills with the date and the tags of the commit
  // archived (export-subst); its tags join the list's. Empty for none.
  std::string archive;
};

struct YTagSource {
  enum class From { git, list, none };
  From from = From::none;
  std::vector<YTag> tags;   // sorted by name
  std::string reason;       // why the tags do not come from git
  bool tagsLost = false;    // whether tags that the repository has are lost by it
  std::string remedy;       // what to do about it
  std::string leftOut;      // a warning line for each of git's tags left out
  std::string redated;      // a warning line on the tags dated by their commit, if any
  bool shallow = false;     // git's tags, from a shallow clone
  bool gitTakesIt = false;  // git takes the repository: its first tag shows at the next build
  // git could not answer for a repository that is there (no git, or git
  // refused it): the tags stand for this build only, and git is asked again
  // at the next one.
  bool unanswered = false;
  // Something in git's answer may not hold for long: an object that git could
  // not find (an alternate object store offline for a while). The tags stand
  // for this build only, and git is asked again at the next one.
  bool transient = false;
  // Every tag ref git listed, with the object it names.
  std::map<std::string, std::string> listed;
  // The refs' fingerprint that `listed` was taken from in place of git's
  // listing, if it was (its tag refs moved to `listed`): git ran only to read
  // objects, which never change, so it stands for the refs after git ran.
  std::optional<YRefsFingerprint> refs;
};

// Decides where the tags come from and reads them:
// - mode file: the list;
// - otherwise git's tags, when `repository` is the top of a work tree or a
//   bare repository and git is there and takes it, and it has at least one
//   tag that can be taken;
// - otherwise, in mode auto, the list, or no tag at all when there is no list
//   (an application's repository before its first tag). In mode git, a
//   repository without a tag has no tag; one that git cannot read stops.
// Throws YTagError on what stops the build: a mode that is none of the three,
// a repository that does not exist, a list that is needed and cannot be read,
// git failing on a repository it takes.
// `objectCache`, if given, is where git's tag objects are kept between builds
// (readGitTags()): a file of the build folder's, no input of the answer.
// `refsFromFiles`, if given, offers the tag refs as the files show them,
// which readGitTags() takes in place of git's listing where it may.
YTagSource resolveTagSource(const YTagSourceInputs& inputs, const std::string& objectCache = {},
                            YRefsFromFiles* refsFromFiles = nullptr);

// The tags that an archive file filled by git archive names, each with the
// date of the archived commit: none while it is not filled (a work tree).
// Throws YTagError, naming `origin`, for a file that git archive cannot have
// filled so (an edit by hand): a date that is not one, a tag name with a
// blank or a control character.
std::vector<YTag> readArchiveTags(const std::string& text, const std::string& origin);

// Wording for configure: the status line, and whether it is a warning.
struct YTagSourceReport {
  bool warning = false;
  std::string text;
};
std::vector<YTagSourceReport> describeTagSource(const YTagSourceInputs& inputs,
                                                const YTagSource& source);

}  // namespace YEEP::tools
