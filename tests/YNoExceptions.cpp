// SPDX-License-Identifier: MIT
// A program built without exceptions (-fno-exceptions) includes the headers,
// reads a date and lists the tags.
#include <YEEP/tags/YGITTags.h>

#include <cstdio>
#include <sstream>

int main() {
  YEEP::YDate<'-'> date;
  std::istringstream in(" 2001-02-08 2001 02");
  in >> date;
  if (!in || date != YEEP::YDate<'-'>{2001, 2, 8}) return 1;
  in >> date;
  if (!in.fail() || date.year != 2001) return 1;
  const YEEP::YTagTable& tags = YEEP::getGITTags();
  if (tags.empty() || &tags != &YEEP::getGITTags()) return 1;
  std::printf("%zu tags, without exceptions\n", tags.size());
  return 0;
}
