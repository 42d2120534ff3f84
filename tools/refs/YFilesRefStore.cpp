// SPDX-License-Identifier: MIT
#include "YFilesRefStore.h"

#include <dirent.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "YGitConfig.h"
#include "YMappedFile.h"

namespace YEEP::tools {

namespace fs = std::filesystem;

namespace {

// What a loose ref that git reads as broken counts as: no object id, no
// symbolic ref.
constexpr std::string_view kBroken = "broken";

// The blanks of git's own isspace.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The object id at the start of `text`, `size` hex digits in either case, in
// lower case; empty when there is none.
std::string objectIdAt(std::string_view text, std::size_t size) {
  if (text.size() < size) return {};
  std::string id(text.substr(0, size));
  for (char& c : id) {
    if (hexValue(c) < 0) return {};
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return id;
}

// What a byte may be in a ref's name: kPlain anywhere, kBad nowhere, the
// others by what is around them. A table, since packed-refs names are
// checked by the hundred thousand at every build.
enum : std::uint8_t { kPlain, kBad, kDot, kSlash, kBrace };
struct YNameBytes {
  std::uint8_t kind[256] = {};
  constexpr YNameBytes() {
    for (int c = 0; c < 0x20; ++c) kind[c] = kBad;
    for (const char c : {' ', '~', '^', ':', '?', '*', '[', '\\'}) {
      kind[static_cast<unsigned char>(c)] = kBad;
    }
    kind[0x7f] = kBad;
    kind[static_cast<unsigned char>('.')] = kDot;
    kind[static_cast<unsigned char>('/')] = kSlash;
    kind[static_cast<unsigned char>('{')] = kBrace;
  }
};
constexpr YNameBytes kNameBytes;

bool endsInLock(std::string_view component) {
  return component.size() >= 5 && component.substr(component.size() - 5) == ".lock";
}

// Whether `value` is `size` lower-case hex digits.
bool isLowerHex(std::string_view value, std::size_t size) {
  if (value.size() != size) return false;
  bool hex = true;
  for (const char c : value) hex &= (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  return hex;
}

// Whether any of the first `size` bytes of `text` is an upper-case letter
// (or another byte from '@' to '_'), eight at a time.
bool mayHoldUpperCase(std::string_view text, std::size_t size) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, sizeof word);
    // A byte 0x40 to 0x5f has its top three bits 010: made zero here.
    const std::uint64_t top = (word & (0xe0 * kOnes)) ^ (0x40 * kOnes);
    if (((top - kOnes) & ~top & (0x80 * kOnes)) != 0) return true;
  }
  for (; at < size; ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xe0) == 0x40) return true;
  }
  return false;
}

// Whether `component` may be one component of a ref's name; the last one
// must not end in '.' either.
bool isGoodComponent(std::string_view component) {
  if (component.empty() || component.front() == '.' || endsInLock(component)) return false;
  char previous = '\0';
  for (const char c : component) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return false;
    switch (c) {
      case ' ':
      case '~':
      case '^':
      case ':':
      case '?':
      case '*':
      case '[':
      case '\\':
        return false;
      case '.':
        if (previous == '.') return false;
        break;
      case '{':
        if (previous == '@') return false;
        break;
      default:
        break;
    }
    previous = c;
  }
  return true;
}

// How many processors this process may run on, which may be fewer than the
// machine has.
std::size_t processorsToRunOn() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
  }
  return std::max(1U, std::thread::hardware_concurrency());
}

// Threads that run a piece of work together with the thread that hands it
// to them, started ahead of it: starting them costs a fraction of a
// millisecond each, which the work that comes first hides.
class YHelpers {
 public:
  // Up to `count` - 1 threads beside the calling one; fewer when the
  // system gives fewer.
  explicit YHelpers(std::size_t count) {
    threads_.reserve(count);  // so that only starting a thread can fail below
    try {
      for (std::size_t t = 1; t < count; ++t) threads_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {  // fewer threads, the same work
    }
  }
  ~YHelpers() {
    if (!threads_.empty()) run({});
  }
  YHelpers(const YHelpers&) = delete;
  YHelpers& operator=(const YHelpers&) = delete;

  // Runs `work` on every thread, this one included, and returns once each
  // has returned from it; the threads end with it. Once only. `work` must
  // not throw.
  void run(const std::function<void()>& work) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      work_ = &work;
    }
    start_.notify_all();
    if (work) work();
    for (auto& thread : threads_) thread.join();
    threads_.clear();
  }

 private:
  void serve() {
    const std::function<void()>* work = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, [this] { return work_ != nullptr; });
      work = work_;
    }
    if (*work) (*work)();
  }

  std::mutex mutex_;
  std::condition_variable start_;
  const std::function<void()>* work_ = nullptr;
  std::vector<std::thread> threads_;
};

// A digest of a set of (name, value) pairs that does not depend on their
// order: the sums of two mixes of each pair's hashes.
class YUnorderedDigest {
 public:
  void add(std::string_view name, std::string_view value) {
    add(YRefFileCache::YHashes{std::hash<std::string_view>{}(name),
                               std::hash<std::string_view>{}(value)});
  }

  // Adds the pair whose name and value hash to `hashes`.
  void add(const YRefFileCache::YHashes& hashes) {
    const std::uint64_t n = hashes.name;
    const std::uint64_t v = hashes.value;
    first_ += n ^ (v * 0x9e3779b97f4a7c15ULL);
    second_ += v ^ (n * 0xc2b2ae3d27d4eb4fULL + 0x165667b19e3779f9ULL);
    ++count_;
  }

  // Adds what `other` took in.
  void add(const YUnorderedDigest& other) {
    first_ += other.first_;
    second_ += other.second_;
    count_ += other.count_;
  }

  std::string text() const {
    return "refs " + std::to_string(count_) + " " + std::to_string(first_) + " " +
           std::to_string(second_) + "\n";
  }

 private:
  std::uint64_t first_ = 0;
  std::uint64_t second_ = 0;
  std::uint64_t count_ = 0;
};

// A folder opened through the file system's calls, closed when it goes;
// negative for none.
class YFolderHandle {
 public:
  explicit YFolderHandle(const YRefFileSystem& files, int folder = -1)
      : files_(&files), folder_(folder) {}
  ~YFolderHandle() {
    if (folder_ >= 0) files_->closeFolder(folder_);
  }
  YFolderHandle(const YFolderHandle&) = delete;
  YFolderHandle& operator=(const YFolderHandle&) = delete;
  YFolderHandle& operator=(YFolderHandle&& other) noexcept {
    std::swap(files_, other.files_);
    std::swap(folder_, other.folder_);
    return *this;
  }

  int get() const { return folder_; }

 private:
  const YRefFileSystem* files_;
  int folder_;
};

// The refs of one repository, as loose files and packed-refs hold them.
class YFilesRefStore final : public YRefStore {
 public:
  YFilesRefStore(fs::path gitDir, fs::path commonDir, YRefFileCache* cache,
                 const YRefFileSystem& files, std::size_t idSize)
      : gitDir_(std::move(gitDir)),
        commonDir_(std::move(commonDir)),
        cache_(cache),
        files_(files),
        idSize_(idSize) {}

  std::string describe(const std::vector<std::string>& folders,
                       std::map<std::string, std::string>* tags, bool* sure) override {
    unsure_ = false;
    // A cache of many refs means as many files to stat: the threads for it
    // start now, while the folders are walked.
    std::optional<YHelpers> helpers;
    if (cache_ != nullptr && cache_->size() >= 2 * YChunk::kChunk) {
      helpers.emplace(std::min<std::size_t>(kThreads, processorsToRunOn()));
      helpers_ = &*helpers;
    }
    const YHelpersGone gone{helpers_};
    if (cache_ != nullptr) startClock();
    std::vector<YLoose> loose;
    std::vector<std::size_t> symbolic;  // where `loose` holds a symbolic ref
    YUnorderedDigest digest;
    for (const auto& folder : folders) {
      collect(commonDir_ / folder, folder, loose, symbolic, digest);
    }
    // Symbolic refs end at a ref that may be loose or packed.
    std::map<std::string, std::string, std::less<>> targets;
    for (const std::size_t at : symbolic) {
      YLoose& file = loose[at];
      unsure_ = true;
      file = own(std::string(refOf(file)), resolveLoose(std::string(valueOf(file)), targets, 0));
    }
    std::vector<std::string> prefixes;
    prefixes.reserve(folders.size());
    for (const auto& folder : folders) prefixes.push_back(folder + "/");
    const YMappedFile packed((commonDir_ / "packed-refs").c_str());
    if (packed.state() == YMappedFile::YState::kUnreadable) throw YRefsUnreadable{};
    {
      // The loose refs by name, made only once a packed ref needs them.
      std::unordered_set<std::string_view> looseNames;
      std::string_view rest = packed.text();
      std::string_view previous;  // the name before, which git writes in order
      for (bool first = true; !rest.empty(); first = false) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // What git does not write: a line without its end, an empty one, a
        // header after the first line.
        if (end == std::string_view::npos || line.empty() || (line[0] == '#' && !first)) {
          unsure_ = true;
        }
        if (line.empty() || line[0] == '#' || line[0] == '^') continue;  // peeled values follow
        // An id, a blank and the name, whose every byte counts: a carriage
        // return makes a name git ignores.
        if (line.size() <= idSize_ + 1 || line[idSize_] != ' ') {
          unsure_ = true;
          continue;
        }
        const std::string_view name = line.substr(idSize_ + 1);
        std::string_view value = line.substr(0, idSize_);
        if (name <= previous) unsure_ = true;
        previous = name;
        // Git writes lower case, and reads either.
        if (mayHoldUpperCase(value, idSize_)) {
          unsure_ = true;
          const std::string id = objectIdAt(value, idSize_);
          if (id.empty()) continue;
          value = normalised_.emplace_back(id);
        }
        if (const auto target = targets.find(name); target != targets.end()) {
          target->second = value;
        }
        const auto prefix = std::find_if(
            prefixes.begin(), prefixes.end(),
            [name](const std::string& folder) { return name.substr(0, folder.size()) == folder; });
        if (prefix == prefixes.end()) continue;
        if (looseNames.empty() && !loose.empty()) {
          looseNames.reserve(loose.size());
          for (const auto file : loose) looseNames.insert(refOf(file));
        }
        // Loose refs override packed ones of the same name, broken ones too.
        // A name git ignores counts in the digest, where any change of the
        // file counts anyway, but is no tag: only the tags are held against
        // git's listing, so the names are checked only then.
        if (looseNames.count(name) == 0) {
          digest.add(name, value);
          if (sure != nullptr && !unsure_) {
            unsure_ = !isTagsFolder(name) || !isGoodRefPath(name.substr(prefix->size())) ||
                      !isLowerHex(value, idSize_) ||
                      value.find_first_not_of('0') == std::string_view::npos;
          }
          if (tags != nullptr && isGoodRefPath(name.substr(prefix->size()))) {
            noteTag(tags, name, value);
          }
        }
      }
    }
    // A symbolic ref counts by the value it ends at, whether that is loose
    // or packed: packing its target (git gc) changes nothing.
    for (const auto file : loose) {
      // Read as git reads it, but perhaps not listed as git lists it: a
      // broken or symbolic ref, or a replacement.
      if (sure != nullptr && (!isTagsFolder(refOf(file)) || !isLowerHex(valueOf(file), idSize_))) {
        unsure_ = true;
      }
      // The cache's own are in the digest already: the walk took them in.
      if ((file & kOwn) == 0) {
        if (tags != nullptr) noteTag(tags, refOf(file), valueOf(file));
        continue;
      }
      if (isSymbolic(valueOf(file))) {
        std::string& value = own_[file & ~kOwn].value;
        const auto target = targets.find(std::string_view(value).substr(5));
        const bool absent = target == targets.end() || target->second.empty();
        if (absent) {
          value += " -> absent";
        } else {
          value = target->second;
        }
      }
      digest.add(refOf(file), valueOf(file));
      noteTag(tags, refOf(file), valueOf(file));
    }
    if (sure != nullptr) *sure = !unsure_;
    return digest.text();
  }

 private:
  // A loose ref the walk found: the place where the cache keeps it, or kOwn
  // plus its place in own_ for one read here.
  using YLoose = std::uint32_t;
  static constexpr YLoose kOwn = 1U << 31;
  struct YOwnRef {
    std::string ref;
    std::string value;
  };

  // A run of a folder's entries that one chunk takes: from `begin` to `end`
  // in its listing, with `files` files, the first at `first`.
  struct YCut {
    std::size_t begin;
    std::size_t end;
    std::size_t files;
    std::size_t first;
  };

  // A folder of ref files: where it is, the prefix of its refs' names, and
  // its entries as listingOf gives them.
  struct YFolder {
    fs::path dir;
    std::string path;  // dir, as the file system's calls take it
    std::string key;
    std::string_view entries;
    std::vector<YCut> cuts;  // its chunks, as the walk cut them
  };

  // Up to kChunk files of one folder, in the order of its listing, that one
  // thread stats, with the place where the cache should keep the first when
  // nothing changed. The thread gives, for each file in turn, the place of
  // the cache's entry that still holds for it, or kMissed plus where in
  // `entries` the file is, to be read or looked for by name.
  struct YChunk {
    static constexpr std::size_t kChunk = 512;
    static constexpr std::uint32_t kMissed = 1U << 31;

    std::size_t folder;
    std::string_view entries;
    std::size_t expected;
    std::vector<std::uint32_t> found;
    YUnorderedDigest digest;                // of the refs found in the cache, but symbolic ones
    std::size_t symbolic = 0;               // of the refs found in the cache
    int error = 0;                          // errno of a stat that failed but for a file gone
    std::int64_t newestChange = INT64_MIN;  // of the files it stat'ed
  };

  // Threads that stat a large folder's files at once, one a processor, up to
  // this many.
  static constexpr std::size_t kThreads = 16;

  // Forgets the helpers when they go.
  struct YHelpersGone {
    YHelpers*& helpers;
    ~YHelpersGone() { helpers = nullptr; }
  };

  static bool isSymbolic(std::string_view value) { return value.substr(0, 5) == "ref: "; }
  static bool isTagsFolder(std::string_view name) { return name.substr(0, 10) == "refs/tags/"; }

  // Tells the cache whose clock stamps the refs' times, and, when it is not
  // this machine's, the change time of the cache's own file if that lies on
  // the refs' file system.
  void startClock() {
    ownClock_ = files_.stampsWithOwnClock(commonDir_.string());
    const YFolderHandle folder(files_, files_.openFolder(commonDir_.string()));
    struct stat info {};
    if (folder.get() < 0 || files_.statFolder(folder.get(), info) != 0) {
      cache_->onFileSystem(0, ownClock_);
      return;
    }
    device_ = info.st_dev;
    cache_->onFileSystem(static_cast<std::uint64_t>(device_), ownClock_);
    struct stat kept {};
    if (!ownClock_ && files_.statPath(cache_->path(), kept) == 0 && kept.st_dev == device_) {
      cache_->sawChange(nanosecondsOf(kept.st_ctim));
    }
  }

  // Notes a change time, if it is one of the common directory's file system:
  // only that file system's times tell its clock.
  void saw(const struct stat& info) {
    if (cache_ != nullptr && info.st_dev == device_) {
      cache_->sawChange(nanosecondsOf(info.st_ctim));
    }
  }

  // Whether what was read of the file or folder at `path`, whose stat is
  // `info`, may be kept. One on another file system than the common
  // directory's (a linked folder on a share) is kept only when both are
  // stamped by this machine's clock, which the settled rule then measures
  // against; any other is read again by every build, since nothing seen
  // there tells its clock apart from the common directory's.
  bool mayKeep(const struct stat& info, const fs::path& path) {
    if (info.st_dev == device_) return true;
    if (!ownClock_) return false;
    const auto known = ownClockOf_.find(info.st_dev);
    if (known != ownClockOf_.end()) return known->second;
    return ownClockOf_[info.st_dev] = files_.stampsWithOwnClock(path.string());
  }

  std::string_view refOf(YLoose loose) const {
    return (loose & kOwn) != 0 ? std::string_view(own_[loose & ~kOwn].ref) : cache_->nameAt(loose);
  }
  std::string_view valueOf(YLoose loose) const {
    return (loose & kOwn) != 0 ? std::string_view(own_[loose & ~kOwn].value)
                               : cache_->valueAt(loose);
  }
  YLoose own(std::string ref, std::string value) {
    own_.push_back({std::move(ref), std::move(value)});
    return kOwn | static_cast<YLoose>(own_.size() - 1);
  }

  // The value of the loose ref file at `path` as git reads it (kBroken when
  // it cannot), or none when there is no such file.
  std::optional<std::string> readLoose(const fs::path& path) const {
    const auto content = files_.read(path.string());
    if (!content) return std::nullopt;
    return looseRefValue(*content, idSize_).value_or(std::string(kBroken));
  }

  // Collects the loose refs below `dir`, following linked folders: the
  // folders are listed first, then their files stat'ed, by several threads
  // when there are many (as git stats the files of its index), each file
  // checked against the cache's entry where it should be. A file the cache
  // does not hold is read. Nothing is kept for a file the cache holds but
  // its place there.
  // Where `out` holds a symbolic ref, its place there goes in `symbolic`.
  void collect(const fs::path& dir, const std::string& prefix, std::vector<YLoose>& out,
               std::vector<std::size_t>& symbolic, YUnorderedDigest& digest) {
    std::vector<YFolder> folders;
    find(dir, prefix, folders, 0);
    std::vector<YChunk> chunks = chunksOf(folders);
    statChunks(folders, chunks);
    for (const YChunk& chunk : chunks) {
      if (cache_ != nullptr) cache_->sawChange(chunk.newestChange);
    }
    std::size_t open = SIZE_MAX;
    YFolderHandle fd(files_);
    std::size_t files = out.size();
    for (const YChunk& chunk : chunks) files += chunk.found.size();
    out.reserve(files);
    const auto push = [this, &out, &symbolic](YLoose file) {
      if (isSymbolic(valueOf(file))) symbolic.push_back(out.size());
      out.push_back(file);
    };
    for (const YChunk& chunk : chunks) {
      if (chunk.error != 0) throw YRefsUnreadable{};
      digest.add(chunk.digest);
      const YFolder& folder = folders[chunk.folder];
      const std::uint32_t* const end = chunk.found.data() + chunk.found.size();
      for (const std::uint32_t* at = chunk.found.data(); at != end; ++at) {
        // The refs the cache still holds, a run at a time.
        const std::uint32_t* const run = at;
        while (at != end && (*at & YChunk::kMissed) == 0) ++at;
        if (at != run) {
          cache_->take(run, static_cast<std::size_t>(at - run));
          const std::size_t first = out.size();
          out.insert(out.end(), run, at);
          for (std::size_t i = first; chunk.symbolic != 0 && i < out.size(); ++i) {
            if (isSymbolic(valueOf(out[i]))) symbolic.push_back(i);
          }
          if (at == end) break;
        }
        const std::uint32_t found = *at;
        const std::string_view name = entryAt(chunk.entries, found & ~YChunk::kMissed).name;
        if (chunk.folder != open) {
          open = chunk.folder;
          fd = YFolderHandle(files_, files_.openFolder(folder.path));
          if (fd.get() < 0 && errno != ENOENT) throw YRefsUnreadable{};
        }
        // Stat before the read: a change after it changes the stat, so that
        // the next build reads the file again.
        struct stat info {};
        if (fd.get() < 0 || files_.statAt(fd.get(), name.data(), info) != 0) {
          if (fd.get() < 0 || errno == ENOENT) continue;  // gone since its folder was listed
          throw YRefsUnreadable{};
        }
        if (S_ISDIR(info.st_mode)) continue;  // a link to a folder, walked as one
        saw(info);
        const YFileStat stat = YFileStat::of(info);
        std::string ref = folder.key + std::string(name);
        const auto known = cache_ != nullptr ? cache_->find(ref, stat) : std::nullopt;
        if (known) {
          push(own(std::move(ref), std::string(*known)));
        } else if (auto value = readLoose(folder.dir / std::string(name))) {
          if (cache_ != nullptr && mayKeep(info, folder.dir / std::string(name))) {
            cache_->note(ref, stat, *value);
          }
          push(own(std::move(ref), std::move(*value)));
        }
      }
    }
  }

  // The entry at `at` in a listing as listingOf gives it: its kind, its name,
  // which a NUL follows, and where the next entry begins, past the end of the
  // listing when the NUL is missing.
  struct YEntry {
    char kind;
    std::string_view name;
    std::size_t next;
  };
  static YEntry entryAt(std::string_view entries, std::size_t at) {
    const std::string_view rest = entries.substr(at + 1);
    const std::string_view name = rest.substr(0, rest.find('\0'));
    return {entries[at], name, at + name.size() + 2};
  }
  // Whether an entry may be a ref's file: not a folder, and a name that may
  // end a ref's (not in '.'). A link is told apart only when stat'ed.
  static bool mayBeRefFile(const YEntry& entry) {
    return entry.kind != 'd' && entry.kind != 'x' && !entry.name.empty() &&
           entry.name.back() != '.';
  }

  // The entries of the open `folder` that git may read as refs or folders of
  // them, each as its kind ('d' a folder, 'l' a link or of no kind, 'f' any
  // other), its name and a NUL. Those git passes over are left out: a name
  // starting with '.' or ending in ".lock" (the lock git holds while it
  // writes a ref), and one that check-ref-format rejects (git warns of it
  // and takes no ref below it), which is kept as 'x' all the same: its
  // refs are not as git lists them.
  std::string listingOf(int folder) const {
    std::string entries;
    const bool listed = files_.list(folder, [&entries](unsigned char type, std::string_view name) {
      if (!isGoodComponent(name)) {
        if (!name.empty() && name.front() != '.' && !endsInLock(name)) {
          entries.append(1, 'x').append(name).append(1, '\0');
        }
        return;
      }
      const bool link = type == DT_LNK || type == DT_UNKNOWN;
      entries += type == DT_DIR ? 'd' : link ? 'l' : 'f';
      entries += name;
      entries += '\0';
    });
    if (!listed) throw YRefsUnreadable{};
    return entries;
  }

  // The folders below `dir`, by the kinds their listings give; a link, or an
  // entry of no kind, is stat'ed to tell a folder from a file. A folder whose
  // stat is as when an earlier build listed it is not listed again: an entry
  // made, removed or renamed in a folder changes its stat as well.
  void find(const fs::path& dir, const std::string& prefix, std::vector<YFolder>& folders,
            int depth) {
    const YFolderHandle folder(files_, files_.openFolder(dir.string()));
    if (folder.get() < 0) {
      if (errno == ENOENT || errno == ENOTDIR) return;
      throw YRefsUnreadable{};
    }
    if (depth > 32) throw YRefsUnreadable{};  // a loop of linked folders
    struct stat info {};
    if (files_.statFolder(folder.get(), info) != 0) throw YRefsUnreadable{};
    saw(info);
    // Stat before the listing: an entry made while it is read changes the
    // stat, so that the next build lists the folder again.
    const YFileStat stat = YFileStat::of(info);
    std::string key = prefix + "/";  // no ref's name ends with a '/'
    const auto known = cache_ != nullptr ? cache_->find(key, stat) : std::nullopt;
    std::string_view entries;
    if (known) {
      entries = *known;
    } else {
      entries = listings_.emplace_back(listingOf(folder.get()));
      if (cache_ != nullptr && mayKeep(info, dir)) cache_->note(key, stat, std::string(entries));
    }
    const std::size_t index = folders.size();
    folders.push_back({dir, dir.string(), key, entries, {}});
    // The folder's files in chunks, cut as it is walked.
    std::vector<YCut> cuts;
    std::size_t files = 0;
    std::size_t begin = 0;
    std::size_t first = 0;
    for (std::size_t at = 0; at < entries.size();) {
      const YEntry entry = entryAt(entries, at);
      if (entry.next > entries.size()) throw YRefsUnreadable{};
      if (mayBeRefFile(entry) && files++ == 0) first = at;
      at = entry.next;
      // Full, or so long that a place in it would not fit the mark.
      if (files == YChunk::kChunk || at - begin >= YChunk::kMissed / 2 || at == entries.size()) {
        cuts.push_back({begin, at, files, first});
        files = 0;
        begin = at;
      }
      bool isFolder = entry.kind == 'd';
      if (entry.kind == 'l') {
        struct stat target {};
        isFolder =
            files_.statAt(folder.get(), entry.name.data(), target) == 0 && S_ISDIR(target.st_mode);
      }
      // A name git rejects, a name it rejects for a file, and a linked
      // file, which git reads as a symbolic ref where the link names one.
      if (entry.kind == 'x' || (!isFolder && (entry.kind == 'l' || entry.name.back() == '.'))) {
        unsure_ = true;
      }
      if (isFolder) find(dir / entry.name, key + std::string(entry.name), folders, depth + 1);
    }
    folders[index].cuts = std::move(cuts);
  }

  // The files of `folders` in chunks, each with the cache's place for its
  // first file if nothing changed: the cache keeps a walk's files in the order
  // it asked for them.
  std::vector<YChunk> chunksOf(const std::vector<YFolder>& folders) {
    std::size_t count = 0;
    for (const YFolder& folder : folders) count += folder.cuts.size();
    std::vector<YChunk> chunks;
    chunks.reserve(count);
    std::size_t expected = 0;
    for (std::size_t f = 0; f < folders.size(); ++f) {
      const YFolder& folder = folders[f];
      for (const YCut& cut : folder.cuts) {
        if (cut.files != 0 && cache_ != nullptr) {
          const std::string_view name = entryAt(folder.entries, cut.first).name;
          const std::size_t place = cache_->placeOf(folder.key + std::string(name), expected);
          if (place != YRefFileCache::kNowhere) expected = place;
        }
        chunks.push_back(
            {f, folder.entries.substr(cut.begin, cut.end - cut.begin), expected, {}, {}, 0, 0});
        // Room for every file, so that the thread allocates nothing.
        chunks.back().found.reserve(cut.files);
        expected += cut.files;
      }
    }
    return chunks;
  }

  // Stats the files of every chunk, each from its folder's descriptor, and
  // tells which the cache still holds: the entry where the walk expects it,
  // or the one just before or after, as when a file was added or removed.
  void statChunks(const std::vector<YFolder>& folders, std::vector<YChunk>& chunks) {
    std::atomic<std::size_t> next{0};
    const auto work = [this, &folders, &chunks, &next] {
      for (std::size_t c; (c = next.fetch_add(1)) < chunks.size();) {
        YChunk& chunk = chunks[c];
        const YFolder& folder = folders[chunk.folder];
        const YFolderHandle fd(files_, files_.openFolder(folder.path));
        if (fd.get() < 0 && errno != ENOENT) {
          chunk.error = errno;
          continue;
        }
        std::size_t expected = chunk.expected;
        for (std::size_t at = 0; at < chunk.entries.size();) {
          const YEntry entry = entryAt(chunk.entries, at);
          const auto missed = YChunk::kMissed | static_cast<std::uint32_t>(at);
          at = entry.next;
          if (!mayBeRefFile(entry)) continue;
          const std::string_view name = entry.name;
          struct stat info {};
          if (fd.get() < 0 || cache_ == nullptr ||
              files_.statAt(fd.get(), name.data(), info) != 0) {
            // Left to be told apart again: gone, failed, or no cache to hold it.
            chunk.found.push_back(missed);
            continue;
          }
          if (info.st_dev == device_) {
            chunk.newestChange = std::max(chunk.newestChange, nanosecondsOf(info.st_ctim));
          }
          const YFileStat stat = YFileStat::of(info);
          std::size_t place = YRefFileCache::kNowhere;
          YRefFileCache::YHashes hashes{};
          for (const std::size_t candidate : {expected, expected + 1, expected - 1}) {
            if (cache_->holds(candidate, folder.key, name, stat, &hashes)) {
              place = candidate;
              break;
            }
          }
          if (place == YRefFileCache::kNowhere) {
            chunk.found.push_back(missed);
            ++expected;
            continue;
          }
          chunk.found.push_back(static_cast<std::uint32_t>(place));
          if (isSymbolic(cache_->valueAt(place))) {
            ++chunk.symbolic;
          } else {
            chunk.digest.add(hashes);
          }
          expected = place + 1;
        }
      }
    };
    if (chunks.size() < 2) {
      work();
    } else if (helpers_ != nullptr) {
      std::exchange(helpers_, nullptr)->run(work);
    } else {
      YHelpers(std::min<std::size_t>({kThreads, processorsToRunOn(), chunks.size()})).run(work);
    }
  }

  // A tag ref whose value is an object id, as git lists it.
  void noteTag(std::map<std::string, std::string>* tags, std::string_view name,
               std::string_view value) const {
    if (tags == nullptr || name.substr(0, 10) != "refs/tags/" || !isLowerHex(value, idSize_)) {
      return;
    }
    // Packed refs come in order: each goes in at the end.
    tags->emplace_hint(tags->end(), name, value);
  }

  // The file of the ref `name`: refs of one worktree alone (HEAD and the
  // other names outside refs/, refs/bisect/, refs/worktree/, refs/rewritten/)
  // in its own git directory, the others in the common one.
  fs::path fileOf(std::string_view name) const {
    constexpr std::string_view kMain = "main-worktree/";
    constexpr std::string_view kOther = "worktrees/";
    if (name.substr(0, kMain.size()) == kMain) return commonDir_ / name.substr(kMain.size());
    if (name.substr(0, kOther.size()) == kOther) return commonDir_ / name;
    const bool own = name.substr(0, 5) != "refs/" || name.substr(0, 12) == "refs/bisect/" ||
                     name.substr(0, 14) == "refs/worktree/" ||
                     name.substr(0, 15) == "refs/rewritten/";
    return (own ? gitDir_ : commonDir_) / name;
  }

  // The value a loose ref's `value` ends at: a symbolic ref is followed
  // through loose refs; one that ends at a packed ref is noted in `targets`.
  // A name git rejects, or a loose ref it cannot read, ends it as broken.
  std::string resolveLoose(const std::string& value,
                           std::map<std::string, std::string, std::less<>>& targets, int depth) {
    if (!isSymbolic(value) || depth > 8) return value;
    const std::string target = value.substr(5);
    if (!isGoodRefName(target)) return std::string(kBroken);
    if (const auto loose = readLoose(fileOf(target))) {
      return resolveLoose(*loose, targets, depth + 1);
    }
    targets[target];
    return value;
  }

  fs::path gitDir_;
  fs::path commonDir_;
  YRefFileCache* cache_;
  const YRefFileSystem& files_;
  std::size_t idSize_;                  // hex digits of an object id
  dev_t device_ = 0;                    // of the common directory, once told
  bool ownClock_ = true;                // whether this machine's clock stamps it
  std::map<dev_t, bool> ownClockOf_;    // the same, of other file systems seen
  std::deque<YOwnRef> own_;             // the loose refs read here, not from the cache
  std::deque<std::string> listings_;    // the folders listed here, which the walk views
  std::deque<std::string> normalised_;  // packed ids written in upper case, in lower
  bool unsure_ = false;                 // a ref that git may not list as it is read
  YHelpers* helpers_ = nullptr;         // started for this walk, if any
};

// The hex digits of the repository's object ids: 64 where its config says
// extensions.objectFormat = sha256, 40 otherwise.
std::size_t objectIdSize(const fs::path& commonDir, const YRefFileSystem& files) {
  const auto config = files.read((commonDir / "config").string());
  if (!config) return 40;
  const auto entries = parseGitConfig(*config);
  if (!entries) throw YRefsUnreadable{};  // git would stop
  std::size_t size = 40;
  for (const auto& entry : *entries) {
    if (entry.section == "extensions" && entry.subsection.empty() && entry.key == "objectformat") {
      std::string format = entry.value;
      for (char& c : format) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      size = format == "sha256" ? 64 : 40;
    }
  }
  return size;
}

}  // namespace

std::optional<std::string> looseRefValue(std::string_view content, std::size_t idSize) {
  while (!content.empty() && isBlank(content.back())) content.remove_suffix(1);
  if (content.substr(0, 4) == "ref:") {
    content.remove_prefix(4);
    while (!content.empty() && isBlank(content.front())) content.remove_prefix(1);
    return "ref: " + std::string(content);
  }
  std::string id = objectIdAt(content, idSize);
  if (id.empty() || (content.size() > idSize && !isBlank(content[idSize])) ||
      id.find_first_not_of('0') == std::string::npos) {
    return std::nullopt;
  }
  return id;
}

bool isGoodRefName(std::string_view name) { return name != "@" && isGoodRefPath(name); }

bool isGoodRefPath(std::string_view name) {
  if (name.empty() || name.back() == '.') return false;
  std::size_t start = 0;  // of the component
  char previous = '/';
  for (std::size_t at = 0; at < name.size(); ++at) {
    const char c = name[at];
    switch (kNameBytes.kind[static_cast<unsigned char>(c)]) {
      case kPlain:
        break;
      case kBad:
        return false;
      case kDot:
        if (previous == '.' || previous == '/') return false;  // "..", or a leading '.'
        break;
      case kSlash:
        if (at == start || endsInLock(name.substr(start, at - start))) return false;
        start = at + 1;
        break;
      default:  // '{'
        if (previous == '@') return false;
        break;
    }
    previous = c;
  }
  return start < name.size() && !endsInLock(name.substr(start));
}

std::unique_ptr<YRefStore> openFilesRefStore(const fs::path& gitDir, const fs::path& commonDir,
                                             YRefFileCache* cache, const YRefFileSystem& files) {
  return std::make_unique<YFilesRefStore>(gitDir, commonDir, cache, files,
                                          objectIdSize(commonDir, files));
}

}  // namespace YEEP::tools
