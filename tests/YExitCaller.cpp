// SPDX-License-Identifier: MIT
// A library that calls getGITTags() while the process exits. Built twice:
// linked to the tags library, calling from a static destructor, which runs
// among the exit handlers, before any library is finalised; and needed by the
// tags library, calling from its own finaliser, which the loader runs after
// the tags library's.
#include "YExitCheck.h"

namespace {

YEEP::test::YExitCheck check;

#if defined(YEEP_EXIT_FROM_FINALISER)
__attribute__((destructor)) void finalise() { YEEP::test::checkAtExit(check); }
#else
struct YCaller {
  ~YCaller() { YEEP::test::checkAtExit(check); }
};
YCaller caller;
#endif

}  // namespace

extern "C" __attribute__((visibility("default"))) void YEEP_EXIT_CALLER(
    YEEP::test::YGetTags getTags) {
  check = {YEEP_EXIT_CALLER_NAME, getTags, new YEEP::YTagTable(getTags())};
}
