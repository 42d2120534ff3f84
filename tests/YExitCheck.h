// SPDX-License-Identifier: MIT
// Checks, during process exit, that the tag table is still the one the
// program saw while it ran.
#pragma once

#include <YEEP/tags/YGITTags.h>

namespace YEEP::test {

using YGetTags = const YTagTable& (*)();

// Keeps a copy of `getTags()` to compare with when `check` runs.
struct YExitCheck {
  const char* who = "";
  YGetTags getTags = nullptr;
  YTagTable* expected = nullptr;
};

// Calls getTags() twice, compares with the copy and frees it; on a mismatch,
// or when the two calls give two tables (after the tags library's finaliser,
// every call must still give one and the same), the process ends at once with
// status 3.
void checkAtExit(YExitCheck& check);

}  // namespace YEEP::test
