// SPDX-License-Identifier: MIT
#include "YGitConfig.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iterator>

namespace YEEP::tools {

namespace {

// Turns git configuration, from files and from environment variables, into lists of settings, and
// writes those that could affect the tags as one text to compare. parseGitConfig pulls characters
// from a reader: readSection sets the current section, which the keys after it copy, and readValue
// fills in what follows an "=". The YGitConfigFiles constructor gathers the sources through
// addFile, which parses a file and then recurses into its includes, and puts the environment's own
// settings last. fingerprint and hasCondition only read that list. A text that does not parse has
// no settings but is kept whole.
bool isSpace(int c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isAlpha(int c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isKeyChar(int c) noexcept { return isAlpha(c) || (c >= '0' && c <= '9') || c == '-'; }
// Works on ASCII alone, so the process's locale has no say in how names compare; bytes outside A
// to Z come back as they are.
char lower(int c) noexcept { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

// The characters of a config text as git's reader hands them on: "\r\n" as
// one line break, and a line break at the end of the text.
class YConfigReader {
 public:
  // The view is kept, not copied, so the text must outlive the reader. A UTF-8 byte order mark at
  // the start is skipped; left in, its first byte could start neither a key nor a header, and
  // parseGitConfig would refuse the whole text.
  explicit YConfigReader(std::string_view text) : text_(text) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text_.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
      text_.remove_prefix(kByteOrderMark.size());
    }
  }

  int next() noexcept {
    // The end shows only once a read goes past the last character, so callers call next() first
    // and ask atEnd() after. The line break given here closes a last line that has none: "a=1"
    // reads as a, =, 1 and a line break, and only that last read sets the end.
    if (at_ >= text_.size()) {
      end_ = true;
      return '\n';
    }
    const auto c = static_cast<unsigned char>(text_[at_++]);
    // A "\r" without "\n" after it is handed on, and isSpace then counts it as a blank.
    if (c == '\r' && at_ < text_.size() && text_[at_] == '\n') {
      ++at_;
      return '\n';
    }
    return c;
  }
  bool atEnd() const noexcept { return end_; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  bool end_ = false;
};

// `[base]`, `[base.sub]` or `[base "sub"]`, after its "[".
bool readSection(YConfigReader& in, YConfigEntry& section) {
  // Drops the subsection of the header before, which would otherwise stick to a plain [base].
  section = YConfigEntry{};
  std::string base;
  for (;;) {
    int c = in.next();
    if (in.atEnd()) return false;
    if (c == ']') break;
    if (isSpace(c)) {
      // The extended form: blanks, then the quoted subsection, then "]".
      while (c != '\n' && isSpace(c)) c = in.next();
      if (c != '"') return false;
      std::string subsection;
      for (;;) {
        c = in.next();
        if (c == '\n') return false;
        if (c == '"') break;
        // A backslash stands for whatever character follows it: "a\"b" gives a"b, and \t gives a
        // plain t, unlike in a value.
        if (c == '\\') {
          c = in.next();
          if (c == '\n') return false;
        }
        subsection += static_cast<char>(c);
      }
      if (in.next() != ']') return false;
      if (base.empty()) return false;
      section.section = base;
      section.subsection = subsection;
      return true;
    }
    if (!isKeyChar(c) && c != '.') return false;
    base += lower(c);
  }
  if (base.empty()) return false;
  // Only the first dot splits, and this form has been lower-cased whole: [Branch.V1.2] gives
  // section branch and subsection v1.2, while [branch "V1.2"] keeps its capital V.
  const auto dot = base.find('.');
  section.section = base.substr(0, dot);
  if (dot != std::string::npos) section.subsection = base.substr(dot + 1);
  return true;
}

// A value, after its "=": to the end of the line, quotes and escapes undone,
// a comment and the blanks before it dropped.
bool readValue(YConfigReader& in, std::string& value) {
  bool quoted = false;
  bool comment = false;
  std::size_t trimmed = 0;  // the length without the blanks at its end, once blanks came
  for (;;) {
    int c = in.next();
    if (c == '\n') {
      if (quoted) return false;
      if (trimmed != 0) value.resize(trimmed);
      return true;
    }
    if (comment) continue;
    if (isSpace(c) && !quoted) {
      // Blanks are stored for now, since a later character may turn them into inner ones; trimmed
      // remembers where they began. In "a b  # c", b sets trimmed back to 0, so the first blank
      // stays; the next blanks set it to 3, and the line break cuts the value to "a b". Blanks
      // before the value are not stored at all.
      if (trimmed == 0) trimmed = value.size();
      if (!value.empty()) value += static_cast<char>(c);
      continue;
    }
    if (!quoted && (c == ';' || c == '#')) {
      comment = true;
      continue;
    }
    trimmed = 0;
    if (c == '\\') {
      c = in.next();
      switch (c) {
        // A backslash at the end of a line joins the next line on, inside quotes as well as
        // outside.
        case '\n':
          continue;
        case 't':
          c = '\t';
          break;
        case 'b':
          c = '\b';
          break;
        case 'n':
          c = '\n';
          break;
        case '\\':
        case '"':
          break;
        default:
          return false;
      }
      value += static_cast<char>(c);
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    value += static_cast<char>(c);
  }
}

// Splits "section.subsection.key" (or "section.key") into `entry`.
bool splitName(std::string_view name, YConfigEntry& entry) {
  // The section ends at the first dot and the key starts after the last, so a subsection may hold
  // dots itself: branch.v1.2.merge splits into branch, v1.2 and merge, while core.bare has no
  // subsection. A name without a dot, or with nothing before the first or after the last, is
  // refused.
  const auto first = name.find('.');
  const auto last = name.rfind('.');
  if (first == std::string_view::npos || first == 0 || last + 1 == name.size()) return false;
  entry.section.clear();
  std::transform(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(first),
                 std::back_inserter(entry.section), [](char c) { return lower(c); });
  entry.subsection = first == last ? "" : std::string(name.substr(first + 1, last - first - 1));
  entry.key.clear();
  std::transform(name.begin() + static_cast<std::ptrdiff_t>(last) + 1, name.end(),
                 std::back_inserter(entry.key), [](char c) { return lower(c); });
  return true;
}

// The sections that take no part in reading tags: the identities, remotes,
// branches and settings of porcelain commands that the build never runs.
constexpr std::string_view kNoPartInTheTags[] = {
    "advice",     "alias",     "author",    "branch", "color",  "commit", "committer",
    "credential", "diff",      "difftool",  "fetch",  "format", "gui",    "help",
    "log",        "merge",     "mergetool", "pull",   "push",   "rebase", "remote",
    "rerere",     "sendemail", "stash",     "status", "user"};

}  // namespace

std::string YConfigEntry::name() const {
  return (section.empty() ? "" : section + ".") + (subsection.empty() ? "" : subsection + ".") +
         key;
}

std::optional<std::vector<YConfigEntry>> parseGitConfig(std::string_view text) {
  YConfigReader in(text);
  std::vector<YConfigEntry> entries;
  YConfigEntry section;  // none before the first header: git takes such keys too
  bool comment = false;
  for (;;) {
    int c = in.next();
    if (c == '\n') {
      if (in.atEnd()) return entries;
      comment = false;
      continue;
    }
    if (comment || isSpace(c)) continue;
    if (c == '#' || c == ';') {
      comment = true;
      continue;
    }
    if (c == '[') {
      if (!readSection(in, section)) return std::nullopt;
      continue;
    }
    // A key must start with a letter; digits and hyphens are taken only after it. One bad line
    // refuses the whole text, along with the settings already read.
    if (!isAlpha(c)) return std::nullopt;
    // A copy, so that the header stays in force for the keys after this one.
    YConfigEntry entry = section;
    entry.key = lower(c);
    for (;;) {
      c = in.next();
      if (in.atEnd() || !isKeyChar(c)) break;
      entry.key += lower(c);
    }
    while (c == ' ' || c == '\t') c = in.next();
    // A line break right after the key leaves hasValue false, which gitBoolean takes as true; "key
    // =" goes through readValue and gives an empty value, which it takes as false.
    if (c != '\n') {
      if (c != '=' || !readValue(in, entry.value)) return std::nullopt;
      entry.hasValue = true;
    }
    entries.push_back(std::move(entry));
    if (in.atEnd()) return entries;
  }
}

std::vector<YConfigEntry> environmentConfig(const YVariableLookup& variable) {
  std::vector<YConfigEntry> entries;
  const auto add = [&entries](std::string_view name, std::string value, bool hasValue) {
    YConfigEntry entry;
    // A name that cannot be split is skipped, and the settings after it are still read.
    if (!splitName(name, entry)) return;
    entry.value = std::move(value);
    entry.hasValue = hasValue;
    entries.push_back(std::move(entry));
  };
  // 'name=value' or 'name'='value' a setting, single-quoted as a shell
  // quotes, separated by blanks.
  if (const char* parameters = variable("GIT_CONFIG_PARAMETERS")) {
    std::string_view rest(parameters);
    // Takes one quoted word off the front of rest. In 'it'\''s' the word first closes after "it",
    // the three characters \'' add one quote, and reading goes on with "s", giving "it's". False
    // means that no word starts here or that it is not closed.
    const auto quoted = [&rest](std::string& out) {
      if (rest.empty() || rest.front() != '\'') return false;
      rest.remove_prefix(1);
      for (;;) {
        const auto end = rest.find('\'');
        if (end == std::string_view::npos) return false;
        out.append(rest.substr(0, end));
        rest.remove_prefix(end + 1);
        if (rest.substr(0, 3) != "\\''") return true;
        out += '\'';
        rest.remove_prefix(3);
      }
    };
    for (;;) {
      while (!rest.empty() && isSpace(rest.front())) rest.remove_prefix(1);
      std::string first;
      // Also the way out at the end of the text, where no quote is left to open a word. Settings
      // added up to here stay.
      if (!quoted(first)) break;
      if (!rest.empty() && rest.front() == '=') {
        rest.remove_prefix(1);
        std::string value;
        if (!quoted(value)) break;
        add(first, std::move(value), true);
      } else if (const auto equals = first.find('='); equals != std::string::npos) {
        add(std::string_view(first).substr(0, equals), first.substr(equals + 1), true);
      } else {
        add(first, "", false);
      }
    }
  }
  if (const char* count = variable("GIT_CONFIG_COUNT")) {
    // Text that does not start with a number gives 0, so no pairs are read; the bound in the loop
    // limits the work for a huge count.
    const long n = std::strtol(count, nullptr, 10);
    for (long i = 0; i < n && i < 100000; ++i) {
      const std::string number = std::to_string(i);
      const char* key = variable(("GIT_CONFIG_KEY_" + number).c_str());
      const char* value = variable(("GIT_CONFIG_VALUE_" + number).c_str());
      // The first missing key ends the list, while a missing value counts as an empty one.
      if (key == nullptr) break;
      add(key, value != nullptr ? value : "", true);
    }
  }
  return entries;
}

std::optional<bool> gitBoolean(std::optional<std::string_view> value) {
  if (!value) return true;
  if (value->empty()) return false;
  std::string text(*value);
  std::string lowered;
  std::transform(text.begin(), text.end(), std::back_inserter(lowered),
                 [](char c) { return lower(c); });
  if (lowered == "true" || lowered == "yes" || lowered == "on") return true;
  if (lowered == "false" || lowered == "no" || lowered == "off") return false;
  // An int, as git_parse_int takes one: strtoimax in any base, then a unit.
  errno = 0;
  char* end = nullptr;
  const long long number = std::strtoll(text.c_str(), &end, 0);
  // strtoll reports overflow through errno, which is why it is cleared first; an end still at the
  // start means there were no digits.
  if (errno != 0 || end == text.c_str()) return std::nullopt;
  long long factor = 1;
  const std::string_view unit(end);
  if (unit == "k" || unit == "K") {
    factor = 1024LL;
  } else if (unit == "m" || unit == "M") {
    factor = 1024LL * 1024;
  } else if (unit == "g" || unit == "G") {
    factor = 1024LL * 1024 * 1024;
  } else if (!unit.empty()) {
    return std::nullopt;
  }
  // Divides the limit instead of multiplying the number, so the check itself cannot overflow. With
  // a 32-bit int the limit for "2g" is 2147483647 / 1073741824 = 1, so "2g" is refused, while "1g"
  // is true.
  if (number > INT_MAX / factor || number < INT_MIN / factor) return std::nullopt;
  return number != 0;
}

std::optional<bool> gitBoolean(const YConfigEntry& entry) {
  return gitBoolean(entry.hasValue ? std::optional<std::string_view>(entry.value) : std::nullopt);
}

bool canChangeTheTags(std::string_view section) noexcept {
  // The comparison is exact, so the section must come in lower case, as the parser leaves it.
  return std::none_of(std::begin(kNoPartInTheTags), std::end(kNoPartInTheTags),
                      [section](std::string_view name) { return name == section; });
}

std::vector<std::string> includedFiles(const std::vector<YConfigEntry>& entries,
                                       const std::string& base, const std::string& home) {
  std::vector<std::string> files;
  for (const auto& entry : entries) {
    if (entry.key != "path" || !entry.hasValue || entry.value.empty()) continue;
    // An include takes no subsection and an includeIf needs one, its condition, so [include "x"]
    // and a bare [includeIf] name no file.
    const bool include = entry.section == "include" && entry.subsection.empty();
    const bool includeIf = entry.section == "includeif" && !entry.subsection.empty();
    if (!include && !includeIf) continue;
    const std::string& path = entry.value;
    if (path.rfind("~/", 0) == 0) {
      // Cuts only the "~": with home /h, "~/x" becomes /h/x. Without a home the path is dropped.
      if (!home.empty()) files.push_back(home + path.substr(1));
    } else if (path.front() == '/') {
      files.push_back(path);
    } else if (!base.empty()) {
      files.push_back(base);
      files.back().append("/").append(path);
    }
  }
  return files;
}

YGitConfigFiles::YGitConfigFiles(const std::string& gitDir, const std::string& commonDir,
                                 const YVariableLookup& variable, const YFileReader& read) {
  const auto value = [&variable](const char* name) {
    const char* found = variable(name);
    return std::string(found != nullptr ? found : "");
  };
  // Must be set before the first addFile, which resolves "~/" in includes with it.
  home_ = value("HOME");
  addFile(commonDir + "/config", read);
  addFile(gitDir + "/config.worktree", read);
  if (const std::string global = value("GIT_CONFIG_GLOBAL"); !global.empty()) {
    addFile(global, read);
  } else {
    const std::string xdg = value("XDG_CONFIG_HOME");
    if (!xdg.empty()) {
      addFile(xdg + "/git/config", read);
    } else if (!home_.empty()) {
      addFile(home_ + "/.config/git/config", read);
    }
    if (!home_.empty()) addFile(home_ + "/.gitconfig", read);
  }
  // A value git refuses stops git: whatever it is, it counts below.
  const char* noSystem = variable("GIT_CONFIG_NOSYSTEM");
  if (noSystem == nullptr || !gitBoolean(std::string_view(noSystem)).value_or(false)) {
    const std::string system = value("GIT_CONFIG_SYSTEM");
    addFile(system.empty() ? "/etc/gitconfig" : system, read);
  }
  // Always there, so that only settings that count tell one environment from
  // another.
  std::vector<YConfigEntry> entries = environmentConfig(variable);
  // Relative includes name nothing here: git refuses them outside files.
  for (const auto& included : includedFiles(entries, "", home_)) addFile(included, read, 1);
  sources_.push_back({"config from the environment", std::string(), std::move(entries)});
}

void YGitConfigFiles::addFile(const std::string& path, const YFileReader& read, int depth) {
  // Keeps files that include each other from recursing in a circle, and leaves a file named twice
  // at its first place. Paths are compared as spelled.
  if (path.empty() || std::find(seen_.begin(), seen_.end(), path) != seen_.end()) return;
  seen_.push_back(path);
  YSource source{"config " + path, read(path), std::nullopt};
  if (source.raw) source.entries = parseGitConfig(*source.raw);
  // A copy, taken before source is moved away: the calls below add to sources_, and a reference
  // into it would dangle once the vector grows.
  const std::vector<YConfigEntry> entries = source.entries.value_or(std::vector<YConfigEntry>{});
  sources_.push_back(std::move(source));
  // A file at depth 10 is itself recorded; only its includes are not followed.
  if (depth >= 10) return;
  const auto slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? "." : path.substr(0, slash);
  for (const auto& included : includedFiles(entries, base, home_)) {
    addFile(included, read, depth + 1);
  }
}

bool YGitConfigFiles::hasCondition(std::string_view kind) const {
  for (const auto& source : sources_) {
    if (!source.entries) continue;
    for (const auto& entry : *source.entries) {
      // Tests the start only, in the case as written: [includeIf "onbranch:main"] matches the kind
      // "onbranch:".
      if (entry.section == "includeif" && entry.subsection.rfind(kind, 0) == 0) return true;
    }
  }
  return false;
}

std::string YGitConfigFiles::fingerprint() const {
  // A condition on the remotes' URLs keeps the remotes in.
  const bool remotesCount = hasCondition("hasconfig:");
  std::string text;
  for (const auto& source : sources_) {
    text += source.name;
    // Neither text nor settings means that read found no file; text alone means that the parser
    // refused it, and then the whole text goes in.
    if (!source.raw && !source.entries) {
      text += " absent\n";
    } else if (!source.entries) {
      text += " unparsed\n" + *source.raw + "\n";
    } else {
      text += "\n";
      for (const auto& entry : *source.entries) {
        if (!canChangeTheTags(entry.section) && !(remotesCount && entry.section == "remote")) {
          continue;
        }
        const std::string name = entry.name();
        text += std::to_string(name.size()) + ":" + name + " ";
        // Lengths come first so that a blank or line break inside a value cannot pass for the
        // start of another setting: core.bare set to true becomes "9:core.bare 4:true". A key
        // without a value gives "-" and an empty value "0:", since the two differ as booleans.
        text += entry.hasValue ? std::to_string(entry.value.size()) + ":" + entry.value : "-";
        text += "\n";
      }
    }
  }
  return text;
}

}  // namespace YEEP::tools
