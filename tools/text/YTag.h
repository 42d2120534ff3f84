// SPDX-License-Identifier: MIT
// One tag of the repository as the build sees it, and the checks every tag
// must pass before it can become part of the library's tag text.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace YEEP::tools {

struct YTag {
  std::string name;
  std::string date;      // YYYY-MM-DD
  std::size_t line = 0;  // where it was listed (1-based), 0 when it came from git
};

// A fault in the tags: the message names the file and line, or the git tag.
class YTagError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether `date` is a real calendar date written YYYY-MM-DD.
bool isCalendarDate(std::string_view date) noexcept;

// Whether `name` is a non-empty run of printable ASCII characters other than
// the blank: the tag text separates its tokens by blanks.
bool isTagName(std::string_view name) noexcept;

// `text` in single quotes, every byte outside printable ASCII as \xNN.
std::string quoted(std::string_view text);

// Throw unless `name` can be a tag's name, or `date` its date; `where` starts
// the message.
void checkTagName(std::string_view where, std::string_view name);
void checkTagDate(std::string_view where, std::string_view name, std::string_view date);

// Both of the above.
void checkTag(std::string_view where, std::string_view name, std::string_view date);

// Where `tag` came from: `origin:line` for a listed tag, `git tag 'name'`
// for one of git's.
std::string placeOf(const YTag& tag, std::string_view origin);

// Sorts the tags by name in byte order and throws if a name occurs twice,
// naming both places (`origin` is the list's path).
void sortByNameAndCheckUnique(std::vector<YTag>& tags, std::string_view origin);

}  // namespace YEEP::tools
