// SPDX-License-Identifier: MIT
// Prints the library's repository tags, one 'YYYY-MM-DD name' a line, by date.
#include <iostream>

#include <YEEP/tags/YGITTags.h>

int main() {
  for (const auto& [date, name] : YEEP::getGITTags()) {
    std::cout << date << ' ' << name << '\n';
  }
  return std::cout.good() ? 0 : 1;
}
