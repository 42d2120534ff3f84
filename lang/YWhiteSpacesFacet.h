// SPDX-License-Identifier: MIT
// Character classification that treats a chosen set of characters, and only
// those, as whitespace.
#pragma once

// One clear error for an older language level, instead of many.
#if __cplusplus < 201703L
#error "YEEP needs C++17 or later; compile with -std=c++17 or newer"
#else

#include <cstddef>
#include <locale>
#include <string_view>

namespace YLANG {

// The classification table of a `YWhiteSpacesFacet`: one mask for each
// character value 0 to 255, all zero once constructed.
//
// It is a base of the facet rather than a member so that the table exists
// before the `std::ctype<char>` base is constructed over it.
class YMask {
 public:
  static constexpr std::size_t size = 256;

  constexpr YMask() noexcept = default;

  std::ctype_base::mask table[size]{};
};

// A `std::ctype<char>` facet that classifies exactly the given characters as
// `space`; every other class of every character is that of a base locale.
//
// A reader puts the facet in a locale and imbues a stream with it for the span
// of one read. The stream's own skipping of whitespace before each extraction
// then skips the chosen characters and nothing else; the blank, tab and line
// breaks are no longer whitespace. Case mapping is that of the classic locale,
// and widening and narrowing copy characters unchanged.
//
// The facet is meant to be handed to `std::locale(base, facet)`, which adopts
// it (the reference count starts at 0): it is destroyed with the last copy of
// that locale.
//
//   std::istringstream in("--42");
//   in.imbue(std::locale(in.getloc(), new YLANG::YWhiteSpacesFacet(in.getloc(), '-')));
//   int n;
//   in >> n;  // n == 42: both '-' are skipped as whitespace
class YWhiteSpacesFacet : private YMask, public std::ctype<char> {
 public:
  // Takes the classification of `base` and makes `whitespace` its only space.
  YWhiteSpacesFacet(const std::locale& base, char whitespace)
      : std::ctype<char>(YMask::table, false, 0) {
    fill(base, std::string_view(&whitespace, 1));
  }

  // As above, with every character of `whitespaces` as space (none when it is
  // empty).
  YWhiteSpacesFacet(const std::locale& base, std::string_view whitespaces)
      : std::ctype<char>(YMask::table, false, 0) {
    fill(base, whitespaces);
  }

  YWhiteSpacesFacet(const YWhiteSpacesFacet&) = delete;
  YWhiteSpacesFacet& operator=(const YWhiteSpacesFacet&) = delete;

  ~YWhiteSpacesFacet() override = default;

 private:
  void fill(const std::locale& base, std::string_view whitespaces) {
    char characters[size];
    for (std::size_t c = 0; c < size; ++c) {
      characters[c] = static_cast<char>(static_cast<unsigned char>(c));
    }
    // The base facet may itself be a YWhiteSpacesFacet: `is` reads whatever
    // table it has.
    std::use_facet<std::ctype<char> >(base).is(characters, characters + size, YMask::table);
    constexpr auto notSpace = static_cast<std::ctype_base::mask>(~std::ctype_base::space);
    for (auto& entry : YMask::table) {
      entry = static_cast<std::ctype_base::mask>(entry & notSpace);
    }
    for (const char c : whitespaces) {
      auto& entry = YMask::table[static_cast<unsigned char>(c)];
      entry = static_cast<std::ctype_base::mask>(entry | std::ctype_base::space);
    }
  }
};

}  // namespace YLANG

#endif  // C++17
