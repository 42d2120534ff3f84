#include "YGitTags.h"

#include <filesystem>
#include <string_view>

#include "YGit.h"

namespace YEEP::tools {

std::vector<YTag> readGitTags(const std::string& git, const std::string& sourceDir) {
  std::string top = runGit(git, {"-C", sourceDir, "rev-parse", "--show-toplevel"});
  while (!top.empty() && (top.back() == '\n' || top.back() == '\r')) top.pop_back();
  namespace fs = std::filesystem;
  if (fs::weakly_canonical(top) != fs::weakly_canonical(sourceDir)) {
    throw YTagError(sourceDir + " is not the top of its own git work tree (it lies inside " +
                    top + "), so its tags are not this project's");
  }
  // One tag a line (names cannot hold line breaks), name and date split by NUL.
  const std::string listing = runGit(
      git, {"-C", sourceDir, "for-each-ref", "--format=%(refname)%00%(creatordate:short)",
            "refs/tags"});
  std::vector<YTag> tags;
  constexpr std::string_view kPrefix = "refs/tags/";
  std::string_view rest(listing);
  while (!rest.empty()) {
    const auto lineEnd = rest.find('\n');
    std::string_view line = rest.substr(0, lineEnd);
    rest.remove_prefix(lineEnd == std::string_view::npos ? rest.size() : lineEnd + 1);
    const auto split = line.find('\0');
    std::string_view name = line.substr(0, split);
    if (name.substr(0, kPrefix.size()) == kPrefix) name.remove_prefix(kPrefix.size());
    const std::string_view date =
        split == std::string_view::npos ? std::string_view() : line.substr(split + 1);
    YTag tag{std::string(name), std::string(date), 0};
    if (date.empty()) {
      throw YTagError(placeOf(tag, sourceDir) +
                      " has no date (it points at neither a commit nor an annotated tag object)");
    }
    checkTag(placeOf(tag, sourceDir), tag.name, tag.date);
    tags.push_back(std::move(tag));
  }
  if (tags.empty()) throw YTagError(sourceDir + ": the git repository has no tag");
  sortByNameAndCheckUnique(tags, sourceDir);
  return tags;
}

}  // namespace YEEP::tools
