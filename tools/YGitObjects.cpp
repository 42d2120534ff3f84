// SPDX-License-Identifier: MIT
#include "YGitObjects.h"

#include <cstdint>
#include <cstdio>
#include <limits>

namespace YEEP::tools {

namespace {

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Spaces as the C library's strtoumax skips them.
bool isCSpace(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::optional<std::string_view> headerOf(std::string_view content, std::string_view key) {
  while (!content.empty() && content.front() != '\n') {
    const auto end = content.find('\n');
    const std::string_view line =
        content.substr(0, end == std::string_view::npos ? content.size() : end + 1);
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ' ') {
      return line.substr(key.size() + 1);
    }
    content.remove_prefix(line.size());
  }
  return std::nullopt;
}

std::string civilDate(long long seconds, long long offsetMinutes) {
  // Days since 1970-01-01, rounded down, then the proleptic Gregorian
  // calendar's date of that day, counted in eras of 400 years (146097 days).
  // The offset is added to the seconds within the day, so that no sum can
  // overflow.
  const auto floorDivide = [](long long a, long long b) { return a / b - (a % b < 0 ? 1 : 0); };
  long long days = floorDivide(seconds, 86400);
  const long long within = seconds - days * 86400 + offsetMinutes * 60;
  days += floorDivide(within, 86400) + 719468;  // from 0000-03-01
  const long long era = floorDivide(days, 146097);
  const long long dayOfEra = days - era * 146097;
  const long long yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long shifted = (5 * dayOfYear + 2) / 153;  // March is 0
  const long long day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  const long long month = shifted < 10 ? shifted + 3 : shifted - 9;
  const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", year, month, day);
  return text;
}

YIdentDate identDate(std::string_view ident) {
  // Each step is one of fsck's checks of an author, committer or tagger line,
  // in its order; `at` reads past the end as NUL, as fsck reads C strings.
  const auto at = [ident](std::size_t i) { return i < ident.size() ? ident[i] : '\0'; };
  const auto refuse = [](const char* problem) { return YIdentDate{"", problem}; };
  std::size_t p = 0;
  if (at(p) == '<') return refuse("missing space before email");
  p = ident.find_first_of("<>\n");
  if (p == std::string_view::npos) p = ident.size();
  if (at(p) == '>') return refuse("bad name");
  if (at(p) != '<') return refuse("missing email");
  if (at(p - 1) != ' ') return refuse("missing space before email");
  p = ident.find_first_of("<>\n", p + 1);
  if (p == std::string_view::npos) p = ident.size();
  if (at(p) != '>') return refuse("bad email");
  ++p;
  if (at(p) != ' ') return refuse("missing space before date");
  ++p;
  if (at(p) == '0' && at(p + 1) != ' ') return refuse("zero-padded date");
  // The time, as strtoumax reads it: blanks, a sign, digits. A negative time
  // wraps to a huge one, which fsck refuses as an overflow, as it does every
  // time beyond a signed 64-bit count.
  std::size_t q = p;
  while (isCSpace(at(q))) ++q;
  bool negative = false;
  if (at(q) == '+' || at(q) == '-') negative = at(q++) == '-';
  const std::size_t digits = q;
  std::uint64_t seconds = 0;
  bool overflow = false;
  for (; isDigit(at(q)); ++q) {
    const auto digit = static_cast<std::uint64_t>(at(q) - '0');
    if (seconds > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
    seconds = seconds * 10 + digit;
  }
  if (q == digits) q = p;  // no number: strtoumax reads nothing
  if (negative && seconds != 0) overflow = true;
  if (overflow || seconds > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) {
    return refuse("date causes integer overflow");
  }
  if (q == p || at(q) != ' ') return refuse("bad date");
  p = q + 1;
  if ((at(p) != '+' && at(p) != '-') || !isDigit(at(p + 1)) || !isDigit(at(p + 2)) ||
      !isDigit(at(p + 3)) || !isDigit(at(p + 4)) || at(p + 5) != '\n') {
    return refuse("bad time zone");
  }
  const long long hours = (at(p + 1) - '0') * 10 + (at(p + 2) - '0');
  const long long minutes = (at(p + 3) - '0') * 10 + (at(p + 4) - '0');
  const long long offset = (at(p) == '-' ? -1 : 1) * (hours * 60 + minutes);
  return {civilDate(static_cast<long long>(seconds), offset), ""};
}

}  // namespace YEEP::tools
