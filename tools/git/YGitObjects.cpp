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
  // One line, read as git reads the date of a well-formed one: the time and
  // the zone after the address. What git would read otherwise (a time of 0
  // for no time, 1970 or an empty date for one it cannot count, a zone of
  // hours shifted by weeks) gives no date here.
  const std::string_view line = ident.substr(0, ident.find('\n'));
  const auto refuse = [](const char* problem) { return YIdentDate{"", problem}; };
  const auto open = line.find('<');
  if (open == std::string_view::npos) return refuse("no email");
  // The address ends at the first "> " after its '<', where git looks for it;
  // a name or an address that git fsck would reject is no matter here.
  const auto close = line.find("> ", open + 1);
  if (close == std::string_view::npos) {
    return refuse(line.find('>', open + 1) == std::string_view::npos ? "no end of the email"
                                                                     : "no date");
  }
  const auto at = [line](std::size_t i) { return i < line.size() ? line[i] : '\0'; };
  // The time, as strtoumax reads it: blanks, a sign, digits. Zero is a time
  // (-0 too); a negative one, or one beyond a signed 64-bit count, is none.
  std::size_t q = close + 2;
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
  if (q == digits) return refuse("no time");
  if (negative && seconds != 0) return refuse("a negative time");
  if (overflow || seconds > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) {
    return refuse("a time past what git can count");
  }
  if (at(q) != ' ' && q < line.size()) return refuse("a bad time");
  // The zone: a sign and four digits, after blanks. Git writes nothing else;
  // without one, or with another (+05, +051800), the day is not known.
  std::size_t p = q;
  while (at(p) == ' ') ++p;
  if (p >= line.size()) return refuse("no time zone");
  if ((at(p) != '+' && at(p) != '-') || !isDigit(at(p + 1)) || !isDigit(at(p + 2)) ||
      !isDigit(at(p + 3)) || !isDigit(at(p + 4)) || isDigit(at(p + 5))) {
    return refuse("a bad time zone");
  }
  const long long hours = (at(p + 1) - '0') * 10 + (at(p + 2) - '0');
  const long long minutes = (at(p + 3) - '0') * 10 + (at(p + 4) - '0');
  const long long offset = (at(p) == '-' ? -1 : 1) * (hours * 60 + minutes);
  return {civilDate(static_cast<long long>(seconds), offset), ""};
}

}  // namespace YEEP::tools
