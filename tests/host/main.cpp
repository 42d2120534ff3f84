// SPDX-License-Identifier: MIT
// Lists the application's tags, one 'YYYY-MM-DD name' a line, by date.
#include <YEEP/tags/YGITTags.h>

#include <iostream>

int main() {
  for (const auto& [date, name] : YEEP::getGITTags()) std::cout << date << ' ' << name << '\n';
  return 0;
}
