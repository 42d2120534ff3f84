// SPDX-License-Identifier: MIT
// A calendar date as three integers, read from text such as 2001-02-08.
#pragma once

// One clear error for an older language level, instead of many.
#if __cplusplus < 201703L
#error "YEEP needs C++17 or later; compile with -std=c++17 or newer"
#else

#include <cctype>
#include <climits>
#if __cplusplus >= 202002L
#include <chrono>
#endif
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string_view>

// The facet whose classification the read gives SEP; programs that read
// dates use it through this header too.
#include "../lang/YWhiteSpacesFacet.h"

// A program built without exceptions (-fno-exceptions) gets the read without
// its handlers: nothing can throw there.
#if defined(__cpp_exceptions)
#define YEEP_DETAIL_EXCEPTIONS 1
#include <exception>
#else
#define YEEP_DETAIL_EXCEPTIONS 0
#endif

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
  static_assert(SEP < '0' || SEP > '9',
                "YDate: a digit cannot separate the parts of a date (2001002008 reads as one "
                "number); choose a separator that is not a digit");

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

using YTraits = std::char_traits<char>;

#if YEEP_DETAIL_EXCEPTIONS
// Sets badbit on `stream` as its own extractions do when one of them throws,
// without an exception of its own: the caller sees the one that was thrown.
inline void setBadQuietly(std::istream& stream) noexcept {
  try {
    stream.setstate(std::ios_base::badbit);
  } catch (...) {  // the exception mask asks for badbit: the caller gets the original
  }
}
#endif

// The get area of a stream buffer, as the buffer's own members see it: where
// a date read finds the whole date, it reads it there in place, as libstdc++'s
// own extractions read what the area holds.
struct YGetArea : std::streambuf {
  static char* next(const std::streambuf& buffer) noexcept { return (buffer.*&YGetArea::gptr)(); }
  static char* end(const std::streambuf& buffer) noexcept { return (buffer.*&YGetArea::egptr)(); }
  static void advance(std::streambuf& buffer, int count) noexcept {
    (buffer.*&YGetArea::gbump)(count);
  }
};

// The stream buffer of a date read: the character at the read position, or
// the one after it.
//
// A call of the buffer that throws is caught where it is made, as the body of
// a standard extraction catches it. The exception passes on, with badbit set
// on the stream, when the exception mask asks for badbit; otherwise the source
// is faulted, gives the end of the input, and the read ends with what a fault
// gives an int read in the same place. The unwinding of a cancelled thread
// always passes on, with badbit set: it is no C++ exception, so no
// exception_ptr holds it. (It is told apart so rather than caught as
// abi::__forced_unwind, a handler that binds a reference to an object that
// does not exist.)
//
// The handler sits in the frame that calls the buffer, with no frame of the
// read below it: that unwinding starts in the C library, which leaves the
// stack of the frames it passes as AddressSanitizer marked them, and a frame
// of the read left below the handler would meet the sanitizer's own code
// there.
class YSource {
 public:
#if YEEP_DETAIL_EXCEPTIONS
  explicit YSource(std::istream& stream) noexcept : stream_(stream), buffer_(*stream.rdbuf()) {}
#else
  explicit YSource(std::istream& stream) noexcept : buffer_(*stream.rdbuf()) {}
#endif
  YSource(const YSource&) = delete;
  YSource& operator=(const YSource&) = delete;

  YTraits::int_type current() {
#if YEEP_DETAIL_EXCEPTIONS
    try {
      return buffer_.sgetc();
    } catch (...) {
      if (passesOn(stream_)) throw;
      faulted_ = true;
      return YTraits::eof();
    }
#else
    return buffer_.sgetc();
#endif
  }

  YTraits::int_type next() {
#if YEEP_DETAIL_EXCEPTIONS
    try {
      return buffer_.snextc();
    } catch (...) {
      if (passesOn(stream_)) throw;
      faulted_ = true;
      return YTraits::eof();
    }
#else
    return buffer_.snextc();
#endif
  }

  // Whether a call threw; the source gave the end of the input instead.
  bool faulted() const noexcept { return faulted_; }

 private:
#if YEEP_DETAIL_EXCEPTIONS
  // In the handler of a call of the buffer: whether what it caught passes on,
  // with badbit set on `stream`. Out of line, so that the calls of the buffer
  // stay small.
  [[gnu::cold, gnu::noinline]] static bool passesOn(std::istream& stream) noexcept {
    if ((stream.exceptions() & std::ios_base::badbit) == 0 && std::current_exception() != nullptr) {
      return false;
    }
    setBadQuietly(stream);
    return true;
  }
#endif

#if YEEP_DETAIL_EXCEPTIONS
  std::istream& stream_;
#endif
  std::streambuf& buffer_;
  bool faulted_ = false;
};

// The characters of a stream buffer's get area, read in place as a date
// read's source, which never calls the buffer: where a read needs more than
// the area holds, it runs out, and the read is made again from the buffer
// itself, as if this had not been.
class YWindow {
 public:
  YWindow(const char* at, const char* end) noexcept : at_(at), end_(end) {}
  YWindow(const YWindow&) = delete;
  YWindow& operator=(const YWindow&) = delete;

  YTraits::int_type current() noexcept {
    if (at_ < end_) return YTraits::to_int_type(*at_);
    ranOut_ = true;
    return YTraits::eof();
  }
  YTraits::int_type next() noexcept {
    ++at_;
    return current();
  }
  bool faulted() const noexcept { return false; }

  // Whether the read needed more than the area; if not, where it ended.
  bool ranOut() const noexcept { return ranOut_; }
  const char* at() const noexcept { return at_; }

 private:
  const char* at_;
  const char* end_;
  bool ranOut_ = false;
};

// Skips the characters `isSpace` takes for space, as an extraction's own
// skipping does. Gives eofbit and failbit when nothing else is left, and for a
// fault badbit and failbit, as the sentry of an int read gives.
template <typename Source, typename IsSpace>
std::ios_base::iostate skipWhile(Source& source, IsSpace isSpace) {
  YTraits::int_type c = source.current();
  while (!YTraits::eq_int_type(c, YTraits::eof()) && isSpace(c)) {
    c = source.next();
  }
  if (source.faulted()) return std::ios_base::badbit | std::ios_base::failbit;
  return YTraits::eq_int_type(c, YTraits::eof()) ? std::ios_base::eofbit | std::ios_base::failbit
                                                 : std::ios_base::goodbit;
}

// Leading space, as the C library classifies it.
template <typename Source>
std::ios_base::iostate skipSpace(Source& source) {
  return skipWhile(source, [](YTraits::int_type c) { return std::isspace(c) != 0; });
}

// The separators in front of a part: within a date, `separator` is the one
// character taken for space.
template <typename Source>
std::ios_base::iostate skipSeparators(Source& source, char separator) {
  const YTraits::int_type space = YTraits::to_int_type(separator);
  return skipWhile(source, [space](YTraits::int_type c) { return c == space; });
}

// Reads one part from `source`, which holds a character that is not a
// separator: what `operator>>(int&)` reads there in the classic locale,
// decimal, with no digit grouping. An optional sign, then digits up to the
// first character that is not one, which is left in the buffer; no digit is
// a failure and leaves `part` 0; a number beyond int's range fails and leaves
// the nearest limit; running into the end of the input adds eofbit. `part` is
// set only once the number's end has been seen, so that a fault of the buffer
// (badbit) leaves it as it was, as it leaves an int read's target.
template <typename Source>
std::ios_base::iostate readPart(Source& source, std::int32_t& part) {
  YTraits::int_type c = source.current();
  const bool negative = c == YTraits::to_int_type('-');
  if (negative || c == YTraits::to_int_type('+')) c = source.next();
  // The largest magnitude an int holds, that of its minimum. Past it the value
  // no longer matters (the read fails at the nearest limit), so the magnitude
  // stops growing there, and cannot wrap round: one test a digit.
  constexpr std::uint64_t kLimit = 2147483648U;
  std::uint64_t magnitude = 0U;
  bool digits = false;
  while (c >= YTraits::to_int_type('0') && c <= YTraits::to_int_type('9')) {
    digits = true;
    if (magnitude <= kLimit) {
      magnitude = magnitude * 10U + static_cast<std::uint64_t>(c - YTraits::to_int_type('0'));
    }
    c = source.next();
  }
  const bool outOfRange = magnitude > kLimit;
  if (source.faulted()) return std::ios_base::badbit;
  std::ios_base::iostate state =
      YTraits::eq_int_type(c, YTraits::eof()) ? std::ios_base::eofbit : std::ios_base::goodbit;
  if (!digits) {
    part = 0;
    return state | std::ios_base::failbit;
  }
  if (outOfRange || (!negative && magnitude == kLimit)) {
    part = negative ? INT32_MIN : INT32_MAX;
    return state | std::ios_base::failbit;
  }
  if (!negative) {
    part = static_cast<std::int32_t>(magnitude);
  } else {
    part = magnitude == kLimit ? INT32_MIN : -static_cast<std::int32_t>(magnitude);
  }
  return state;
}

// The leading space, then year, month and day, each after a run of SEP;
// stops at the first part that fails, and after a part that runs into the end
// of the input, as the sentry of the next int read would, even if the buffer
// has more to give after it (a terminal's end-of-file key). Returns the state
// the reads left, for the caller to set on the stream.
template <typename Source, char SEP>
std::ios_base::iostate readParts(Source& source, YDate<SEP>& date) {
  std::ios_base::iostate state = skipSpace(source);
  if (state != std::ios_base::goodbit) return state;
  for (std::int32_t* part : {&date.year, &date.month, &date.day}) {
    if ((state & (std::ios_base::failbit | std::ios_base::badbit)) != 0) return state;
    if (state != std::ios_base::goodbit) return state | std::ios_base::failbit;
    state = skipSeparators(source, SEP);
    if (state != std::ios_base::goodbit) return state;
    state = readPart(source, *part);
  }
  return state;
}

// The read from the stream buffer itself. A source of its own, which nothing
// outside sees, so that the compiler keeps it in registers across the calls
// of the buffer.
template <char SEP>
std::ios_base::iostate readFromBuffer(std::istream& stream, YDate<SEP>& date) {
  YSource source(stream);
  return readParts(source, date);
}

// The read of a date that lies in the get area of `buffer`, and the character
// after it too: in place, with no call of the buffer, and the read position
// moved past the date. Gives false, and changes nothing, for any other date.
template <char SEP>
bool readInPlace(std::streambuf& buffer, YDate<SEP>& date, std::ios_base::iostate& state) {
  const char* const begin = YGetArea::next(buffer);
  YWindow window(begin, YGetArea::end(buffer));
  YDate<SEP> read;
  const std::ios_base::iostate found = readParts(window, read);
  if (window.ranOut()) return false;
  date = read;
  state = found;
  for (auto left = window.at() - begin; left > 0; left -= INT_MAX) {
    YGetArea::advance(buffer, static_cast<int>(left < INT_MAX ? left : INT_MAX));
  }
  return true;
}

// A date read as one formatted extraction: `date` zeroed, one sentry (which
// flushes a tied stream once and leaves gcount() alone), the leading space
// skipped, then the three parts: in place where the buffer holds them, from
// the buffer otherwise. The state found is set on the stream once, at the
// end, so that under any exception mask the stream holds what the read leaves
// without one, and the exception, if the mask asks for one, comes last.
template <char SEP>
std::istream& readDate(std::istream& stream, YDate<SEP>& date) {
  date = YDate<SEP>{};
  std::ios_base::iostate state = std::ios_base::goodbit;
  const std::istream::sentry ready(stream, true);
  if (ready && !readInPlace(*stream.rdbuf(), date, state)) state = readFromBuffer(stream, date);
  if (state != std::ios_base::goodbit) stream.setstate(state);
  return stream;
}

}  // namespace detail

// Reads a date written as year, SEP, month, SEP, day in decimal.
//
// Leading whitespace, as the C library's `isspace` classifies it in the current
// C locale, is skipped. Between the parts, SEP alone counts as whitespace: a run
// of several SEP reads as one, and a blank between two parts fails the read. A
// SEP in front of a number is skipped too, so with SEP '-' no field can read as
// negative; a `+` is taken as a sign. The parts are plain decimal digits,
// whatever the stream's format flags and digit grouping.
//
// Success is told by the stream's state alone. All fields are set to 0 first;
// a failed part is left 0 (or at the nearest limit, for a number out of range)
// and the parts after it are not read. A part that runs into the end of the
// input ends the read there, as the sentry of the next int read would: with
// more parts to come, the read fails with eofbit and failbit, even if the
// buffer would give more when asked again (a terminal's end-of-file key).
//
// It is one formatted extraction, as `operator>>(int&)` is: one sentry, so a
// tied stream is flushed once and gcount() is left alone; the state it finds
// is set once, at the end, so that under any exception mask the stream holds
// what the read leaves without one (blank input: eofbit and failbit) and the
// exception comes after. An exception from the stream buffer ends it as it
// ends an int read in the same place: badbit, and failbit too while blanks or
// separators are skipped (as an int read's sentry gives), the exception
// rethrown only when the mask has badbit; the unwinding of a cancelled thread
// always passes through. The read itself allocates nothing and throws nothing
// else.
//
// The stream itself is never imbued and its flags are never changed: the read
// takes the characters straight from its buffer and reads them as int reads
// through a stream whose one space is SEP (a YLANG::YWhiteSpacesFacet) and
// whose numbers are the classic locale's would, without building that locale.
// So the stream, and its buffer, keep their locales, a buffer's conversion
// sees no change, and nothing needs restoring afterwards.
template <char SEP>
std::istream& operator>>(std::istream& stream, YDate<SEP>& date) {
  return detail::readDate(stream, date);
}

namespace detail {

// The longest date is three 11-character numbers and two separators.
inline constexpr std::size_t kDateTextSize = 40;

// Writes `date` into `text` as year (at least four digits), SEP, month, SEP,
// day (two digits each), zero-padded; returns the written part.
template <char SEP>
constexpr std::string_view writeDate(const YDate<SEP>& date, char (&text)[kDateTextSize]) noexcept {
  std::size_t end = 0;
  const auto put = [&text, &end](std::int32_t value, int width) {
    // The magnitude without unsigned wrap-around, which programs built with
    // -fsanitize=integer treat as an error.
    std::uint32_t magnitude = 0U;
    if (value < 0) {
      text[end++] = '-';
      magnitude = static_cast<std::uint32_t>(-(value + 1)) + 1U;
    } else {
      magnitude = static_cast<std::uint32_t>(value);
    }
    char digits[10]{};
    int length = 0;
    do {
      digits[length++] = static_cast<char>('0' + magnitude % 10U);
      magnitude /= 10U;
    } while (magnitude != 0U);
    for (int pad = length; pad < width; ++pad) {
      text[end++] = '0';
    }
    while (length > 0) {
      text[end++] = digits[--length];
    }
  };
  put(date.year, 4);
  text[end++] = SEP;
  put(date.month, 2);
  text[end++] = SEP;
  put(date.day, 2);
  return {text, end};
}

}  // namespace detail

// Writes the date as year (at least four digits), SEP, month, SEP, day (two
// digits each), zero-padded: the form the extraction reads back.
//
//   std::cout << YEEP::YDate<'-'>{2001, 2, 8};  // 2001-02-08
template <char SEP>
std::ostream& operator<<(std::ostream& stream, const YDate<SEP>& date) {
  char text[detail::kDateTextSize];
  // Written as one piece, so that the stream's width applies to the whole date.
  return stream << detail::writeDate(date, text);
}

#if __cplusplus >= 202002L
// A date as a std::chrono calendar date, and back: for arithmetic on days.
// Meaningful for the dates that std::chrono::year_month_day::ok() accepts
// (years -32767 to 32767). A field that std::chrono cannot hold (a year
// beyond that range, a month or day below 0 or above 255) becomes one whose
// ok() is false, never another valid date by wrap-around.
//
//   using namespace std::chrono;
//   const auto since = sys_days(year_month_day(floor<days>(system_clock::now()))) -
//                      sys_days(YEEP::toYearMonthDay(date));  // days since `date`
template <char SEP>
constexpr std::chrono::year_month_day toYearMonthDay(const YDate<SEP>& date) noexcept {
  const auto held = [](std::int32_t field) {
    return field >= 0 && field <= 255 ? static_cast<unsigned>(field) : 0U;
  };
  const int year = date.year >= -32767 && date.year <= 32767 ? static_cast<int>(date.year) : -32768;
  return std::chrono::year_month_day(std::chrono::year(year), std::chrono::month(held(date.month)),
                                     std::chrono::day(held(date.day)));
}

//   YEEP::makeDate<'-'>(std::chrono::year(2001) / 2 / 8);  // 2001-02-08
template <char SEP>
constexpr YDate<SEP> makeDate(const std::chrono::year_month_day& date) noexcept {
  return YDate<SEP>{static_cast<std::int32_t>(static_cast<int>(date.year())),
                    static_cast<std::int32_t>(static_cast<unsigned>(date.month())),
                    static_cast<std::int32_t>(static_cast<unsigned>(date.day()))};
}
#endif

}  // namespace YEEP

#endif  // C++17
