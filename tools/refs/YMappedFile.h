// SPDX-License-Identifier: MIT
// A file read in place: mapped into memory, not copied, for files of
// megabytes that a build reads at every run (packed-refs, the ref file cache).
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace YEEP::tools {

// The content of a regular file, mapped while this lives. Files written by
// renaming a new one over them, as git and this generator write theirs, keep
// what was mapped.
class YMappedFile {
 public:
  enum class YState { kMapped, kAbsent, kUnreadable };

  explicit YMappedFile(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      // Only a missing file is none: a path through a file (ENOTDIR) is a
      // file that cannot be read, as git takes it.
      state_ = errno == ENOENT ? YState::kAbsent : YState::kUnreadable;
      return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      state_ = YState::kUnreadable;
      return;
    }
    size_ = static_cast<std::size_t>(info.st_size);
    if (size_ > 0) {
      void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (data == MAP_FAILED) {
        size_ = 0;
        state_ = YState::kUnreadable;
      } else {
        data_ = static_cast<const char*>(data);
      }
    }
    ::close(fd);
  }
  ~YMappedFile() {
    if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
  }
  YMappedFile(const YMappedFile&) = delete;
  YMappedFile& operator=(const YMappedFile&) = delete;

  YState state() const { return state_; }
  // The content; empty unless mapped.
  std::string_view text() const { return {data_, data_ == nullptr ? 0 : size_}; }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  YState state_ = YState::kMapped;
};

}  // namespace YEEP::tools
