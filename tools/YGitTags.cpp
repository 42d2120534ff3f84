// SPDX-License-Identifier: MIT
#include "YGitTags.h"

#include <filesystem>
#include <string_view>
#include <vector>

#include "YGit.h"

namespace YEEP::tools {

namespace {

// One line of git's listing: name, type, own date, then the type and date of
// the object a tag object points at; NUL between the fields.
constexpr const char* kFormat =
    "--format=%(refname)%00%(objecttype)%00%(creatordate:short)%00%(*objecttype)%00"
    "%(*creatordate:short)";

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> result;
  for (;;) {
    const auto end = line.find('\0');
    result.push_back(line.substr(0, end));
    if (end == std::string_view::npos) return result;
    line.remove_prefix(end + 1);
  }
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::string_view rest(text);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    result.emplace_back(line);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return result;
}

// Whether `date` is YYYYY-MM-DD or longer: a year past 9999.
bool hasLongYear(std::string_view date) {
  const auto dash = date.find('-');
  return dash != std::string_view::npos && dash > 4 && date.find_first_not_of("0123456789") == dash;
}

// The date of a tagger-less tag that points at another tag: that of the
// commit at the end of the chain, or empty with `type` set to what the chain
// ends at when that has no date.
std::string dateAtTheEndOfTheChain(const std::string& git, const std::string& sourceDir,
                                   const std::string& ref, std::string& type) {
  const auto peeled = lines(runGit(git, {"-C", sourceDir, "cat-file", "-t", ref + "^{}"}));
  type = peeled.empty() ? "object" : peeled.front();
  if (type != "commit") return "";
  const auto date = lines(runGit(git, {"-C", sourceDir, "log", "-1", "--no-walk", "--format=%cd",
                                       "--date=short", ref + "^{}"}));
  return date.empty() ? "" : date.front();
}

}  // namespace

YGitRepository openGitRepository(const std::string& git, const std::string& sourceDir) {
  namespace fs = std::filesystem;
  const auto facts = lines(runGit(git, {"-C", sourceDir, "rev-parse", "--is-bare-repository",
                                        "--is-shallow-repository", "--absolute-git-dir"}));
  if (facts.size() < 3) throw YTagError(sourceDir + ": git rev-parse said too little");
  YGitRepository repository;
  repository.bare = facts[0] == "true";
  repository.shallow = facts[1] == "true";
  const std::string top =
      repository.bare ? facts[2]
                      : lines(runGit(git, {"-C", sourceDir, "rev-parse", "--show-toplevel"})).at(0);
  if (fs::weakly_canonical(top) != fs::weakly_canonical(sourceDir)) {
    throw YNotTheTop(sourceDir + " is not the top of its own git " +
                         (repository.bare ? "repository" : "work tree") + " (it lies inside " +
                         top + "), so its tags are not this project's",
                     top);
  }
  return repository;
}

std::vector<YTag> readGitTags(const std::string& git, const std::string& sourceDir,
                              std::ostream& warnings) {
  // One tag a line: names cannot hold line breaks.
  const std::string listing = runGit(git, {"-C", sourceDir, "for-each-ref", kFormat, "refs/tags"});
  std::vector<YTag> tags;
  constexpr std::string_view kPrefix = "refs/tags/";
  std::string_view rest(listing);
  while (!rest.empty()) {
    const auto lineEnd = rest.find('\n');
    const std::string_view line = rest.substr(0, lineEnd);
    rest.remove_prefix(lineEnd == std::string_view::npos ? rest.size() : lineEnd + 1);
    auto field = fields(line);
    field.resize(5);
    const std::string_view ref = field[0];
    std::string_view name = ref;
    if (name.substr(0, kPrefix.size()) == kPrefix) name.remove_prefix(kPrefix.size());
    const std::string_view type = field[1];
    std::string date(field[2]);
    std::string target(type == "tag" ? field[3] : type);
    // An annotated tag without a tagger: the date of what it points at, and
    // of the commit at the end when that is a tag too.
    if (type == "tag" && date.empty()) {
      date = field[3] == "tag" ? dateAtTheEndOfTheChain(git, sourceDir, std::string(ref), target)
                               : std::string(field[4]);
    }
    YTag tag{std::string(name), date, 0};
    const std::string where = placeOf(tag, sourceDir);
    if (!isTagName(tag.name)) {
      warnings << "warning: " << where
               << " is left out: its name is not printable ASCII without blanks\n";
      continue;
    }
    if (date.empty()) {
      warnings << "warning: " << where << " is left out: it points at a "
               << (target.empty() ? std::string("object") : target) << ", which has no date\n";
      continue;
    }
    if (hasLongYear(date)) {
      warnings << "warning: " << where << " is left out: its date " << tools::quoted(date)
               << " has a year past 9999\n";
      continue;
    }
    checkTagDate(where, tag.name, tag.date);
    tags.push_back(std::move(tag));
  }
  sortByNameAndCheckUnique(tags, sourceDir);
  return tags;
}

}  // namespace YEEP::tools
