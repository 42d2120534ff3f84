// SPDX-License-Identifier: MIT
#include "YTagText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace YEEP::tools {

namespace {

void appendLiteral(std::string& out, std::string_view text) {
  for (const char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == ' ' || c == '.' || c == '-' || c == '_' || c == '+' || c == '/';
    if (plain) {
      out += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      out += '\\';
      out += static_cast<char>('0' + (byte >> 6));
      out += static_cast<char>('0' + ((byte >> 3) & 7));
      out += static_cast<char>('0' + (byte & 7));
    }
  }
}

}  // namespace

std::string renderTagText(const std::vector<YTag>& tags) {
  std::string out =
      "// Generated from the repository's tags by YEEPTagTextGenerator; do not edit.\n";
  std::size_t size = out.size();
  for (const auto& tag : tags) size += tag.name.size() + tag.date.size() + 6;
  out.reserve(size);
  // One pair a line, each line one literal, so that a change of tags is a
  // change of their lines; past ten thousand pairs, lines of a kilobyte or
  // so, since a compiler reads a few long literals much faster than a
  // million short ones (0.7 s against 1.2 s for a million tags).
  const std::size_t kLine = tags.size() > 10000 ? 1024 : 0;
  std::size_t line = out.size();
  out += '"';
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i > 0) {
      if (out.size() - line >= kLine) {
        out += "\"\n";
        line = out.size();
        out += '"';
      }
      out += ' ';
    }
    appendLiteral(out, tags[i].name);
    out += ' ';
    out += tags[i].date;
  }
  out += "\"\n";
  return out;
}

std::string renderTagList(const std::vector<YTag>& tags) {
  std::string out;
  for (const auto& tag : tags) {
    out += tag.name;
    out += ' ';
    out += tag.date;
    out += '\n';
  }
  return out;
}

bool readFileInto(const std::string& path, std::string& content) {
  // Only a regular file: a directory opens, then fails at its first read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  // Read straight into the content, sized as stat says, and grown if the
  // file grows meanwhile.
  std::size_t size = 0;
  content.resize(ok ? static_cast<std::size_t>(info.st_size) + 1 : 0);
  while (ok) {
    if (size == content.size()) content.resize(2 * size + 65536);
    const ssize_t n = ::read(fd, content.data() + size, content.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    size += static_cast<std::size_t>(n);
  }
  content.resize(size);
  ::close(fd);
  return ok;
}

bool fileHolds(const std::string& path, std::string_view content) {
  std::ifstream existing(path, std::ios::binary | std::ios::ate);
  if (!existing || static_cast<std::size_t>(existing.tellg()) != content.size()) return false;
  existing.seekg(0);
  std::string current(content.size(), '\0');
  return existing.read(current.data(), static_cast<std::streamsize>(current.size())) &&
         current == content;
}

bool writeIfChanged(const std::string& path, const std::string& content) {
  if (fileHolds(path, content)) return false;
  // A name of its own, so that two builds writing at once never share one.
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    throw std::runtime_error(path + ": cannot create a temporary file: " +
                             std::error_code(errno, std::generic_category()).message());
  }
  const auto fail = [&temporary](int code, const char* what) {
    ::unlink(temporary.c_str());
    throw std::runtime_error(temporary + ": cannot " + what + ": " +
                             std::error_code(code, std::generic_category()).message());
  };
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int code = n < 0 ? errno : ENOSPC;
      ::close(fd);
      fail(code, "write");
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // Readable by the other users of a shared tree, whatever mkstemp made.
  const int modeFailed = ::fchmod(fd, 0644) != 0 ? errno : 0;
  const int closeFailed = ::close(fd) != 0 ? errno : 0;
  if (modeFailed != 0) fail(modeFailed, "set the mode of");
  if (closeFailed != 0) fail(closeFailed, "write");
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(temporary.c_str());
    throw std::runtime_error(
        path + ": cannot replace: " + std::error_code(code, std::generic_category()).message());
  }
  return true;
}

}  // namespace YEEP::tools
