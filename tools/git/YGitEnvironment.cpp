// SPDX-License-Identifier: MIT
#include "YGitEnvironment.h"

#include <algorithm>
#include <iterator>

namespace YEEP::tools {

namespace {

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
    "GIT_DIR=",        "GIT_WORK_TREE=",           "GIT_COMMON_DIR=",
    "GIT_INDEX_FILE=", "GIT_OBJECT_DIRECTORY=",    "GIT_ALTERNATE_OBJECT_DIRECTORIES=",
    "GIT_NAMESPACE=",  "GIT_CEILING_DIRECTORIES=", "GIT_DISCOVERY_ACROSS_FILESYSTEM=",
    "GIT_PREFIX=",     "GIT_IMPLICIT_WORK_TREE="};

// Settings, which count by what they set.
constexpr std::string_view kConfig[] = {
    "GIT_CONFIG_PARAMETERS=", "GIT_CONFIG_COUNT=", "GIT_CONFIG_KEY_", "GIT_CONFIG_VALUE_"};

// What neither for-each-ref nor cat-file --batch of a repository's own
// objects reads. Those ending in "_" are families of variables.
constexpr std::string_view kNoPart[] = {
    // Identities and dates of new commits and tags, and their editors.
    "GIT_AUTHOR_NAME=", "GIT_AUTHOR_EMAIL=", "GIT_AUTHOR_DATE=", "GIT_COMMITTER_NAME=",
    "GIT_COMMITTER_EMAIL=", "GIT_COMMITTER_DATE=", "GIT_EDITOR=", "GIT_SEQUENCE_EDITOR=",
    "GIT_MERGE_AUTOEDIT=", "GIT_MERGE_VERBOSITY=",
    // What a terminal shows: pagers, prompts, passwords, progress.
    "GIT_PAGER=", "GIT_PS1_", "GIT_ASKPASS=", "GIT_TERMINAL_PROMPT=", "GIT_PROGRESS_DELAY=",
    // What git hands the hooks, aliases and scripts it starts (a build from a
    // hook, `rebase -x` or `bisect run` has them); builtins need none.
    "GIT_EXEC_PATH=", "GIT_REFLOG_ACTION=", "GIT_CHERRY_PICK_HELP=",
    "GIT_INTERNAL_GETTEXT_SH_SCHEME=",
    // Traces, written beside the answer, never into it.
    "GIT_TRACE=", "GIT_TRACE_", "GIT_TRACE2=", "GIT_TRACE2_", "GIT_REDACT_COOKIES=", "GIT_FLUSH=",
    // The network: no local object or ref is read through it.
    "GIT_SSH=", "GIT_SSH_", "GIT_SSL_", "GIT_HTTP_", "GIT_CURL_VERBOSE=", "GIT_PROXY_",
    "GIT_PROTOCOL=", "GIT_ALLOW_PROTOCOL=", "GIT_PROTOCOL_FROM_USER=",
    // Diffs, the index, new repositories.
    "GIT_DIFF_OPTS=", "GIT_EXTERNAL_DIFF=", "GIT_DIFF_PATH_COUNTER=", "GIT_DIFF_PATH_TOTAL=",
    "GIT_OPTIONAL_LOCKS=", "GIT_INDEX_VERSION=", "GIT_TEMPLATE_DIR=", "GIT_DEFAULT_HASH="};

}  // namespace

bool isRedirectingGitVariable(std::string_view entry) noexcept {
  return startsWithAny(entry, kRedirecting);
}

bool countsForTheTags(std::string_view entry) noexcept {
  return startsWith(entry, "GIT_") && !isRedirectingGitVariable(entry) &&
         !startsWithAny(entry, kConfig) && !startsWithAny(entry, kNoPart);
}

std::vector<std::string> gitEnvironment(const char* const* environment) {
  std::vector<std::string> entries;
  for (const char* const* variable = environment; *variable != nullptr; ++variable) {
    if (!isRedirectingGitVariable(*variable)) entries.emplace_back(*variable);
  }
  entries.emplace_back("GIT_IMPLICIT_WORK_TREE=0");
  return entries;
}

}  // namespace YEEP::tools
