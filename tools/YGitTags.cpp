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

// Whether `date` is YYYYY-MM-DD or longer: a year past 9999.
bool hasLongYear(std::string_view date) {
  const auto dash = date.find('-');
  return dash != std::string_view::npos && dash > 4 && date.find_first_not_of("0123456789") == dash;
}

}  // namespace

std::vector<YTag> readGitTags(const std::string& git, const std::string& sourceDir,
                              std::ostream& warnings) {
  std::string top = runGit(git, {"-C", sourceDir, "rev-parse", "--show-toplevel"});
  while (!top.empty() && (top.back() == '\n' || top.back() == '\r')) top.pop_back();
  namespace fs = std::filesystem;
  if (fs::weakly_canonical(top) != fs::weakly_canonical(sourceDir)) {
    throw YTagError(sourceDir + " is not the top of its own git work tree (it lies inside " + top +
                    "), so its tags are not this project's");
  }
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
    std::string_view name = field[0];
    if (name.substr(0, kPrefix.size()) == kPrefix) name.remove_prefix(kPrefix.size());
    const std::string_view type = field[1];
    std::string_view date = field[2];
    // An annotated tag without a tagger: the date of what it points at.
    if (type == "tag" && date.empty()) date = field[4];
    YTag tag{std::string(name), std::string(date), 0};
    const std::string where = placeOf(tag, sourceDir);
    checkTagName(where, tag.name);  // a name that cannot be data stops the build
    if (date.empty()) {
      const std::string_view target = type == "tag" ? field[3] : type;
      warnings << "warning: " << where << " is left out: it points at a "
               << (target.empty() ? std::string_view("object") : target) << ", which has no date\n";
      continue;
    }
    if (hasLongYear(date)) {
      warnings << "warning: " << where << " is left out: its date " << quoted(date)
               << " has a year past 9999\n";
      continue;
    }
    checkTagDate(where, tag.name, tag.date);
    tags.push_back(std::move(tag));
  }
  if (tags.empty()) throw YTagError(sourceDir + ": the git repository has no tag");
  sortByNameAndCheckUnique(tags, sourceDir);
  return tags;
}

}  // namespace YEEP::tools
