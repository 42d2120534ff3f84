// SPDX-License-Identifier: MIT
// The tag table: the repository's tag text, and getGITTags(), which parses it
// on first use.
//
// The build compiles this file twice, so that a change of the tags recompiles
// the text alone, in a moment: once with YEEP_TAGS_TEXT_ONLY, for the text and
// nothing else, and once with YEEP_TAGS_TEXT_APART, for the rest, which then
// does not include the text. Compiled once, with neither, it holds both.

namespace YEEP::detail {

// The tag text: tag name, date, tag name, date, ..., each token separated from
// the next by one space, sorted by tag name. The build generates it from the
// repository's git tags or from the tag list. Hidden: it is the library's own.
//
// It is a pointer rather than an array: a compiler that evaluates an array
// initialiser element by element needs gigabytes for a large repository's
// text.
__attribute__((visibility("hidden"))) extern const char* const kTagText;

}  // namespace YEEP::detail

#if defined(YEEP_TAGS_TEXT_ONLY) || !defined(YEEP_TAGS_TEXT_APART)
// A text longer than the 65,536 characters that a compiler must accept in one
// literal is fine with both compilers; the warning about it is silenced for
// the generated text alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverlength-strings"
const char* const YEEP::detail::kTagText =
#include "YGITTagsText.inc"
    ;
#pragma GCC diagnostic pop
#endif

#if !defined(YEEP_TAGS_TEXT_ONLY)
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <locale>
#include <memory>
#include <new>
#include <streambuf>
#include <string>
#include <string_view>

#include "YGITTags.h"

namespace {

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

// Where one pair of the text goes in the table, as one number: from the top,
// the date (14 bits of year, 4 of month, 5 of day), the place of the tag's
// name in the text (32 bits) and the name's length (9 bits, the highest value
// meaning that long or longer). It holds every date of years 0 to 16,383,
// months 0 to 15 and days 0 to 31, and places below 2^32: every date a
// calendar has in the years a tag has, in any text a compiler accepts. A type
// of this file's own, as are all the parse's, so that nothing of the parse is
// exported as an instantiation of a standard template.
struct YKey {
  std::uint64_t value;

  static constexpr unsigned kLengthBits = 9;
  static constexpr unsigned kPlaceBits = 32;
  static constexpr unsigned kDateShift = kLengthBits + kPlaceBits;
  static constexpr std::size_t kLongName = (1U << kLengthBits) - 1;

  static bool holds(const Date& date, std::size_t place) {
    return date.year >= 0 && date.year < (1 << 14) && date.month >= 0 && date.month < 16 &&
           date.day >= 0 && date.day < 32 && place <= UINT32_MAX;
  }
  static YKey of(const Date& date, std::size_t place, std::size_t length) {
    const auto days = (static_cast<std::uint64_t>(date.year) << 9U) |
                      (static_cast<std::uint64_t>(date.month) << 5U) |
                      static_cast<std::uint64_t>(date.day);
    return {(days << kDateShift) | (static_cast<std::uint64_t>(place) << kLengthBits) |
            std::min(length, kLongName)};
  }
  Date date() const {
    const auto days = static_cast<std::uint32_t>(value >> kDateShift);
    return {static_cast<std::int32_t>(days >> 9U), static_cast<std::int32_t>((days >> 5U) & 15U),
            static_cast<std::int32_t>(days & 31U)};
  }
  std::size_t place() const {
    return static_cast<std::size_t>((value >> kLengthBits) & UINT32_MAX);
  }
  // The name's length, or kLongName for one that long or longer.
  std::size_t length() const { return static_cast<std::size_t>(value & kLongName); }
};

// A fixed number of keys: those of a small text on the stack, so that its
// parse allocates none of its own, and others on the free store.
struct YKeys {
  static constexpr std::size_t kOnStack = 256;

  YKey local[kOnStack];
  std::unique_ptr<YKey[]> owned;
  YKey* keys;
  std::size_t size = 0;

  explicit YKeys(std::size_t capacity)
      : owned(capacity > kOnStack ? new YKey[capacity] : nullptr),
        keys(owned ? owned.get() : local) {}
  YKeys(const YKeys&) = delete;
  YKeys& operator=(const YKeys&) = delete;

  // Holds the `size` keys of `other` in place of its own.
  void take(YKeys& other) {
    if (other.owned) {
      owned = std::move(other.owned);
      keys = owned.get();
    } else {
      std::copy(other.keys, other.keys + size, keys);
    }
  }
};

// Sorts `keys` by date, stably, so that equal dates keep the text's order: a
// pass eight bits of the date at a time, from the lowest, each moving the keys
// into `spare` by those bits; bits none of which are set in `varying`, bits
// that all keys share, need no pass. Returns the array that holds the sorted
// keys, `keys` or `spare`.
YKey* sortByDate(YKey* keys, YKey* spare, std::size_t count, std::uint64_t varying) {
  for (unsigned shift = YKey::kDateShift; shift < 64; shift += 8) {
    if (((varying >> shift) & 255U) == 0) continue;
    std::size_t starts[257] = {};
    for (std::size_t i = 0; i < count; ++i) ++starts[((keys[i].value >> shift) & 255U) + 1];
    for (std::size_t byte = 1; byte < 257; ++byte) starts[byte] += starts[byte - 1];
    for (std::size_t i = 0; i < count; ++i)
      spare[starts[(keys[i].value >> shift) & 255U]++] = keys[i];
    YKey* const sorted = spare;
    spare = keys;
    keys = sorted;
  }
  return keys;
}

// The spaces in `text`, counted a block at a time in a byte, which the
// compiler does sixteen characters or more to an instruction.
std::size_t countSpaces(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t block = std::min<std::size_t>(text.size() - at, UINT8_MAX);
    std::uint8_t inBlock = 0;
    for (std::size_t i = 0; i < block; ++i) {
      inBlock = static_cast<std::uint8_t>(inBlock + (text[at + i] == ' ' ? 1 : 0));
    }
    count += inBlock;
    at += block;
  }
  return count;
}

// The name of `key`'s pair; one of kLongName characters or more runs up to
// the next space, as the word extraction read it.
std::string nameOf(std::string_view text, YKey key) {
  const char* begin = text.data() + key.place();
  if (key.length() < YKey::kLongName) return {begin, key.length()};
  const auto& classes = std::use_facet<std::ctype<char> >(std::locale::classic());
  const char* end = classes.scan_is(std::ctype_base::space, begin, text.data() + text.size());
  return {begin, static_cast<std::size_t>(end - begin)};
}

// A stream over the tag text from its start, in the classic locale, that
// throws on badbit.
//
// The text is a fixed ASCII format, so it is read in the classic locale,
// whatever the program made the global one: a global ctype with other
// whitespace would otherwise cut it short.
//
// The stream would otherwise absorb an allocation failure inside one of its
// extractions into badbit and end the loop early, so that a shorter table looks
// like a complete one: with badbit in the exception mask the failure passes on
// instead, and no table is kept.
class YTextStream {
 public:
  explicit YTextStream(std::string_view text) : buffer_(text), stream_(&buffer_) {
    stream_.imbue(std::locale::classic());
    stream_.exceptions(std::ios_base::badbit);
  }

  // Reads the next pair: the name by the stream's word extraction, the date by
  // the date type's own. Gives false at the end of the text.
  bool read(std::size_t& place, Date& date) {
    stream_ >> name_;
    place = buffer_.position() - name_.size();
    stream_ >> date;
    return static_cast<bool>(stream_);
  }

  // The name of the pair read last.
  const std::string& name() const { return name_; }

 private:
  YTextBuffer buffer_;
  std::istream stream_;
  std::string name_;
};

// Reads every pair of the tag text, or throws.
//
// The text runs by name, so its dates come in no order; inserted as read,
// every pair would cost a search of the tree. The pairs are sorted by date
// first (equal dates keep the text's order) and each goes in next to the one
// before. What is sorted is one number a pair, the date and the place and
// length of the name in the text, so that the parse holds no copy of the
// names beside the table's, and finds each name without looking for its end.
YEEP::YTagTable parseTagText() {
  const std::string_view text(YEEP::detail::kTagText);
  // Two tokens a pair, one space between tokens.
  const auto pairCount = (countSpaces(text) + 1) / 2;
  YKeys keys(pairCount);
  bool others = false;  // a date no key holds
  // The bits set in some keys and not in others.
  std::uint64_t someSet = 0;
  std::uint64_t allSet = UINT64_MAX;
  {
    YTextStream pairs(text);
    std::size_t place = 0;
    Date date;
    while (keys.size < pairCount && pairs.read(place, date)) {
      if (YKey::holds(date, place)) {
        const YKey key = YKey::of(date, place, pairs.name().size());
        someSet |= key.value;
        allSet &= key.value;
        keys.keys[keys.size++] = key;
      } else {
        others = true;
      }
    }
  }
  {
    YKeys spare(keys.size);
    if (sortByDate(keys.keys, spare.keys, keys.size, someSet & ~allSet) == spare.keys) {
      keys.take(spare);
    }
  }
  YEEP::YTagTable table;
  // The last pair first, each in front of the ones after it: the keys of a
  // large text can then be given back as the table grows, half of what is left
  // at a time, so that the parse at its peak holds little more than the table.
  // (Giving back may fail for want of memory; the keys then stay.)
  constexpr std::size_t kWorthGivingBack = 8192;
  std::size_t keep = keys.size / 2;
  while (keys.size > 0) {
    const YKey key = keys.keys[keys.size - 1];
    table.emplace_hint(table.begin(), key.date(), nameOf(text, key));
    --keys.size;
    if (keys.size == keep && keep >= kWorthGivingBack) {
      try {
        std::unique_ptr<YKey[]> kept(new YKey[keep]);
        std::copy(keys.keys, keys.keys + keep, kept.get());
        keys.owned = std::move(kept);
        keys.keys = keys.owned.get();
      } catch (const std::bad_alloc&) {  // the keys stay where they are
      }
      keep /= 2;
    }
  }
  // A date no key holds, of a year past 16,383 or one no calendar has, is read
  // again and goes in by a search of the tree. None equals a date of a key; each goes in after the
  // equal dates already in, so in the text's order among its own.
  if (others) {
    YTextStream pairs(text);
    std::size_t place = 0;
    Date date;
    while (pairs.read(place, date)) {
      if (!YKey::holds(date, place)) table.emplace(date, pairs.name());
    }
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
// The table a call returns, once there is one: all that a later call reads.
std::atomic<const YEEP::YTagTable*> current{nullptr};

__attribute__((destructor)) void destroyTable() noexcept {
  finalised.store(true, std::memory_order_release);
  current.store(nullptr, std::memory_order_release);
  delete table;
  table = nullptr;
}

// The table for the finaliser to destroy, parsed.
const YEEP::YTagTable* buildTable() {
  table = new YEEP::YTagTable(parseTagText());
  return table;
}

// After the finaliser, only process exit can still call (an unloaded library
// cannot be called): such a call gets a table of its own that lives until the
// process ends.
const YEEP::YTagTable& tableAfterFinaliser() {
  static const YEEP::YTagTable* const late = new YEEP::YTagTable(parseTagText());
  return *late;
}

// What only a call without a table runs, out of line: inlined into
// getGITTags(), its cleanup and the stack protector that guards it would cost
// every later call a stack canary and saved registers. (Not marked cold: the
// compiler would then optimise the whole parse for size.)
[[gnu::noinline]] const YEEP::YTagTable& firstTable() {
  if (finalised.load(std::memory_order_acquire)) return tableAfterFinaliser();
  // Filled by its initialiser: safe for concurrent first calls, and retried
  // on the next call if parsing throws.
  static const YEEP::YTagTable* const built = buildTable();
  current.store(built, std::memory_order_release);
  return *built;
}

}  // namespace

namespace YEEP {

const YTagTable& getGITTags() {
  // A later call: one load and one test.
  if (const YTagTable* const ready = current.load(std::memory_order_acquire)) return *ready;
  return firstTable();
}

}  // namespace YEEP
#endif  // !YEEP_TAGS_TEXT_ONLY
