// SPDX-License-Identifier: MIT
#include "YTagList.h"

#include <algorithm>
#include <fstream>
#include <string_view>

namespace YEEP::tools {

// Parses a tag list line by line into checked tags, then sorts them by name. Each tag keeps its
// line number, so a repeat found only after sorting can still be traced to its place in the list.
// The file variant just opens the path and hands over the stream.
std::vector<YTag> readTagList(std::istream& in, const std::string& origin) {
  std::vector<YTag> tags;
  std::string line;
  for (std::size_t lineNumber = 1; std::getline(in, line); ++lineNumber) {
    // getline strips only the newline, so a CRLF file would otherwise leave the carriage return at
    // the end of the date.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Editors may start a file with a byte order mark.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (line.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) {
      if (lineNumber != 1) {
        throw YTagError(origin + ":" + std::to_string(lineNumber) +
                        ": a byte order mark, which only a file's start may hold (two files "
                        "joined?)");
      }
      line.erase(0, kByteOrderMark.size());
    }
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const auto begin = std::find_if_not(line.begin(), line.end(), blank);
    if (begin == line.end()) continue;
    const auto nameEnd = std::find_if(begin, line.end(), blank);
    const auto dateBegin = std::find_if_not(nameEnd, line.end(), blank);
    const auto dateEnd = std::find_if(dateBegin, line.end(), blank);
    const auto end = std::find_if_not(dateEnd, line.end(), blank);
    YTag tag{std::string(begin, nameEnd), std::string(dateBegin, dateEnd), lineNumber};
    // A lone name leaves dateBegin at the end; a third word, as in "v1 2024-01-31 x", stops end
    // before it.
    if (dateBegin == line.end() || end != line.end()) {
      throw YTagError(placeOf(tag, origin) + ": expected 'name YYYY-MM-DD', found " + quoted(line));
    }
    checkTag(placeOf(tag, origin), tag.name, tag.date);
    tags.push_back(std::move(tag));
  }
  // getline also stops on a read error, and without this test a list cut short would pass as
  // complete.
  if (in.bad()) throw YTagError(origin + ": cannot read the tag list");
  if (tags.empty()) throw YTagError(origin + ": the tag list holds no tag");
  sortByNameAndCheckUnique(tags, origin);
  return tags;
}

std::vector<YTag> readTagListFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw YTagError(path + ": cannot open the tag list");
  return readTagList(file, path);
}

}  // namespace YEEP::tools
