// SPDX-License-Identifier: MIT
#include "YGITTags.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <locale>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The tag text: tag name, date, tag name, date, ..., each token separated from
// the next by one space, sorted by tag name. The build generates it from the
// repository's git tags or from the tag list.
//
// It is a pointer rather than an array: a compiler that evaluates an array
// initialiser element by element needs gigabytes for a large repository's
// text. A text longer than the 65,536 characters that a compiler must accept
// in one literal is fine with both compilers; the warning about it is
// silenced for the generated text alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverlength-strings"
const char* const kTagText =
#include "YGITTagsText.inc"
    ;
#pragma GCC diagnostic pop

// A read-only stream buffer over the tag text, which needs no copy, and which
// tells how far the reads have come.
class YTextBuffer : public std::streambuf {
 public:
  explicit YTextBuffer(std::string_view text) {
    // The get area is only read from; streambuf wants it non-const.
    char* begin = const_cast<char*>(text.data());
    setg(begin, begin, begin + text.size());
  }

  std::size_t position() const { return static_cast<std::size_t>(gptr() - eback()); }
};

using Date = YEEP::YDate<'-'>;

// Where one pair of the text goes in the table, as one number that sorts as the
// pairs must: the date in the upper 32 bits, the place of the tag's name in the
// text in the lower. Places grow along the text, so pairs of one date keep the
// text's order. It holds every date of years -2^22 to 2^22 - 1, months 0 to 15
// and days 0 to 31, and places below 2^32: every date a calendar has, in any
// text a compiler accepts. A type of this file's own, so that the containers
// of the parse stay inside the library rather than being exported as
// instantiations of standard templates.
struct YKey {
  std::uint64_t value;

  static constexpr std::int32_t kYearBias = 1 << 22;

  static bool holds(const Date& date, std::size_t place) {
    return date.year >= -kYearBias && date.year < kYearBias && date.month >= 0 && date.month < 16 &&
           date.day >= 0 && date.day < 32 && place <= UINT32_MAX;
  }
  static YKey of(const Date& date, std::size_t place) {
    const auto days = (static_cast<std::uint64_t>(date.year + kYearBias) << 9U) |
                      (static_cast<std::uint64_t>(date.month) << 5U) |
                      static_cast<std::uint64_t>(date.day);
    return {(days << 32U) | place};
  }
  Date date() const {
    const auto days = static_cast<std::uint32_t>(value >> 32U);
    return {static_cast<std::int32_t>(days >> 9U) - kYearBias,
            static_cast<std::int32_t>((days >> 5U) & 15U), static_cast<std::int32_t>(days & 31U)};
  }
  std::size_t place() const { return static_cast<std::size_t>(value & UINT32_MAX); }
};

// A pair whose date no key holds.
struct YPlace {
  Date date;
  std::size_t place;
};

// The name that starts at `place`: up to the next space, as the word
// extraction read it.
std::string nameAt(std::string_view text, std::size_t place, const std::ctype<char>& classes) {
  const char* begin = text.data() + place;
  const char* end = classes.scan_is(std::ctype_base::space, begin, text.data() + text.size());
  return std::string(begin, end);
}

// Reads every pair of the tag text, or throws.
//
// The text is a fixed ASCII format, so it is read in the classic locale,
// whatever the program made the global one: a global ctype with other
// whitespace would otherwise cut it short.
//
// The stream would otherwise absorb an allocation failure inside one of its
// extractions into badbit and end the loop early, so that a shorter table looks
// like a complete one: with badbit in the exception mask the failure passes on
// instead, and no table is kept.
//
// Every name is read by the stream's word extraction and every date by the
// date type's own. The text runs by name, so its dates come in no order;
// inserted as read, every pair would cost a search of the tree. The pairs are
// sorted by date first (equal dates keep the text's order) and each goes in at
// the end. What is sorted is one number a pair, the date and the place of the
// name in the text, so that the parse holds no copy of the names beside the
// table's.
YEEP::YTagTable parseTagText() {
  const std::string_view text(kTagText);
  // Two tokens a pair, one space between tokens.
  const auto pairCount =
      (static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ')) + 1) / 2;
  YTextBuffer buffer(text);
  std::istream stream(&buffer);
  stream.imbue(std::locale::classic());
  stream.exceptions(std::ios_base::badbit);
  const auto& classes = std::use_facet<std::ctype<char> >(stream.getloc());
  std::vector<YKey> keys;
  std::vector<YPlace> others;  // dates no key holds, in the text's order
  keys.reserve(pairCount);
  std::string name;
  Date date;
  for (;;) {
    stream >> name;
    const std::size_t place = buffer.position() - name.size();
    stream >> date;
    if (!stream) break;
    if (YKey::holds(date, place)) {
      keys.push_back(YKey::of(date, place));
    } else {
      others.push_back({date, place});
    }
  }
  std::sort(keys.begin(), keys.end(),
            [](const YKey& a, const YKey& b) { return a.value < b.value; });
  YEEP::YTagTable table;
  // The last pair first, each in front of the ones before it: the keys of a
  // large text can then be given back as the table grows, half of what is left
  // at a time, so that the parse at its peak holds little more than the table.
  // (Giving back may fail for want of memory; the keys then stay.)
  constexpr std::size_t kWorthGivingBack = 8192;
  std::size_t keep = keys.size() / 2;
  while (!keys.empty()) {
    const YKey key = keys.back();
    table.emplace_hint(table.begin(), key.date(), nameAt(text, key.place(), classes));
    keys.pop_back();
    if (keys.size() == keep && keep >= kWorthGivingBack) {
      keys.shrink_to_fit();
      keep /= 2;
    }
  }
  // No date of these equals one of a key. Each goes in after the equal dates
  // already in, so in the text's order among its own.
  for (const YPlace& other : others) {
    table.emplace(other.date, nameAt(text, other.place, classes));
  }
  return table;
}

// The table lives on the free store and is destroyed by the library's
// finaliser, not by an exit-time destructor. An exit-time destructor would run
// among the program's own atexit handlers and before the static destructors of
// the libraries that use this one, which may still call getGITTags(). The
// finaliser runs when the library is unloaded, or at process exit after all of
// those.
YEEP::YTagTable* table = nullptr;
std::atomic<bool> finalised{false};

__attribute__((destructor)) void destroyTable() noexcept {
  finalised.store(true, std::memory_order_release);
  delete table;
  table = nullptr;
}

// After the finaliser, only process exit can still call (an unloaded library
// cannot be called): such a call gets a table of its own that lives until the
// process ends.
const YEEP::YTagTable& tableAfterFinaliser() {
  static const YEEP::YTagTable* const late = new YEEP::YTagTable(parseTagText());
  return *late;
}

}  // namespace

namespace YEEP {

const YTagTable& getGITTags() {
  if (finalised.load(std::memory_order_acquire)) return tableAfterFinaliser();
  // Filled by its initialiser: safe for concurrent first calls, retried on the
  // next call if parsing throws, and a single guard test on every later call.
  static const YTagTable* const built = table = new YTagTable(parseTagText());
  return *built;
}

}  // namespace YEEP
