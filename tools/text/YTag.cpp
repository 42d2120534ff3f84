// SPDX-License-Identifier: MIT
#include "YTag.h"

#include <algorithm>
#include <cstdio>

namespace YEEP::tools {

namespace {

// Checks tag names and dates, builds the error messages for them, and sorts a tag list while
// rejecting repeats. The boolean tests decide, and the check functions turn a failed test into a
// YTagError whose text passes through the quoting helper, so raw control bytes from a tag never
// reach the message. The sort relies on each tag's line number to say where a repeat was listed.
bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Neither checks for digits nor guards against overflow: the caller has already tested every
// character and passes at most four.
int number(std::string_view digits) noexcept {
  int value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  return value;
}

}  // namespace

bool isCalendarDate(std::string_view date) noexcept {
  // The length test comes first, since the fixed indexes here and below are valid only for ten
  // characters.
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
  for (const std::size_t i : {0U, 1U, 2U, 3U, 5U, 6U, 8U, 9U}) {
    if (!isDigit(date[i])) return false;
  }
  const int year = number(date.substr(0, 4));
  const int month = number(date.substr(5, 2));
  const int day = number(date.substr(8, 2));
  // The month must be in range before it indexes kDays below.
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2023-02-29 fails because 29 > 28 + 0, while 2024-02-29 passes with 28 + 1; 1900 gets no extra
  // day, 2000 does.
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

bool isTagName(std::string_view name) noexcept {
  // Bytes from 0x80 up fail whether char is signed (negative, so not above the blank) or unsigned
  // (not below 0x7f).
  return !name.empty() &&
         std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < '\x7f'; });
}

std::string quoted(std::string_view text) {
  std::string result = "'";
  for (const char c : text) {
    // Without the cast, a negative char would be widened with its sign and print as more than two
    // hex digits.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      result += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      result += escape;
    }
  }
  return result + "'";
}

void checkTagName(std::string_view where, std::string_view name) {
  if (!isTagName(name)) {
    throw YTagError(std::string(where) + ": tag name " + quoted(name) +
                    " is not printable ASCII without whitespace");
  }
}

void checkTagDate(std::string_view where, std::string_view name, std::string_view date) {
  if (!isCalendarDate(date)) {
    throw YTagError(std::string(where) + ": tag " + quoted(name) + " has date " + quoted(date) +
                    ", which is not a calendar date written YYYY-MM-DD");
  }
}

void checkTag(std::string_view where, std::string_view name, std::string_view date) {
  checkTagName(where, name);
  checkTagDate(where, name, date);
}

std::string placeOf(const YTag& tag, std::string_view origin) {
  if (tag.line == 0) return "git tag " + quoted(tag.name);
  return std::string(origin) + ":" + std::to_string(tag.line);
}

void sortByNameAndCheckUnique(std::vector<YTag>& tags, std::string_view origin) {
  const auto byName = [](const YTag& a, const YTag& b) { return a.name < b.name; };
  // As git lists them, they are in order already.
  if (!std::is_sorted(tags.begin(), tags.end(), byName)) {
    std::stable_sort(tags.begin(), tags.end(), byName);
  }
  // Sorted, a name listed twice is two neighbours; of all the repeats, the one
  // listed earliest after its first occurrence is reported.
  const YTag* second = nullptr;
  const YTag* first = nullptr;
  for (std::size_t i = 1; i < tags.size(); ++i) {
    if (tags[i].name == tags[i - 1].name && (second == nullptr || tags[i].line < second->line)) {
      second = &tags[i];
      first = &tags[i - 1];
      while (first != tags.data() && (first - 1)->name == first->name) --first;
    }
  }
  if (second != nullptr) {
    throw YTagError(placeOf(*second, origin) + ": tag " + quoted(second->name) +
                    " is listed twice (first at " + placeOf(*first, origin) + ")");
  }
}

}  // namespace YEEP::tools
