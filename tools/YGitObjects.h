// SPDX-License-Identifier: MIT
// Reading git's tag and commit objects as git cat-file gives them: the
// header lines a tag's date comes from, checked as git fsck checks them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace YEEP::tools {

// The value of the first header line `key` of a tag or commit object's
// content (the lines before the first blank one), with its line break; none
// when there is no such line.
std::optional<std::string_view> headerOf(std::string_view content, std::string_view key);

// The date of an identity line's value ("Name <email> 1234567890 +0100\n"),
// as YYYY-MM-DD in the line's own time zone, or why git fsck rejects the
// line: the checks are fsck's own, so that a line git takes as well-formed is
// read and every other one is refused rather than given a date git would
// guess. A date past the year 9999 comes back as it is, with more digits.
struct YIdentDate {
  std::string date;     // empty when the line is refused
  std::string problem;  // fsck's words for what is wrong with it
};
YIdentDate identDate(std::string_view ident);

// The calendar date, YYYY-MM-DD, of `seconds` since 1970-01-01 00:00:00 UTC
// moved by `offsetMinutes`; for any year that a 64-bit count can reach.
std::string civilDate(long long seconds, long long offsetMinutes);

}  // namespace YEEP::tools
