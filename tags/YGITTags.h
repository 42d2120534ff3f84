// The tags of this library's own source repository, by date.
#pragma once

#include <map>
#include <string>

#include "tags/YDate.h"

// The library is built with hidden visibility; this marks its interface.
#define YEEP_EXPORT __attribute__((visibility("default")))

namespace YEEP {

// From the date of a tag to its name; tags that share a date keep the order
// of their names.
using YTagTable = std::multimap<YDate<'-'>, std::string>;

// The repository's tags, each with its date, in ascending date order.
//
// The table is parsed from text compiled into the library on the first call
// and lives until the library is unloaded. Every call returns the same object.
// The first call may come from any number of threads at once; later calls only
// read. If the first call cannot complete (it throws std::bad_alloc), no table
// is kept and the next call parses again.
//
//   for (const auto& [date, name] : YEEP::getGITTags())
//     std::cout << date << ' ' << name << '\n';  // 2026-12-20 v0.1.0
YEEP_EXPORT const YTagTable& getGITTags();

}  // namespace YEEP
