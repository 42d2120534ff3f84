// SPDX-License-Identifier: MIT
// What a program would write instead of the library's parse: the tag text's
// tokens split by hand, the numbers read with std::from_chars, each pair
// inserted as it comes; and the floor of the same work: one pass that reads the
// digits directly, one sort by date and place, one hinted insertion a pair.
#pragma once

#include <YEEP/tags/YGITTags.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace YEEP::bench {

inline YTagTable parseWithFromChars(std::string_view text) {
  YTagTable table;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* nameEnd = std::find(p, end, ' ');
    std::string name(p, nameEnd);
    YDate<'-'> date;
    const char* q = nameEnd + 1;
    q = std::from_chars(q, end, date.year).ptr + 1;
    q = std::from_chars(q, end, date.month).ptr + 1;
    q = std::from_chars(q, end, date.day).ptr;
    table.emplace(date, std::move(name));
    p = q + 1;
  }
  return table;
}

inline YTagTable parseFloor(std::string_view text) {
  struct YPair {
    YDate<'-'> date;
    std::uint32_t place;
    std::uint32_t length;
  };
  std::vector<YPair> pairs;
  pairs.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ') + 1) / 2);
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const auto number = [end](const char*& p) {
    std::int32_t value = 0;
    while (p < end && *p >= '0' && *p <= '9') value = value * 10 + (*p++ - '0');
    return value;
  };
  for (const char* p = begin; p < end;) {
    const char* nameEnd = std::find(p, end, ' ');
    YPair pair{{}, static_cast<std::uint32_t>(p - begin), static_cast<std::uint32_t>(nameEnd - p)};
    p = nameEnd + 1;
    pair.date.year = number(p);
    ++p;
    pair.date.month = number(p);
    ++p;
    pair.date.day = number(p);
    ++p;
    pairs.push_back(pair);
  }
  std::sort(pairs.begin(), pairs.end(), [](const YPair& a, const YPair& b) {
    return a.date < b.date || (!(b.date < a.date) && a.place < b.place);
  });
  YTagTable table;
  for (const YPair& pair : pairs) {
    table.emplace_hint(table.end(), pair.date, std::string(begin + pair.place, pair.length));
  }
  return table;
}

}  // namespace YEEP::bench
