// SPDX-License-Identifier: MIT
// Reading git's configuration files as git reads them, for telling which of
// their settings could change git's answer about the tags.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// `variable` looks up one variable (null for none).
std::vector<YConfigEntry> environmentConfig(const char* (*variable)(const char*));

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

}  // namespace YEEP::tools
