// SPDX-License-Identifier: MIT
#include "YRefsFingerprint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "YGit.h"
#include "YGitConfig.h"
#include "YGitEnvironment.h"
#include "YGitLayout.h"
#include "YRefStore.h"

extern char** environ;

namespace YEEP::tools {

namespace {

namespace fs = std::filesystem;

// The content of the file at `path`, or nullopt if there is none; throws
// YRefsUnreadable when it is there and cannot be read.
std::optional<std::string> contentOf(const fs::path& path) {
  return systemRefFileSystem().read(path.string());
}

// The files of the repository and of git's configuration, read as the refs
// are: a file that is there and cannot be read leaves no fingerprint.
std::optional<std::string> readFile(const std::string& path) { return contentOf(path); }

std::optional<YGitDirectories> directoriesOf(const std::string& sourceDir) {
  try {
    return gitDirectories(sourceDir, readFile);
  } catch (const YLayoutUnreadable&) {
    throw YRefsUnreadable{};
  }
}

const char* variable(const char* name) { return std::getenv(name); }

}  // namespace

std::string commonGitDirectory(const std::string& sourceDir) {
  try {
    const auto dirs = directoriesOf(sourceDir);
    return dirs ? dirs->commonDir : std::string();
  } catch (const YRefsUnreadable&) {
    return {};
  }
}

std::optional<YRefsFingerprint> refsFingerprint(const std::string& sourceDir, YRefFileCache* cache,
                                                bool listTags) {
  return refsFingerprint(sourceDir, cache, listTags, systemRefFileSystem());
}

std::optional<YRefsFingerprint> refsFingerprint(const std::string& sourceDir, YRefFileCache* cache,
                                                bool listTags, const YRefFileSystem& files) {
  try {
    YRefsFingerprint fingerprint;
    std::string& print = fingerprint.text;
    print = "YEEP refs fingerprint 3\n";
    bool plainEnvironment = true;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (countsForTheTags(*entry)) {
        plainEnvironment = false;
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
    // Refs kept in a storage that only git reads are git's to read.
    const std::unique_ptr<YRefStore> refs = openRefStore(gitDir, commonDir, cache, files);
    if (!refs) return std::nullopt;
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
    bool sure = false;
    print += refs->describe({"refs/tags", replaceBase}, listTags ? &fingerprint.tags : nullptr,
                            listTags ? &sure : nullptr);
    fingerprint.tagsComplete = sure && plainEnvironment && gitDir == commonDir;
    fingerprint.gitDir = gitDir.string();
    return fingerprint;
  } catch (const YRefsUnreadable&) {
    return std::nullopt;
  }
}

}  // namespace YEEP::tools
