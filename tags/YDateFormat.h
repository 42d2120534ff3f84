// SPDX-License-Identifier: MIT
// Formatting a YDate with std::format and with {fmt}, as operator<< writes it.
#pragma once

// One clear error for an older language level, instead of many.
#if __cplusplus < 201703L
#error "YEEP needs C++17 or later; compile with -std=c++17 or newer"
#else

#include <cstdlib>
#include <string_view>
#if __has_include(<version>)
#include <version>
#endif

#include "YDate.h"

namespace YEEP::detail {

// Whether the format options (what follows the colon) hold only what a
// date's formatting promises: a fill (any one character, a UTF-8 one
// included) with an alignment, and a width (digits, or a nested argument);
// `end` is where the options stop.
template <typename Iterator>
constexpr bool isFillAlignWidth(Iterator begin, Iterator end) noexcept {
  const auto isAlign = [](char c) { return c == '<' || c == '>' || c == '^'; };
  Iterator at = begin;
  if (at != end && *at != '}') {
    // A fill is one code point: its lead byte tells how many bytes follow.
    const auto lead = static_cast<unsigned char>(*at);
    const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    Iterator afterFill = at;
    int taken = 0;
    while (taken < length && afterFill != end) {
      ++afterFill;
      ++taken;
    }
    if (taken == length && afterFill != end && isAlign(*afterFill) && *at != '{') {
      at = ++afterFill;
    } else if (isAlign(*at)) {
      ++at;
    }
  }
  if (at != end && *at == '{') {
    for (++at; at != end && *at >= '0' && *at <= '9'; ++at) {
    }
    if (at == end || *at != '}') return false;
    ++at;
  } else if (at != end && *at >= '1' && *at <= '9') {
    while (at != end && *at >= '0' && *at <= '9') ++at;
  }
  return at == end || *at == '}';
}

}  // namespace YEEP::detail

// std::format, where the standard library has it: the date as operator<<
// writes it, taking the fill, alignment and width of a string.
//
//   std::format("{:>12}", YEEP::YDate<'-'>{2001, 2, 8});  // "  2001-02-08"
#if defined(__cpp_lib_format)
#include <format>

template <char SEP>
struct std::formatter<YEEP::YDate<SEP>, char> : std::formatter<std::string_view, char> {
  // Only fill, alignment and width: any other option (a precision, a type, a
  // debug format) is an error, at compile time where the string is checked.
  constexpr auto parse(std::format_parse_context& context) {
    if (!YEEP::detail::isFillAlignWidth(context.begin(), context.end())) {
#if defined(__cpp_exceptions)
      throw std::format_error("a date's format takes only fill, alignment and width");
#else
      std::abort();
#endif
    }
    return std::formatter<std::string_view, char>::parse(context);
  }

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
// <fmt/format.h> even when a lighter {fmt} header came first: the string
// formatter this one builds on is defined there.
#if !defined(YEEP_NO_FMT) && (defined(FMT_VERSION) || __has_include(<fmt/format.h>))
#include <fmt/format.h>
#endif
#if defined(FMT_VERSION)
template <char SEP>
struct fmt::formatter<YEEP::YDate<SEP>, char> : fmt::formatter<fmt::string_view, char> {
  // Only fill, alignment and width, as above.
  template <typename ParseContext>
  constexpr auto parse(ParseContext& context) -> decltype(context.begin()) {
    if (!YEEP::detail::isFillAlignWidth(context.begin(), context.end())) {
      FMT_THROW(fmt::format_error("a date's format takes only fill, alignment and width"));
    }
    return fmt::formatter<fmt::string_view, char>::parse(context);
  }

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
