// SPDX-License-Identifier: MIT
// Reading git's configuration files as git reads them, for telling which of
// their settings could change git's answer about the tags.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "YGitEnvironment.h"

namespace YEEP::tools {

// One setting: `section` and `key` in lower case (git compares them so),
// `subsection` as written. `value` is the value after git's unquoting; a key
// written without "=" has none (a boolean true).
struct YConfigEntry {
  std::string section;
  std::string subsection;
  std::string key;
  std::string value;
  bool hasValue = false;

  // "section.subsection.key", or "section.key".
  std::string name() const;
};

// The settings of a config file's `text`, in order: sections in either form
// (`[section "sub"]`, `[section.sub]`), a setting on the header's own line
// (`[include] path = x`), comments after `#` or `;` outside quotes, quotes,
// escapes and continued lines. None when git would refuse the text as a
// config file.
std::optional<std::vector<YConfigEntry>> parseGitConfig(std::string_view text);

// The settings given in the environment, as git takes them: from
// GIT_CONFIG_PARAMETERS (what `git -c` passes to the programs it starts) and
// from GIT_CONFIG_COUNT with GIT_CONFIG_KEY_<n> and GIT_CONFIG_VALUE_<n>.
// `variable` looks up one variable. Only the first GIT_CONFIG_COUNT pairs
// count, as for git: a GIT_CONFIG_KEY_<n> past them is none.
std::vector<YConfigEntry> environmentConfig(const YVariableLookup& variable);

// A boolean as git reads it, in a setting or a variable: a key without a
// value is true; true, yes and on, false, no and off in any case, and the
// empty value (false); otherwise an integer (decimal, 0x hex or 0 octal, with
// an optional unit k, m or g), true unless 0. None for anything else, which
// git refuses as a bad boolean.
//   gitBoolean("TRUE")  // true
//   gitBoolean("0x0")   // false
//   gitBoolean("maybe") // none
std::optional<bool> gitBoolean(std::optional<std::string_view> value);
std::optional<bool> gitBoolean(const YConfigEntry& entry);

// Whether a setting of `section` can change what the tags are or what dates
// git gives them. Only sections known to play no part are said not to
// (identities, branches and remotes, colours, aliases and the like), so that a
// setting nobody thought of still counts.
bool canChangeTheTags(std::string_view section) noexcept;

// The files an `include.path` or `includeIf.<condition>.path` setting of
// `entries` names, every condition taken as true, with `~/` under `home` and
// a relative path under `base` (none: relative paths name nothing).
std::vector<std::string> includedFiles(const std::vector<YConfigEntry>& entries,
                                       const std::string& base, const std::string& home);

// The configuration git reads for a repository: each file, and every file it
// includes (ten deep), with its settings, and the settings of the
// environment. The files are the repository's config (in its common
// directory) and its worktree's config.worktree; the global one
// (GIT_CONFIG_GLOBAL, or else $XDG_CONFIG_HOME/git/config, by default
// ~/.config/git/config, and ~/.gitconfig); the system one (GIT_CONFIG_SYSTEM,
// by default /etc/gitconfig) unless GIT_CONFIG_NOSYSTEM is true as git reads
// it. A file that is not there counts as absent; one that git could not read
// as config counts by its whole text. Whatever `read` throws (a file there
// that cannot be read) passes through.
class YGitConfigFiles {
 public:
  YGitConfigFiles(const std::string& gitDir, const std::string& commonDir,
                  const YVariableLookup& variable, const YFileReader& read);

  // Whether a condition of an includeIf section starts with `kind`
  // ("onbranch:", "hasconfig:").
  bool hasCondition(std::string_view kind) const;

  // Each source, named, with the settings in it that could change the tags
  // (see canChangeTheTags; the remotes too, when a condition reads them), in
  // the order git reads them.
  std::string fingerprint() const;

 private:
  struct YSource {
    std::string name;
    std::optional<std::string> raw;                    // a file's text; none when absent
    std::optional<std::vector<YConfigEntry>> entries;  // none when git could not read it
  };

  void addFile(const std::string& path, const YFileReader& read, int depth = 0);

  std::string home_;
  std::vector<std::string> seen_;
  std::vector<YSource> sources_;
};

}  // namespace YEEP::tools
