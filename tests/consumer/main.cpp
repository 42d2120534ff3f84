// SPDX-License-Identifier: MIT
// Lists the tags as listGITTags does, through the public headers only.
#include <YEEP/tags/YGITTags.h>

#include <iostream>
#include <sstream>

int main() {
  YEEP::YDate<'-'> date;
  std::istringstream("2001-02-08") >> date;
  if (date != YEEP::YDate<'-'>{2001, 2, 8}) return 2;
  for (const auto& [when, name] : YEEP::getGITTags()) std::cout << when << ' ' << name << '\n';
  return 0;
}
