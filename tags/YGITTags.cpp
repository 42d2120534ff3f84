#include "tags/YGITTags.h"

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
// The stream would otherwise absorb an allocation failure inside one of its
// extractions into badbit and end the loop early, so that a shorter table looks
// like a complete one: with badbit in the exception mask the failure passes on
// instead, and no table is kept.
YEEP::YTagTable parseTagText() {
  std::istringstream stream(std::string(kTagText, sizeof kTagText - 1));
  stream.exceptions(std::ios_base::badbit);
  YEEP::YTagTable table;
  std::string name;
  YEEP::YDate<'-'> date;
  while (stream >> name >> date) {
    table.emplace(date, name);
  }
  return table;
}

}  // namespace

namespace YEEP {

const YTagTable& getGITTags() {
  // Filled by its initialiser: safe for concurrent first calls, retried on the
  // next call if parsing throws, and a single guard test on every later call.
  static const YTagTable buffer = parseTagText();
  return buffer;
}

}  // namespace YEEP
