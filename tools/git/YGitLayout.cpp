// SPDX-License-Identifier: MIT
#include "YGitLayout.h"

#include <sys/stat.h>

#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "YGitConfig.h"

namespace YEEP::tools {

namespace {

namespace fs = std::filesystem;

// Tells from the file system what kind of repository a directory holds, how to point git at it,
// and where its git directory and common directory lie. The type test follows symbolic links,
// while the existence test does not. File contents come through the caller's reader, whose
// exceptions pass out of gitDirectories but are caught in isWorkTreesGitFolder.
bool isOfType(const std::string& path, mode_t type) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == type;
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::string firstLine(std::string_view text) {
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return std::string(text);
}

std::string canonicalPath(const fs::path& path) {
  std::error_code error;
  // Accepts a path whose last parts do not exist, and resolves links and "..", so that two
  // spellings of one directory compare equal.
  fs::path found = fs::weakly_canonical(path, error);
  if (error) throw YLayoutUnreadable(path.string() + ": " + error.message());
  return found.string();
}

}  // namespace

bool looksBare(const std::string& dir) {
  // Any .git entry, even a dangling link, rules out a bare repository.
  return !exists(dir + "/.git") && isOfType(dir + "/HEAD", S_IFREG) &&
         isOfType(dir + "/objects", S_IFDIR) && isOfType(dir + "/refs", S_IFDIR);
}

bool holdsRepository(const std::string& dir) {
  // A .git that is a dangling link holds nothing, as for git.
  return isOfType(dir + "/.git", S_IFDIR) || isOfType(dir + "/.git", S_IFREG) || looksBare(dir);
}

bool isWorkTreesGitFolder(const std::string& folder, const YFileReader& read) {
  if (!isOfType(folder + "/HEAD", S_IFREG)) return false;
  std::optional<std::string> text;
  try {
    text = read(folder + "/config");
  } catch (const std::exception&) {
    return true;  // git cannot read it either: nothing says it is bare
  }
  const auto entries = text ? parseGitConfig(*text) : std::nullopt;
  if (!entries) return true;
  bool bare = false;
  for (const auto& entry : *entries) {
    if (entry.section == "core" && entry.subsection.empty() && entry.key == "bare") {
      // The loop goes on to the end, so the last core.bare wins; a value that gitBoolean refuses
      // counts as not bare.
      bare = gitBoolean(entry).value_or(false);
    }
  }
  return !bare;
}

std::vector<std::string> repositoryArguments(const std::string& dir) {
  if (looksBare(dir)) return {"--git-dir=" + dir};
  return {"-C", dir};
}

std::optional<YGitDirectories> gitDirectories(const std::string& dir, const YFileReader& read) {
  const fs::path top(dir);
  const std::string dotGit = (top / ".git").string();
  fs::path gitDir;
  if (isOfType(dotGit, S_IFDIR)) {
    gitDir = dotGit;
  } else if (isOfType(dotGit, S_IFREG)) {
    const std::string line = firstLine(read(dotGit).value_or(""));
    constexpr std::string_view kPrefix = "gitdir: ";
    if (line.rfind(kPrefix, 0) != 0) throw YLayoutUnreadable(dotGit + ": names no git directory");
    // An absolute path replaces top, and a relative one starts from it. With dir /r/w, "gitdir:
    // ../m/.git/worktrees/w" leads to /r/m/.git/worktrees/w, and a commondir of "../.." there
    // leads to /r/m/.git.
    gitDir = top / line.substr(kPrefix.size());
  } else if (looksBare(dir)) {
    gitDir = top;
  } else {
    return std::nullopt;
  }
  fs::path commonDir = gitDir;
  if (const auto common = read((gitDir / "commondir").string())) {
    commonDir = gitDir / firstLine(*common);
  }
  return YGitDirectories{canonicalPath(gitDir), canonicalPath(commonDir)};
}

}  // namespace YEEP::tools
