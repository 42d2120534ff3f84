// SPDX-License-Identifier: MIT
// Runs a shell command and keeps what it printed, for tests that drive the
// project's programs and git.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace YEEP::test {

struct YRun {
  int status = -1;  // the exit status, or -1 if the command did not exit
  std::string output;
};

// Runs `command` with /bin/sh; `output` is its standard output (append 2>&1
// to the command for its errors too).
inline YRun runCommand(const std::string& command) {
  YRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    run.output.append(buffer, n);
  }
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace YEEP::test
