// SPDX-License-Identifier: MIT
// The loose ref files a build need not read again: those whose stat is as an
// earlier build saw it, and whose last change was settled then. Whatever a
// user does to a ref file, the fingerprint with the cache is the one without.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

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

 private:
  YEEP::test::YTemporaryDirectory dir_;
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

// Folders of thousands of files are stat'ed by several threads, each taking a
// run of files and the cache's entries where it expects them: files added,
// removed and rewritten anywhere, in any folder, are still told apart, and
// what the threads find counts as the files read do: a symbolic tag by what
// it ends at, a linked folder walked, a lock file left by git no ref.
TEST(YRefFileCache, TellsEveryChangeInFoldersOfThousandsOfFiles) {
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

}  // namespace
