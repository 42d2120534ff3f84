// SPDX-License-Identifier: MIT
#include <YEEP/lang/YWhiteSpacesFacet.h>
#include <gtest/gtest.h>

#include <locale>
#include <sstream>
#include <string>

namespace {

using Mask = std::ctype_base::mask;

// The reference points into the locale and is valid only while a locale still holds the facet, so
// callers keep theirs in a named variable.
const std::ctype<char>& ctypeOf(const std::locale& locale) {
  return std::use_facet<std::ctype<char>>(locale);
}

// Reads the mask from the facet's table itself, not through is(). The cast keeps the index within
// 0 to 255.
Mask classOf(const std::ctype<char>& facet, int c) {
  return facet.table()[static_cast<unsigned char>(c)];
}

constexpr Mask kSpace = std::ctype_base::space;

// Checks that `facet` classifies exactly `spaces` as space and every other
// class as `base` does.
void expectOnlySpaces(const std::ctype<char>& facet, const std::ctype<char>& base,
                      const std::string& spaces) {
  // The counter is an int because a char could never reach 256 and the loop would not end.
  for (int c = 0; c < 256; ++c) {
    // The search goes by the string's length, so a '\0' in `spaces` counts as wanted, and an empty
    // string makes no character wanted.
    const bool wanted = spaces.find(static_cast<char>(c)) != std::string::npos;
    EXPECT_EQ((classOf(facet, c) & kSpace) != 0, wanted) << "character " << c;
    // The space bit is cleared on both sides because it alone may differ from the base: '-' gains
    // it and ' ' loses it, yet '-' must stay punctuation.
    EXPECT_EQ(classOf(facet, c) & ~kSpace, classOf(base, c) & ~kSpace) << "character " << c;
    // The public interface agrees with the table.
    EXPECT_EQ(facet.is(kSpace, static_cast<char>(c)), wanted) << "character " << c;
  }
}

TEST(YMask, StartsAllZero) {
  // A const object without an initializer compiles only if its type sets up its own members, so
  // the zeros must come from YMask itself.
  const YLANG::YMask mask;
  for (const Mask entry : mask.table) EXPECT_EQ(entry, 0);
  static_assert(sizeof(YLANG::YMask) == 256 * sizeof(Mask));
}

TEST(YWhiteSpacesFacet, OnlyTheChosenCharacterIsSpace) {
  const std::locale classic = std::locale::classic();
  // The locale takes over the facet, which goes with the last locale that holds it, so there is no
  // delete here.
  const std::locale locale(classic, new YLANG::YWhiteSpacesFacet(classic, '-'));
  expectOnlySpaces(ctypeOf(locale), ctypeOf(classic), "-");

  const auto& facet = ctypeOf(locale);
  for (const char c : {' ', '\t', '\n', '\r', '\v', '\f'}) {
    EXPECT_FALSE(facet.is(kSpace, c)) << int{c};
  }
  // The blank and the separator keep their other classes.
  EXPECT_TRUE(
      facet.is(std::ctype_base::punct | std::ctype_base::print | std::ctype_base::graph, '-'));
  EXPECT_TRUE(facet.is(std::ctype_base::print, ' '));
  EXPECT_TRUE(facet.is(std::ctype_base::cntrl, '\n'));
}

TEST(YWhiteSpacesFacet, IsTheLocalesCtypeFacet) {
  const std::locale classic = std::locale::classic();
  auto* facet = new YLANG::YWhiteSpacesFacet(classic, '-');
  const std::locale locale(classic, facet);
  // The facet takes the place of the base locale's ctype; equal addresses show that the locale
  // holds this very object.
  EXPECT_EQ(&ctypeOf(locale), facet);
  // Every other facet is the base locale's.
  EXPECT_EQ(&std::use_facet<std::numpunct<char>>(locale),
            &std::use_facet<std::numpunct<char>>(classic));
}

TEST(YWhiteSpacesFacet, CaseMappingAndNarrowingAreUnchanged) {
  const std::locale classic = std::locale::classic();
  const std::locale locale(classic, new YLANG::YWhiteSpacesFacet(classic, '-'));
  const auto& facet = ctypeOf(locale);
  EXPECT_EQ(facet.toupper('a'), 'A');
  EXPECT_EQ(facet.tolower('Q'), 'q');
  EXPECT_EQ(facet.toupper('-'), '-');
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(facet.widen(static_cast<char>(c)), static_cast<char>(c));
    EXPECT_EQ(facet.narrow(static_cast<char>(c), '?'), static_cast<char>(c));
  }
}

TEST(YWhiteSpacesFacet, StreamSkipsOnlyTheChosenCharacter) {
  std::istringstream in("--42 7");
  in.imbue(std::locale(in.getloc(), new YLANG::YWhiteSpacesFacet(in.getloc(), '-')));
  int value = 0;
  // Both hyphens are skipped as whitespace before the number is parsed. Reading stops at the
  // blank, which stays in the stream and makes the next read fail.
  ASSERT_TRUE(in >> value);
  EXPECT_EQ(value, 42);       // no sign was seen
  EXPECT_FALSE(in >> value);  // the blank is no longer skipped
}

TEST(YWhiteSpacesFacet, CharacterAbove127MarksItsUnsignedValue) {
  const std::locale classic = std::locale::classic();
  // Where char is signed, 233 becomes -23; the entry to mark is still number 233.
  const std::locale locale(classic, new YLANG::YWhiteSpacesFacet(classic, static_cast<char>(233)));
  expectOnlySpaces(ctypeOf(locale), ctypeOf(classic), std::string(1, static_cast<char>(233)));
}

TEST(YWhiteSpacesFacet, SeveralOrNoWhitespaceCharacters) {
  const std::locale classic = std::locale::classic();
  // The '\0' is appended as a character because a literal would end at it; the set holds four
  // characters.
  const std::string spaces = std::string("-:/") + '\0';
  const std::locale several(classic, new YLANG::YWhiteSpacesFacet(classic, spaces));
  expectOnlySpaces(ctypeOf(several), ctypeOf(classic), spaces);

  const std::locale none(classic, new YLANG::YWhiteSpacesFacet(classic, std::string()));
  expectOnlySpaces(ctypeOf(none), ctypeOf(classic), "");
}

TEST(YWhiteSpacesFacet, StartsFromABaseThatIsItselfAWhiteSpacesFacet) {
  const std::locale classic = std::locale::classic();
  // A base whose only space is ':' and in which 'x' also counts as a digit.
  struct Odd : std::ctype<char> {
    Mask odd[table_size];
    // The base class receives the address of `odd` before the array is filled. It only keeps the
    // pointer, and the body fills the entries before the first lookup.
    Odd() : std::ctype<char>(odd) {
      for (std::size_t c = 0; c < table_size; ++c) odd[c] = classic_table()[c];
      const auto x = static_cast<unsigned char>('x');
      odd[x] = static_cast<Mask>(odd[x] | digit);
    }
  };
  const std::locale oddLocale(classic, new Odd);
  const std::locale first(oddLocale, new YLANG::YWhiteSpacesFacet(oddLocale, ':'));
  // In `first` only ':' is space, so this facet must clear that bit as well as set the one of '-'.
  // Starting from the classic table instead would lose the digit class of 'x'.
  const std::locale second(first, new YLANG::YWhiteSpacesFacet(first, '-'));
  expectOnlySpaces(ctypeOf(second), ctypeOf(oddLocale), "-");
  EXPECT_TRUE(ctypeOf(second).is(std::ctype_base::digit, 'x'));
}

TEST(YWhiteSpacesFacet, LivesAsLongAsTheLastLocaleThatHoldsIt) {
  static int destroyed = 0;
  struct Counted : YLANG::YWhiteSpacesFacet {
    using YLANG::YWhiteSpacesFacet::YWhiteSpacesFacet;
    ~Counted() override { ++destroyed; }
  };
  destroyed = 0;
  // Either constructor: one character, or a set of them.
  const auto make = [](const std::locale& base, bool set) {
    return set ? new Counted(base, std::string_view("-+")) : new Counted(base, '-');
  };
  for (const bool set : {false, true}) {
    destroyed = 0;
    {
      std::istringstream in;
      {
        const std::locale locale(in.getloc(), make(in.getloc(), set));
        // The stream keeps its own copy of the locale, so the facet outlives `locale` at the end
        // of this block.
        in.imbue(locale);
      }
      EXPECT_EQ(destroyed, 0) << "the stream's copy still holds it";
      in.imbue(std::locale::classic());
    }
    EXPECT_EQ(destroyed, 1) << (set ? "a set of characters" : "one character");
  }
}

}  // namespace
