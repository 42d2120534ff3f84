// SPDX-License-Identifier: MIT
// The tags of this library's own source repository, by date.
#pragma once

// One clear error for an older language level, instead of many.
#if __cplusplus < 201703L
#error "YEEP needs C++17 or later; compile with -std=c++17 or newer"
#else

#include <map>
#include <string>

#include "YDate.h"

// The table is a std::multimap of std::string, and a program must see it as
// the library does, or it fails on the first look at it (or does not link,
// with no word of why). Two libstdc++ settings change that:
// - _GLIBCXX_DEBUG gives the multimap another layout; YEEP_GLIBCXX_DEBUG says
//   the library is built with it;
// - _GLIBCXX_USE_CXX11_ABI=0 gives std::string the old ABI; YEEP_OLD_STRING_ABI
//   says the library is built with it.
// Both are defined for the library's users by its CMake target and pkg-config
// file, so only a program built otherwise than the library meets an error.
// Each message stays on the one line the compiler shows.
// clang-format off
#if defined(_GLIBCXX_DEBUG) && !defined(YEEP_GLIBCXX_DEBUG)
#error "YEEP: this program is compiled with _GLIBCXX_DEBUG but libYGITTags without it, so the std::multimap that getGITTags() returns has another layout here than in the library; compile without _GLIBCXX_DEBUG, or build YEEP with it"
#elif !defined(_GLIBCXX_DEBUG) && defined(YEEP_GLIBCXX_DEBUG)
#error "YEEP: libYGITTags is built with _GLIBCXX_DEBUG but this program without it, so the std::multimap that getGITTags() returns has another layout here than in the library; compile with _GLIBCXX_DEBUG too, or build YEEP without it"
#elif defined(_GLIBCXX_USE_CXX11_ABI) && !_GLIBCXX_USE_CXX11_ABI && !defined(YEEP_OLD_STRING_ABI)
#error "YEEP: this program is compiled with _GLIBCXX_USE_CXX11_ABI=0 but libYGITTags with the C++11 string ABI, so the std::string of the table that getGITTags() returns is another type here than in the library; compile without _GLIBCXX_USE_CXX11_ABI=0, or build YEEP with it"
#elif defined(_GLIBCXX_USE_CXX11_ABI) && _GLIBCXX_USE_CXX11_ABI && defined(YEEP_OLD_STRING_ABI)
#error "YEEP: libYGITTags is built with _GLIBCXX_USE_CXX11_ABI=0 but this program with the C++11 string ABI, so the std::string of the table that getGITTags() returns is another type here than in the library; compile with _GLIBCXX_USE_CXX11_ABI=0 too, or build YEEP without it"
// clang-format on
#else

// The shared library is built with hidden visibility; this marks its
// interface. A static library (YEEP_STATIC, defined for its users by its CMake
// target and pkg-config file) exports nothing of its own: whatever links it
// decides what it exports.
#if defined(YEEP_STATIC)
#define YEEP_EXPORT
#else
#define YEEP_EXPORT __attribute__((visibility("default")))
#endif

namespace YEEP {

// From the date of a tag to its name; tags that share a date keep the order
// of their names.
using YTagTable = std::multimap<YDate<'-'>, std::string>;

// The repository's tags, each with its date, in ascending date order.
//
// The table is parsed from text compiled into the library on the first call,
// in the classic locale whatever the program's global locales are. Every call
// returns the same object, until the finaliser below has run. The first call
// may come from any number of threads at once; later calls only read. If the
// first call cannot complete (it throws std::bad_alloc), no table is kept and
// the next call parses again.
//
// Lifetime: the table is destroyed by the library's finaliser, which runs when
// the library is unloaded (dlclose) or, at process exit, after every atexit
// handler and after the static destructors of the libraries that link this
// one. Calling getGITTags() is valid at any point of process exit and gives the
// full table; a reference kept from an earlier call is valid until the
// finaliser runs, so code that runs during exit should call again rather than
// keep one. After dlclose, no reference into the table may be used.
//
//   for (const auto& [date, name] : YEEP::getGITTags())
//     std::cout << date << ' ' << name << '\n';  // 2026-12-20 v0.1.0
YEEP_EXPORT const YTagTable& getGITTags();

}  // namespace YEEP

#endif  // the library's layout of the table
#endif  // C++17
