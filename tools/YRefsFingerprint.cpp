// SPDX-License-Identifier: MIT
#include "YRefsFingerprint.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

extern char** environ;

namespace YEEP::tools {

namespace {

namespace fs = std::filesystem;

// A file changed this recently may share its times with the next change to
// it: git is asked until it has settled. File times are taken from a coarse
// clock, a few milliseconds apart; a file system that keeps whole seconds only
// needs two of them.
constexpr long long kSettleNanoseconds = 100'000'000;
constexpr long long kSettleNanosecondsWholeSeconds = 2'000'000'000;

long long nanoseconds(const timespec& time) {
  return static_cast<long long>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

class YFingerprint {
 public:
  // Adds `path` by its metadata, or as absent.
  void addFile(const fs::path& path) {
    struct stat info {};
    text_ += path.string();
    if (::lstat(path.c_str(), &info) != 0) {
      text_ += " absent\n";
      return;
    }
    text_ += ' ' + std::to_string(info.st_mode) + ' ' + std::to_string(info.st_dev) + ' ' +
             std::to_string(info.st_ino) + ' ' + std::to_string(info.st_size) + ' ' +
             stamp(info.st_mtim) + ' ' + stamp(info.st_ctim) + '\n';
    for (const timespec& time : {info.st_mtim, info.st_ctim}) {
      if (nanoseconds(time) > nanoseconds(newest_)) newest_ = time;
    }
  }

  // Adds `dir` and everything below it, in name order.
  void addTree(const fs::path& dir) {
    addFile(dir);
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(dir, error))) return;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
      entries.push_back(it->path());
    }
    if (error) {
      trusted_ = false;
      return;
    }
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) addTree(entry);
  }

  void addText(std::string_view what) {
    text_ += what;
    text_ += '\n';
  }

  void distrust() { trusted_ = false; }

  std::optional<std::string> result() const {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long settle =
        newest_.tv_nsec == 0 ? kSettleNanosecondsWholeSeconds : kSettleNanoseconds;
    if (!trusted_ || nanoseconds(newest_) + settle >= nanoseconds(now)) return std::nullopt;
    return text_;
  }

 private:
  static std::string stamp(const timespec& time) {
    return std::to_string(time.tv_sec) + '.' + std::to_string(time.tv_nsec);
  }

  std::string text_;
  timespec newest_{};
  bool trusted_ = true;
};

// The first line of the file at `path`, if it can be read.
std::optional<std::string> firstLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

}  // namespace

std::optional<std::string> refsFingerprint(const std::string& sourceDir) {
  YFingerprint print;
  print.addText("YEEP refs fingerprint 1");
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  print.addFile(self);
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::string_view(*variable).rfind("GIT_", 0) == 0) print.addText(*variable);
  }

  // The git directory: .git itself, or the one a linked worktree's .git file
  // names; the common directory holds the refs of every worktree.
  const fs::path dotGit = fs::path(sourceDir) / ".git";
  print.addFile(dotGit);
  fs::path gitDir;
  if (fs::is_directory(fs::symlink_status(dotGit, error))) {
    gitDir = dotGit;
  } else if (fs::is_regular_file(fs::symlink_status(dotGit, error))) {
    const auto line = firstLine(dotGit);
    constexpr std::string_view kPrefix = "gitdir: ";
    if (!line || line->rfind(kPrefix, 0) != 0) return std::nullopt;
    gitDir = fs::path(sourceDir) / line->substr(kPrefix.size());
  } else {
    return std::nullopt;
  }
  fs::path commonDir = gitDir;
  if (const auto common = firstLine(gitDir / "commondir")) commonDir = gitDir / *common;
  gitDir = fs::weakly_canonical(gitDir, error);
  if (error) return std::nullopt;
  commonDir = fs::weakly_canonical(commonDir, error);
  if (error) return std::nullopt;
  print.addText(gitDir.string());
  print.addText(commonDir.string());
  print.addFile(gitDir / "commondir");

  // Refs kept in any other storage than files and packed-refs are git's to read.
  if (fs::exists(commonDir / "reftable", error) || !fs::is_directory(commonDir / "refs", error)) {
    return std::nullopt;
  }
  print.addFile(commonDir / "packed-refs");
  print.addTree(commonDir / "refs" / "tags");
  print.addTree(commonDir / "refs" / "replace");
  for (const char* file : {"config", "shallow", "info/grafts", "objects/info/alternates"}) {
    print.addFile(commonDir / file);
  }
  print.addFile(gitDir / "config.worktree");
  return print.result();
}

}  // namespace YEEP::tools
