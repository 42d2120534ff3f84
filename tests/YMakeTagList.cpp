// SPDX-License-Identifier: MIT
// Writes a tag list of N tags with names and dates like a large repository's:
// versions, release candidates, dated releases and build numbers, over 20
// years, about four tags a date, the dates not rising with the names; after
// any further tags given as name and date.
//
//   YMakeTagList N OUTPUT [NAME DATE]...
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 == 0) {
    std::cerr << "usage: YMakeTagList N OUTPUT [NAME DATE]...\n";
    return 2;
  }
  const long count = std::atol(argv[1]);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  for (int arg = 3; arg + 1 < argc; arg += 2) out << argv[arg] << ' ' << argv[arg + 1] << '\n';
  constexpr long kDaysIn20Years = 7305;
  const long days = count / 4 < 1 ? 1 : (count / 4 > kDaysIn20Years ? kDaysIn20Years : count / 4);
  for (long i = 0; i < count; ++i) {
    std::tm tm{};
    tm.tm_year = 2005 - 1900;
    tm.tm_mon = 0;
    tm.tm_mday = 1 + static_cast<int>((i * 7919) % days);
    tm.tm_hour = 12;
    const std::time_t when = timegm(&tm);
    std::tm date{};
    gmtime_r(&when, &date);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &date);
    const long a = i / 10000;
    const long b = i / 100 % 100;
    const long c = i % 100;
    switch (i % 4) {
      case 0:
        out << 'v' << a << '.' << b << '.' << c;
        break;
      case 1:
        out << 'v' << a << '.' << b << '.' << c << "-rc" << 1 + i % 3;
        break;
      case 2:
        out << "release-" << text << '-' << i;
        break;
      default:
        out << "build/" << i;
        break;
    }
    out << ' ' << text << '\n';
  }
  out.close();
  return out ? 0 : 1;
}
