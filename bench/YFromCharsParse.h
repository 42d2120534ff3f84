// SPDX-License-Identifier: MIT
// What a program would write instead of the library's parse: the tag text's
// tokens split by hand, the numbers read with std::from_chars, each pair
// inserted as it comes.
#pragma once

#include <YEEP/tags/YGITTags.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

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

}  // namespace YEEP::bench
