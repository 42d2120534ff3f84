// SPDX-License-Identifier: MIT
// Formatting a YDate with std::format and with {fmt}, as operator<< writes it.
#pragma once

// One clear error for an older language level, instead of many.
#if __cplusplus < 201703L
#error "YEEP needs C++17 or later; compile with -std=c++17 or newer"
#else

#include <string_view>
#if __has_include(<version>)
#include <version>
#endif

#include "YDate.h"

// std::format, where the standard library has it: the date as operator<<
// writes it, taking the fill, alignment and width of a string.
//
//   std::format("{:>12}", YEEP::YDate<'-'>{2001, 2, 8});  // "  2001-02-08"
#if defined(__cpp_lib_format)
#include <format>

template <char SEP>
struct std::formatter<YEEP::YDate<SEP>, char> : std::formatter<std::string_view, char> {
  template <typename Context>
  auto format(const YEEP::YDate<SEP>& date, Context& context) const {
    char text[YEEP::detail::kDateTextSize];
    return std::formatter<std::string_view, char>::format(YEEP::detail::writeDate(date, text),
                                                          context);
  }
};
#endif

// {fmt}, where the program has it: the same. Its header is included here when
// it can be found, so that the order of includes does not matter; define
// YEEP_NO_FMT to leave {fmt} alone.
//
//   fmt::format("{:*<12}", YEEP::YDate<'-'>{2001, 2, 8});  // "2001-02-08**"
#if !defined(FMT_VERSION) && !defined(YEEP_NO_FMT) && __has_include(<fmt/format.h>)
#include <fmt/format.h>
#endif
#if defined(FMT_VERSION)
template <char SEP>
struct fmt::formatter<YEEP::YDate<SEP>, char> : fmt::formatter<fmt::string_view, char> {
  template <typename Context>
  auto format(const YEEP::YDate<SEP>& date, Context& context) const {
    char text[YEEP::detail::kDateTextSize];
    const std::string_view written = YEEP::detail::writeDate(date, text);
    return fmt::formatter<fmt::string_view, char>::format(
        fmt::string_view(written.data(), written.size()), context);
  }
};
#endif

#endif  // C++17
