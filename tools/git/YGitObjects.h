// SPDX-License-Identifier: MIT
// Reading git's tag and commit objects as git cat-file gives them: the
// header lines a tag's date comes from, and the dates read from them.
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
// as YYYY-MM-DD in the line's own time zone, or why the line gives none that
// can be read: no time or zone after the address, a negative time or one past
// what git can count, a zone other than a sign and four digits. Where git
// reads a well-formed date from a line that git fsck would still reject (a
// malformed name or email, a zero-padded time, a blank too many), the date is
// git's. A date past the year 9999 comes back as it is, with more digits.
//   identDate("T <t@example.org> 1577880000 +0000\n").date  // "2020-01-01"
//   identDate("Jeff Johnson <jbj@redhat.com>\n").problem    // "no date"
struct YIdentDate {
  std::string date;     // empty when the line gives none
  std::string problem;  // what the line lacks, when it gives none
};
YIdentDate identDate(std::string_view ident);

// The calendar date, YYYY-MM-DD, of `seconds` since 1970-01-01 00:00:00 UTC
// moved by `offsetMinutes`; for any year that a 64-bit count can reach.
std::string civilDate(long long seconds, long long offsetMinutes);

}  // namespace YEEP::tools
