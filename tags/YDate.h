// A calendar date as three integers, read from text such as 2001-02-08.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <locale>
#include <memory>
#include <ostream>
#include <string_view>

#include "lang/YWhiteSpacesFacet.h"

namespace YEEP {

// A date held as year, month and day, ordered chronologically, whose text form
// is year, SEP, month, SEP, day.
//
// No field is range-checked: any three integers form a date, and month 13 or
// day 0 stay as read. The default date is 0-0-0.
//
//   YEEP::YDate<'-'> d;
//   std::istringstream("2001-02-08") >> d;  // d.year == 2001, d.month == 2, d.day == 8
template <char SEP>
struct YDate {
  std::int32_t year = 0;
  std::int32_t month = 0;
  std::int32_t day = 0;
};

// Chronological order: the years decide, then the months, then the days.
template <char SEP>
constexpr bool operator<(const YDate<SEP>& a, const YDate<SEP>& b) noexcept {
  if (a.year != b.year) return a.year < b.year;
  if (a.month != b.month) return a.month < b.month;
  return a.day < b.day;
}
template <char SEP>
constexpr bool operator==(const YDate<SEP>& a, const YDate<SEP>& b) noexcept {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}
template <char SEP>
constexpr bool operator!=(const YDate<SEP>& a, const YDate<SEP>& b) noexcept {
  return !(a == b);
}
template <char SEP>
constexpr bool operator>(const YDate<SEP>& a, const YDate<SEP>& b) noexcept {
  return b < a;
}
template <char SEP>
constexpr bool operator<=(const YDate<SEP>& a, const YDate<SEP>& b) noexcept {
  return !(b < a);
}
template <char SEP>
constexpr bool operator>=(const YDate<SEP>& a, const YDate<SEP>& b) noexcept {
  return !(a < b);
}

namespace detail {

// Gives a stream back its locale and format flags when a read ends, however
// it ends: normally, or by an exception the caller asked the stream to throw.
class YStreamStateSaver {
 public:
  explicit YStreamStateSaver(std::istream& stream, const std::locale& replacement)
      : stream_(stream), flags_(stream.flags()), locale_(stream.imbue(replacement)) {}
  YStreamStateSaver(const YStreamStateSaver&) = delete;
  YStreamStateSaver& operator=(const YStreamStateSaver&) = delete;
  ~YStreamStateSaver() {
    stream_.imbue(locale_);
    stream_.flags(flags_);
  }

 private:
  std::istream& stream_;
  std::ios_base::fmtflags flags_;
  std::locale locale_;
};

// `locale` with a `std::ctype<char>` that counts only `separator` as space.
inline std::locale makeSeparatorLocale(const std::locale& locale, char separator) {
  // std::locale(base, facet) adopts the facet only once it exists; if building
  // it fails, the facet is still ours to free.
  std::unique_ptr<YLANG::YWhiteSpacesFacet> facet(
      new YLANG::YWhiteSpacesFacet(locale, separator));
  std::locale result(locale, facet.get());
  (void)facet.release();  // the locale owns it now
  return result;
}

}  // namespace detail

// Reads a date written as year, SEP, month, SEP, day in decimal.
//
// Leading whitespace, as the C library's `isspace` classifies it in the current
// C locale, is skipped. Between the parts, SEP alone counts as whitespace: a run
// of several SEP reads as one, and a blank between two parts fails the read. A
// SEP in front of a number is skipped too, so with SEP '-' no field can read as
// negative; a `+` is taken as a sign.
//
// Success is told by the stream's state alone. All fields are set to 0 first;
// a failed part is left 0 (or at the nearest limit, for a number out of range)
// and the parts after it are not read. The stream's locale and format flags are
// the caller's again afterwards, on every path. Whatever the caller's flags, the
// parts are read in decimal, skipping SEP.
template <char SEP>
std::istream& operator>>(std::istream& stream, YDate<SEP>& date) {
  date = YDate<SEP>{};
  while (std::isspace(stream.peek())) {
    stream.ignore();
  }
  const detail::YStreamStateSaver saver(
      stream, detail::makeSeparatorLocale(stream.getloc(), SEP));
  stream.setf(std::ios_base::skipws);
  stream.setf(std::ios_base::dec, std::ios_base::basefield);
  stream >> date.year >> date.month >> date.day;
  return stream;
}

// Writes the date as year (at least four digits), SEP, month, SEP, day (two
// digits each), zero-padded: the form the extraction reads back.
//
//   std::cout << YEEP::YDate<'-'>{2001, 2, 8};  // 2001-02-08
template <char SEP>
std::ostream& operator<<(std::ostream& stream, const YDate<SEP>& date) {
  // The longest date is three 11-character numbers and two separators.
  char text[40];
  char* end = text;
  const auto put = [&end](std::int32_t value, int width) {
    auto magnitude = static_cast<std::uint32_t>(value);
    if (value < 0) {
      *end++ = '-';
      magnitude = 0U - magnitude;
    }
    char digits[10];
    int length = 0;
    do {
      digits[length++] = static_cast<char>('0' + magnitude % 10U);
      magnitude /= 10U;
    } while (magnitude != 0U);
    for (int pad = length; pad < width; ++pad) {
      *end++ = '0';
    }
    while (length > 0) {
      *end++ = digits[--length];
    }
  };
  put(date.year, 4);
  *end++ = SEP;
  put(date.month, 2);
  *end++ = SEP;
  put(date.day, 2);
  // Written as one piece, so that the stream's width applies to the whole date.
  return stream << std::string_view(text, static_cast<std::size_t>(end - text));
}

}  // namespace YEEP
