// SPDX-License-Identifier: MIT
// The loose ref files a build need not read again: those whose stat is as an
// earlier build saw it, and whose last change was settled then. Whatever a
// user does to a ref file, the fingerprint with the cache is the one without.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "YFilesRefStore.h"
#include "YRefsFingerprint.h"
#include "YTemporaryDirectory.h"

namespace {

namespace fs = std::filesystem;
using YEEP::tools::YRefFileCache;

constexpr const char* kOne = "1111111111111111111111111111111111111111";
constexpr const char* kTwo = "2222222222222222222222222222222222222222";

std::int64_t nanosecondsNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void write(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// A repository as the files of its git directory, with loose tags v1 to v3.
class YLooseRepository {
 public:
  YLooseRepository() : dir_("YRefFileCache") {
    write(git() / "HEAD", "ref: refs/heads/main\n");
    write(git() / "config", "[core]\n\tbare = false\n");
    fs::create_directories(git() / "objects");
    for (const char* tag : {"v1", "v2", "v3"}) write(tag_(tag), std::string(kOne) + "\n");
    write(git() / "refs" / "tags" / "deep" / "v4", std::string(kTwo) + "\n");
  }

  fs::path top() const { return dir_.path() / "work"; }
  fs::path git() const { return top() / ".git"; }
  fs::path tag_(const std::string& name) const { return git() / "refs" / "tags" / name; }
  fs::path cacheFile() const { return dir_.path() / "text.refs"; }
  std::string common() const { return YEEP::tools::commonGitDirectory(top().string()); }
  // A linked worktree of it, with `head` checked out there.
  fs::path linkedWorktree(const std::string& head) const {
    const fs::path own = git() / "worktrees" / "linked";
    write(own / "HEAD", head);
    write(own / "commondir", "../..\n");
    write(own / "gitdir", (linked() / ".git").string() + "\n");
    write(linked() / ".git", "gitdir: " + own.string() + "\n");
    return linked();
  }
  fs::path linked() const { return dir_.path() / "linked"; }
  fs::path elsewhere() const { return dir_.path() / "elsewhere"; }

 private:
  YEEP::test::YTemporaryDirectory dir_;
};

// The real files, as another file system would show them: the times of its
// own clock (set by the test for each file, an old time for any other),
// optionally kept to the second only; entries of no kind in its listings; the
// build folder on another file system, or on the same one.
class YShownFileSystem final : public YEEP::tools::YRefFileSystem {
 public:
  static constexpr std::int64_t kSecond = 1'000'000'000;

  bool ownClock = true;        // a local file system
  bool ownTimes = true;        // times of its own clock, else the real ones
  bool seconds = false;        // its times kept to the second
  bool unknownKinds = false;   // readdir gives DT_UNKNOWN for every entry
  bool cacheElsewhere = true;  // the build folder on another file system
  std::int64_t old = 0;        // the times of any file not set
  std::uint64_t moved = 0;     // the bits that tell its device from the first one's
  // A name in the paths of a folder on another file system, a share, and
  // what is in it.
  std::string foreign;
  // The files stat'ed in their folders so far.
  mutable std::atomic<std::size_t> statsAt{0};

  // The file or folder at `path` lies on that other file system.
  void elsewhere(const fs::path& path) {
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
    const std::lock_guard<std::mutex> lock(mutex_);
    elsewhere_.insert(info.st_ino);
  }

  // The file at `path` was written (or its times changed) at `when` by the
  // file system's clock.
  void wrote(const fs::path& path, std::int64_t when) { wrote(path, when, when); }
  // The same, its modification time set to `modified` (touch -d, tar, rsync -t).
  void wrote(const fs::path& path, std::int64_t when, std::int64_t modified) {
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
    const std::lock_guard<std::mutex> lock(mutex_);
    times_[info.st_ino] = {modified, when};
  }

  int openFolder(const std::string& path) const override { return real().openFolder(path); }
  void closeFolder(int folder) const override { real().closeFolder(folder); }
  int statFolder(int folder, struct stat& info) const override {
    return shown(real().statFolder(folder, info), info);
  }
  int statAt(int folder, const char* name, struct stat& info) const override {
    ++statsAt;
    return shown(real().statAt(folder, name, info), info);
  }
  int statPath(const std::string& path, struct stat& info) const override {
    const int result = shown(real().statPath(path, info), info);
    if (cacheElsewhere) info.st_dev ^= 1;  // only the cache's file is stat'ed by path
    return result;
  }
  bool list(int folder,
            const std::function<void(unsigned char, std::string_view)>& entry) const override {
    return real().list(folder, [this, &entry](unsigned char type, std::string_view name) {
      entry(unknownKinds ? static_cast<unsigned char>(DT_UNKNOWN) : type, name);
    });
  }
  std::optional<std::string> read(const std::string& path) const override {
    return real().read(path);
  }
  bool stampsWithOwnClock(const std::string& path) const override {
    // As statfs, through links.
    std::error_code error;
    const std::string real = fs::canonical(path, error).string();
    return ownClock && (foreign.empty() || real.find(foreign) == std::string::npos);
  }

 private:
  static const YEEP::tools::YRefFileSystem& real() { return YEEP::tools::systemRefFileSystem(); }
  int shown(int result, struct stat& info) const {
    if (result != 0 || !ownTimes) return result;
    std::pair<std::int64_t, std::int64_t> when{old, old};  // modified, changed
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (elsewhere_.count(info.st_ino) != 0) info.st_dev ^= 2;
      info.st_dev ^= moved;
      if (const auto set = times_.find(info.st_ino); set != times_.end()) when = set->second;
    }
    info.st_mtim = shownTime(when.first);
    info.st_ctim = shownTime(when.second);
    return 0;
  }
  struct timespec shownTime(std::int64_t when) const {
    if (seconds) when -= when % kSecond;
    return {static_cast<time_t>(when / kSecond), static_cast<long>(when % kSecond)};
  }

  mutable std::mutex mutex_;
  std::map<ino_t, std::pair<std::int64_t, std::int64_t>> times_;
  std::set<ino_t> elsewhere_;
};

std::string fingerprint(const YLooseRepository& repository, YRefFileCache* cache) {
  const auto print = YEEP::tools::refsFingerprint(repository.top().string(), cache);
  EXPECT_TRUE(print.has_value());
  return print ? print->text : std::string();
}

// Rewrites the file in place, same length, and puts its times back: only its
// change time tells.
void rewriteInPlaceWithTimesPutBack(const fs::path& path, const std::string& content) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file << content;
  }
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(YRefFileCache, AFingerprintWithTheCacheIsTheOneWithoutWhateverIsDoneToARefFile) {
  const struct {
    const char* what;
    std::function<void(const YLooseRepository&)> change;
    std::size_t unchanged;  // the files and folders the second build need not read
  } cases[] = {
      {"nothing", [](const YLooseRepository&) {}, 6},
      {"a tag rewritten in place, times put back",
       [](const YLooseRepository& r) {
         rewriteInPlaceWithTimesPutBack(r.tag_("v2"), std::string(kTwo) + "\n");
       },
       5},
      {"a tag two folders deep rewritten in place",
       [](const YLooseRepository& r) {
         rewriteInPlaceWithTimesPutBack(r.tag_("deep/v4"), std::string(kOne) + "\n");
       },
       5},
      {"a tag replaced by a new file, as git writes it",
       [](const YLooseRepository& r) {
         write(r.tag_("v1.new"), std::string(kTwo) + "\n");
         fs::rename(r.tag_("v1.new"), r.tag_("v1"));
       },
       4},
      {"a tag deleted", [](const YLooseRepository& r) { fs::remove(r.tag_("v3")); }, 4},
      {"a tag added",
       [](const YLooseRepository& r) { write(r.tag_("v5"), std::string(kOne) + "\n"); }, 5},
      {"a tag added two folders deep",
       [](const YLooseRepository& r) { write(r.tag_("deep/v6"), std::string(kOne) + "\n"); }, 5},
      {"a tag added, its folder's times put back",
       [](const YLooseRepository& r) {
         const fs::path folder = r.git() / "refs" / "tags";
         struct stat before {};
         ASSERT_EQ(::stat(folder.c_str(), &before), 0);
         write(r.tag_("v5"), std::string(kOne) + "\n");
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
       },
       5},
      {"a tag folder removed", [](const YLooseRepository& r) { fs::remove_all(r.tag_("deep")); },
       3},
  };
  for (const auto& c : cases) {
    const YLooseRepository repository;
    // Every file settled: the build runs long after they were written.
    const std::int64_t later = nanosecondsNow() + 2 * YRefFileCache::kSettled;
    {
      YRefFileCache first(repository.cacheFile().string(), repository.common(), later);
      (void)fingerprint(repository, &first);
      EXPECT_EQ(first.hits(), 0U) << c.what;
      // A build takes a second fingerprint once git has answered: what the
      // first one read is not read again.
      (void)fingerprint(repository, &first);
      EXPECT_EQ(first.hits(), 6U) << c.what;
      first.save();
    }
    c.change(repository);
    YRefFileCache second(repository.cacheFile().string(), repository.common(), later);
    EXPECT_EQ(fingerprint(repository, &second), fingerprint(repository, nullptr)) << c.what;
    EXPECT_EQ(second.hits(), c.unchanged)
        << c.what << ": only the changed files and folders are read again";
    const std::string kept = YEEP::test::readFile(repository.cacheFile());
    if (std::string(c.what) != "nothing") {
      // Something changed, so git runs, and the build looks again after it.
      EXPECT_EQ(fingerprint(repository, &second), fingerprint(repository, nullptr)) << c.what;
    }
    second.save();
    if (std::string(c.what) == "nothing") {
      EXPECT_EQ(YEEP::test::readFile(repository.cacheFile()), kept) << "nothing to write again";
    }
    // What the second build read, the next one need not read, nor write, again.
    YRefFileCache third(repository.cacheFile().string(), repository.common(), later);
    EXPECT_EQ(fingerprint(repository, &third), fingerprint(repository, nullptr)) << c.what;
    const auto tags = repository.git() / "refs" / "tags";
    const auto there = std::distance(fs::recursive_directory_iterator(tags), {}) + 1;
    EXPECT_EQ(third.hits(), static_cast<std::size_t>(there)) << c.what;
    const std::string saved = YEEP::test::readFile(repository.cacheFile());
    third.save();
    EXPECT_EQ(YEEP::test::readFile(repository.cacheFile()), saved) << c.what;
  }
}

// Keeps the calling thread, and the threads it starts, to one of the
// processors it may run on, while it lives, as `taskset -c 0` or a container
// of one processor does.
class YOnOneProcessor {
 public:
  YOnOneProcessor() {
    EXPECT_EQ(::sched_getaffinity(0, sizeof saved_, &saved_), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (std::size_t c = 0; c < CPU_SETSIZE; ++c) {
      if (CPU_ISSET(c, &saved_)) {
        CPU_SET(c, &one);
        break;
      }
    }
    EXPECT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  }
  ~YOnOneProcessor() { ::sched_setaffinity(0, sizeof saved_, &saved_); }
  YOnOneProcessor(const YOnOneProcessor&) = delete;
  YOnOneProcessor& operator=(const YOnOneProcessor&) = delete;

 private:
  cpu_set_t saved_{};
};

// Folders of thousands of files are stat'ed by several threads, each taking a
// run of files and the cache's entries where it expects them: files added,
// removed and rewritten anywhere, in any folder, are still told apart, and
// what the threads find counts as the files read do: a symbolic tag by what
// it ends at, a linked folder walked, a lock file left by git no ref.
void expectEveryChangeToldInFoldersOfThousandsOfFiles() {
  constexpr int kTop = 2100;  // more than one thread's run of files
  constexpr int kDeep = 100;  // in a folder of its own, after them
  const YLooseRepository repository;
  const auto many = [&repository](int i) {
    std::string name = i < kTop ? "m" : "deep/m";
    name += std::to_string(i);
    return repository.tag_(name);
  };
  for (int i = 0; i < kTop + kDeep; ++i) std::ofstream(many(i), std::ios::binary) << kOne << '\n';
  write(repository.tag_("alias"), "ref: refs/tags/m5\n");
  write(repository.tag_("m7.lock"), std::string(kTwo) + "\n");
  for (const char* name : {"l1", "l2", "l3"}) {
    write(repository.top() / "elsewhere" / name, std::string(kTwo) + "\n");
  }
  fs::create_directory_symlink(repository.top() / "elsewhere", repository.tag_("linked"));
  // The files but the lock, and three folders.
  const auto all = static_cast<std::size_t>(kTop + kDeep + 4 + 1 + 3 + 3);
  const auto build = [&](std::size_t hits, const char* what) {
    // Every file settled: the build runs long after they were written.
    const std::int64_t later = nanosecondsNow() + 2 * YRefFileCache::kSettled;
    YRefFileCache cache(repository.cacheFile().string(), repository.common(), later);
    const auto print = YEEP::tools::refsFingerprint(repository.top().string(), &cache);
    ASSERT_TRUE(print.has_value()) << what;
    EXPECT_EQ(print->text, fingerprint(repository, nullptr)) << what;
    EXPECT_EQ(cache.hits(), hits) << what;
    const std::map<std::string, std::string> some = {
        {"refs/tags/alias", kOne}, {"refs/tags/linked/l3", kTwo}, {"refs/tags/m5", kOne}};
    for (const auto& [ref, value] : some) {
      EXPECT_EQ(print->tags.count(ref) == 1 ? print->tags.at(ref) : "none", value) << ref;
    }
    EXPECT_EQ(print->tags.count("refs/tags/m7.lock"), 0U) << what;
    cache.save();
  };
  build(0, "the first build");
  build(all, "a build with nothing changed");

  rewriteInPlaceWithTimesPutBack(many(2050), std::string(kTwo) + "\n");
  rewriteInPlaceWithTimesPutBack(many(kTop + 99), std::string(kTwo) + "\n");
  write(repository.tag_("new"), kOne);
  fs::remove(many(10));
  fs::remove(many(11));
  for (const int i : {0, 2047, 2048, kTop - 1, kTop + 50}) {
    write(repository.tag_("replacement"), std::string(kTwo) + "\n");
    fs::rename(repository.tag_("replacement"), many(i));
  }
  // Two folders listed again; two files rewritten, two gone, five replaced.
  build(all - 11, "a build after changes in two folders");
  build(all - 2 + 1, "the build after");
}

// The same on every processor the process may use, and on one, where the
// walk's own thread does all of it.
TEST(YRefFileCache, TellsEveryChangeInFoldersOfThousandsOfFiles) {
  for (const bool oneProcessor : {false, true}) {
    SCOPED_TRACE(oneProcessor ? "on one processor" : "on every processor");
    std::optional<YOnOneProcessor> pinned;
    if (oneProcessor) pinned.emplace();
    expectEveryChangeToldInFoldersOfThousandsOfFiles();
  }
}

// With nothing changed, each file of a folder of thousands is stat'ed once,
// by the thread that takes its run of files, which finds its entry where it
// expects it, the runs after the first too.
TEST(YRefFileCache, StatsEachFileOnceWhenNothingChanged) {
  const YLooseRepository repository;
  constexpr std::size_t kMany = 2100;  // several runs of files
  for (std::size_t i = 0; i < kMany; ++i) {
    std::string name = "m";
    name += std::to_string(i);
    write(repository.tag_(name), std::string(kOne) + "\n");
  }
  YShownFileSystem files;
  const auto build = [&repository, &files] {
    const std::int64_t later = nanosecondsNow() + 2 * YRefFileCache::kSettled;
    YRefFileCache cache(repository.cacheFile().string(), repository.common(), later);
    files.statsAt = 0;
    ASSERT_TRUE(YEEP::tools::refsFingerprint(repository.top().string(), &cache, true, files));
    cache.save();
  };
  build();
  build();
  // With the repository's own four tags.
  EXPECT_EQ(files.statsAt.load(), kMany + 4);
}

// Of thousands of loose files the cache knows, a few are left, as `git
// pack-refs --all` leaves them after a large fetch: the next build reads what
// is left, though it began to make ready for thousands.
TEST(YRefFileCache, ReadsTheFewFilesLeftOfThousands) {
  const YLooseRepository repository;
  constexpr int kMany = 1100;
  const auto many = [&repository](int i) {
    std::string name = "m";
    name += std::to_string(i);
    return repository.tag_(name);
  };
  for (int i = 0; i < kMany; ++i) write(many(i), std::string(kOne) + "\n");
  const auto build = [&repository](std::size_t tags, std::size_t hits, const char* what) {
    const std::int64_t later = nanosecondsNow() + 2 * YRefFileCache::kSettled;
    YRefFileCache cache(repository.cacheFile().string(), repository.common(), later);
    const auto print = YEEP::tools::refsFingerprint(repository.top().string(), &cache);
    ASSERT_TRUE(print.has_value()) << what;
    EXPECT_EQ(print->text, fingerprint(repository, nullptr)) << what;
    EXPECT_EQ(print->tags.size(), tags) << what;
    EXPECT_EQ(cache.hits(), hits) << what;
    cache.save();
  };
  // With the repository's own four tags, one in a folder of its own.
  build(kMany + 4, 0, "the first build");
  for (int i = 3; i < kMany; ++i) fs::remove(many(i));
  fs::remove_all(repository.tag_("deep"));
  // Six files kept, in one folder, which is listed again.
  build(6, 6, "the build after all but six went");
}

// A file changed within kSettled of the read may change again with the same
// times: it is read again by every build until it has settled.
TEST(YRefFileCache, ReadsAgainWhatChangedJustBeforeTheRead) {
  const YLooseRepository repository;
  const std::int64_t now = nanosecondsNow();
  {
    YRefFileCache first(repository.cacheFile().string(), repository.common(), now);
    (void)fingerprint(repository, &first);
    first.save();
  }
  YRefFileCache second(repository.cacheFile().string(), repository.common(), now);
  (void)fingerprint(repository, &second);
  EXPECT_EQ(second.hits(), 0U);
  YRefFileCache settled(repository.cacheFile().string(), repository.common(),
                        now + 2 * YRefFileCache::kSettled);
  (void)fingerprint(repository, &settled);
  EXPECT_EQ(settled.hits(), 0U) << "nothing was kept to find";
}

// A cache of another repository, or a file that is not one, is no cache.
TEST(YRefFileCache, TakesNothingFromAnotherRepositorysCacheOrABrokenOne) {
  const YLooseRepository repository;
  const std::int64_t later = nanosecondsNow() + 2 * YRefFileCache::kSettled;
  {
    YRefFileCache first(repository.cacheFile().string(), repository.common(), later);
    (void)fingerprint(repository, &first);
    first.save();
  }
  const std::string saved = YEEP::test::readFile(repository.cacheFile());
  ASSERT_FALSE(saved.empty());
  std::string elsewhere = repository.common();  // as long, so that only the name tells
  elsewhere.back() = elsewhere.back() == 'x' ? 'y' : 'x';
  YRefFileCache other(repository.cacheFile().string(), elsewhere, later);
  (void)fingerprint(repository, &other);
  EXPECT_EQ(other.hits(), 0U);
  for (const std::size_t cut : {saved.size() - 1, saved.size() / 2, std::size_t{30}}) {
    write(repository.cacheFile(), saved.substr(0, cut));
    YRefFileCache broken(repository.cacheFile().string(), repository.common(), later);
    EXPECT_EQ(fingerprint(repository, &broken), fingerprint(repository, nullptr));
    EXPECT_EQ(broken.hits(), 0U) << "cut at " << cut;
  }
}

// A file can be rewritten with the same size twice within one tick of its
// file system's clock and keep its stat: what a build read within the
// settling window of the file system's time is read again. On a share whose
// clock lags this machine's, the machine's clock would call it settled.
TEST(YRefFileCache, ReadsAgainWhatChangedWithinTheFileSystemsOwnTick) {
  constexpr std::int64_t kSecond = YShownFileSystem::kSecond;
  constexpr std::int64_t t = 1'000'000 * kSecond;  // the file system's time
  const struct {
    const char* what;
    bool ownClock;
    std::int64_t lag;  // how far the file system's clock is behind the machine's
  } cases[] = {
      {"a local file system", true, 0},
      {"a share whose clock lags by 10 s", false, 10 * kSecond},
      {"a share whose clock lags by an hour", false, 3600 * kSecond},
      {"a share whose clock is ahead by 10 s", false, -10 * kSecond},
  };
  for (const auto& c : cases) {
    const YLooseRepository repository;
    YShownFileSystem files;
    files.ownClock = c.ownClock;
    files.seconds = true;
    files.old = t - 3600 * kSecond;
    const fs::path v1 = repository.tag_("v1");
    const std::string ids[] = {std::string(40, 'a'), std::string(40, 'b'), std::string(40, 'c'),
                               std::string(40, 'd')};
    // Same size, in place: the inode, the size and (to the second) the times stay.
    const auto rewrite = [&](const std::string& id, std::int64_t when) {
      {
        std::fstream file(v1, std::ios::in | std::ios::out | std::ios::binary);
        file << id << '\n';
      }
      files.wrote(v1, when);
    };
    const auto build = [&](std::int64_t when, const std::string& id, const char* step) {
      YRefFileCache cache(repository.cacheFile().string(), repository.common(), when + c.lag);
      const auto print =
          YEEP::tools::refsFingerprint(repository.top().string(), &cache, true, files);
      ASSERT_TRUE(print.has_value()) << c.what << ", " << step;
      EXPECT_EQ(print->tags.at("refs/tags/v1"), id) << c.what << ", " << step;
      cache.save();
    };
    rewrite(ids[0], t + kSecond / 5);
    build(t + kSecond / 2, ids[0], "the first build");
    rewrite(ids[1], t + 7 * kSecond / 10);
    build(t + 9 * kSecond / 10, ids[1], "a rewrite in the same second");
    rewrite(ids[2], t + 95 * kSecond / 100);
    build(t + 96 * kSecond / 100, ids[2], "a second rewrite in that second");
    build(t + 20 * kSecond, ids[2], "a build long after");
    rewrite(ids[3], t + 20 * kSecond + kSecond / 2);
    build(t + 21 * kSecond, ids[3], "a rewrite in the second of the last build");
  }
}

// A tag folder linked from a share whose clock lags: what is read there is
// read again by every build, since nothing in the repository's own file
// system tells that share's time.
TEST(YRefFileCache, ReadsAgainWhatALinkedFolderOnAShareHolds) {
  constexpr std::int64_t kSecond = YShownFileSystem::kSecond;
  constexpr std::int64_t share = 1'000'000 * kSecond;  // the share's time
  constexpr std::int64_t lag = 3600 * kSecond;
  const YLooseRepository repository;
  YShownFileSystem files;
  files.seconds = true;
  files.old = share - 7200 * kSecond;
  files.foreign = "on-share";
  const fs::path folder = repository.top() / "on-share";
  const fs::path l1 = folder / "l1";
  write(l1, std::string(kOne) + "\n");
  fs::create_directory_symlink(folder, repository.tag_("linked"));
  files.elsewhere(folder);
  files.elsewhere(l1);
  const auto build = [&](std::int64_t when, const char* id, const char* step) {
    YRefFileCache cache(repository.cacheFile().string(), repository.common(), when + lag);
    const auto print = YEEP::tools::refsFingerprint(repository.top().string(), &cache, true, files);
    ASSERT_TRUE(print.has_value()) << step;
    EXPECT_EQ(print->tags.at("refs/tags/linked/l1"), id) << step;
    EXPECT_EQ(print->tags.at("refs/tags/v1"), kOne) << step;
    cache.save();
  };
  files.wrote(l1, share + kSecond / 5);
  build(share + kSecond / 2, kOne, "the first build");
  {
    std::fstream file(l1, std::ios::in | std::ios::out | std::ios::binary);
    file << kTwo << '\n';
  }
  files.wrote(l1, share + 7 * kSecond / 10);
  build(share + 9 * kSecond / 10, kTwo, "a same-size rewrite in the same second");
  build(share + 60 * kSecond, kTwo, "a build a minute later");
}

// The window is kSettled long, on the machine's clock for a local file system
// and on the newest change seen for any other: a file whose modification and
// change times are both that old when it is read is kept; a nanosecond less
// and it is read again by the next build.
TEST(YRefFileCache, KeepsWhatHadSettledForTheWholeWindow) {
  constexpr std::int64_t kSettled = YRefFileCache::kSettled;
  // Not a whole second: a file's times count to the nanosecond.
  constexpr std::int64_t now = 2'000'000'000'000'000'007;
  const struct {
    const char* what;
    bool ownClock;
    std::int64_t age;      // of v1's last change when the build reads it
    std::int64_t setBack;  // how much older its modification time was set
    bool kept;
  } cases[] = {
      {"local, exactly settled", true, kSettled, 0, true},
      {"local, a nanosecond short", true, kSettled - 1, 0, false},
      {"local, long settled", true, 100 * kSettled, 0, true},
      {"local, changed in the future", true, -kSettled, 0, false},
      {"local, a nanosecond short, modified long before", true, kSettled - 1, 100 * kSettled,
       false},
      {"share, exactly settled", false, kSettled, 0, true},
      {"share, a nanosecond short", false, kSettled - 1, 0, false},
      {"share, as new as the newest change", false, 0, 0, false},
      {"share, a nanosecond short, modified long before", false, kSettled - 1, 100 * kSettled,
       false},
  };
  for (const auto& c : cases) {
    const YLooseRepository repository;
    YShownFileSystem files;
    files.ownClock = c.ownClock;
    files.old = now - 100 * kSettled;
    // On a share, the newest change seen there is v2's: its clock shows `now`.
    if (!c.ownClock) files.wrote(repository.tag_("v2"), now);
    files.wrote(repository.tag_("v1"), now - c.age, now - c.age - c.setBack);
    // The machine's clock is far ahead: only a local file system's follows it.
    const std::int64_t machine = c.ownClock ? now : now + 1000 * kSettled;
    const auto hits = [&] {
      YRefFileCache cache(repository.cacheFile().string(), repository.common(), machine);
      EXPECT_TRUE(YEEP::tools::refsFingerprint(repository.top().string(), &cache, true, files));
      cache.save();
      return cache.hits();
    };
    // On a share, the folders are listed before any newer change is seen:
    // they settle by the time an earlier build saw there.
    (void)hits();
    (void)hits();
    // Two folders and four files, less v2 on a share (as new as the newest
    // change), less v1 when it had not settled.
    const std::size_t expected = 6U - (c.ownClock ? 0U : 1U) - (c.kept ? 0U : 1U);
    EXPECT_EQ(hits(), expected) << c.what;
  }
}

// On a share, the files of a burst (a fetch of many tags) are read again by
// every build while nothing newer is seen there, but the cache's own file,
// when the build folder is on the same file system, shows the time passing:
// a build that read such a file writes it again, though nothing in it
// changed, and the share stamps the new file with its own time.
TEST(YRefFileCache, TakesTheTimeFromItsOwnFileOnTheSameShare) {
  constexpr std::int64_t kSettled = YRefFileCache::kSettled;
  constexpr std::int64_t t = 2'000'000'000'000'000'000;
  for (const bool elsewhere : {true, false}) {
    const YLooseRepository repository;
    YShownFileSystem files;
    files.ownClock = false;
    files.cacheElsewhere = elsewhere;
    files.old = t;  // every ref and folder written at once
    const fs::path held = repository.cacheFile().string() + ".held";
    std::size_t hits = 0;
    // The first two builds at the time of the burst: nothing has settled.
    for (int build = 0; build < 4; ++build) {
      const std::int64_t when = t + build * 10 * kSettled;
      YRefFileCache cache(repository.cacheFile().string(), repository.common(), when);
      EXPECT_TRUE(YEEP::tools::refsFingerprint(repository.top().string(), &cache, true, files));
      hits = cache.hits();
      // The file there before, held by a link of its own, is told from a new one.
      const bool before = fs::exists(repository.cacheFile());
      if (before) fs::create_hard_link(repository.cacheFile(), held);
      cache.save();
      if (!before || !fs::equivalent(repository.cacheFile(), held)) {
        files.wrote(repository.cacheFile(), when);
      }
      fs::remove(held);
    }
    EXPECT_EQ(hits, elsewhere ? 0U : 6U) << (elsewhere ? "elsewhere" : "on the same share");
  }
}

// The newest change an earlier build kept tells this build's reference time
// only when it was seen on the file system that holds the refs now, and only
// from a head as it was written: a repository moved from a share whose clock
// ran ahead to one whose clock is behind, or a damaged head, would call a
// file that changed a moment ago settled, and a same-size rewrite within the
// tick would go unseen.
TEST(YRefFileCache, TakesAKeptNewestChangeOnlyFromItsOwnFileSystemAndAnIntactHead) {
  constexpr std::int64_t kSecond = YShownFileSystem::kSecond;
  constexpr std::int64_t t = 1'000'000 * kSecond;  // the refs' share's time
  const std::string ids[] = {std::string(40, 'a'), std::string(40, 'b')};
  // The first build on a share whose clock shows `first`; then `between`;
  // then v1 rewritten twice within a second, each followed by a build.
  const auto expectBothRewritesSeen =
      [&](const std::string& what, std::int64_t first,
          const std::function<void(const YLooseRepository&, YShownFileSystem&)>& between) {
        const YLooseRepository repository;
        YShownFileSystem files;
        files.ownClock = false;
        files.seconds = true;
        files.old = first;
        const fs::path v1 = repository.tag_("v1");
        const auto build = [&](const std::string& id, const char* step) {
          YRefFileCache cache(repository.cacheFile().string(), repository.common(), t);
          const auto print =
              YEEP::tools::refsFingerprint(repository.top().string(), &cache, true, files);
          ASSERT_TRUE(print.has_value()) << what << ", " << step;
          EXPECT_EQ(print->tags.at("refs/tags/v1"), id) << what << ", " << step;
          cache.save();
        };
        build(kOne, "the first build");
        between(repository, files);
        files.old = t;
        const auto rewrite = [&](const std::string& id, std::int64_t when) {
          {
            std::fstream file(v1, std::ios::in | std::ios::out | std::ios::binary);
            file << id << '\n';
          }
          files.wrote(v1, when);
        };
        rewrite(ids[0], t + 10 * kSecond + kSecond / 5);
        build(ids[0], "a rewrite");
        rewrite(ids[1], t + 10 * kSecond + 7 * kSecond / 10);
        build(ids[1], "a rewrite in the same second");
      };
  expectBothRewritesSeen("moved to a share 1000 s behind", t + 1000 * kSecond,
                         [](const YLooseRepository&, YShownFileSystem& files) { files.moved = 4; });
  // The first build found nothing settled: its file holds no ref, only the
  // lines and the head, whose every byte is damaged in turn.
  std::string saved;
  expectBothRewritesSeen("kept", t, [&](const YLooseRepository& repository, YShownFileSystem&) {
    saved = YEEP::test::readFile(repository.cacheFile());
  });
  ASSERT_FALSE(saved.empty());
  for (std::size_t at = 0; at < saved.size(); ++at) {
    expectBothRewritesSeen("byte " + std::to_string(at) + " damaged", t,
                           [&](const YLooseRepository& repository, YShownFileSystem&) {
                             std::string damaged = YEEP::test::readFile(repository.cacheFile());
                             ASSERT_EQ(damaged.size(), saved.size());
                             damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
                             write(repository.cacheFile(), damaged);
                           });
  }
}

// A listing that gives no kind (XFS without ftype, network file systems): a
// new folder among the entries is still walked.
TEST(YRefFileCache, WalksFoldersThatTheListingGivesNoKind) {
  const YLooseRepository repository;
  YShownFileSystem files;
  files.ownTimes = false;
  files.unknownKinds = true;
  const std::int64_t later = nanosecondsNow() + 2 * YRefFileCache::kSettled;
  {
    YRefFileCache first(repository.cacheFile().string(), repository.common(), later);
    ASSERT_TRUE(YEEP::tools::refsFingerprint(repository.top().string(), &first, true, files));
    first.save();
  }
  write(repository.tag_("release/2.0"), std::string(kTwo) + "\n");
  YRefFileCache second(repository.cacheFile().string(), repository.common(), later);
  const auto print = YEEP::tools::refsFingerprint(repository.top().string(), &second, true, files);
  ASSERT_TRUE(print.has_value());
  EXPECT_EQ(print->text, fingerprint(repository, nullptr));
  EXPECT_EQ(print->tags.count("refs/tags/release/2.0"), 1U);
  EXPECT_EQ(print->tags.size(), 5U);
}

// Whatever a byte of the cache's file is changed to, the build that reads it
// takes the fingerprint it would take without the cache, and the next build
// reads nothing again: no build runs git because of a damaged cache.
TEST(YRefFileCache, ADamagedCacheCostsReadsNeverAWrongFingerprint) {
  const YLooseRepository repository;
  write(repository.tag_("alias"), "ref: refs/tags/v1\n");
  const std::int64_t later = nanosecondsNow() + 2 * YRefFileCache::kSettled;
  const auto truth = YEEP::tools::refsFingerprint(repository.top().string());
  ASSERT_TRUE(truth.has_value());
  {
    YRefFileCache first(repository.cacheFile().string(), repository.common(), later);
    (void)fingerprint(repository, &first);
    first.save();
  }
  const std::string saved = YEEP::test::readFile(repository.cacheFile());
  ASSERT_GT(saved.size(), 200U);
  for (std::size_t at = 0; at < saved.size(); ++at) {
    // A low bit, a letter's case or a high bit, in turn.
    constexpr int kFlips[] = {0x01, 0x20, 0x80};
    for (const int flip : {kFlips[at % 3]}) {
      std::string damaged = saved;
      damaged[at] = static_cast<char>(damaged[at] ^ flip);
      write(repository.cacheFile(), damaged);
      for (int build = 0; build < 2; ++build) {
        YRefFileCache cache(repository.cacheFile().string(), repository.common(), later);
        const auto print = YEEP::tools::refsFingerprint(repository.top().string(), &cache);
        if (!print) {
          ADD_FAILURE() << "no fingerprint (git asked), byte " << at << " ^ " << flip;
          continue;
        }
        EXPECT_EQ(print->text, truth->text) << "byte " << at << " ^ " << flip;
        EXPECT_EQ(print->tags, truth->tags) << "byte " << at << " ^ " << flip;
        if (build == 1) {
          EXPECT_EQ(cache.hits(), 7U) << "byte " << at << " ^ " << flip;
        }
        cache.save();
      }
    }
  }
}

// A linked worktree's fingerprint reads its own HEAD (for a condition on the
// branch) from its own git directory, and the files every worktree shares
// from the common one, where its refs' cache belongs too.
TEST(YRefsFingerprint, ReadsALinkedWorktreesFilesWhereGitDoes) {
  const YLooseRepository repository;
  write(repository.git() / "config",
        "[core]\n\tbare = false\n[includeIf \"onbranch:side\"]\n\tpath = side.config\n");
  const std::string linked = repository.linkedWorktree("ref: refs/heads/main\n").string();
  EXPECT_EQ(YEEP::tools::commonGitDirectory(linked), fs::canonical(repository.git()).string());
  const auto print = [&linked] {
    const auto fingerprint = YEEP::tools::refsFingerprint(linked);
    EXPECT_TRUE(fingerprint.has_value());
    return fingerprint ? fingerprint->text : std::string();
  };
  std::string before = print();
  repository.linkedWorktree("ref: refs/heads/side\n");
  EXPECT_NE(print(), before) << "the linked worktree's branch changed";
  for (const char* file : {"shallow", "info/grafts", "objects/info/alternates"}) {
    before = print();
    write(repository.git() / file, "\n");
    EXPECT_NE(print(), before) << file << " written in the common directory";
  }
}

// A directory without a repository has a fingerprint of its own, until one
// appears; a .git file that names nothing leaves none, so git is asked.
TEST(YRefsFingerprint, TellsNoRepositoryFromOneThatCannotBeRead) {
  const YLooseRepository repository;
  const std::string empty = repository.elsewhere().string();
  fs::create_directories(empty);
  const auto none = YEEP::tools::refsFingerprint(empty);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(YEEP::tools::refsFingerprint(empty)->text, none->text);
  EXPECT_EQ(YEEP::tools::commonGitDirectory(empty), "");
  fs::copy(repository.git(), repository.elsewhere() / ".git", fs::copy_options::recursive);
  const auto appeared = YEEP::tools::refsFingerprint(empty);
  ASSERT_TRUE(appeared.has_value());
  EXPECT_NE(appeared->text, none->text);
  fs::remove_all(repository.elsewhere() / ".git");
  for (const char* content : {"garbage\n", ""}) {
    write(repository.elsewhere() / ".git", content);
    EXPECT_FALSE(YEEP::tools::refsFingerprint(empty).has_value()) << "a .git file of: " << content;
    EXPECT_EQ(YEEP::tools::commonGitDirectory(empty), "") << "a .git file of: " << content;
  }
}

// A tag folder that is a plain file holds no loose tag: git lists the packed
// ones only (git for-each-ref refs/tags, with a warning for the file), and
// the refs are read without running it.
TEST(YFilesRefStore, ReadsATagFolderThatIsAFileAsNoFolder) {
  const YLooseRepository repository;
  const fs::path tags = repository.git() / "refs" / "tags";
  fs::remove_all(tags);
  write(tags, std::string(kOne) + "\n");
  write(repository.git() / "packed-refs",
        "# pack-refs with: peeled fully-peeled sorted \n" + std::string(kTwo) + " refs/tags/v9\n");
  const std::int64_t later = nanosecondsNow() + 2 * YRefFileCache::kSettled;
  // Without a cache, then two builds with one.
  for (int build = 0; build < 3; ++build) {
    YRefFileCache cache(repository.cacheFile().string(), repository.common(), later);
    const auto print =
        YEEP::tools::refsFingerprint(repository.top().string(), build == 0 ? nullptr : &cache);
    ASSERT_TRUE(print.has_value()) << "build " << build;
    EXPECT_EQ(print->tags, (std::map<std::string, std::string>{{"refs/tags/v9", kTwo}}))
        << "build " << build;
    if (build > 0) cache.save();
  }
}

// The names and values of loose refs as git 2.39 reads them (each line was
// checked with git check-ref-format, and with git for-each-ref on such a
// file).
TEST(YFilesRefStore, ReadsNamesAndValuesAsGitDoes) {
  const struct {
    const char* name;
    bool good;
  } names[] = {
      {"refs/tags/v1.0", true},
      {"refs/tags/@", true},
      {"refs/tags/ok@b", true},
      {"refs/tags/a./b", true},
      {"refs/tags/caf\xc3\xa9", true},
      {"refs/tags/team/2026/q4/rc/1", true},
      {"HEAD", true},
      {"@", false},
      {"refs/tags/x~", false},
      {"refs/tags/sp ace", false},
      {"refs/tags/.hidden/x", false},
      {"refs/tags/a..b", false},
      {"refs/tags/a@{b", false},
      {"refs/tags/end.", false},
      {"refs/tags/x.lock", false},
      {"refs/tags/d.lock/y", false},
      {"refs/tags/q?", false},
      {"refs/tags/st*r", false},
      {"refs/tags/br[k", false},
      {"refs/tags/back\\slash", false},
      {"refs/tags/co:lon", false},
      {"refs/tags/ca^ret", false},
      {"refs/tags/tab\tx", false},
      {"refs/tags/del\x7f", false},
      {"refs/tags/cr\r", false},
      {"refs/tags//x", false},
      {"refs/tags/x/", false},
      {"", false},
  };
  for (const auto& n : names) {
    EXPECT_EQ(YEEP::tools::isGoodRefName(n.name), n.good) << n.name;
  }
  const std::string id = "0123456789abcdef0123456789abcdef01234567";
  const struct {
    std::string content;
    std::optional<std::string> value;
  } values[] = {
      {id + "\n", id},
      {id, id},
      {id + " \n", id},
      {id + "\r\n", id},
      {id + " junk\n", id},
      {id + "\tjunk\n", id},
      {id + "\n\nx\n", id},
      {"0123456789ABCDEF0123456789abcdef01234567\n", id},
      {id + "junk\n", std::nullopt},
      {id + "0\n", std::nullopt},
      {id.substr(0, 39) + "\n", std::nullopt},
      {" " + id + "\n", std::nullopt},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {std::string(40, '0') + "\n", std::nullopt},
      {"ref: refs/tags/v1\n", "ref: refs/tags/v1"},
      {"ref:refs/tags/v1\n", "ref: refs/tags/v1"},
      {"ref: \t refs/tags/v1 \r\n", "ref: refs/tags/v1"},
      {"ref: refs/tags/v1\nx\n", "ref: refs/tags/v1\nx"},
  };
  for (const auto& v : values) {
    EXPECT_EQ(YEEP::tools::looseRefValue(v.content, 40), v.value) << v.content;
  }
  const std::string sha256(64, 'a');
  EXPECT_EQ(YEEP::tools::looseRefValue(sha256 + "\n", 64), sha256);
  EXPECT_EQ(YEEP::tools::looseRefValue(id + "\n", 64), std::nullopt) << "a sha1 id in sha256";
  EXPECT_EQ(YEEP::tools::looseRefValue(sha256 + "\n", 40), std::nullopt) << "a sha256 id in sha1";
}

// packed-refs as git reads it: absent or empty it holds no ref; there but not
// readable (a folder, a link through a file, a file its file system cannot
// map) it leaves no fingerprint, so that git is asked, as it is for any ref
// file that cannot be read.
TEST(YFilesRefStore, ReadsPackedRefsOrLeavesThemToGit) {
  // A regular file of 4096 bytes that cannot be mapped, as on a file system
  // without mmap.
  const fs::path unmappable = "/sys/kernel/uevent_seqnum";
  const bool canShowUnmappable = fs::is_regular_file(unmappable);
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
    bool read;
    std::size_t tags;
  } cases[] = {
      {"absent", [](const fs::path&) {}, true, 4},
      {"empty", [](const fs::path& packed) { write(packed, ""); }, true, 4},
      {"a packed tag",
       [](const fs::path& packed) { write(packed, std::string(kTwo) + " refs/tags/p1\n"); }, true,
       5},
      {"a folder", [](const fs::path& packed) { fs::create_directory(packed); }, false, 0},
      {"a link through a file",
       [](const fs::path& packed) { fs::create_symlink("HEAD/packed-refs", packed); }, false, 0},
      {"a file that cannot be mapped",
       [&](const fs::path& packed) { fs::create_symlink(unmappable, packed); }, false, 0},
      // Not a file git writes: what reading it gives is git's to say.
      {"a device", [](const fs::path& packed) { fs::create_symlink("/dev/null", packed); }, false,
       0},
  };
  for (const auto& c : cases) {
    if (!canShowUnmappable && std::string(c.what) == "a file that cannot be mapped") continue;
    const YLooseRepository repository;
    c.make(repository.git() / "packed-refs");
    for (const bool cached : {false, true}) {
      const std::int64_t later = nanosecondsNow() + 2 * YRefFileCache::kSettled;
      YRefFileCache cache(repository.cacheFile().string(), repository.common(), later);
      const auto print =
          YEEP::tools::refsFingerprint(repository.top().string(), cached ? &cache : nullptr);
      EXPECT_EQ(print.has_value(), c.read) << c.what << (cached ? ", with the cache" : "");
      if (print) {
        EXPECT_EQ(print->tags.size(), c.tags) << c.what;
        EXPECT_EQ(print->tags.at("refs/tags/v1"), kOne) << c.what;
      }
    }
  }
  if (!canShowUnmappable) GTEST_SKIP() << unmappable << " is not there: no unmappable file shown";
}

}  // namespace
