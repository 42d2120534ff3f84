#include "tags/YGITTags.h"

#include <atomic>
#include <locale>
#include <sstream>
#include <string>

namespace {

// The tag text: tag name, date, tag name, date, ..., each token separated from
// the next by one space, sorted by tag name. The build generates it from the
// repository's git tags or from the tag list.
constexpr char kTagText[] =
#include "YGITTagsText.inc"
    ;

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
YEEP::YTagTable parseTagText() {
  std::istringstream stream(std::string(kTagText, sizeof kTagText - 1));
  stream.imbue(std::locale::classic());
  stream.exceptions(std::ios_base::badbit);
  YEEP::YTagTable table;
  std::string name;
  YEEP::YDate<'-'> date;
  while (stream >> name >> date) {
    table.emplace(date, name);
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
