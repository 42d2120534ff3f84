// SPDX-License-Identifier: MIT
#include "YRefFileCache.h"

#include <cstring>
#include <utility>

#include "YTagText.h"

namespace YEEP::tools {

namespace {

// The file: this header line, the repository's common directory on a line of
// its own, then one record a ref: the five numbers of its stat in decimal, the
// length of its name and of its value, then name and value, each record
// ending with a newline.
constexpr std::string_view kHeader = "YEEP ref file cache 1\n";

constexpr std::int64_t kNano = 1'000'000'000;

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

bool readPiece(std::string_view& text, std::size_t length, std::string& piece) {
  if (text.size() < length) return false;
  piece.assign(text.substr(0, length));
  text.remove_prefix(length);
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

YRefFileCache::YRefFileCache(std::string path, std::string repository, std::int64_t now)
    : path_(std::move(path)), repository_(std::move(repository)), now_(now) {
  std::string content;
  if (!readFileInto(path_, content)) return;
  std::string_view text(content);
  const std::string head = std::string(kHeader) + repository_ + "\n";
  if (text.substr(0, head.size()) != head) return;
  text.remove_prefix(head.size());
  std::unordered_map<std::string, YEntry> entries;
  while (!text.empty()) {
    std::int64_t numbers[7];
    for (auto& number : numbers) {
      if (!readNumber(text, number)) return;
    }
    if (numbers[5] < 0 || numbers[6] < 0) return;
    YEntry entry;
    entry.stat = {static_cast<std::uint64_t>(numbers[0]), static_cast<std::uint64_t>(numbers[1]),
                  numbers[2], numbers[3], numbers[4]};
    std::string name;
    if (!readPiece(text, static_cast<std::size_t>(numbers[5]), name) ||
        !readPiece(text, static_cast<std::size_t>(numbers[6]), entry.value) || text.empty() ||
        text.front() != '\n') {
      return;
    }
    text.remove_prefix(1);
    entries[std::move(name)] = std::move(entry);
  }
  entries_ = std::move(entries);
  loaded_ = entries_.size();
}

const std::string* YRefFileCache::find(std::string_view name, const YFileStat& stat) {
  const auto found = entries_.find(std::string(name));
  if (found == entries_.end() || !(found->second.stat == stat)) return nullptr;
  found->second.seen = true;
  ++hits_;
  return &found->second.value;
}

void YRefFileCache::note(std::string_view name, const YFileStat& stat, std::string value) {
  const std::string key(name);
  // Changed so recently, or said to change in the future, it may change again
  // unseen: read it again next time.
  const bool settled = stat.modified <= now_ - kSettled && stat.changed <= now_ - kSettled;
  if (!settled) {
    changed_ = changed_ || entries_.erase(key) != 0;
    return;
  }
  YEntry& entry = entries_[key];
  if (!(entry.stat == stat) || entry.value != value || !entry.seen) changed_ = true;
  entry = {stat, std::move(value), true};
}

void YRefFileCache::save() {
  std::size_t seen = 0;
  for (const auto& [name, entry] : entries_) seen += entry.seen ? 1 : 0;
  if (!changed_ && seen == loaded_) return;
  std::string text = std::string(kHeader) + repository_ + "\n";
  for (const auto& [name, entry] : entries_) {
    if (!entry.seen) continue;
    const YFileStat& stat = entry.stat;
    for (const std::int64_t number :
         {static_cast<std::int64_t>(stat.device), static_cast<std::int64_t>(stat.inode), stat.size,
          stat.modified, stat.changed, static_cast<std::int64_t>(name.size()),
          static_cast<std::int64_t>(entry.value.size())}) {
      text += std::to_string(number);
      text += ' ';
    }
    text += name;
    text += entry.value;
    text += '\n';
  }
  writeIfChanged(path_, text);
  changed_ = false;
}

}  // namespace YEEP::tools
