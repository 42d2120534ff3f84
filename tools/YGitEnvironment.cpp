// SPDX-License-Identifier: MIT
#include "YGitEnvironment.h"

#include <algorithm>
#include <iterator>

namespace YEEP::tools {

namespace {

// Sorts environment entries of the form NAME=value by prefix and builds the environment git is to
// run with. Redirecting entries are kept out by gitEnvironment and the rest are passed on;
// countsForTheTags picks, among those passed on, the GIT_ variables that are in no list here.
bool startsWith(std::string_view text, std::string_view prefix) noexcept {
  return text.substr(0, prefix.size()) == prefix;
}

template <std::size_t N>
bool startsWithAny(std::string_view entry, const std::string_view (&prefixes)[N]) noexcept {
  return std::any_of(std::begin(prefixes), std::end(prefixes),
                     [entry](std::string_view prefix) { return startsWith(entry, prefix); });
}

// Each ends in "=": the variable itself, not one whose name goes on.
constexpr std::string_view kRedirecting[] = {
    "GIT_DIR=",          "GIT_WORK_TREE=",           "GIT_COMMON_DIR=",
    "GIT_INDEX_FILE=",   "GIT_OBJECT_DIRECTORY=",    "GIT_ALTERNATE_OBJECT_DIRECTORIES=",
    "GIT_NAMESPACE=",    "GIT_CEILING_DIRECTORIES=", "GIT_DISCOVERY_ACROSS_FILESYSTEM=",
    "GIT_PREFIX=",       "GIT_IMPLICIT_WORK_TREE="};

// Settings, which count by what they set.
constexpr std::string_view kConfig[] = {"GIT_CONFIG_PARAMETERS=", "GIT_CONFIG_COUNT=",
                                        "GIT_CONFIG_KEY_", "GIT_CONFIG_VALUE_"};

// Identities and dates of new commits, editors, pagers, and what commands say
// in reflogs.
constexpr std::string_view kNoPart[] = {
    "GIT_AUTHOR_NAME=",    "GIT_AUTHOR_EMAIL=",   "GIT_AUTHOR_DATE=",     "GIT_COMMITTER_NAME=",
    "GIT_COMMITTER_EMAIL=", "GIT_COMMITTER_DATE=", "GIT_EDITOR=",          "GIT_SEQUENCE_EDITOR=",
    "GIT_PAGER=",          "GIT_REFLOG_ACTION=",  "GIT_ASKPASS=",         "GIT_TERMINAL_PROMPT="};

}  // namespace

bool isRedirectingGitVariable(std::string_view entry) noexcept {
  return startsWithAny(entry, kRedirecting);
}

// A GIT_ variable that no list names counts, so an unknown one is not overlooked. GIT_DIRECTORY=x
// counts too, as "GIT_DIR=" does not match it.
bool countsForTheTags(std::string_view entry) noexcept {
  return startsWith(entry, "GIT_") && !isRedirectingGitVariable(entry) &&
         !startsWithAny(entry, kConfig) && !startsWithAny(entry, kNoPart);
}

std::vector<std::string> gitEnvironment(const char* const* environment) {
  std::vector<std::string> entries;
  // The array ends with a null pointer, which stops the loop; `environment` itself must not be
  // null.
  for (const char* const* variable = environment; *variable != nullptr; ++variable) {
    if (!isRedirectingGitVariable(*variable)) entries.emplace_back(*variable);
  }
  // The loop has dropped any inherited entry of this name, so this is the only one and its value
  // holds.
  entries.emplace_back("GIT_IMPLICIT_WORK_TREE=0");
  return entries;
}

}  // namespace YEEP::tools
