// SPDX-License-Identifier: MIT
// Telling, from what stat says of a loose ref file or of a folder of them, that
// it still holds what it held when a build last read it, so that a build reads
// again only the ref files and folders that changed.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "YMappedFile.h"

namespace YEEP::tools {

// What stat tells of a file that any change of its content changes too: a file
// put in its place (a new inode), its size, and the times of its last write and
// of its last change of any kind, which no program can set back.
struct YFileStat {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds since the epoch
  std::int64_t changed = 0;   // nanoseconds since the epoch

  static YFileStat of(const struct stat& info);
  bool operator==(const YFileStat& other) const;
};

// The values of ref files (as git reads them), and the listings of their
// folders, as earlier builds read them, each with the stat of its file or
// folder then, kept in a file of the build's. A folder goes by its name with a
// '/' at the end, which no ref's name has.
//
// A file is taken as read before only when its stat is the same as then and
// its last change was already `kSettled` old when it was read: a file can
// change again within one tick of the file system's clock and keep its times,
// so a file changed that recently is read again by every build until it has
// settled (the rule git applies to its index).
//
// "Old" is measured against a time that the file system holding the refs
// has already reached, as git measures against its index file's time, never
// a later one: the reference time. On a file system that this machine's
// kernel stamps from its own clock (a local one), that is the machine's time
// when the build started (`now`). On any other (a network share, a virtual
// machine's shared folder, whose server may lag this machine) it is the
// newest change time seen there before the read: of the ref files and folders
// this build stat'ed, of this cache's own file when the build folder is on
// the same file system, and the newest an earlier build saw (kept in the
// file). No program can set a change time, so that time has passed there.
// On such a share a file changed within kSettled of the newest change seen
// is read again by every build until something newer is seen; the cache's
// file, written again by every build that read such a file, moves that time
// on when the build folder shares the file system. Nothing is written into
// the repository.
//
// Each entry carries a checksum of its stat, name and value: an entry that
// does not match it (a build folder's file damaged, or written by anything
// but this) is no entry, and its file is read again.
//
// The refs are kept in the order a build asked for them, which is the order
// the next build's walk of the same folders asks again, and by place: a walk
// that knows where the next ref should be looks there first, and by name only
// when it is not there. The file is read in place, not parsed: a build with
// nothing changed touches only the refs it asks for.
class YRefFileCache {
 public:
  static constexpr std::int64_t kSettled = 4'000'000'000;  // nanoseconds
  static constexpr std::size_t kNowhere = SIZE_MAX;

  // The entries kept in the file at `path` for the repository whose common git
  // directory is `repository`, or none when the file is missing, from another
  // repository or not one of these; `now` is the time this build reads, in
  // nanoseconds since the epoch.
  YRefFileCache(std::string path, std::string repository, std::int64_t now);

  // Says which file system holds the refs (its device) and whether this
  // machine's clock stamps its times (it does until said otherwise); the
  // newest change an earlier build saw counts only for the same one.
  void onFileSystem(std::uint64_t device, bool ownClock);
  // Notes a change time seen on that file system, in nanoseconds since the
  // epoch.
  void sawChange(std::int64_t changed) { newestChange_ = std::max(newestChange_, changed); }
  // The time against which a file read now counts as settled or not.
  std::int64_t referenceTime() const { return ownClock_ ? now_ : newestChange_; }
  // The file this cache is kept in.
  const std::string& path() const { return path_; }

  // What the ref `name` held, if its file was read before with stat `stat`;
  // valid while the cache lives.
  std::optional<std::string_view> find(std::string_view name, const YFileStat& stat);

  // Notes that the ref `name`, whose file has stat `stat`, holds `value`.
  void note(std::string_view name, const YFileStat& stat, std::string value);

  // Writes the refs found or noted since this cache was loaded back to its
  // file, in the order they were first asked for, when they are not what it
  // held; refs not seen are left out.
  void save();

  // How many refs `find` and `take` have given.
  std::size_t hits() const { return hits_; }
  // How many refs and folders the file kept.
  std::size_t size() const { return count_; }

  // The refs kept by place, for a walk that stats many files at once: what
  // the one at `place` holds, with `placeOf` to find where a ref is kept and
  // `take` to count it found. The const ones may be called from several
  // threads at once, while nothing else is.
  // Where the ref `name` is kept, looked for first at `hint`; kNowhere when it
  // is not, or has been noted anew.
  std::size_t placeOf(std::string_view name, std::size_t hint);
  // The std::hash of a kept ref's name and of its value.
  struct YHashes {
    std::uint64_t name;
    std::uint64_t value;
  };
  // Whether the ref at `place` is named `prefix` + `name` and still holds for a
  // file whose stat is `stat`; if so, with `hashes`, the hashes of its name and
  // value, which its checksum took.
  bool holds(std::size_t place, std::string_view prefix, std::string_view name,
             const YFileStat& stat, YHashes* hashes = nullptr) const;
  std::string_view nameAt(std::size_t place) const;
  std::string_view valueAt(std::size_t place) const;
  // The value of the ref at `place`, taken as found.
  std::string_view take(std::size_t place);
  // Takes the `count` refs at `places`, in turn, as found.
  void take(const std::uint32_t* places, std::size_t count);

 private:
  // A ref as the file keeps it: a fixed record in a table, its name and value
  // side by side in the text after the table.
  struct YRecord {
    YFileStat stat;
    std::uint64_t nameAt;  // where in the text
    std::uint32_t nameSize;
    std::uint32_t valueSize;
    std::uint64_t check;  // of all the above, the name and the value
  };
  static_assert(sizeof(YRecord) == 64, "kept in the file as it is in memory");
  // kSeen: found by this run; kSuperseded: noted anew, or to be read again.
  enum : std::uint8_t { kSeen = 1, kSuperseded = 2 };
  struct YNoted {
    YFileStat stat;
    std::string value;
    std::size_t asked;  // its place in order_
  };
  static constexpr std::uint32_t kNoted = 1U << 31;

  YRecord record(std::size_t place) const;
  struct YHead {
    std::uint64_t count;
    std::uint64_t device;  // of the refs' file system
    std::int64_t newestChange;
    std::uint64_t check;  // of the lines before it and the above
  };
  static std::uint64_t checkOf(YRecord entry, std::string_view name, std::string_view value);
  static std::uint64_t checkOf(YRecord entry, const YHashes& hashes);
  static std::uint64_t checkOf(std::string_view head, YHead kept);
  // Whether the entry at `place` is as it was written; with `hashes`, the
  // hashes of its name and value.
  bool intact(std::size_t place, YHashes* hashes = nullptr) const;

  std::string path_;
  std::string repository_;
  std::int64_t now_;
  YMappedFile file_;             // read in place: the kept refs view it
  const char* table_ = nullptr;  // count_ records, then their text
  std::string_view text_;
  std::size_t count_ = 0;
  std::vector<std::uint8_t> flags_;    // kSeen and kSuperseded, by place
  std::size_t cursor_ = 0;             // where the next ref asked for by name is looked for first
  std::vector<std::uint32_t> byName_;  // the places in name order, made when first needed
  std::map<std::string, YNoted, std::less<>> noted_;
  // The refs in the order first asked for: kept ones by place, noted ones by
  // name (kNoted plus their place in notedNames_).
  std::vector<std::uint32_t> order_;
  std::vector<std::string> notedNames_;
  std::size_t hits_ = 0;
  bool changed_ = false;
  bool ownClock_ = true;
  std::int64_t newestChange_ = INT64_MIN;
  std::uint64_t device_ = 0;      // of the refs' file system
  std::uint64_t keptDevice_ = 0;  // the one the kept newest change was seen on
  std::int64_t keptChange_ = INT64_MIN;
  bool unsettled_ = false;  // a file was read that had not settled
};

}  // namespace YEEP::tools
