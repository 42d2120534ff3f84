// SPDX-License-Identifier: MIT
// Prints the library's repository tags, one 'YYYY-MM-DD name' a line, by date.
#include <YEEP/YVersion.h>
#include <YEEP/tags/YGITTags.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <ostream>
#include <string>
#include <string_view>

namespace {

// Whether everything written to `out` reached it; if not, says so on the
// error output with the reason the system gave (a full disk, a closed pipe).
bool written(std::ostream& out, const char* what) {
  if (out.flush()) return true;
  const int reason = errno;
  std::cerr << "listGITTags: cannot write " << what
            << (reason != 0 ? std::string(": ") + std::strerror(reason) : std::string()) << '\n';
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view option = argc == 2 ? argv[1] : "";
  if (argc == 2 && (option == "--help" || option == "-h")) {
    errno = 0;
    std::cout << "usage: listGITTags [--help | --version]\n"
                 "Prints the tags that libYGITTags " YEEP_VERSION_STRING
                 " holds, one 'YYYY-MM-DD name' a line, by date.\n";
    return written(std::cout, "the usage") ? 0 : 1;
  }
  if (argc == 2 && option == "--version") {
    errno = 0;
    std::cout << "listGITTags (YEEP) " YEEP_VERSION_STRING "\n";
    return written(std::cout, "the version") ? 0 : 1;
  }
  if (argc != 1) {
    if (argc > 2) {
      std::cerr << "listGITTags: takes one option at most\n";
    } else if (option.size() > 1 && option[0] == '-') {
      std::cerr << "listGITTags: unknown option '" << option << "'\n";
    } else {
      std::cerr << "listGITTags: takes no argument besides an option, not '" << option << "'\n";
    }
    std::cerr << "usage: listGITTags [--help | --version]\n";
    return 2;
  }
  const auto& tags = YEEP::getGITTags();
  // The first write that fails sets errno; nothing after it writes.
  errno = 0;
  for (const auto& [date, name] : tags) {
    if (!(std::cout << date << ' ' << name << '\n')) break;
  }
  // The last lines may still be buffered: a full disk shows only now.
  return written(std::cout, "the tags") ? 0 : 1;
}
