// SPDX-License-Identifier: MIT
#include "YExitCheck.h"

#include <unistd.h>

#include <cstdio>

namespace YEEP::test {

void checkAtExit(YExitCheck& check) {
  if (check.expected == nullptr) return;
  const YTagTable& table = check.getTags();
  const bool same = table == *check.expected && &check.getTags() == &table;
  std::printf("%s: %zu tags, %s\n", check.who, table.size(), same ? "as before" : "DIFFERENT");
  std::fflush(stdout);
  delete check.expected;
  check.expected = nullptr;
  // Returning could not change the exit status any more, and calling exit again from a handler is
  // undefined. _exit flushes no stdio, hence the fflush above.
  if (!same) ::_exit(3);
}

}  // namespace YEEP::test
