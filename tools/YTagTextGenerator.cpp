// Turns the repository's tags into the tag text compiled into the library.
//
//   YTagTextGenerator [--list] file LIST OUTPUT
//   YTagTextGenerator [--list] git GIT SOURCE_DIR OUTPUT
//
// The tags come from a tag list, LIST, which holds one tag a line,
// `name YYYY-MM-DD` (blank lines are ignored), or from the tags of the git
// repository whose top level is SOURCE_DIR, asked of the git program GIT. The
// program checks every tag, sorts them by name in byte order and writes OUTPUT
// as a C++ string literal: the pairs joined by single spaces. With --list it
// writes a tag list instead.
//
// OUTPUT is rewritten only when its content changes, so that unchanged tags
// rebuild nothing. Any fault stops the program with a message naming the
// entry (and, for a list, the file and the line), and exit status 1.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

std::string shown(std::string_view text) {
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
    throw YListError(where + ": tag name " + shown(name) +
                     " is not printable ASCII without whitespace");
  }
  if (!isDate(date)) {
    throw YListError(where + ": tag " + shown(name) + " has date " + shown(date) +
                     ", which is not a calendar date written YYYY-MM-DD");
  }
  const auto [first, inserted] = seen.emplace(name, where);
  if (!inserted) {
    throw YListError(where + ": tag " + shown(name) + " is listed twice (first at " +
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
      throw YListError(where + ": expected 'name YYYY-MM-DD', found " + shown(line));
    }
    addTag(tags, seen, where, std::string(begin, nameEnd), std::string(dateBegin, dateEnd));
  }
  if (file.bad()) throw YListError(path + ": cannot read the tag list");
  if (tags.empty()) throw YListError(path + ": the tag list holds no tag");
  return tags;
}

// Runs git with `args` and returns what it printed; its error output goes to
// ours. Variables that could point git at another repository are dropped, so
// it only ever sees the one at the directory it is given.
std::string runGit(const std::string& git, std::vector<std::string> args) {
  args.insert(args.begin(), git);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  static constexpr const char* kRedirecting[] = {
      "GIT_DIR=", "GIT_WORK_TREE=", "GIT_COMMON_DIR=", "GIT_INDEX_FILE=",
      "GIT_OBJECT_DIRECTORY=", "GIT_ALTERNATE_OBJECT_DIRECTORIES=", "GIT_NAMESPACE=",
      "GIT_CEILING_DIRECTORIES=", "GIT_DISCOVERY_ACROSS_FILESYSTEM=", "GIT_PREFIX="};
  std::vector<char*> envp;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view entry(*variable);
    const bool drop = std::any_of(std::begin(kRedirecting), std::end(kRedirecting),
                                  [entry](std::string_view name) { return entry.rfind(name, 0) == 0; });
    if (!drop) envp.push_back(*variable);
  }
  envp.push_back(nullptr);

  int out[2];
  if (pipe(out) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, git.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    throw std::runtime_error("cannot run " + git + ": " + std::strerror(spawned));
  }
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string command;
    for (const auto& arg : args) command += (command.empty() ? "" : " ") + arg;
    throw std::runtime_error("'" + command + "' failed (see git's message above)");
  }
  return output;
}

// The tags of the repository whose top level is `sourceDir`, each with its
// creator date: the tagger date of an annotated tag, the commit date of a
// lightweight one, in that date's own time zone.
std::vector<YTag> readGit(const std::string& git, const std::string& sourceDir) {
  std::string top = runGit(git, {"-C", sourceDir, "rev-parse", "--show-toplevel"});
  while (!top.empty() && (top.back() == '\n' || top.back() == '\r')) top.pop_back();
  namespace fs = std::filesystem;
  if (fs::weakly_canonical(top) != fs::weakly_canonical(sourceDir)) {
    throw YListError(sourceDir + " is not the top of its own git work tree (it lies inside " +
                     top + "), so its tags are not this project's");
  }
  // One tag a line (names cannot hold line breaks), name and date split by NUL.
  const std::string listing =
      runGit(git, {"-C", sourceDir, "for-each-ref", "--format=%(refname)%00%(creatordate:short)",
                   "refs/tags"});
  std::vector<YTag> tags;
  std::map<std::string, std::string> seen;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const auto split = line.find('\0');
    std::string name = line.substr(0, split);
    constexpr std::string_view kPrefix = "refs/tags/";
    if (name.rfind(kPrefix, 0) == 0) name.erase(0, kPrefix.size());
    const std::string date = split == std::string::npos ? "" : line.substr(split + 1);
    const std::string where = "git tag " + shown(name);
    if (date.empty()) {
      throw YListError(where + " has no date (it points at neither a commit nor an annotated "
                       "tag object)");
    }
    addTag(tags, seen, where, std::move(name), date);
  }
  if (tags.empty()) throw YListError(sourceDir + ": the git repository has no tag");
  return tags;
}

std::vector<YTag> sortedByName(std::vector<YTag> tags) {
  std::sort(tags.begin(), tags.end(),
            [](const YTag& a, const YTag& b) { return a.name < b.name; });
  return tags;
}

// The tags as a tag list, sorted by name.
std::string renderList(const std::vector<YTag>& tags) {
  std::string out;
  for (const auto& tag : sortedByName(tags)) out += tag.name + ' ' + tag.date + '\n';
  return out;
}

// The tag text as C++ string literals, one pair a line. Only letters, digits
// and a few punctuation characters are written as they are; every other
// character, quotes and backslashes included, becomes a three-digit octal
// escape, so no name can end the literal or form an escape of its own.
std::string renderText(const std::vector<YTag>& tags) {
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
  for (const auto& tag : sortedByName(tags)) {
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
  std::cerr << "usage: YTagTextGenerator [--list] file LIST OUTPUT\n"
               "       YTagTextGenerator [--list] git GIT SOURCE_DIR OUTPUT\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool list = !args.empty() && args[0] == "--list";
    if (list) args.erase(args.begin());
    std::vector<YTag> tags;
    if (args.size() == 3 && args[0] == "file") {
      tags = readList(args[1]);
    } else if (args.size() == 4 && args[0] == "git") {
      tags = readGit(args[1], args[2]);
    } else {
      return usage();
    }
    writeIfChanged(args.back(), list ? renderList(tags) : renderText(tags));
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "error: " << error.what() << '\n';
    return 1;
  }
}
