// SPDX-License-Identifier: MIT
// Fuzzes the date extraction and the whitespace facet.
//
// Input: byte 0 chooses the stream's skipws flag, its exception mask, its
// base and the separator; byte 1 how many of the bytes after it form a
// whitespace set for the facet (bits 0-1), a numpunct on the stream that
// groups digits by the separator or by the blank (bits 2-3), a locale of the
// stream buffer's own (bit 4), and a stream buffer that reports the end of the
// input once, at the place the next byte gives, and then goes on (bit 5); the
// rest is the text read as a date. Every read is checked against a plain model
// of the extraction, in which neither the flags nor the grouping matter (nor
// what comes after an end, since a read stops at the first end as int reads
// do), and the model against int reads through the facet; the stream and its
// buffer must keep their locales and flags.
#include <YEEP/lang/YWhiteSpacesFacet.h>
#include <YEEP/tags/YDate.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>

#include "../tests/YHostileStreams.h"
#include "YFuzzCheck.h"

namespace {

struct YModel {
  std::int32_t fields[3] = {0, 0, 0};
  bool fail = false;
  bool eof = false;
  std::size_t end = 0;  // where the read leaves the stream
};

// What reading a YDate<sep> from `text` must give: the C library's leading
// space skipped, then three decimal ints, each after a run of `sep`, with an
// optional sign; a failed part stops the read.
YModel model(std::string_view text, char sep) {
  YModel m;
  std::size_t pos = 0;
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  if (pos == text.size()) m.eof = true;  // the skip ran into the end
  for (auto& field : m.fields) {
    if (m.fail || m.eof) {
      m.fail = true;
      break;
    }
    while (pos < text.size() && text[pos] == sep) ++pos;
    if (pos == text.size()) {
      m.fail = m.eof = true;
      break;
    }
    bool negative = false;
    if (text[pos] == '+' || text[pos] == '-') negative = text[pos++] == '-';
    // Past the range of int the exact magnitude no longer matters: the stream
    // gives the nearest limit and fails.
    constexpr std::int64_t kCap = std::int64_t{1} << 40;
    std::int64_t magnitude = 0;
    bool digits = false;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
      digits = true;
      magnitude = std::min(kCap, magnitude * 10 + (text[pos] - '0'));
    }
    if (pos == text.size()) m.eof = true;
    if (!digits) {
      m.fail = true;
      break;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > INT_MAX || value < INT_MIN) {
      field = value > INT_MAX ? INT_MAX : INT_MIN;
      m.fail = true;
      break;
    }
    field = static_cast<std::int32_t>(value);
  }
  m.end = pos;
  return m;
}

// The same text read by the standard machinery itself: the C library's space
// skipped, then int reads through a stream whose one space is `sep` (the
// facet) and whose numbers are the classic locale's.
YModel readByFacet(std::string_view text, char sep) {
  std::istringstream in{std::string(text)};
  while (in.peek() != EOF && std::isspace(in.peek())) in.ignore();
  const std::locale classic = std::locale::classic();
  in.imbue(std::locale(classic, new YLANG::YWhiteSpacesFacet(classic, sep)));
  YModel m;
  for (auto& field : m.fields) {
    int value = 0;
    in >> value;
    field = value;
    if (!in) break;
  }
  m.fail = in.fail();
  m.eof = in.eof();
  in.clear();
  m.end = static_cast<std::size_t>(in.tellg());
  return m;
}

template <char SEP>
void checkDate(std::string_view text, std::uint8_t options, std::uint8_t locales,
               std::size_t endAt) {
  std::istringstream plain{std::string(text)};
  YEEP::test::YEndOnceBuffer endingOnce{std::string(text), endAt};
  std::streambuf* const buffer =
      endAt == std::string_view::npos ? static_cast<std::streambuf*>(plain.rdbuf()) : &endingOnce;
  std::istream in(buffer);
  if ((options & 1U) == 0) in.unsetf(std::ios_base::skipws);
  if ((options & 0x80U) != 0) in.setf(std::ios_base::hex, std::ios_base::basefield);
  if ((locales & 4U) != 0) {
    const char thousands = (locales & 8U) != 0 ? SEP : ' ';
    in.imbue(std::locale(in.getloc(), new YEEP::test::YGroupingNumpunct(thousands)));
  }
  if ((locales & 16U) != 0) {
    in.rdbuf()->pubimbue(std::locale(in.getloc(), new YEEP::test::YGroupingNumpunct('\'')));
  }
  std::ios_base::iostate mask{};
  if ((options & 2U) != 0) mask |= std::ios_base::failbit;
  if ((options & 4U) != 0) mask |= std::ios_base::badbit;
  if ((options & 8U) != 0) mask |= std::ios_base::eofbit;
  in.exceptions(mask);
  const auto* ctype = &std::use_facet<std::ctype<char>>(in.getloc());
  const auto* numpunct = &std::use_facet<std::numpunct<char>>(in.getloc());
  const auto* bufferNumpunct = &std::use_facet<std::numpunct<char>>(in.rdbuf()->getloc());
  const auto flags = in.flags();

  YEEP::YDate<SEP> date{7, 7, 7};
  bool threw = false;
  try {
    in >> date;
  } catch (const std::ios_base::failure&) {
    threw = true;
  }
  YEEP_CHECK(&std::use_facet<std::ctype<char>>(in.getloc()) == ctype);
  YEEP_CHECK(&std::use_facet<std::numpunct<char>>(in.getloc()) == numpunct);
  YEEP_CHECK(&std::use_facet<std::numpunct<char>>(in.rdbuf()->getloc()) == bufferNumpunct);
  YEEP_CHECK(in.flags() == flags);
  YEEP_CHECK(!in.bad());

  // What the read sees: the text up to its first end.
  const std::string_view seen = text.substr(0, endAt);
  const YModel m = model(seen, SEP);
  // The model is the facet's reading, field for field.
  const YModel byFacet = readByFacet(seen, SEP);
  for (int i = 0; i < 3; ++i) YEEP_CHECK(byFacet.fields[i] == m.fields[i]);
  YEEP_CHECK(byFacet.fail == m.fail && byFacet.eof == m.eof && byFacet.end == m.end);
  const std::int32_t got[3] = {date.year, date.month, date.day};
  // Thrown or not, the read leaves what it leaves without a mask, and throws
  // exactly when that meets the mask.
  for (int i = 0; i < 3; ++i) YEEP_CHECK(got[i] == m.fields[i]);
  YEEP_CHECK(in.fail() == m.fail);
  YEEP_CHECK(in.eof() == m.eof);
  YEEP_CHECK(threw == ((in.rdstate() & mask) != 0));
  in.exceptions(std::ios_base::goodbit);
  in.clear();
  // All that is left, past an end not yet reported too.
  std::string rest;
  for (int pass = 0; pass < 2; ++pass) {
    for (int c = in.rdbuf()->sbumpc(); c != EOF; c = in.rdbuf()->sbumpc()) {
      rest += static_cast<char>(c);
    }
  }
  YEEP_CHECK(rest == text.substr(m.end));
}

void checkFacet(std::string_view spaces) {
  const std::locale classic = std::locale::classic();
  const std::locale locale(classic, new YLANG::YWhiteSpacesFacet(classic, spaces));
  const auto& facet = std::use_facet<std::ctype<char>>(locale);
  const auto& base = std::use_facet<std::ctype<char>>(classic);
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const bool space = spaces.find(ch) != std::string_view::npos;
    YEEP_CHECK(facet.is(std::ctype_base::space, ch) == space);
    const auto others = static_cast<std::ctype_base::mask>(~std::ctype_base::space);
    YEEP_CHECK((facet.table()[c] & others) == (base.table()[c] & others));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t options = data[0];
  const std::uint8_t locales = data[1];
  const std::size_t spaceCount = locales % 4U;
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::size_t taken = spaceCount < rest.size() ? spaceCount : rest.size();
  checkFacet(rest.substr(0, taken));
  rest.remove_prefix(taken);
  std::size_t endAt = std::string_view::npos;
  if ((locales & 32U) != 0 && !rest.empty()) {
    endAt = static_cast<unsigned char>(rest[0]);
    rest.remove_prefix(1);
  }
  switch ((options >> 4) & 7U) {
    case 0:
      checkDate<'-'>(rest, options, locales, endAt);
      break;
    case 1:
      checkDate<'/'>(rest, options, locales, endAt);
      break;
    case 2:
      checkDate<'.'>(rest, options, locales, endAt);
      break;
    case 3:
      checkDate<' '>(rest, options, locales, endAt);
      break;
    case 4:
      checkDate<':'>(rest, options, locales, endAt);
      break;
    case 5:
      checkDate<'\0'>(rest, options, locales, endAt);
      break;
    case 6:
      checkDate<'+'>(rest, options, locales, endAt);
      break;
    default:
      checkDate<'\xe9'>(rest, options, locales, endAt);
      break;
  }
  return 0;
}
