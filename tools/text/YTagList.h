// SPDX-License-Identifier: MIT
// The tag list: one tag a line, `name YYYY-MM-DD`, blank lines ignored.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "YTag.h"

namespace YEEP::tools {

// Reads and checks every tag of the list `in`, whose path `origin` starts every
// message; the tags come back sorted by name. Throws YTagError on the first
// fault, naming its line, or if the list holds no tag.
std::vector<YTag> readTagList(std::istream& in, const std::string& origin);

// As above, from the file at `path`.
std::vector<YTag> readTagListFile(const std::string& path);

}  // namespace YEEP::tools
