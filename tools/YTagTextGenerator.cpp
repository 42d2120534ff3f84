// Turns the tag list into the tag text compiled into the library.
//
//   YTagTextGenerator file LIST OUTPUT
//
// LIST holds one tag a line, `name YYYY-MM-DD`; blank lines are ignored. The
// program checks every line, sorts the tags by name in byte order and writes
// OUTPUT as a C++ string literal: the pairs joined by single spaces. OUTPUT is
// rewritten only when its content changes, so that an unchanged list rebuilds
// nothing. Any fault in the list stops it with a message naming the file, the
// line and the entry, and exit status 1.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct YTag {
  std::string name;
  std::string date;
};

class YListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int number(std::string_view digits) {
  int value = 0;
  for (const char c : digits) value = value * 10 + (c - '0');
  return value;
}

// Whether `date` is a real calendar date written YYYY-MM-DD.
bool isDate(std::string_view date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
  for (const std::size_t i : {0U, 1U, 2U, 3U, 5U, 6U, 8U, 9U}) {
    if (!isDigit(date[i])) return false;
  }
  const int year = number(date.substr(0, 4));
  const int month = number(date.substr(5, 2));
  const int day = number(date.substr(8, 2));
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// A tag name is a non-empty run of printable ASCII characters other than the
// blank: the tag text separates its tokens by blanks.
bool isName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return c > ' ' && c < '\x7f';
  });
}

std::string quoted(std::string_view text) {
  std::string result = "'";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      result += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      result += escape;
    }
  }
  return result + "'";
}

// Checks one tag and adds it, or throws with `where` in front of the message.
void addTag(std::vector<YTag>& tags, std::map<std::string, std::string>& seen,
            const std::string& where, std::string name, std::string date) {
  if (!isName(name)) {
    throw YListError(where + ": tag name " + quoted(name) +
                     " is not printable ASCII without whitespace");
  }
  if (!isDate(date)) {
    throw YListError(where + ": tag " + quoted(name) + " has date " + quoted(date) +
                     ", which is not a calendar date written YYYY-MM-DD");
  }
  const auto [first, inserted] = seen.emplace(name, where);
  if (!inserted) {
    throw YListError(where + ": tag " + quoted(name) + " is listed twice (first at " +
                     first->second + ")");
  }
  tags.push_back({std::move(name), std::move(date)});
}

std::vector<YTag> readList(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw YListError(path + ": cannot open the tag list");
  std::vector<YTag> tags;
  std::map<std::string, std::string> seen;
  std::string line;
  for (int lineNumber = 1; std::getline(file, line); ++lineNumber) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = path + ":" + std::to_string(lineNumber);
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const auto begin = std::find_if_not(line.begin(), line.end(), blank);
    const auto nameEnd = std::find_if(begin, line.end(), blank);
    const auto dateBegin = std::find_if_not(nameEnd, line.end(), blank);
    const auto dateEnd = std::find_if(dateBegin, line.end(), blank);
    const auto end = std::find_if_not(dateEnd, line.end(), blank);
    if (begin == line.end()) continue;
    if (dateBegin == line.end() || end != line.end()) {
      throw YListError(where + ": expected 'name YYYY-MM-DD', found " + quoted(line));
    }
    addTag(tags, seen, where, std::string(begin, nameEnd), std::string(dateBegin, dateEnd));
  }
  if (file.bad()) throw YListError(path + ": cannot read the tag list");
  if (tags.empty()) throw YListError(path + ": the tag list holds no tag");
  return tags;
}

// The tag text as C++ string literals, one pair a line. Only letters, digits
// and a few punctuation characters are written as they are; every other
// character, quotes and backslashes included, becomes a three-digit octal
// escape, so no name can end the literal or form an escape of its own.
std::string renderText(std::vector<YTag> tags) {
  std::sort(tags.begin(), tags.end(),
            [](const YTag& a, const YTag& b) { return a.name < b.name; });
  std::string out = "// Generated from the tag list by YTagTextGenerator; do not edit.\n";
  const auto literal = [&out](std::string_view text) {
    for (const char c : text) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) ||
                         c == ' ' || c == '.' || c == '-' || c == '_' || c == '+' || c == '/';
      if (plain) {
        out += c;
      } else {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\%03o", static_cast<unsigned char>(c));
        out += escape;
      }
    }
  };
  bool first = true;
  for (const auto& tag : tags) {
    out += '"';
    if (!first) out += ' ';
    first = false;
    literal(tag.name);
    out += ' ';
    literal(tag.date);
    out += "\"\n";
  }
  if (tags.empty()) out += "\"\"\n";
  return out;
}

// Replaces `path` with `content` unless it already holds exactly that.
void writeIfChanged(const std::string& path, const std::string& content) {
  {
    std::ifstream existing(path, std::ios::binary);
    if (existing) {
      std::ostringstream current;
      current << existing.rdbuf();
      if (current.str() == content) return;
    }
  }
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out) throw std::runtime_error(temporary + ": cannot write");
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    throw std::runtime_error(path + ": cannot replace");
  }
}

int usage() {
  std::cerr << "usage: YTagTextGenerator file LIST OUTPUT\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "file") {
      writeIfChanged(args[2], renderText(readList(args[1])));
      return 0;
    }
    return usage();
  } catch (const std::exception& error) {
    std::cerr << "error: " << error.what() << '\n';
    return 1;
  }
}
