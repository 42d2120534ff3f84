// SPDX-License-Identifier: MIT
// A library whose static destructor calls getGITTags() while the process
// exits. Built twice: linked to the tags library, so that the loader
// finalises it first, and not linked, so that the loader may finalise it
// after the tags library.
#include "YExitCheck.h"

namespace {

struct YCaller {
  YEEP::test::YExitCheck check;
  ~YCaller() { YEEP::test::checkAtExit(check); }
};

YCaller caller;

}  // namespace

extern "C" __attribute__((visibility("default"))) void YEEP_EXIT_CALLER(
    YEEP::test::YGetTags getTags) {
  caller.check = {YEEP_EXIT_CALLER_NAME, getTags, new YEEP::YTagTable(getTags())};
}
