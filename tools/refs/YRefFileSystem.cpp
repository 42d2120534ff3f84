// SPDX-License-Identifier: MIT
#include "YRefFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace YEEP::tools {

namespace {

class YSystemRefFileSystem final : public YRefFileSystem {
 public:
  int openFolder(const std::string& path) const override {
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }

  void closeFolder(int folder) const override { ::close(folder); }

  int statFolder(int folder, struct stat& info) const override { return ::fstat(folder, &info); }

  int statAt(int folder, const char* name, struct stat& info) const override {
    return ::fstatat(folder, name, &info, 0);
  }

  int statPath(const std::string& path, struct stat& info) const override {
    return ::stat(path.c_str(), &info);
  }

  bool list(int folder,
            const std::function<void(unsigned char, std::string_view)>& entry) const override {
    // A listing of its own, so that the folder's number stays the caller's.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return false;
    }
    for (;;) {
      errno = 0;
      const dirent* found = ::readdir(listing);
      if (found == nullptr) {
        const int error = errno;
        ::closedir(listing);
        errno = error;
        return error == 0;
      }
      const std::string_view name(found->d_name);
      if (name != "." && name != "..") entry(found->d_type, name);
    }
  }

  std::optional<std::string> read(const std::string& path) const override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
      throw YRefsUnreadable{};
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
        const int error = errno;
        ::close(fd);
        if (error == EISDIR) return std::nullopt;  // a folder, no ref's file
        throw YRefsUnreadable{};
      }
      if (n == 0) break;
      content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
  }

  bool stampsWithOwnClock(const std::string& path) const override {
    // File systems whose times the kernel takes from this machine's clock. Any
    // other (NFS, SMB, FUSE, 9p and virtio shares of a virtual machine, cluster
    // file systems) may take them from another machine's.
    constexpr std::uint64_t kLocal[] = {
        0xEF53,      // ext2, ext3, ext4
        0x58465342,  // xfs
        0x9123683E,  // btrfs
        0x01021994,  // tmpfs
        0x858458F6,  // ramfs
        0x794C7630,  // overlayfs
        0xF2F52010,  // f2fs
        0x2FC12FC1,  // zfs
        0xCA451A4E,  // bcachefs
        0x52654973,  // reiserfs
        0x3153464A,  // jfs
        0x4D44,      // vfat
        0x2011BAB0,  // exfat
        0x7366746E,  // ntfs3
    };
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0) return false;
    const auto type = static_cast<std::uint64_t>(info.f_type) & 0xFFFFFFFFU;
    return std::find(std::begin(kLocal), std::end(kLocal), type) != std::end(kLocal);
  }
};

}  // namespace

const YRefFileSystem& systemRefFileSystem() {
  static const YSystemRefFileSystem files;
  return files;
}

}  // namespace YEEP::tools
