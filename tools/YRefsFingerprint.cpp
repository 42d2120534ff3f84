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
#include "YRefStore.h"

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

// The configuration git reads for a repository: its files and those they
// include, and the settings of the environment. Each file counts by the
// settings in it that could change the tags; one that git could not read as
// config counts whole.
class YConfig {
 public:
  void addFile(const fs::path& path, int depth = 0) {
    if (path.empty() || !seen_.insert(path.string()).second) return;
    YSource source{"config " + path.string(), contentOf(path), std::nullopt};
    if (source.raw) source.entries = parseGitConfig(*source.raw);
    const std::vector<YConfigEntry> entries = source.entries.value_or(std::vector<YConfigEntry>{});
    sources_.push_back(std::move(source));
    if (depth < 10) {
      for (const auto& included : includedFiles(entries, path.parent_path().string(), home())) {
        addFile(included, depth + 1);
      }
    }
  }

  void addEnvironment() {
    std::vector<YConfigEntry> entries =
        environmentConfig([](const char* name) -> const char* { return std::getenv(name); });
    if (entries.empty()) return;
    // Relative includes name nothing here: git refuses them outside files.
    for (const auto& included : includedFiles(entries, "", home())) addFile(included, 1);
    sources_.push_back({"config from the environment", std::string(), std::move(entries)});
  }

  // Whether a condition of an includeIf section starts with `kind`.
  bool hasCondition(std::string_view kind) const {
    for (const auto& source : sources_) {
      for (const auto& entry : source.entries.value_or(std::vector<YConfigEntry>{})) {
        if (entry.section == "includeif" && entry.subsection.rfind(kind, 0) == 0) return true;
      }
    }
    return false;
  }

  std::string text() const {
    // A condition on the remotes' URLs keeps the remotes in.
    const bool remotesCount = hasCondition("hasconfig:");
    std::string text;
    for (const auto& source : sources_) {
      text += source.name;
      if (!source.raw && !source.entries) {
        text += " absent\n";
      } else if (!source.entries) {
        text += " unparsed\n" + *source.raw + "\n";
      } else {
        text += "\n";
        for (const auto& entry : *source.entries) {
          if (!canChangeTheTags(entry.section) && !(remotesCount && entry.section == "remote")) {
            continue;
          }
          const std::string name = entry.name();
          text += std::to_string(name.size()) + ":" + name + " ";
          text += entry.hasValue ? std::to_string(entry.value.size()) + ":" + entry.value : "-";
          text += "\n";
        }
      }
    }
    return text;
  }

 private:
  struct YSource {
    std::string name;
    std::optional<std::string> raw;
    std::optional<std::vector<YConfigEntry>> entries;
  };

  static std::string home() {
    const char* home = std::getenv("HOME");
    return home != nullptr ? home : "";
  }

  std::set<std::string> seen_;
  std::vector<YSource> sources_;
};

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A boolean variable's value as git takes it.
bool isTrue(std::string value) {
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (value.empty() || value == "0" || value == "false" || value == "no" || value == "off") {
    return false;
  }
  return true;
}

// The variables of git's that play no part in reading tags: identities and
// dates of new commits, editors, pagers, and what commands say in reflogs; the
// config ones count as config.
bool isUnrelatedGitVariable(std::string_view entry) {
  constexpr std::string_view kUnrelated[] = {"GIT_AUTHOR_NAME=",
                                             "GIT_AUTHOR_EMAIL=",
                                             "GIT_AUTHOR_DATE=",
                                             "GIT_COMMITTER_NAME=",
                                             "GIT_COMMITTER_EMAIL=",
                                             "GIT_COMMITTER_DATE=",
                                             "GIT_EDITOR=",
                                             "GIT_SEQUENCE_EDITOR=",
                                             "GIT_PAGER=",
                                             "GIT_REFLOG_ACTION=",
                                             "GIT_ASKPASS=",
                                             "GIT_TERMINAL_PROMPT=",
                                             "GIT_CONFIG_PARAMETERS=",
                                             "GIT_CONFIG_COUNT="};
  if (entry.rfind("GIT_CONFIG_KEY_", 0) == 0 || entry.rfind("GIT_CONFIG_VALUE_", 0) == 0) {
    return true;
  }
  return std::any_of(std::begin(kUnrelated), std::end(kUnrelated),
                     [entry](std::string_view name) { return entry.rfind(name, 0) == 0; });
}

// Where git finds the global and system configuration.
void addUserAndSystemConfig(YConfig& config) {
  const std::string home = environmentValue("HOME");
  if (const std::string global = environmentValue("GIT_CONFIG_GLOBAL"); !global.empty()) {
    config.addFile(global);
  } else {
    const std::string xdg = environmentValue("XDG_CONFIG_HOME");
    config.addFile(xdg.empty()
                       ? (home.empty() ? fs::path() : fs::path(home) / ".config" / "git" / "config")
                       : fs::path(xdg) / "git" / "config");
    if (!home.empty()) config.addFile(fs::path(home) / ".gitconfig");
  }
  if (!isTrue(environmentValue("GIT_CONFIG_NOSYSTEM"))) {
    const std::string system = environmentValue("GIT_CONFIG_SYSTEM");
    config.addFile(system.empty() ? fs::path("/etc/gitconfig") : fs::path(system));
  }
}

// The git directory and common directory of the repository at `sourceDir`:
// .git, the directory a .git file names (a linked worktree), or `sourceDir`
// itself when it is a bare repository. Empty when there is none.
std::optional<std::pair<fs::path, fs::path>> gitDirectories(const fs::path& sourceDir) {
  std::error_code error;
  const fs::path dotGit = sourceDir / ".git";
  fs::path gitDir;
  if (fs::is_directory(dotGit, error)) {
    gitDir = dotGit;
  } else if (fs::is_regular_file(dotGit, error)) {
    const std::string line = firstLine(contentOf(dotGit).value_or(""));
    constexpr std::string_view kPrefix = "gitdir: ";
    if (line.rfind(kPrefix, 0) != 0) throw YUnreadable{};
    gitDir = sourceDir / line.substr(kPrefix.size());
  } else if (fs::is_regular_file(sourceDir / "HEAD", error) &&
             fs::is_directory(sourceDir / "objects", error) &&
             fs::is_directory(sourceDir / "refs", error)) {
    gitDir = sourceDir;
  } else {
    return std::nullopt;
  }
  fs::path commonDir = gitDir;
  if (const auto common = contentOf(gitDir / "commondir")) commonDir = gitDir / firstLine(*common);
  gitDir = fs::weakly_canonical(gitDir, error);
  if (error) throw YUnreadable{};
  commonDir = fs::weakly_canonical(commonDir, error);
  if (error) throw YUnreadable{};
  return std::make_pair(gitDir, commonDir);
}

}  // namespace

std::string commonGitDirectory(const std::string& sourceDir) {
  try {
    const auto dirs = gitDirectories(sourceDir);
    return dirs ? dirs->second.string() : std::string();
  } catch (const YUnreadable&) {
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
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string_view entry(*variable);
      if (entry.rfind("GIT_", 0) == 0 && !isRedirectingGitVariable(entry) &&
          !isUnrelatedGitVariable(entry)) {
        print += "environment ";
        print += entry;
        print += '\n';
      }
    }
    const auto dirs = gitDirectories(sourceDir);
    if (!dirs) {
      print += "no repository at " + sourceDir + "\n";
      return fingerprint;
    }
    const auto& [gitDir, commonDir] = *dirs;
    print += "git directory " + gitDir.string() + "\ncommon directory " + commonDir.string() + "\n";
    // Refs kept in a storage that only git reads are git's to read.
    const std::unique_ptr<YRefStore> refs = openRefStore(gitDir, commonDir, cache, files);
    if (!refs) return std::nullopt;
    YConfig config;
    config.addFile(commonDir / "config");
    config.addFile(gitDir / "config.worktree");
    addUserAndSystemConfig(config);
    config.addEnvironment();
    print += config.text();
    // Which branch is checked out matters only to a condition on it.
    if (config.hasCondition("onbranch:")) {
      print += "HEAD " + contentOf(gitDir / "HEAD").value_or("absent") + "\n";
    }
    for (const char* file : {"shallow", "info/grafts", "objects/info/alternates"}) {
      const auto content = contentOf(commonDir / file);
      print += std::string(file) + (content ? "\n" + *content : " absent") + "\n";
    }
    // Replacements live below refs/replace/, or where GIT_REPLACE_REF_BASE says.
    std::string replaceBase = environmentValue("GIT_REPLACE_REF_BASE");
    if (replaceBase.empty()) replaceBase = "refs/replace/";
    while (!replaceBase.empty() && replaceBase.back() == '/') replaceBase.pop_back();
    print += refs->describe({"refs/tags", replaceBase}, listTags ? &fingerprint.tags : nullptr);
    return fingerprint;
  } catch (const YUnreadable&) {
    return std::nullopt;
  } catch (const YRefsUnreadable&) {
    return std::nullopt;
  }
}

}  // namespace YEEP::tools
