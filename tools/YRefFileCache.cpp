// SPDX-License-Identifier: MIT
#include "YRefFileCache.h"

#include <algorithm>
#include <utility>

#include "YTagText.h"

namespace YEEP::tools {

namespace {

// The file: this header line, the repository's common directory on a line of
// its own, then one record a ref: the five numbers of its stat in decimal, the
// length of its name and of its value, then name and value, each record
// ending with a newline.
constexpr std::string_view kHeader = "YEEP ref file cache 1\n";

// Remembers the values of refs between runs in one file, each with the stat that went with it, so
// that an unchanged ref can be answered from here. The constructor loads the file into kept_; find
// answers from noted_ or kept_ while the stat still matches, and note takes a new value and
// supersedes the kept one. order_ lists refs by index, with kNoted set for an index into
// notedNames_ instead of kept_, and save writes the records in that order.
constexpr std::int64_t kNano = 1'000'000'000;

// Takes one number and the space after it off the front of `text`: "-42 7 " gives -42 and leaves
// "7 ". Nineteen digits fit the unsigned magnitude without wrapping; a twentieth stands where the
// space must be and fails the read.
bool readNumber(std::string_view& text, std::int64_t& number) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  std::size_t digits = 0;
  std::uint64_t magnitude = 0;
  while (digits < text.size() && digits < 19 && text[digits] >= '0' && text[digits] <= '9') {
    magnitude = magnitude * 10U + static_cast<std::uint64_t>(text[digits] - '0');
    ++digits;
  }
  if (digits == 0 || digits == text.size() || text[digits] != ' ') return false;
  text.remove_prefix(digits + 1);
  number = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

}  // namespace

YFileStat YFileStat::of(const struct stat& info) {
  YFileStat stat;
  stat.device = static_cast<std::uint64_t>(info.st_dev);
  stat.inode = static_cast<std::uint64_t>(info.st_ino);
  stat.size = static_cast<std::int64_t>(info.st_size);
  stat.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * kNano + info.st_mtim.tv_nsec;
  stat.changed = static_cast<std::int64_t>(info.st_ctim.tv_sec) * kNano + info.st_ctim.tv_nsec;
  return stat;
}

bool YFileStat::operator==(const YFileStat& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         modified == other.modified && changed == other.changed;
}

// Loads all or nothing: records gather in a local vector, and an unreadable file, another
// repository's header or one malformed record leaves kept_ empty, so find misses until something
// is noted.
YRefFileCache::YRefFileCache(std::string path, std::string repository, std::int64_t now)
    : path_(std::move(path)), repository_(std::move(repository)), now_(now) {
  if (!readFileInto(path_, content_)) return;
  std::string_view text(content_);
  const std::string head = std::string(kHeader) + repository_ + "\n";
  if (text.substr(0, head.size()) != head) return;
  text.remove_prefix(head.size());
  std::vector<YKept> kept;
  kept.reserve(text.size() / 100);
  while (!text.empty()) {
    std::int64_t numbers[7];
    for (auto& number : numbers) {
      if (!readNumber(text, number)) return;
    }
    const auto nameSize = static_cast<std::size_t>(numbers[5]);
    const auto valueSize = static_cast<std::size_t>(numbers[6]);
    // A newline must follow the name and value, so the text has to be longer than both: sizes 3
    // and 2 need a sixth byte, at index 5.
    if (numbers[5] < 0 || numbers[6] < 0 || text.size() <= nameSize + valueSize ||
        text[nameSize + valueSize] != '\n') {
      return;
    }
    YKept entry;
    entry.stat = {static_cast<std::uint64_t>(numbers[0]), static_cast<std::uint64_t>(numbers[1]),
                  numbers[2], numbers[3], numbers[4]};
    entry.name = text.substr(0, nameSize);
    entry.value = text.substr(nameSize, valueSize);
    text.remove_prefix(nameSize + valueSize + 1);
    kept.push_back(entry);
  }
  if (kept.size() >= kNoted) return;
  kept_ = std::move(kept);
}

// Finds the loaded record of a name, or null when there is none or note has superseded it. Refs
// asked for in the file's order match at cursor_ without a search; the first one out of order
// builds byName_, which is then searched by halves.
YRefFileCache::YKept* YRefFileCache::kept(std::string_view name) {
  std::size_t place = cursor_;
  if (place >= kept_.size() || kept_[place].name != name) {
    if (byName_.empty() && !kept_.empty()) {
      byName_.resize(kept_.size());
      for (std::uint32_t i = 0; i < byName_.size(); ++i) byName_[i] = i;
      std::stable_sort(byName_.begin(), byName_.end(), [this](std::uint32_t a, std::uint32_t b) {
        return kept_[a].name < kept_[b].name;
      });
    }
    const auto found =
        std::lower_bound(byName_.begin(), byName_.end(), name,
                         [this](std::uint32_t a, std::string_view b) { return kept_[a].name < b; });
    if (found == byName_.end() || kept_[*found].name != name) return nullptr;
    place = *found;
  }
  cursor_ = place + 1;
  return kept_[place].superseded ? nullptr : &kept_[place];
}

std::optional<std::string_view> YRefFileCache::find(std::string_view name, const YFileStat& stat) {
  if (!noted_.empty()) {
    if (const auto noted = noted_.find(name); noted != noted_.end()) {
      if (!(noted->second.stat == stat)) return std::nullopt;
      ++hits_;
      return noted->second.value;
    }
  }
  YKept* entry = kept(name);
  if (entry == nullptr || !(entry->stat == stat)) return std::nullopt;
  // Only the first hit adds to order_, so save writes the record once.
  if (!entry->seen) order_.push_back(static_cast<std::uint32_t>(entry - kept_.data()));
  entry->seen = true;
  ++hits_;
  return entry->value;
}

void YRefFileCache::note(std::string_view name, const YFileStat& stat, std::string value) {
  // This comes before the settled check, so a ref changed too recently to be stored still loses
  // its old record.
  if (YKept* entry = kept(name)) {
    entry->superseded = true;
    changed_ = true;
  }
  // Changed so recently, or said to change in the future, it may change again
  // unseen: read it again next time.
  const bool settled = stat.modified <= now_ - kSettled && stat.changed <= now_ - kSettled;
  const auto noted = noted_.find(name);
  if (!settled) {
    if (noted != noted_.end()) noted_.erase(noted);
    return;
  }
  if (noted != noted_.end()) {
    noted->second.stat = stat;
    noted->second.value = std::move(value);
  } else {
    // `asked` is the index of the slot that the next line pushes. A ref noted at slot 0, erased as
    // unsettled and noted again at slot 3 has `asked` 3, so save passes over slot 0.
    noted_.emplace(std::string(name), YNoted{stat, std::move(value), order_.size()});
    order_.push_back(kNoted | static_cast<std::uint32_t>(notedNames_.size()));
    notedNames_.emplace_back(name);
  }
  changed_ = true;
}

void YRefFileCache::save() {
  // A kept ref that was not asked for also calls for a rewrite, which drops it, since only refs in
  // order_ are written.
  const bool allSeen = std::all_of(kept_.begin(), kept_.end(), [](const YKept& entry) {
    return entry.seen || entry.superseded;
  });
  if (!changed_ && allSeen) return;
  std::string text = std::string(kHeader) + repository_ + "\n";
  const auto write = [&text](std::string_view name, const YFileStat& stat, std::string_view value) {
    // Device and inode are unsigned and may come out negative here; the constructor's cast back
    // restores them, as with -1 for the largest value.
    for (const std::int64_t number :
         {static_cast<std::int64_t>(stat.device), static_cast<std::int64_t>(stat.inode), stat.size,
          stat.modified, stat.changed, static_cast<std::int64_t>(name.size()),
          static_cast<std::int64_t>(value.size())}) {
      text += std::to_string(number);
      text += ' ';
    }
    text += name;
    text += value;
    text += '\n';
  };
  // Each ref once, in the order first asked for: a kept ref is asked for once,
  // a noted one at the last time it was noted.
  for (std::size_t i = 0; i < order_.size(); ++i) {
    if ((order_[i] & kNoted) == 0) {
      const YKept& entry = kept_[order_[i]];
      if (!entry.superseded) write(entry.name, entry.stat, entry.value);
      continue;
    }
    const auto noted = noted_.find(notedNames_[order_[i] & ~kNoted]);
    if (noted != noted_.end() && noted->second.asked == i) {
      write(noted->first, noted->second.stat, noted->second.value);
    }
  }
  writeIfChanged(path_, text);
  changed_ = false;
}

}  // namespace YEEP::tools
