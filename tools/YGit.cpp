// SPDX-License-Identifier: MIT
#include "YGit.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace YEEP::tools {

namespace {

// Each name ends in '=', so a prefix match covers the whole name: "GIT_DIR=" matches GIT_DIR=/x
// but not GIT_DIRS=/x.
constexpr std::string_view kRedirecting[] = {
    "GIT_DIR=",        "GIT_WORK_TREE=",           "GIT_COMMON_DIR=",
    "GIT_INDEX_FILE=", "GIT_OBJECT_DIRECTORY=",    "GIT_ALTERNATE_OBJECT_DIRECTORIES=",
    "GIT_NAMESPACE=",  "GIT_CEILING_DIRECTORIES=", "GIT_DISCOVERY_ACROSS_FILESYSTEM=",
    "GIT_PREFIX="};

// The environment, less what could make git look at another repository.
std::vector<char*> gitEnvironment() {
  std::vector<char*> envp;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    // Only the pointer is kept; the string still belongs to the environment, which must not change
    // before git is started.
    if (!isRedirectingGitVariable(*variable)) envp.push_back(*variable);
  }
  envp.push_back(nullptr);
  return envp;
}

}  // namespace

// Blank lines are dropped and the separator depends on how the text so far ends: "fatal: a:\n
// b\n\nc" becomes "fatal: a: b; c".
std::string oneLine(const std::string& text) {
  std::string result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
    if (!result.empty()) result += result.back() == ':' ? " " : "; ";
    result += line;
  }
  return result;
}

bool isRedirectingGitVariable(std::string_view entry) noexcept {
  return std::any_of(std::begin(kRedirecting), std::end(kRedirecting),
                     [entry](std::string_view name) { return entry.rfind(name, 0) == 0; });
}

std::string runGit(const std::string& git, const std::vector<std::string>& args) {
  std::vector<std::string> command(args);
  command.insert(command.begin(), git);
  std::vector<char*> argv;
  // argv points into the strings of `command`, so those must stay unchanged until git is started.
  for (auto& arg : command) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp = gitEnvironment();

  // git's messages go to a file of their own: on failure they become part of
  // the error, on success they are passed on.
  std::FILE* messages = std::tmpfile();
  if (messages == nullptr)
    throw std::runtime_error(std::string("tmpfile: ") + std::strerror(errno));
  // Closes the file, and so removes it, on every way out, throws included. Unlike a second pipe, a
  // file cannot fill up and block git while only its standard output is being read.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closeMessages(messages, &std::fclose);
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fileno(messages), STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  pid_t pid = 0;
  // The result is the error number itself, hence strerror(spawned) below and not errno.
  const int spawned = posix_spawnp(&pid, git.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While this process holds a write end, read() would never report the end of the output.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    throw YGitError("cannot run " + git + ": " + std::strerror(spawned), "");
  }
  std::string output;
  char buffer[65536];
  bool readFailed = false;
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      readFailed = true;
      break;
    }
    output.append(buffer, static_cast<std::size_t>(n));
  }
  // Closed before the wait: after a failed read, a git still writing gets an error instead of
  // blocking on a full pipe for ever.
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::string said;
  // git wrote through a duplicate of this descriptor, which shares its file position, so the
  // position now stands after the messages.
  std::rewind(messages);
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, messages)) > 0;)
    said.append(buffer, n);
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  if (readFailed || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string shown;
    for (const auto& arg : command) shown += (shown.empty() ? "" : " ") + arg;
    // A failed read is named first, since closing the pipe early may itself have ended git.
    std::string how = readFailed ? "its output could not be read"
                      : WIFSIGNALED(status)
                          ? "it was killed by signal " + std::to_string(WTERMSIG(status))
                          : "it exited with " + std::to_string(WEXITSTATUS(status));
    throw YGitError(
        "'" + shown + "' failed: " + how + (said.empty() ? "" : "; git said: " + oneLine(said)),
        said);
  }
  // The trailing line ends were stripped above, so exactly one is put back.
  if (!said.empty()) std::cerr << said << '\n';
  return output;
}

}  // namespace YEEP::tools
