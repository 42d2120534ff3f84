// SPDX-License-Identifier: MIT
// Must not compile: YEEP's own source tree is not the application's.
#include <tests/YCommand.h>
