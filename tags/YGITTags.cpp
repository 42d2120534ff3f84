// SPDX-License-Identifier: MIT
#include "YGITTags.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <istream>
#include <locale>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The separator locale's constructor is a standard template, which the
// compiler would give default visibility whatever this file's own: a static
// YEEP would then export it from every shared object that links it. Its one
// instantiation here is hidden.
template __attribute__((visibility("hidden")))
std::locale::locale(const std::locale&, YLANG::YWhiteSpacesFacet*);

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

// A read-only stream buffer over the tag text, which needs no copy.
class YTextBuffer : public std::streambuf {
 public:
  explicit YTextBuffer(std::string_view text) {
    // The get area is only read from; streambuf wants it non-const.
    char* begin = const_cast<char*>(text.data());
    setg(begin, begin, begin + text.size());
  }
};

// Where one pair of the text goes in the table: its date, and its place in
// the text, which orders pairs of one date.
struct YOrder {
  YEEP::YDate<'-'> date;
  std::uint32_t index;
};

// A tag's name while the table is built. A type of this file's own, so that
// the containers of the parse stay inside the library rather than being
// exported as instantiations of standard templates.
struct YName {
  std::string text;
};

// Reads every pair of the tag text, or throws.
//
// The text is a fixed ASCII format, so it is read in the classic locale,
// whatever the program made the global one: a global ctype with other
// whitespace, or a numpunct that groups digits, would otherwise cut it short.
//
// The stream would otherwise absorb an allocation failure inside one of its
// extractions into badbit and end the loop early, so that a shorter table looks
// like a complete one: with badbit in the exception mask the failure passes on
// instead, and no table is kept.
//
// Every date is read by the date type's own extraction, with one separator
// locale for the whole text rather than one a date: the text's locale never
// changes, and building a locale costs more than reading the date.
//
// The text runs by name, so its dates come in no order; inserted as read, every
// pair would cost a search of the tree. The pairs are sorted by date first
// (equal dates keep the text's order) and each goes in at the end.
YEEP::YTagTable parseTagText() {
  const std::string_view text(kTagText);
  // Two tokens a pair, one space between tokens.
  const auto pairCount =
      (static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ')) + 1) / 2;
  YTextBuffer buffer(text);
  std::istream stream(&buffer);
  stream.imbue(std::locale::classic());
  stream.exceptions(std::ios_base::badbit);
  std::vector<YName> names;
  std::vector<YOrder> order;
  names.reserve(pairCount);
  order.reserve(pairCount);
  YEEP::detail::YDatePartsReader<'-'> dates(stream.getloc());
  std::string name;
  YEEP::YDate<'-'> date;
  for (;;) {
    stream >> name;
    dates.read(stream, date);
    if (!stream) break;
    order.push_back({date, static_cast<std::uint32_t>(names.size())});
    names.push_back({std::move(name)});
  }
  std::sort(order.begin(), order.end(), [](const YOrder& a, const YOrder& b) {
    return a.date < b.date || (!(b.date < a.date) && a.index < b.index);
  });
  YEEP::YTagTable table;
  for (const auto& [pairDate, index] : order) {
    table.emplace_hint(table.end(), pairDate, std::move(names[index].text));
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
