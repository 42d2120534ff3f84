// SPDX-License-Identifier: MIT
#include "YRefsFingerprint.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "YGit.h"
#include "YGitConfig.h"
#include "YGitEnvironment.h"
#include "YGitLayout.h"
#include "YMappedFile.h"

extern char** environ;

namespace YEEP::tools {

namespace {

namespace fs = std::filesystem;

// A file could not be read: the fingerprint is not to be trusted.
struct YUnreadable {};

// The content of the file at `path`, or nullopt if there is none. Read in one
// piece: packed-refs of a large repository holds megabytes.
std::optional<std::string> contentOf(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw YUnreadable{};
  }
  std::string content;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    content.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      throw YUnreadable{};
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

std::string firstLine(std::string_view text) {
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return std::string(text);
}

// Whether `value` is an object id: 40 or 64 lower-case hex digits.
bool isObjectId(std::string_view value) {
  return (value.size() == 40 || value.size() == 64) &&
         value.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A digest of a set of (name, value) pairs that does not depend on their
// order: the sums of two mixes of each pair's hashes.
class YUnorderedDigest {
 public:
  void add(std::string_view name, std::string_view value) {
    const std::uint64_t n = std::hash<std::string_view>{}(name);
    const std::uint64_t v = std::hash<std::string_view>{}(value);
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

// An open folder, closed when it goes; its entries are listed at most once,
// through its own descriptor, which stays usable for fstatat.
class YDirectory {
 public:
  explicit YDirectory(int fd) : fd_(fd) {}
  ~YDirectory() {
    if (listing_ != nullptr) {
      ::closedir(listing_);  // closes fd_ as well
    } else {
      ::close(fd_);
    }
  }
  YDirectory(const YDirectory&) = delete;
  YDirectory& operator=(const YDirectory&) = delete;

  // Its entries but '.' and '..', each as its kind ('d' a folder, 'l' a link
  // or of no kind, 'f' any other), its name and a NUL.
  std::string list() {
    listing_ = ::fdopendir(fd_);
    if (listing_ == nullptr) throw YUnreadable{};
    std::string entries;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(listing_);
      if (entry == nullptr) {
        if (errno != 0) throw YUnreadable{};
        return entries;
      }
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      const bool link = entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
      entries += entry->d_type == DT_DIR ? 'd' : link ? 'l' : 'f';
      entries += name;
      entries += '\0';
    }
  }

 private:
  int fd_;
  DIR* listing_ = nullptr;
};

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

// A descriptor, closed when it goes; negative for none.
class YDescriptor {
 public:
  explicit YDescriptor(int fd = -1) : fd_(fd) {}
  ~YDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  YDescriptor(const YDescriptor&) = delete;
  YDescriptor& operator=(const YDescriptor&) = delete;
  YDescriptor& operator=(YDescriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }

  int get() const { return fd_; }

 private:
  int fd_;
};

// The refs of one repository, as loose files and packed-refs hold them.
class YRefs {
 public:
  YRefs(fs::path gitDir, fs::path commonDir, YRefFileCache* cache)
      : gitDir_(std::move(gitDir)), commonDir_(std::move(commonDir)), cache_(cache) {}

  // A digest of every ref below refs/<folder>/, loose and packed, each with
  // the value it ends at. The refs are combined in no order, so that packing
  // loose refs (git gc) leaves the digest as it was; a large packed-refs is
  // read in place, without a copy of its refs.
  std::string describe(const std::vector<std::string>& folders,
                       std::map<std::string, std::string>* tags) {
    std::vector<YLoose> loose;
    YUnorderedDigest digest;
    for (const auto& folder : folders) collect(commonDir_ / folder, folder, loose, digest);
    // Symbolic refs end at a ref that may be loose or packed.
    std::map<std::string, std::string, std::less<>> targets;
    for (auto& file : loose) {
      if (isSymbolic(valueOf(file))) {
        file = own(std::string(refOf(file)), resolveLoose(std::string(valueOf(file)), targets, 0));
      }
    }
    std::vector<std::string> prefixes;
    prefixes.reserve(folders.size());
    for (const auto& folder : folders) prefixes.push_back(folder + "/");
    const YMappedFile packed((commonDir_ / "packed-refs").c_str());
    if (packed.state() == YMappedFile::YState::kUnreadable) throw YUnreadable{};
    {
      // The loose refs by name, made only once a packed ref needs them.
      std::unordered_set<std::string_view> looseNames;
      std::string_view rest = packed.text();
      while (!rest.empty()) {
        const auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#' || line[0] == '^') continue;  // peeled values follow
        const auto space = line.find(' ');
        if (space == std::string_view::npos) continue;
        const std::string_view name = line.substr(space + 1);
        const std::string_view value = line.substr(0, space);
        if (const auto target = targets.find(name); target != targets.end()) {
          target->second = value;
        }
        const bool inFolders = std::any_of(
            prefixes.begin(), prefixes.end(),
            [name](const std::string& prefix) { return name.substr(0, prefix.size()) == prefix; });
        if (!inFolders) continue;
        if (looseNames.empty() && !loose.empty()) {
          looseNames.reserve(loose.size());
          for (const auto file : loose) looseNames.insert(refOf(file));
        }
        // Loose refs override packed ones of the same name.
        if (looseNames.count(name) == 0) {
          digest.add(name, value);
          noteTag(tags, name, value);
        }
      }
    }
    // A symbolic ref counts by the value it ends at, whether that is loose
    // or packed: packing its target (git gc) changes nothing.
    for (const auto file : loose) {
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

  // A folder of ref files: where it is, the prefix of its refs' names, and
  // its entries as YDirectory::list gives them.
  struct YFolder {
    fs::path dir;
    std::string key;
    std::string_view entries;
  };

  // Up to kChunk files of one folder, in the order of its listing, that one
  // thread stats, with the place where the cache should keep the first when
  // nothing changed. The thread gives, for each file in turn, the place of
  // the cache's entry that still holds for it, or kMissed plus where in
  // `entries` the file is, to be read or looked for by name.
  struct YChunk {
    static constexpr std::size_t kChunk = 2048;
    static constexpr std::uint32_t kMissed = 1U << 31;

    std::size_t folder;
    std::string_view entries;
    std::size_t expected;
    std::vector<std::uint32_t> found;
    YUnorderedDigest digest;  // of the refs found in the cache, but symbolic ones
    int error = 0;            // errno of a stat that failed but for a file gone
  };

  static bool isSymbolic(std::string_view value) { return value.substr(0, 5) == "ref: "; }
  static bool isLockFile(std::string_view name) {
    return name.size() >= 5 && name.substr(name.size() - 5) == ".lock";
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

  // Collects the loose refs below `dir`, following linked folders: the
  // folders are listed first, then their files stat'ed, by several threads
  // when there are many (as git stats the files of its index), each file
  // checked against the cache's entry where it should be. A file the cache
  // does not hold is read. Nothing is kept for a file the cache holds but
  // its place there.
  void collect(const fs::path& dir, const std::string& prefix, std::vector<YLoose>& out,
               YUnorderedDigest& digest) {
    std::vector<YFolder> folders;
    find(dir, prefix, folders, 0);
    std::vector<YChunk> chunks = chunksOf(folders);
    statChunks(folders, chunks);
    std::size_t open = SIZE_MAX;
    YDescriptor fd;
    for (const YChunk& chunk : chunks) {
      if (chunk.error != 0) throw YUnreadable{};
      digest.add(chunk.digest);
      const YFolder& folder = folders[chunk.folder];
      for (const std::uint32_t found : chunk.found) {
        if ((found & YChunk::kMissed) == 0) {
          (void)cache_->take(found);
          out.push_back(found);
          continue;
        }
        const std::string_view name = entryAt(chunk.entries, found & ~YChunk::kMissed).name;
        if (chunk.folder != open) {
          open = chunk.folder;
          fd = YDescriptor(::open(folder.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
          if (fd.get() < 0 && errno != ENOENT) throw YUnreadable{};
        }
        // Stat before the read: a change after it changes the stat, so that
        // the next build reads the file again.
        struct stat info {};
        if (fd.get() < 0 || ::fstatat(fd.get(), name.data(), &info, 0) != 0) {
          if (fd.get() < 0 || errno == ENOENT) continue;  // gone since its folder was listed
          throw YUnreadable{};
        }
        if (S_ISDIR(info.st_mode)) continue;  // a link to a folder, walked as one
        const YFileStat stat = YFileStat::of(info);
        std::string ref = folder.key + std::string(name);
        const auto known = cache_ != nullptr ? cache_->find(ref, stat) : std::nullopt;
        if (known) {
          out.push_back(own(std::move(ref), std::string(*known)));
        } else if (const auto content = contentOf(folder.dir / std::string(name))) {
          std::string value = firstLine(*content);
          if (cache_ != nullptr) cache_->note(ref, stat, value);
          out.push_back(own(std::move(ref), std::move(value)));
        }
      }
    }
  }

  // The entry at `at` in a listing as YDirectory::list gives it: its kind, its
  // name, which a NUL follows, and where the next entry begins, past the end
  // of the listing when the NUL is missing.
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
  // Whether an entry may be a ref's file: not a folder, nor the lock git holds
  // while it writes a ref. A link is told apart only when stat'ed.
  static bool mayBeRefFile(const YEntry& entry) {
    return entry.kind != 'd' && !isLockFile(entry.name);
  }

  // The folders below `dir`, by the kinds their listings give; a link, or an
  // entry of no kind, is stat'ed to tell a folder from a file. A folder whose
  // stat is as when an earlier build listed it is not listed again: an entry
  // made, removed or renamed in a folder changes its stat as well.
  void find(const fs::path& dir, const std::string& prefix, std::vector<YFolder>& folders,
            int depth) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT || errno == ENOTDIR) return;
      throw YUnreadable{};
    }
    YDirectory directory(fd);
    if (depth > 32) throw YUnreadable{};  // a loop of linked folders
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw YUnreadable{};
    // Stat before the listing: an entry made while it is read changes the
    // stat, so that the next build lists the folder again.
    const YFileStat stat = YFileStat::of(info);
    std::string key = prefix + "/";  // no ref's name ends with a '/'
    const auto known = cache_ != nullptr ? cache_->find(key, stat) : std::nullopt;
    std::string_view entries;
    if (known) {
      entries = *known;
    } else {
      entries = listings_.emplace_back(directory.list());
      if (cache_ != nullptr) cache_->note(key, stat, std::string(entries));
    }
    folders.push_back({dir, key, entries});
    for (std::size_t at = 0; at < entries.size();) {
      const YEntry entry = entryAt(entries, at);
      if (entry.next > entries.size()) throw YUnreadable{};
      at = entry.next;
      bool isFolder = entry.kind == 'd';
      if (entry.kind == 'l') {
        struct stat target {};
        isFolder = ::fstatat(fd, entry.name.data(), &target, 0) == 0 && S_ISDIR(target.st_mode);
      }
      if (isFolder) find(dir / entry.name, key + std::string(entry.name), folders, depth + 1);
    }
  }

  // The files of `folders` in chunks, each with the cache's place for its
  // first file if nothing changed: the cache keeps a walk's files in the order
  // it asked for them.
  std::vector<YChunk> chunksOf(const std::vector<YFolder>& folders) {
    std::vector<YChunk> chunks;
    std::size_t expected = 0;
    for (std::size_t f = 0; f < folders.size(); ++f) {
      const YFolder& folder = folders[f];
      std::size_t files = 0;
      std::size_t begin = 0;
      for (std::size_t at = 0; at < folder.entries.size();) {
        const YEntry entry = entryAt(folder.entries, at);
        const bool isFile = mayBeRefFile(entry);
        if (isFile && files == 0 && cache_ != nullptr) {
          const std::size_t place = cache_->placeOf(folder.key + std::string(entry.name), expected);
          if (place != YRefFileCache::kNowhere) expected = place;
        }
        at = entry.next;
        if (isFile) ++files;
        // Full, or so long that a place in it would not fit the mark.
        if (files == YChunk::kChunk || at - begin >= YChunk::kMissed / 2 ||
            at == folder.entries.size()) {
          chunks.push_back({f, folder.entries.substr(begin, at - begin), expected, {}, {}, 0});
          // Room for every file, so that the thread allocates nothing.
          chunks.back().found.reserve(files);
          expected += files;
          files = 0;
          begin = at;
        }
      }
    }
    return chunks;
  }

  // Stats the files of every chunk, each from its folder's descriptor, and
  // tells which the cache still holds: the entry where the walk expects it,
  // or the one just before or after, as when a file was added or removed.
  void statChunks(const std::vector<YFolder>& folders, std::vector<YChunk>& chunks) const {
    std::atomic<std::size_t> next{0};
    const auto work = [this, &folders, &chunks, &next] {
      for (std::size_t c; (c = next.fetch_add(1)) < chunks.size();) {
        YChunk& chunk = chunks[c];
        const YFolder& folder = folders[chunk.folder];
        const YDescriptor fd(::open(folder.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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
              ::fstatat(fd.get(), name.data(), &info, 0) != 0) {
            // Left to be told apart again: gone, failed, or no cache to hold it.
            chunk.found.push_back(missed);
            continue;
          }
          const YFileStat stat = YFileStat::of(info);
          std::size_t place = YRefFileCache::kNowhere;
          for (const std::size_t candidate : {expected, expected + 1, expected - 1}) {
            if (cache_->holds(candidate, folder.key, name, stat)) {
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
          if (const std::string_view value = cache_->valueAt(place); !isSymbolic(value)) {
            chunk.digest.add(cache_->nameAt(place), value);
          }
          expected = place + 1;
        }
      }
    };
    const auto threads = std::min<std::size_t>({16, processorsToRunOn(), chunks.size()});
    std::vector<std::thread> helpers;
    helpers.reserve(threads);  // so that only starting a thread can fail below
    try {
      for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    } catch (const std::system_error&) {  // fewer threads, the same work
    }
    work();
    for (auto& helper : helpers) helper.join();
  }

  // A tag ref whose value is an object id, as git lists it.
  static void noteTag(std::map<std::string, std::string>* tags, std::string_view name,
                      std::string_view value) {
    if (tags == nullptr || name.substr(0, 10) != "refs/tags/" || !isObjectId(value)) return;
    tags->emplace(std::string(name), std::string(value));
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
  std::string resolveLoose(const std::string& value,
                           std::map<std::string, std::string, std::less<>>& targets, int depth) {
    if (value.rfind("ref: ", 0) != 0 || depth > 8) return value;
    const std::string target = value.substr(5);
    if (const auto content = contentOf(fileOf(target))) {
      return resolveLoose(firstLine(*content), targets, depth + 1);
    }
    targets[target];
    return value;
  }

  fs::path gitDir_;
  fs::path commonDir_;
  YRefFileCache* cache_;
  std::deque<YOwnRef> own_;           // the loose refs read here, not from the cache
  std::deque<std::string> listings_;  // the folders listed here, which the walk views
};

// The files of the repository and of git's configuration, read as the refs
// are: a file that is there and cannot be read leaves no fingerprint.
std::optional<std::string> readFile(const std::string& path) { return contentOf(path); }

std::optional<YGitDirectories> directoriesOf(const std::string& sourceDir) {
  try {
    return gitDirectories(sourceDir, readFile);
  } catch (const YLayoutUnreadable&) {
    throw YUnreadable{};
  }
}

const char* variable(const char* name) { return std::getenv(name); }

}  // namespace

std::string commonGitDirectory(const std::string& sourceDir) {
  try {
    const auto dirs = directoriesOf(sourceDir);
    return dirs ? dirs->commonDir : std::string();
  } catch (const YUnreadable&) {
    return {};
  }
}

std::optional<YRefsFingerprint> refsFingerprint(const std::string& sourceDir, YRefFileCache* cache,
                                                bool listTags) {
  try {
    YRefsFingerprint fingerprint;
    std::string& print = fingerprint.text;
    print = "YEEP refs fingerprint 3\n";
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (countsForTheTags(*entry)) {
        print += "environment ";
        print += *entry;
        print += '\n';
      }
    }
    const auto dirs = directoriesOf(sourceDir);
    if (!dirs) {
      print += "no repository at " + sourceDir + "\n";
      return fingerprint;
    }
    const fs::path gitDir(dirs->gitDir);
    const fs::path commonDir(dirs->commonDir);
    print += "git directory " + gitDir.string() + "\ncommon directory " + commonDir.string() + "\n";
    std::error_code error;
    // Refs kept in any other storage than files and packed-refs are git's to read.
    if (fs::exists(commonDir / "reftable", error) || !fs::is_directory(commonDir / "refs", error)) {
      return std::nullopt;
    }
    const YGitConfigFiles config(dirs->gitDir, dirs->commonDir, variable, readFile);
    print += config.fingerprint();
    // Which branch is checked out matters only to a condition on it.
    if (config.hasCondition("onbranch:")) {
      print += "HEAD " + contentOf(gitDir / "HEAD").value_or("absent") + "\n";
    }
    for (const char* file : {"shallow", "info/grafts", "objects/info/alternates"}) {
      const auto content = contentOf(commonDir / file);
      print += std::string(file) + (content ? "\n" + *content : " absent") + "\n";
    }
    // Replacements live below refs/replace/, or where GIT_REPLACE_REF_BASE says.
    const char* base = variable("GIT_REPLACE_REF_BASE");
    std::string replaceBase = base != nullptr ? base : "";
    if (replaceBase.empty()) replaceBase = "refs/replace/";
    while (!replaceBase.empty() && replaceBase.back() == '/') replaceBase.pop_back();
    YRefs refs(gitDir, commonDir, cache);
    print += refs.describe({"refs/tags", replaceBase}, listTags ? &fingerprint.tags : nullptr);
    return fingerprint;
  } catch (const YUnreadable&) {
    return std::nullopt;
  }
}

}  // namespace YEEP::tools
