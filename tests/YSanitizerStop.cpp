// SPDX-License-Identifier: MIT
// Built with UndefinedBehaviorSanitizer: a signed overflow, which must stop
// the program with a failure rather than let it carry on.
#include <climits>
#include <cstdio>

int main(int argc, char**) {
  int last = INT_MAX - 1 + argc;  // INT_MAX, unknown to the compiler
  volatile int next = last + 1;
  std::printf("carried on past %d\n", static_cast<int>(next));
  return 0;
}
