// SPDX-License-Identifier: MIT
#include "YGit.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace YEEP::tools {

namespace {

[[noreturn]] void throwSystemError(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

using YFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

YFile temporaryFile() {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) throwSystemError("tmpfile");
  return {file, &std::fclose};
}

// A file descriptor closed when it goes.
class YDescriptor {
 public:
  explicit YDescriptor(int fd = -1) noexcept : fd_(fd) {}
  ~YDescriptor() { reset(); }
  YDescriptor(const YDescriptor&) = delete;
  YDescriptor& operator=(const YDescriptor&) = delete;
  YDescriptor& operator=(YDescriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const noexcept { return fd_; }
  void reset() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Spawn settings, released when they go.
class YSpawnSettings {
 public:
  YSpawnSettings() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~YSpawnSettings() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  YSpawnSettings(const YSpawnSettings&) = delete;
  YSpawnSettings& operator=(const YSpawnSettings&) = delete;

  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
};

// The process group of the git that runs now, for the signal handler; 0 for
// none.
std::atomic<pid_t> runningGroup{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kEndingSignals) sigaddset(&set, signal);
  return set;
}

// Ends git's group, then this process by `signal`, as the signal's default
// would have: the exit status tells the build how it ended. Only calls that
// are safe in a signal handler.
extern "C" void endGitAndThisProcess(int signal) {
  const int saved = errno;  // a sanitizer may deliver the raised signal after this returns
  const pid_t group = runningGroup.load();
  if (group > 0) ::kill(-group, SIGKILL);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  errno = saved;
}

// While it lives, the ending signals that would end this process as their
// default end git's group first. A signal the caller ignores or handles is
// left as it is.
class YEndingSignals {
 public:
  YEndingSignals() {
    struct sigaction action {};
    action.sa_handler = endGitAndThisProcess;
    action.sa_mask = endingSignals();
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      struct sigaction current {};
      installed_[i] = ::sigaction(kEndingSignals[i], nullptr, &current) == 0 &&
                      (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL &&
                      ::sigaction(kEndingSignals[i], &action, &saved_[i]) == 0;
    }
  }
  ~YEndingSignals() {
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      if (installed_[i]) ::sigaction(kEndingSignals[i], &saved_[i], nullptr);
    }
  }
  YEndingSignals(const YEndingSignals&) = delete;
  YEndingSignals& operator=(const YEndingSignals&) = delete;

 private:
  struct sigaction saved_[std::size(kEndingSignals)]{};
  bool installed_[std::size(kEndingSignals)] = {};
};

// Makes `pid` the group that the handler ends while it lives.
class YRunningGroup {
 public:
  explicit YRunningGroup(pid_t pid) noexcept : before_(runningGroup.exchange(pid)) {}
  ~YRunningGroup() { runningGroup.store(before_); }
  YRunningGroup(const YRunningGroup&) = delete;
  YRunningGroup& operator=(const YRunningGroup&) = delete;

 private:
  pid_t before_;
};

// The ending signals held back while it lives: a git started meanwhile is
// known to the handler before one can arrive.
class YSignalsHeld {
 public:
  YSignalsHeld() {
    const sigset_t set = endingSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, &before_);
  }
  ~YSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  YSignalsHeld(const YSignalsHeld&) = delete;
  YSignalsHeld& operator=(const YSignalsHeld&) = delete;

  // The mask before, which git starts with.
  const sigset_t& before() const noexcept { return before_; }

 private:
  sigset_t before_{};
};

std::string contentOf(std::FILE* file) {
  std::string text;
  char buffer[4096];
  std::rewind(file);
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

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

void runGit(const YGitProgram& git, const std::vector<std::string>& args, const std::string& input,
            const std::function<void(std::string_view)>& output) {
  std::vector<std::string> command(args);
  command.insert(command.begin(), git.path);
  std::string shown;
  for (const auto& arg : command) shown += (shown.empty() ? "" : " ") + arg;
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (auto& arg : command) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = gitEnvironment(environ);
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  // git's messages go to a file of their own: on failure they become part of
  // the error, on success they are passed on. Its input, if any, comes
  // through a socket written as git reads it (a socket, so that a git that
  // stops reading gives an error to handle, not a signal); otherwise it reads
  // /dev/null, never our own input.
  const YFile messages = temporaryFile();
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throwSystemError("pipe");
  YDescriptor reading(out[0]);
  YDescriptor writing(out[1]);
  YDescriptor feeding;
  YDescriptor fed;
  if (!input.empty()) {
    int in[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0)
      throwSystemError("socketpair");
    feeding = YDescriptor(in[0]);
    fed = YDescriptor(in[1]);
    ::shutdown(feeding.get(), SHUT_RD);
  }
  YSpawnSettings settings;
  if (input.empty()) {
    posix_spawn_file_actions_addopen(&settings.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&settings.actions, fed.get(), STDIN_FILENO);
  }
  posix_spawn_file_actions_adddup2(&settings.actions, writing.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&settings.actions, fileno(messages.get()), STDERR_FILENO);
  // A group of its own, so that whatever git starts is stopped with it; a
  // signal that ends this process ends that group first. Held back while git
  // starts, the signals reach the handler only once it knows git's group;
  // git itself starts with the mask this process had.
  const YEndingSignals ending;
  std::optional<YSignalsHeld> held(std::in_place);
  posix_spawnattr_setflags(&settings.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&settings.attributes, 0);
  posix_spawnattr_setsigmask(&settings.attributes, &held->before());
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, git.path.c_str(), &settings.actions, &settings.attributes,
                                   argv.data(), envp.data());
  // Known to the handler until this run ends, git reaped: a signal after that
  // meets only what git started, which has its group.
  const YRunningGroup group(spawned == 0 ? pid : 0);
  held.reset();
  writing.reset();
  fed.reset();
  if (spawned != 0) {
    throw YGitMissing("cannot run " + git.path + ": " + std::strerror(spawned), "");
  }

  using Clock = std::chrono::steady_clock;
  const bool limited = git.timeLimit > 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(git.timeLimit);
  const auto remaining = [&]() -> int {
    if (!limited) return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
  };
  const auto stop = [pid] {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int ignored = 0;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
  };
  bool timedOut = false;
  bool readFailed = false;
  int status = 0;
  try {
    char buffer[65536];
    std::size_t written = 0;
    for (;;) {
      pollfd ready[2] = {{reading.get(), POLLIN, 0}, {feeding.get(), POLLOUT, 0}};
      const int polled = ::poll(ready, feeding.get() >= 0 ? 2 : 1, remaining());
      if (polled < 0 && errno == EINTR) continue;
      if (polled < 0) {
        readFailed = true;
        break;
      }
      if (polled == 0) {
        timedOut = true;
        break;
      }
      if (feeding.get() >= 0 && ready[1].revents != 0) {
        const ssize_t sent =
            (ready[1].revents & POLLOUT) != 0
                ? ::send(feeding.get(), input.data() + written,
                         std::min<std::size_t>(input.size() - written, sizeof buffer),
                         MSG_NOSIGNAL | MSG_DONTWAIT)
                : -1;
        if (sent > 0) written += static_cast<std::size_t>(sent);
        // All of it given, or git takes no more: what it says shows why.
        const bool retry = sent < 0 && (errno == EAGAIN || errno == EINTR) &&
                           (ready[1].revents & (POLLERR | POLLHUP)) == 0;
        if (written == input.size() || (sent <= 0 && !retry)) feeding.reset();
      }
      if (ready[0].revents == 0) continue;
      const ssize_t n = ::read(reading.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        readFailed = true;
        break;
      }
      if (n == 0) break;
      output(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    feeding.reset();
    reading.reset();
    // git may go on after closing its output: it is waited for as long as
    // the time limit allows, woken when it ends where the kernel can tell.
    if (limited) {
      const YDescriptor ended(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
      pollfd done = {ended.get(), POLLIN, 0};
      while (ended.get() >= 0 && ::poll(&done, 1, remaining()) < 0 && errno == EINTR) {
      }
    }
    for (auto pause = std::chrono::microseconds(100); !timedOut;) {
      const pid_t waited = ::waitpid(pid, &status, limited ? WNOHANG : 0);
      if (waited == pid) break;
      if (waited < 0 && errno != EINTR) throwSystemError("waitpid");
      if (waited == 0) {
        if (remaining() == 0) {
          timedOut = true;
          break;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
      }
    }
  } catch (...) {
    stop();
    throw;
  }
  if (timedOut) {
    stop();
    throw YGitTimeLimit("'" + shown + "' did not finish within " + std::to_string(git.timeLimit) +
                        " s and was stopped; if git is only slow here, raise YEEP_GIT_TIME_LIMIT");
  }
  const std::string said = contentOf(messages.get());
  if (readFailed || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string how = readFailed ? "its output could not be read"
                      : WIFSIGNALED(status)
                          ? "it was killed by signal " + std::to_string(WTERMSIG(status))
                          : "it exited with " + std::to_string(WEXITSTATUS(status));
    throw YGitError(
        "'" + shown + "' failed: " + how + (said.empty() ? "" : "; git said: " + oneLine(said)),
        said);
  }
  if (!said.empty()) std::cerr << said << '\n';
}

std::string runGit(const YGitProgram& git, const std::vector<std::string>& args) {
  std::string output;
  runGit(git, args, "", [&output](std::string_view piece) { output.append(piece); });
  return output;
}

}  // namespace YEEP::tools
