// SPDX-License-Identifier: MIT
// Calls getGITTags() at every stage of process exit: from an atexit handler
// registered before the first call, and from static destructors of libraries
// finalised before and after the tags library. Each must see the table the
// program saw while it ran; valgrind and the sanitizers see any read of freed
// memory.
#include <cstdio>
#include <cstdlib>

#include "YExitCheck.h"

extern "C" void yeepExitCallerLinked(YEEP::test::YGetTags getTags);
extern "C" void yeepExitCallerNeeded(YEEP::test::YGetTags getTags);

namespace {

YEEP::test::YExitCheck handlerCheck;

void handler() { YEEP::test::checkAtExit(handlerCheck); }

}  // namespace

int main() {
  if (std::atexit(handler) != 0) return 2;
  const YEEP::YTagTable& table = YEEP::getGITTags();
  if (table.empty()) return 2;
  handlerCheck = {"atexit handler", &YEEP::getGITTags, new YEEP::YTagTable(table)};
  yeepExitCallerLinked(&YEEP::getGITTags);
  yeepExitCallerNeeded(&YEEP::getGITTags);
  std::printf("main: %zu tags\n", table.size());
  return 0;
}
