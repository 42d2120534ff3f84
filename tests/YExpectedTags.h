// SPDX-License-Identifier: MIT
// Reads a tag list the way a user would expect the library to see it, as the
// reference that the tables are checked against.
#pragma once

#include <YEEP/tags/YGITTags.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <istream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace YEEP::test {

using YEntry = std::pair<YDate<'-'>, std::string>;

// The list's tags in the order the table must give them: by date, and by
// name in byte order among tags of one date.
inline std::vector<YEntry> readTagList(std::istream& file) {
  std::vector<YEntry> entries;
  std::string name;
  std::string date;
  while (file >> name >> date) {
    YDate<'-'> d;
    if (std::sscanf(date.c_str(), "%4d-%2d-%2d", &d.year, &d.month, &d.day) != 3) break;
    entries.emplace_back(d, name);
  }
  std::sort(entries.begin(), entries.end(), [](const YEntry& a, const YEntry& b) {
    return std::tie(a.first.year, a.first.month, a.first.day, a.second) <
           std::tie(b.first.year, b.first.month, b.first.day, b.second);
  });
  return entries;
}

inline std::vector<YEntry> readTagList(const std::string& path) {
  std::ifstream file(path);
  return readTagList(file);
}

inline std::vector<YEntry> entriesOf(const YTagTable& table) {
  return {table.begin(), table.end()};
}

}  // namespace YEEP::test
