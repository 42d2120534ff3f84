// SPDX-License-Identifier: MIT
#include "YRefFileCache.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

#include "YTagText.h"

namespace YEEP::tools {

namespace {

// The file: this header line, the repository's common directory on a line of
// its own, a YHead (the number of refs, the refs' file system and the newest
// change time seen there, and a checksum of the lines and these), a YRecord a
// ref as it is in memory, then the names and values the records point into.
// A build reads it in place, at every run: no number is parsed, no name
// copied. It is this build's own, read only by the generator that wrote it.
constexpr std::string_view kHeader = "YEEP ref file cache 4\n";

constexpr std::int64_t kNano = 1'000'000'000;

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
    : path_(std::move(path)), repository_(std::move(repository)), now_(now), file_(path_.c_str()) {
  std::string_view text = file_.text();
  const std::string head = std::string(kHeader) + repository_ + "\n";
  if (text.substr(0, head.size()) != head) return;
  text.remove_prefix(head.size());
  YHead kept{};
  if (text.size() < sizeof kept) return;
  std::memcpy(&kept, text.data(), sizeof kept);
  text.remove_prefix(sizeof kept);
  if (kept.check != checkOf(head, kept)) return;
  const std::uint64_t count = kept.count;
  if (count >= kNoted || count > text.size() / sizeof(YRecord)) return;
  keptDevice_ = kept.device;
  keptChange_ = kept.newestChange;
  table_ = text.data();
  text_ = text.substr(count * sizeof(YRecord));
  for (std::size_t place = 0; place < count; ++place) {
    const YRecord entry = record(place);
    if (entry.nameAt > text_.size() ||
        text_.size() - entry.nameAt < std::uint64_t{entry.nameSize} + entry.valueSize) {
      text_ = {};
      return;
    }
  }
  count_ = count;
  flags_.assign(count_, 0);
}

YRefFileCache::YRecord YRefFileCache::record(std::size_t place) const {
  YRecord entry;
  std::memcpy(&entry, table_ + place * sizeof(YRecord), sizeof entry);
  return entry;
}

void YRefFileCache::onFileSystem(std::uint64_t device, bool ownClock) {
  device_ = device;
  ownClock_ = ownClock;
  if (device == keptDevice_) sawChange(keptChange_);
}

std::uint64_t YRefFileCache::checkOf(YRecord entry, std::string_view name, std::string_view value) {
  const std::hash<std::string_view> hash;
  return checkOf(entry, {hash(name), hash(value)});
}

std::uint64_t YRefFileCache::checkOf(YRecord entry, const YHashes& hashes) {
  entry.check = 0;
  const std::hash<std::string_view> hash;
  std::uint64_t check = hash(std::string_view(reinterpret_cast<const char*>(&entry), sizeof entry));
  check = (check ^ hashes.name) * 0x9e3779b97f4a7c15ULL;
  check = (check ^ hashes.value) * 0xc2b2ae3d27d4eb4fULL;
  return check;
}

std::uint64_t YRefFileCache::checkOf(std::string_view head, YHead kept) {
  kept.check = 0;
  const std::hash<std::string_view> hash;
  return (hash(head) ^ hash(std::string_view(reinterpret_cast<const char*>(&kept), sizeof kept))) *
         0x9e3779b97f4a7c15ULL;
}

bool YRefFileCache::intact(std::size_t place, YHashes* hashes) const {
  const YRecord entry = record(place);
  const std::hash<std::string_view> hash;
  const YHashes made{hash(text_.substr(entry.nameAt, entry.nameSize)),
                     hash(text_.substr(entry.nameAt + entry.nameSize, entry.valueSize))};
  if (hashes != nullptr) *hashes = made;
  return entry.check == checkOf(entry, made);
}

std::string_view YRefFileCache::nameAt(std::size_t place) const {
  const YRecord entry = record(place);
  return text_.substr(entry.nameAt, entry.nameSize);
}

std::string_view YRefFileCache::valueAt(std::size_t place) const {
  const YRecord entry = record(place);
  return text_.substr(entry.nameAt + entry.nameSize, entry.valueSize);
}

std::size_t YRefFileCache::placeOf(std::string_view name, std::size_t hint) {
  const auto named = [this, name](std::size_t place) {
    return place < count_ && nameAt(place) == name;
  };
  std::size_t place = hint;
  if (!named(place)) place = cursor_;
  if (!named(place)) {
    if (byName_.empty() && count_ != 0) {
      byName_.resize(count_);
      for (std::uint32_t i = 0; i < byName_.size(); ++i) byName_[i] = i;
      std::stable_sort(byName_.begin(), byName_.end(),
                       [this](std::uint32_t a, std::uint32_t b) { return nameAt(a) < nameAt(b); });
    }
    const auto found =
        std::lower_bound(byName_.begin(), byName_.end(), name,
                         [this](std::uint32_t a, std::string_view b) { return nameAt(a) < b; });
    if (found == byName_.end() || nameAt(*found) != name) return kNowhere;
    place = *found;
  }
  cursor_ = place + 1;
  return (flags_[place] & kSuperseded) != 0 ? kNowhere : place;
}

bool YRefFileCache::holds(std::size_t place, std::string_view prefix, std::string_view name,
                          const YFileStat& stat, YHashes* hashes) const {
  if (place >= count_ || (flags_[place] & kSuperseded) != 0) return false;
  const std::string_view kept = nameAt(place);
  return kept.size() == prefix.size() + name.size() && kept.substr(0, prefix.size()) == prefix &&
         kept.substr(prefix.size()) == name && record(place).stat == stat && intact(place, hashes);
}

std::string_view YRefFileCache::take(std::size_t place) {
  const auto at = static_cast<std::uint32_t>(place);
  take(&at, 1);
  return valueAt(place);
}

void YRefFileCache::take(const std::uint32_t* places, std::size_t count) {
  // Most builds take every kept ref once.
  if (order_.empty()) order_.reserve(count_);
  for (std::size_t i = 0; i < count; ++i) {
    if ((flags_[places[i]] & kSeen) == 0) {
      order_.push_back(places[i]);
      flags_[places[i]] |= kSeen;
    }
  }
  hits_ += count;
}

std::optional<std::string_view> YRefFileCache::find(std::string_view name, const YFileStat& stat) {
  if (!noted_.empty()) {
    if (const auto noted = noted_.find(name); noted != noted_.end()) {
      if (!(noted->second.stat == stat)) return std::nullopt;
      ++hits_;
      return noted->second.value;
    }
  }
  const std::size_t place = placeOf(name, kNowhere);
  if (place == kNowhere || !(record(place).stat == stat) || !intact(place)) return std::nullopt;
  return take(place);
}

void YRefFileCache::note(std::string_view name, const YFileStat& stat, std::string value) {
  if (const std::size_t place = placeOf(name, kNowhere); place != kNowhere) {
    flags_[place] |= kSuperseded;
    changed_ = true;
  }
  // Changed so recently, or said to change in the future, it may change again
  // unseen: read it again next time.
  const std::int64_t reference = referenceTime();
  const bool settled = reference >= INT64_MIN + kSettled && stat.modified <= reference - kSettled &&
                       stat.changed <= reference - kSettled;
  const auto noted = noted_.find(name);
  if (!settled) {
    if (noted != noted_.end()) noted_.erase(noted);
    unsettled_ = true;
    return;
  }
  if (noted != noted_.end()) {
    noted->second.stat = stat;
    noted->second.value = std::move(value);
  } else {
    noted_.emplace(std::string(name), YNoted{stat, std::move(value), order_.size()});
    order_.push_back(kNoted | static_cast<std::uint32_t>(notedNames_.size()));
    notedNames_.emplace_back(name);
  }
  changed_ = true;
}

void YRefFileCache::save() {
  const bool allSeen = std::all_of(flags_.begin(), flags_.end(), [](std::uint8_t flags) {
    return (flags & (kSeen | kSuperseded)) != 0;
  });
  // Where only the refs' own file system tells the time, the file is written
  // again after an unsettled read, so that its change time tells the next
  // build how far that file system's clock has gone.
  if (!changed_ && allSeen && (ownClock_ || !unsettled_)) return;
  std::string table;
  std::string text;
  std::uint64_t count = 0;
  const auto write = [&](std::string_view name, const YFileStat& stat, std::string_view value) {
    if (name.size() > UINT32_MAX || value.size() > UINT32_MAX) return;  // read again next time
    YRecord entry{stat, text.size(), static_cast<std::uint32_t>(name.size()),
                  static_cast<std::uint32_t>(value.size()), 0};
    entry.check = checkOf(entry, name, value);
    table.append(reinterpret_cast<const char*>(&entry), sizeof entry);
    text += name;
    text += value;
    ++count;
  };
  // Each ref once, in the order first asked for: a kept ref is asked for once,
  // a noted one at the last time it was noted.
  for (std::size_t i = 0; i < order_.size(); ++i) {
    if ((order_[i] & kNoted) == 0) {
      const std::size_t place = order_[i];
      if ((flags_[place] & kSuperseded) == 0)
        write(nameAt(place), record(place).stat, valueAt(place));
      continue;
    }
    const auto noted = noted_.find(notedNames_[order_[i] & ~kNoted]);
    if (noted != noted_.end() && noted->second.asked == i) {
      write(noted->first, noted->second.stat, noted->second.value);
    }
  }
  std::string file = std::string(kHeader) + repository_ + "\n";
  YHead head{count, device_, newestChange_, 0};
  head.check = checkOf(file, head);
  file.append(reinterpret_cast<const char*>(&head), sizeof head);
  file += table;
  file += text;
  if (!writeIfChanged(path_, file) && !ownClock_ && unsettled_) {
    // The same content: written again all the same, for its change time.
    (void)::unlink(path_.c_str());
    writeIfChanged(path_, file);
  }
  changed_ = false;
}

}  // namespace YEEP::tools
