// SPDX-License-Identifier: MIT
#include "YTagSource.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "YGit.h"
#include "YGitLayout.h"
#include "YGitTagReader.h"
#include "YTagList.h"
#include "YTagText.h"

namespace YEEP::tools {

namespace {

namespace fs = std::filesystem;

// A file's content, or none when it cannot be read: a config git cannot read
// says nothing.
std::optional<std::string> readIfThere(const std::string& path) {
  std::string text;
  if (!readFileInto(path, text)) return std::nullopt;
  return text;
}

// The list's tags, and those of the archive file that the list lacks.
void readList(YTagSource& source, const YTagSourceInputs& inputs) {
  // With an error code, a path that cannot be examined counts as no file and ends in the YTagError
  // below rather than in a filesystem_error. Links are followed, so a link to a file will do.
  std::error_code error;
  if (!fs::is_regular_file(inputs.list, error)) {
    throw YTagError("YEEP_TAGS_FILE is " + inputs.list + ", which is not a file");
  }
  source.from = YTagSource::From::list;
  source.tags = readTagListFile(inputs.list);
  std::string text;
  // An archive file that cannot be read counts as none: the list's tags then stand as
  // readTagListFile gave them.
  if (inputs.archive.empty() || !readFileInto(inputs.archive, text)) return;
  std::set<std::string> listed;
  for (const auto& tag : source.tags) listed.insert(tag.name);
  for (auto& tag : readArchiveTags(text, inputs.archive)) {
    // insert() says false for a name that is already there, so the list's entry wins over the
    // archive's. With v1.0 in the list and v1.0 and v1.1 in the archive, only v1.1 is added. The
    // name is copied into the set before the tag is moved from.
    if (listed.insert(tag.name).second) source.tags.push_back(std::move(tag));
  }
  // The archive's tags were put at the end, so the whole has to be sorted again to keep
  // YTagSource::tags in the order of names.
  sortByNameAndCheckUnique(source.tags, inputs.list);
}

}  // namespace

// Every tag gets the one date of the first line: "HEAD -> main, tag: v1.0, tag: v1.1" on the
// second gives two tags with the same date, and the branch is passed over. Without a second line
// there are no tags.
std::vector<YTag> readArchiveTags(const std::string& text, const std::string& origin) {
  // "DATE\nDECORATIONS": the commit's date, then its refs joined by ", ",
  // the tags among them as "tag: NAME". Refs hold no blanks.
  std::vector<YTag> tags;
  // The placeholder still stands unfilled, as in a work tree. This has to come before the date
  // check, which would take it for an edit by hand and throw.
  if (text.rfind("$Format:", 0) == 0) return tags;
  std::istringstream in(text);
  std::string date;
  std::string decorations;
  std::getline(in, date);
  std::getline(in, decorations);
  for (std::string* line : {&date, &decorations}) {
    // getline takes off only the '\n'. A '\r' left behind would spoil the date, or count as a
    // control character in the last tag's name.
    if (!line->empty() && line->back() == '\r') line->pop_back();  // an editor's line ends
  }
  if (date == "%cs") return tags;  // filled by a git that does not know %cs
  // Filled by hand, not by git: no tag of it can be trusted, and leaving
  // some out would cut the table short unseen.
  if (!isCalendarDate(date)) {
    throw YTagError(origin + ":1: " + tools::quoted(date) +
                    " is not the date git archive writes (YYYY-MM-DD)");
  }
  std::istringstream refs(decorations);
  for (std::string ref; std::getline(refs, ref, ',');) {
    // Takes off the blank that follows each comma. A piece of blanks alone becomes empty and is
    // skipped as no tag.
    ref.erase(0, ref.find_first_not_of(' '));
    constexpr std::string_view kTag = "tag: ";
    // The looser test comes first on purpose: "tag:v1.0", without the blank, passes here but gets
    // an empty name on the next line, and so is reported below instead of being skipped like a
    // branch.
    if (ref.rfind("tag:", 0) != 0) continue;
    YTag tag{ref.rfind(kTag, 0) == 0 ? ref.substr(kTag.size()) : "", date, 0};
    // A name git archive cannot have written (no ref name holds a blank or a
    // control character) is an edit by hand, which must not drop a tag
    // unseen; a name git allows that the text cannot hold (UTF-8) is left out.
    const bool written =
        !tag.name.empty() && std::none_of(tag.name.begin(), tag.name.end(), [](char c) {
          // Where char is signed, the bytes of a UTF-8 name are negative and would pass for
          // control characters without the cast. With it, such a name goes on to isTagName()
          // instead of stopping the build.
          return static_cast<unsigned char>(c) <= ' ' || c == '\x7f';
        });
    if (!written) {
      throw YTagError(origin + ":2: " + tools::quoted(ref) +
                      " is no tag that git archive writes (its refs are joined by \", \", each "
                      "tag as 'tag: NAME')");
    }
    if (isTagName(tag.name)) tags.push_back(std::move(tag));
  }
  return tags;
}

YTagSource resolveTagSource(const YTagSourceInputs& inputs, const std::string& objectCache,
                            YRefsFromFiles* refsFromFiles) {
  YTagSource source;
  if (inputs.mode != "auto" && inputs.mode != "git" && inputs.mode != "file") {
    throw YTagError("YEEP_TAGS_SOURCE is '" + inputs.mode + "'; it must be auto, git or file");
  }
  if (inputs.mode == "file") {
    source.reason = "YEEP_TAGS_SOURCE is file";
    if (inputs.list.empty())
      throw YTagError(
          "YEEP_TAGS_SOURCE is file, but there is no tag list for this repository; name one in "
          "YEEP_TAGS_FILE");
    readList(source, inputs);
    return source;
  }
  const std::string& repository = inputs.repository;
  std::error_code error;
  if (!fs::is_directory(repository, error)) {
    throw YTagError("YEEP_TAGS_REPOSITORY is " + repository + ", which is not a directory");
  }
  // The git folder of a work tree is no repository top of its own: named
  // so, git would read it as a bare repository that is not one. (A bare
  // repository that happens to be called .git says so in its config.)
  fs::path named = fs::path(repository).lexically_normal();
  if (named.filename().empty()) named = named.parent_path();
  if (named.filename() == ".git" && isWorkTreesGitFolder(named.string(), readIfThere)) {
    const fs::path top = fs::weakly_canonical(named, error).parent_path();
    throw YTagError("YEEP_TAGS_REPOSITORY is " + repository + ", the git folder of the work tree " +
                    top.string() + "; set YEEP_TAGS_REPOSITORY to the work tree's top, " +
                    top.string());
  }
  const bool repositoryThere = holdsRepository(repository);
  std::string gitSaid;  // why git would not read it
  if (inputs.git.empty()) {
    if (repositoryThere) {
      source.reason =
          "no git program was found, although " + repository + " holds a git repository";
      source.tagsLost = true;
      // Only configuring looks for git.
      source.remedy = "Install git (or set GIT_EXECUTABLE to it) and configure again.";
      source.unanswered = true;
    } else {
      source.reason = "there is no git repository at " + repository;
    }
  } else {
    try {
      const YGitProgram git{inputs.git, inputs.gitTimeLimit};
      const YGitRepository opened = openGitRepository(git, repository);
      std::ostringstream leftOut;
      std::ostringstream redated;
      source.tags = readGitTags(git, repository, leftOut, &source.listed, &source.transient,
                                &redated, objectCache, refsFromFiles);
      if (refsFromFiles != nullptr) source.refs = std::move(refsFromFiles->taken);
      source.gitTakesIt = true;
      source.leftOut = leftOut.str();
      source.redated = redated.str();
      source.shallow = opened.shallow;
      if (!source.tags.empty()) {
        source.from = YTagSource::From::git;
        return source;
      }
      if (opened.shallow && source.leftOut.empty()) {
        source.reason = "the clone at " + repository + " is shallow and holds no tags";
        source.tagsLost = true;
        source.remedy =
            "Fetch them (git fetch --tags --unshallow; in CI, fetch-depth: 0 with tags): the "
            "next build reads them.";
      } else {
        source.reason = "the repository at " + repository + " has no tag" +
                        (source.leftOut.empty() ? "" : " that can be taken");
      }
    } catch (const YGitMissing& missing) {
      if (source.gitTakesIt) throw;
      if (repositoryThere) {
        source.reason = "git cannot be run (" + std::string(missing.what()) + "), although " +
                        repository + " holds a git repository";
        source.tagsLost = true;
        source.remedy = "Install git (or set GIT_EXECUTABLE to it): the next build asks it again.";
        source.unanswered = true;
      } else {
        source.reason = "there is no git repository at " + repository;
      }
    } catch (const YGitError& failure) {
      if (source.gitTakesIt) throw;  // git takes the repository, then fails on it
      gitSaid = oneLine(failure.said().empty() ? failure.what() : failure.said());
      if (!repositoryThere) {
        source.reason = "there is no git repository at " + repository;
      } else {
        source.reason = "git refuses the repository at " + repository + ": " + gitSaid;
        source.tagsLost = true;
        source.unanswered = true;
        if (gitSaid.find("dubious ownership") != std::string::npos ||
            gitSaid.find("safe.directory") != std::string::npos) {
          source.remedy =
              "If you trust it (a checkout owned by another user, the usual case in a container "
              "or CI), run 'git config --global --add safe.directory " +
              repository + "': the next build asks git again.";
        } else {
          source.remedy = "Fix what git reports: the next build asks git again.";
        }
      }
    } catch (const YNotTheTop& inside) {
      // Inside another project's repository: its tags are not ours.
      const std::string enclosing =
          looksBare(inside.top()) ? "the bare git repository " : "the git work tree ";
      if (inputs.ownRepository) {
        source.reason = "the source directory lies inside " + enclosing + inside.top() +
                        ", not at its top; to list that repository's tags, set "
                        "YEEP_TAGS_REPOSITORY to it";
      } else {
        source.reason = "YEEP_TAGS_REPOSITORY (" + repository + ") lies inside " + enclosing +
                        inside.top() + ", not at its top";
        source.tagsLost = true;
        source.remedy = "Set YEEP_TAGS_REPOSITORY to the top of " +
                        std::string(looksBare(inside.top()) ? "the repository." : "the work tree.");
      }
    }
  }
  if (inputs.mode == "git") {
    if (source.gitTakesIt) return source;  // a repository without a tag: no tag
    throw YTagError("YEEP_TAGS_SOURCE is git, but " + source.reason +
                    (gitSaid.empty() || source.tagsLost ? "" : " (git: " + gitSaid + ")"));
  }
  std::error_code absent;
  if (!inputs.list.empty() &&
      !(inputs.listIfPresent && !fs::exists(fs::symlink_status(inputs.list, absent)))) {
    readList(source, inputs);
  } else {
    source.from = YTagSource::From::none;
    source.tags.clear();
  }
  return source;
}

// The first report is the status line for `from`; warnings about left-out tags, redated tags and a
// shallow clone follow where they apply.
std::vector<YTagSourceReport> describeTagSource(const YTagSourceInputs& inputs,
                                                const YTagSource& source) {
  std::vector<YTagSourceReport> reports;
  const std::size_t count = source.tags.size();
  const std::string tags = count == 1 ? "tag" : "tags";
  switch (source.from) {
    case YTagSource::From::git:
      reports.push_back({false, "YEEP: tags from git in " + inputs.repository + ", " +
                                    std::to_string(count) + " now; read again at every build"});
      break;
    case YTagSource::From::list:
      if (source.tagsLost) {
        reports.push_back({true, "YEEP: the library holds the " + std::to_string(count) + " " +
                                     tags + " of the tag list " + inputs.list +
                                     " instead of the tags of the git repository at " +
                                     inputs.repository + ", because " + source.reason + ". " +
                                     source.remedy});
      } else {
        reports.push_back({false, "YEEP: tags from the tag list " + inputs.list + ", " +
                                      std::to_string(count) + " (" + source.reason + ")"});
      }
      break;
    case YTagSource::From::none:
      // The order of the endings matters: a shallow clone without tags has both `tagsLost` and
      // `gitTakesIt` set, and must show its remedy rather than the promise of a first tag.
      reports.push_back(
          {source.tagsLost,
           "YEEP: no tags, because " + source.reason +
               (source.tagsLost     ? ". " + source.remedy
                : source.gitTakesIt ? "; the first tag shows after one build"
                                    : "; name a tag list of your own in YEEP_TAGS_FILE "
                                      "to hold some")});
      break;
  }
  // Reported whatever the source is, since the list, or no tag at all, may be the result of every
  // tag of git's being left out.
  if (!source.leftOut.empty()) {
    std::string text = source.leftOut;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    reports.push_back(
        {true, "YEEP: some tags of " + inputs.repository + " are left out:\n" + text});
  }
  // Dates taken from commits matter only while git's tags are the ones in use. Just the first line
  // is shown, or the whole text if it has no line end, and its "warning: " goes because the report
  // carries that as a flag.
  if (source.from == YTagSource::From::git && !source.redated.empty()) {
    constexpr std::string_view kWarning = "warning: ";
    std::string line = source.redated.substr(0, source.redated.find('\n'));
    if (line.rfind(kWarning, 0) == 0) line.erase(0, kWarning.size());
    reports.push_back({true, "YEEP: " + line});
  }
  // With any other source, gaps in the clone's history do not touch the tags the library holds.
  if (source.from == YTagSource::From::git && source.shallow) {
    reports.push_back({true,
                       "YEEP: this clone is shallow, so tags outside its history may be missing "
                       "from the library; fetch them first (git fetch --tags --unshallow)."});
  }
  return reports;
}

}  // namespace YEEP::tools
