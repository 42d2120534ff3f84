// SPDX-License-Identifier: MIT
// What the build writes from the tags: the tag text compiled into the library,
// or a tag list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "YTag.h"

namespace YEEP::tools {

// The tag text as C++ string literals from tags sorted by name, one pair a
// line (past ten thousand pairs, lines of about a kilobyte), each line one
// literal: `"name date"`, then `" name date"` for each further pair. Only
// letters, digits and ` ._+/-` are written as they are; every other
// character, quotes and backslashes included, becomes a three-digit octal
// escape, so no name can end the literal or form an escape of its own.
std::string renderTagText(const std::vector<YTag>& tags);

// The tags as a tag list, one `name date` a line, from tags sorted by name.
std::string renderTagList(const std::vector<YTag>& tags);

// Reads the whole file at `path` into `content`; false if it cannot be read.
bool readFileInto(const std::string& path, std::string& content);

// Whether the file at `path` holds exactly `content`.
bool fileHolds(const std::string& path, std::string_view content);

// Replaces the file at `path` with `content` unless it already holds exactly
// that, through a temporary file of its own beside it that never outlives a
// failure: every write is checked, and the file is replaced whole or not at
// all. Returns whether the file was written.
bool writeIfChanged(const std::string& path, const std::string& content);

}  // namespace YEEP::tools
