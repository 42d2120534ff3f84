// SPDX-License-Identifier: MIT
// The calls on the file system that reading loose refs makes: open a folder,
// stat it and what is in it, list it, read a file, and tell whose clock stamps
// its times. Behind one small interface, so that a test hands the reader a
// file system of its own (coarse times, a clock that lags, entries of no
// kind) and no test has to wait for a real clock.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace YEEP::tools {

// A file could not be read: what was read from the refs is not to be trusted.
struct YRefsUnreadable {};

// The file system calls of the ref reader. The calls that take a folder take
// what openFolder gave; each may be called from several threads at once.
class YRefFileSystem {
 public:
  virtual ~YRefFileSystem() = default;

  // The folder at `path`, opened for the calls below: a number of its own, or
  // -1 with errno set (ENOENT or ENOTDIR when there is none).
  virtual int openFolder(const std::string& path) const = 0;
  virtual void closeFolder(int folder) const = 0;
  // What stat says of the open folder itself, or of the entry `name` in it
  // with links followed: 0, or -1 with errno set.
  virtual int statFolder(int folder, struct stat& info) const = 0;
  virtual int statAt(int folder, const char* name, struct stat& info) const = 0;
  // What stat says of the file at `path`: 0, or -1 with errno set.
  virtual int statPath(const std::string& path, struct stat& info) const = 0;
  // Calls `entry` with the type readdir gives (DT_DIR, DT_REG, DT_LNK,
  // DT_UNKNOWN...) and the name of every entry of the open folder but '.' and
  // '..'; false with errno set when it cannot be listed.
  virtual bool list(int folder,
                    const std::function<void(unsigned char, std::string_view)>& entry) const = 0;
  // The whole content of the file at `path`, or nullopt when there is none;
  // throws YRefsUnreadable when it cannot be read.
  virtual std::optional<std::string> read(const std::string& path) const = 0;
  // Whether the times of the files below `path` are stamped by this machine's
  // own clock, as a local file system's are; not those of a network share or
  // a virtual machine's, whose server or host stamps them.
  virtual bool stampsWithOwnClock(const std::string& path) const = 0;
};

// The system's own calls.
const YRefFileSystem& systemRefFileSystem();

// Nanoseconds since the epoch, as a file's times are kept.
inline std::int64_t nanosecondsOf(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace YEEP::tools
