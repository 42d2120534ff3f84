// SPDX-License-Identifier: MIT
// Prints the library's repository tags, one 'YYYY-MM-DD name' a line, by date.
#include <YEEP/YVersion.h>
#include <YEEP/tags/YGITTags.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::cout << "usage: listGITTags\n"
                 "Prints the tags that libYGITTags " YEEP_VERSION_STRING
                 " holds, one 'YYYY-MM-DD name' a line, by date.\n";
    return std::cout.flush() ? 0 : 1;
  }
  if (argc != 1) {
    std::cerr << "listGITTags: takes no arguments (--help tells what it does)\n";
    return 2;
  }
  for (const auto& [date, name] : YEEP::getGITTags()) {
    std::cout << date << ' ' << name << '\n';
  }
  // The last lines may still be buffered: a full disk shows only now.
  errno = 0;
  if (!std::cout.flush()) {
    std::cerr << "listGITTags: cannot write the tags"
              << (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()) << '\n';
    return 1;
  }
  return 0;
}
