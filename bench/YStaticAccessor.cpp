// SPDX-License-Identifier: MIT
// What a program would write instead of calling getGITTags() again: a bare
// accessor of a function-local static, in a shared library of its own so that
// both calls cross the same kind of boundary.
#include <YEEP/tags/YDate.h>

#include <map>
#include <string>

__attribute__((visibility("default"))) const std::multimap<YEEP::YDate<'-'>, std::string>&
getStaticTable() {
  static const std::multimap<YEEP::YDate<'-'>, std::string> table{{{2001, 2, 8}, "v1"}};
  return table;
}
