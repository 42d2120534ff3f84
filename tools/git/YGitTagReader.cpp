// SPDX-License-Identifier: MIT
#include "YGitTagReader.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "YGit.h"
#include "YGitConfig.h"
#include "YGitObjects.h"
#include "YRefsFingerprint.h"
#include "YTagText.h"

namespace YEEP::tools {

namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::string_view rest(text);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    result.emplace_back(line);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return result;
}

std::vector<std::string> withRepository(const std::string& dir, std::vector<std::string> args) {
  std::vector<std::string> command = repositoryArguments(dir);
  command.insert(command.end(), std::make_move_iterator(args.begin()),
                 std::make_move_iterator(args.end()));
  return command;
}

// What a tag's date needs of one object.
struct YObject {
  std::string type;     // tag, commit, tree or blob; empty when git has no such object
  std::string date;     // the tagger's or committer's date; empty for none
  std::string problem;  // why fsck rejects the line the date would come from
  std::string target;   // what a tag points at
  bool tagger = false;  // a tag with a tagger line, whatever it holds
};

// Reads `git cat-file --batch` output as it comes: each object's header line,
// then its content, of which only the header lines are kept, and only for
// tags and commits.
class YBatchReader {
 public:
  explicit YBatchReader(std::map<std::string, YObject>& objects) : objects_(objects) {}

  void read(std::string_view piece) {
    while (!piece.empty()) {
      if (left_ == 0) {
        const auto end = piece.find('\n');
        line_.append(piece.substr(0, end));
        if (end == std::string_view::npos) return;
        piece.remove_prefix(end + 1);
        startObject();
        line_.clear();
        continue;
      }
      const std::string_view taken = piece.substr(0, left_);
      piece.remove_prefix(taken.size());
      left_ -= taken.size();
      if (keep_ && !headersDone_) {
        const std::size_t from = content_.size() > 0 ? content_.size() - 1 : 0;
        content_.append(taken);
        const auto blank = content_.find("\n\n", from);
        if (blank != std::string::npos) {
          content_.resize(blank + 1);
          headersDone_ = true;
        }
      }
      if (left_ == 0) finishObject();
    }
  }

  // Whether every object announced was read whole.
  bool complete() const noexcept { return left_ == 0 && line_.empty(); }

 private:
  // "OID TYPE SIZE", or "OID missing".
  void startObject() {
    const auto first = line_.find(' ');
    const auto second = line_.find(' ', first + 1);
    oid_ = line_.substr(0, first);
    if (first == std::string::npos || second == std::string::npos) {
      objects_[oid_] = YObject{};  // missing, or not an object
      return;
    }
    type_ = line_.substr(first + 1, second - first - 1);
    left_ = std::stoull(line_.substr(second + 1)) + 1;  // and a line break
    keep_ = type_ == "tag" || type_ == "commit";
    headersDone_ = false;
    content_.clear();
  }

  void finishObject() {
    YObject object;
    object.type = type_;
    const auto date = [&object](std::optional<std::string_view> ident) {
      if (!ident) return false;
      YIdentDate read = identDate(*ident);
      object.date = std::move(read.date);
      object.problem = std::move(read.problem);
      return true;
    };
    if (type_ == "tag") {
      object.tagger = date(headerOf(content_, "tagger"));
      std::string_view target = headerOf(content_, "object").value_or("");
      if (!target.empty() && target.back() == '\n') target.remove_suffix(1);
      object.target = std::string(target);
    } else if (type_ == "commit") {
      if (!date(headerOf(content_, "committer"))) object.problem = "no committer line";
    }
    objects_[oid_] = std::move(object);
  }

  std::map<std::string, YObject>& objects_;
  std::string line_;
  std::string oid_;
  std::string type_;
  std::string content_;
  std::size_t left_ = 0;
  bool keep_ = false;
  bool headersDone_ = false;
};

// Whether `object`'s own line gives a date the tag text can hold: a tag
// whose tagger line gives none takes the date of the commit it ends at.
bool hasUsableDate(const YObject& object) {
  return !object.date.empty() && object.date.size() <= 10;
}

// What a tag's object gives the tag, once every object of its chain is read.
struct YDating {
  enum class Kind : char {
    kDated = 'd',        // `text` is its date
    kCommitDated = 'c',  // its tagger line gives no usable date: `text` is its commit's
    kLeftOut = 'x',      // `text` says why it has no date at all
    kMissing = 'm',      // git has no object of its chain, for now: no answer
  };
  Kind kind = Kind::kMissing;
  std::string text;
};

YDating datingOf(const std::string& oid, const std::map<std::string, YObject>& objects) {
  using Kind = YDating::Kind;
  const auto find = [&objects](const std::string& id) {
    const auto found = objects.find(id);
    return found == objects.end() || found->second.type.empty() ? nullptr : &found->second;
  };
  const YObject* object = find(oid);
  if (object == nullptr) return {Kind::kMissing, "git has no object it points at"};
  if (object->type == "tag" && hasUsableDate(*object)) return {Kind::kDated, object->date};
  // An annotated tag without a tagger (as old tools wrote them), or whose
  // tagger line gives no date (as imports from other systems wrote them),
  // takes the date of the commit at the end of its chain of tags.
  const bool tagged = object->type == "tag";
  const bool unusableTagger = tagged && object->tagger;
  const std::string why =
      !unusableTagger ? ""
      : object->date.empty()
          ? "its tagger line gives no date that can be read (" + object->problem + ")"
          : "its tagger date " + tools::quoted(object->date) + " has a year past 9999";
  for (int depth = 0; object->type == "tag" && depth < 1000; ++depth) {
    object = find(object->target);
    if (object == nullptr) return {Kind::kMissing, "git has no object it points at"};
  }
  const auto leftOut = [&why](const std::string& text) {
    return YDating{Kind::kLeftOut, why.empty() ? text : why + ", and " + text};
  };
  const char* line =
      !tagged ? "the committer line of its commit" : "the committer line of the commit it ends at";
  if (object->type != "commit") {
    return leftOut((tagged ? "it ends at a " : "it points at a ") + object->type +
                   ", which has no date");
  }
  if (object->date.empty()) {
    return leftOut(std::string(line) + " gives no date that can be read (" + object->problem + ")");
  }
  if (!hasUsableDate(*object)) {
    return leftOut("its date " + tools::quoted(object->date) + " has a year past 9999");
  }
  return {unusableTagger ? Kind::kCommitDated : Kind::kDated, object->date};
}

// Reads the objects `roots` into `objects`, and, down to the end of each
// chain, what their tags without a usable tagger date point at.
void readObjects(const YGitProgram& git, const std::string& sourceDir,
                 const std::vector<std::string>& roots, std::map<std::string, YObject>& objects) {
  std::vector<std::string> wanted = roots;
  // A chain of tags is a chain of hashes, so it cannot loop; the bound only
  // stops a broken object store.
  for (int round = 0; !wanted.empty() && round < 1000; ++round) {
    std::string input;
    input.reserve(wanted.size() * (wanted.front().size() + 1));
    for (const auto& oid : wanted) input.append(oid).push_back('\n');
    YBatchReader reader(objects);
    runGit(git, withRepository(sourceDir, {"cat-file", "--batch"}), input,
           [&reader](std::string_view piece) { reader.read(piece); });
    if (!reader.complete()) throw YTagError(sourceDir + ": git cat-file stopped within an object");
    for (const auto& oid : wanted) objects.try_emplace(oid);  // git gave nothing for it
    // The first object of every chain not yet read to its end.
    std::set<std::string> next;
    for (const auto& root : roots) {
      const YObject* object = &objects[root];
      if (object->type != "tag" || hasUsableDate(*object)) continue;
      for (int depth = 0; object->type == "tag" && depth < 1000; ++depth) {
        const auto found = objects.find(object->target);
        if (found == objects.end()) {
          next.insert(object->target);
          break;
        }
        object = &found->second;
      }
    }
    wanted.clear();
    for (const auto& oid : next) {
      if (!oid.empty()) wanted.push_back(oid);
    }
  }
}

// The datings of tag refs' objects kept beside the text between builds: an
// object never changes, and neither does the chain from a tag to its commit,
// so a build after a new tag reads only the objects it has not read before.
// Only as long as an object's id stands for that object: while any
// replacement could be in effect (a replace ref, a grafts file) nothing is
// read from the file or written to it. The file names the file it is and the
// repository it is for, and ends in a checksum: a damaged file, another
// build folder's or another repository's, is not read, and costs one full
// read of the objects, never a wrong date. A missing object is no dating,
// and is never kept.
class YDatingCache {
 public:
  YDatingCache(const std::string& path, const std::string& repository)
      : path_(path), header_(std::string(kMagic) + "for " + path + "\nof " + repository + "\n") {
    if (!readFileInto(path_, content_) || !parse()) {
      entries_.clear();
      table_.clear();
      content_.clear();
    }
  }

  // The dating kept for `oid`, if any.
  std::optional<YDating> find(std::string_view oid) const {
    if (table_.empty() || oid.size() < 16) return std::nullopt;
    const std::size_t mask = table_.size() - 1;
    for (std::size_t slot = hashOf(oid) & mask; table_[slot] != 0; slot = (slot + 1) & mask) {
      const YKept& kept = entries_[table_[slot] - 1];
      if (kept.oid == oid) return YDating{kept.kind, std::string(kept.text)};
    }
    return std::nullopt;
  }

  // Keeps the datings of the tag refs, one a ref in the order given, for the
  // next build, unless the file holds that already. A file that cannot be
  // written costs the next build its reads, nothing else.
  void save(
      const std::vector<std::pair<std::string_view, const YDating*>>& datings) const noexcept {
    try {
      std::string text = header_;
      text.reserve(header_.size() + datings.size() * 56 + 21);
      for (const auto& [oid, dating] : datings) {
        if (dating->kind == YDating::Kind::kMissing) continue;
        text.append(oid).append(1, ' ').append(1, static_cast<char>(dating->kind)).append(1, ' ');
        text.append(dating->text).append(1, '\n');
      }
      text += "end " + checksum(text) + "\n";
      if (text != content_) writeIfChanged(path_, text);
    } catch (const std::exception&) {  // the next build reads the objects again
    }
  }

 private:
  static constexpr std::string_view kMagic = "YEEP tag object dates 3\n";

  struct YKept {
    std::string_view oid;
    YDating::Kind kind;
    std::string_view text;
  };

  // Eight bytes at a time, the last few padded with zeros, the length mixed
  // in first.
  static std::string checksum(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL ^ text.size();
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, text.data() + at, sizeof word);
      hash = (hash ^ word) * 0x100000001b3ULL;
      hash ^= hash >> 29;
    }
    std::uint64_t last = 0;
    std::memcpy(&last, text.data() + at, text.size() - at);
    hash = (hash ^ last) * 0x100000001b3ULL;
    hash ^= hash >> 29;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
  }

  // An object id is a hash already: its first 16 hex digits will do.
  static std::size_t hashOf(std::string_view oid) noexcept {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 16; ++i) {
      const char c = oid[i];
      value = value << 4 | static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return static_cast<std::size_t>(value);
  }

  // Reads every line "OID KIND TEXT" after the header, each checked; the
  // last line is "end CHECKSUM", 16 hex digits of all before it.
  bool parse() {
    const std::string_view text(content_);
    constexpr std::size_t kEnd = 21;
    if (text.size() < header_.size() + kEnd || text.substr(0, header_.size()) != header_) {
      return false;
    }
    const std::size_t end = text.size() - kEnd;
    if (text.substr(end) != "end " + checksum(text.substr(0, end)) + "\n") return false;
    std::string_view lines = text.substr(header_.size(), end - header_.size());
    entries_.reserve(lines.size() / 56);
    while (!lines.empty()) {
      const auto lineEnd = lines.find('\n');
      if (lineEnd == std::string_view::npos) return false;
      const std::string_view line = lines.substr(0, lineEnd);
      lines.remove_prefix(lineEnd + 1);
      const auto space = line.find(' ');
      if ((space != 40 && space != 64) || line.size() < space + 4 || line[space + 2] != ' ') {
        return false;
      }
      const std::string_view oid = line.substr(0, space);
      bool hex = true;  // no branch on each digit: they come at random
      for (const char c : oid) {
        const auto byte = static_cast<unsigned char>(c);
        hex &= static_cast<unsigned>(byte - '0') < 10U || static_cast<unsigned>(byte - 'a') < 6U;
      }
      if (!hex) return false;
      const auto kind = static_cast<YDating::Kind>(line[space + 1]);
      const std::string_view rest = line.substr(space + 3);
      const bool dated = kind == YDating::Kind::kDated || kind == YDating::Kind::kCommitDated;
      if (!(dated ? isCalendarDate(rest) : kind == YDating::Kind::kLeftOut)) return false;
      entries_.push_back({oid, kind, rest});
    }
    // Open addressing, at most half full: an entry's index, plus one.
    std::size_t size = 16;
    while (size < entries_.size() * 2) size *= 2;
    table_.assign(size, 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      std::size_t slot = hashOf(entries_[i].oid) & (size - 1);
      while (table_[slot] != 0 && entries_[table_[slot] - 1].oid != entries_[i].oid) {
        slot = (slot + 1) & (size - 1);
      }
      table_[slot] = static_cast<std::uint32_t>(i + 1);
    }
    return true;
  }

  std::string path_;
  std::string header_;
  std::string content_;
  std::vector<YKept> entries_;        // in `content_`
  std::vector<std::uint32_t> table_;  // of `entries_`
};

// Whether an object's id may stand for another object in this repository
// (git replace, a grafts file), as far as the files and `replaceRefs`, the
// replace refs git listed, tell.
bool replacementsPossible(const std::string& commonDir, bool replaceRefs) {
  if (replaceRefs || commonDir.empty() || std::getenv("GIT_GRAFT_FILE") != nullptr) return true;
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path(commonDir) / "info" / "grafts", error) ||
         error;
}

}  // namespace

namespace {

// What git says of the repository: one run of rev-parse, with the top of the
// work tree only where the files say there is one, since git refuses to name
// it in a bare repository.
YGitRepository askGit(const YGitProgram& git, const std::string& sourceDir) {
  namespace fs = std::filesystem;
  const std::vector<std::string> facts = {"rev-parse", "--is-bare-repository",
                                          "--is-shallow-repository", "--absolute-git-dir"};
  const bool filesSayBare = looksBare(sourceDir);
  std::vector<std::string> args = facts;
  if (!filesSayBare) args.emplace_back("--show-toplevel");
  std::vector<std::string> said;
  try {
    said = lines(runGit(git, withRepository(sourceDir, args)));
  } catch (const YGitMissing&) {
    throw;
  } catch (const YGitError&) {
    if (filesSayBare) throw;
    // A repository git reads as bare whatever its files say (core.bare).
    said = lines(runGit(git, withRepository(sourceDir, facts)));
    if (said.size() < 3 || said[0] != "true") throw;
  }
  if (said.size() < 3) throw YTagError(sourceDir + ": git rev-parse said too little");
  YGitRepository repository;
  repository.bare = said[0] == "true";
  repository.shallow = said[1] == "true";
  if (!repository.bare && said.size() < 4) {
    throw YTagError(sourceDir + ": git rev-parse said too little");
  }
  const std::string& top = repository.bare ? said[2] : said[3];
  if (fs::weakly_canonical(top) != fs::weakly_canonical(sourceDir)) {
    throw YNotTheTop(sourceDir + " is not the top of its own git " +
                         (repository.bare ? "repository" : "work tree") + " (it lies inside " +
                         top + "), so its tags are not this project's",
                     top);
  }
  return repository;
}

// The git directory of `sourceDir` when its files alone show that git takes
// `sourceDir` as its top: a bare repository, or a work tree whose .git is a
// folder whose config moves neither the work tree nor the repository
// (core.worktree, core.bare, a file it includes, a worktree's own config),
// with no setting given in the environment. Empty otherwise: git is asked.
std::string plainGitDirectory(const std::string& sourceDir) {
  if (looksBare(sourceDir)) return sourceDir;
  if (std::getenv("GIT_CONFIG_PARAMETERS") != nullptr ||
      std::getenv("GIT_CONFIG_COUNT") != nullptr) {
    return {};
  }
  std::string gitDir = sourceDir + "/.git";
  std::error_code error;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(gitDir, error))) return {};
  std::string text;
  if (!readFileInto(gitDir + "/config", text)) return {};
  const auto entries = parseGitConfig(text);
  if (!entries) return {};
  // git init writes core.bare = false: only another value moves anything.
  const auto isFalse = [](const YConfigEntry& entry) { return gitBoolean(entry) == false; };
  for (const auto& entry : *entries) {
    if (entry.section == "include" || entry.section == "includeif" ||
        (entry.section == "core" && entry.key == "worktree") ||
        (entry.section == "core" && entry.key == "bare" && !isFalse(entry)) ||
        (entry.section == "extensions" && entry.key == "worktreeconfig")) {
      return {};
    }
  }
  return gitDir;
}

}  // namespace

YGitRepository openGitRepository(const YGitProgram& git, const std::string& sourceDir) {
  const std::string gitDir = plainGitDirectory(sourceDir);
  if (gitDir.empty()) return askGit(git, sourceDir);
  // Whether git takes it, the first run of git tells (readGitTags()).
  YGitRepository repository;
  repository.bare = gitDir == sourceDir;
  repository.shallow = ::access((gitDir + "/shallow").c_str(), R_OK) == 0;
  return repository;
}

std::vector<YTag> readGitTags(const YGitProgram& git, const std::string& sourceDir,
                              std::ostream& warnings, std::map<std::string, std::string>* listing,
                              bool* missing, std::ostream* redated, const std::string& objectCache,
                              YRefsFromFiles* fromFiles) {
  // One ref a line, its object then its name: names hold no blank or line
  // break. The format is all git is asked to write, so no setting of the
  // user's changes it. The replace refs come in the same run: any of them
  // may change what an object's id stands for.
  const char* base = std::getenv("GIT_REPLACE_REF_BASE");
  const std::string replaceBase = base == nullptr ? "refs/replace/" : base;
  const bool ownBase = replaceBase.rfind("refs/", 0) == 0 && replaceBase.size() > 5 &&
                       replaceBase.rfind("refs/tags", 0) != 0;
  // Each tag's name and object, in git's listing or the files'.
  std::vector<std::pair<std::string_view, std::string_view>> refs;
  std::string forEachRef;
  bool replaceRefs = !ownBase;
  constexpr std::string_view kPrefix = "refs/tags/";
  const auto listFromGit = [&] {
    std::vector<std::string> command = {"for-each-ref", "--format=%(objectname) %(refname)",
                                        "refs/tags"};
    if (ownBase) command.push_back(replaceBase);
    try {
      forEachRef = runGit(git, withRepository(sourceDir, command));
    } catch (const YGitMissing&) {
      throw;
    } catch (const YGitError& failure) {
      // On a repository opened by its files, the first run of git: if git
      // refuses the repository, rev-parse says so as it would have. Once git
      // takes it, this is a failure on a repository git takes.
      if (!plainGitDirectory(sourceDir).empty()) askGit(git, sourceDir);
      throw YTagError(failure.what());
    }
    // Sorted by name, as git lists them: each goes in at the listing's end.
    for (std::string_view rest(forEachRef); !rest.empty();) {
      const auto end = rest.find('\n');
      const std::string_view line = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      const auto space = line.find(' ');
      if (space == std::string_view::npos) continue;
      const std::string_view name = line.substr(space + 1);
      if (name.substr(0, kPrefix.size()) != kPrefix) {
        replaceRefs = true;
        continue;
      }
      const std::string_view oid = line.substr(0, space);
      if (listing != nullptr) listing->emplace_hint(listing->end(), name, oid);
      refs.emplace_back(name.substr(kPrefix.size()), oid);
    }
  };
  // The refs as the files show them, in place of git's listing, where they
  // are all git's listing can be (YRefsFingerprint::tagsComplete) in a
  // repository whose files alone show it to be what git takes, with the
  // replace refs where git looks for them by default.
  std::optional<YRefsFingerprint> files;
  if (fromFiles != nullptr && base == nullptr) {
    const std::string plain = plainGitDirectory(sourceDir);
    if (!plain.empty()) files = fromFiles->read();
    std::error_code error;
    if (files &&
        !(files->tagsComplete && files->tags.size() >= fromFiles->least && !files->gitDir.empty() &&
          std::filesystem::equivalent(files->gitDir, plain, error))) {
      files.reset();
    }
  }
  // What each object gives its tags: kept from earlier builds, or read now.
  std::optional<YDatingCache> cache;
  std::vector<YDating> datings;  // a ref's
  for (;;) {
    refs.clear();
    if (listing != nullptr) listing->clear();
    replaceRefs = !ownBase;
    if (files) {
      // The listing is the files' own, not a copy.
      if (listing != nullptr) *listing = std::move(files->tags);
      const auto& tagRefs = listing != nullptr ? *listing : files->tags;
      refs.reserve(tagRefs.size());
      for (const auto& [name, oid] : tagRefs) {
        refs.emplace_back(std::string_view(name).substr(kPrefix.size()), oid);
      }
    } else {
      listFromGit();
    }
    cache.reset();
    if (!objectCache.empty()) {
      const std::string commonDir = commonGitDirectory(sourceDir);
      if (!replacementsPossible(commonDir, replaceRefs)) {
        cache.emplace(std::filesystem::absolute(objectCache).string(), commonDir);
      }
    }
    datings.assign(refs.size(), YDating{});
    std::vector<std::string> unread;
    for (std::size_t i = 0; i < refs.size(); ++i) {
      std::optional<YDating> kept = cache ? cache->find(refs[i].second) : std::nullopt;
      if (kept) {
        datings[i] = std::move(*kept);
      } else {
        unread.emplace_back(refs[i].second);
      }
    }
    if (unread.empty() && !files) break;
    // Each object once, however many tags name it.
    std::sort(unread.begin(), unread.end());
    unread.erase(std::unique(unread.begin(), unread.end()), unread.end());
    std::map<std::string, YObject> objects;
    if (files) {
      // The first run of git, even with no object to read: whether git
      // takes the repository, it tells as for-each-ref would.
      try {
        if (unread.empty()) {
          runGit(git, withRepository(sourceDir, {"cat-file", "--batch"}), {},
                 [](std::string_view) {});
        } else {
          readObjects(git, sourceDir, unread, objects);
        }
      } catch (const YGitMissing&) {
        throw;
      } catch (const YGitError& failure) {
        askGit(git, sourceDir);
        throw YTagError(failure.what());
      }
      // git lists no ref whose object it lacks: its own listing tells
      // which it leaves out.
      if (std::any_of(unread.begin(), unread.end(),
                      [&objects](const std::string& oid) { return objects[oid].type.empty(); })) {
        files.reset();
        continue;
      }
    } else {
      readObjects(git, sourceDir, unread, objects);
    }
    std::map<std::string_view, YDating> read;
    for (const auto& oid : unread) read.emplace(oid, datingOf(oid, objects));
    for (std::size_t i = 0; i < refs.size(); ++i) {
      const auto found = read.find(refs[i].second);
      if (found != read.end()) datings[i] = found->second;
    }
    break;
  }
  if (fromFiles != nullptr) fromFiles->taken = std::move(files);
  if (cache) {
    std::vector<std::pair<std::string_view, const YDating*>> kept;
    kept.reserve(refs.size());
    for (std::size_t i = 0; i < refs.size(); ++i) kept.emplace_back(refs[i].second, &datings[i]);
    cache->save(kept);
  }

  std::vector<YTag> tags;
  std::vector<std::string> commitDated;
  tags.reserve(refs.size());
  for (std::size_t i = 0; i < refs.size(); ++i) {
    YTag tag{std::string(refs[i].first), "", 0};
    const auto leaveOut = [&warnings, &tag, &sourceDir](const std::string& why) {
      warnings << "warning: " << placeOf(tag, sourceDir) << " is left out: " << why << '\n';
    };
    if (!isTagName(tag.name)) {
      leaveOut("its name is not printable ASCII without blanks");
      continue;
    }
    const YDating& dating = datings[i];
    switch (dating.kind) {
      case YDating::Kind::kMissing:  // an object git lacks: no answer about the tag
        if (missing != nullptr) *missing = true;
        leaveOut(dating.text);
        break;
      case YDating::Kind::kLeftOut:
        leaveOut(dating.text);
        break;
      case YDating::Kind::kCommitDated:
        commitDated.push_back(tools::quoted(tag.name));
        [[fallthrough]];
      case YDating::Kind::kDated:
        tag.date = dating.text;
        if (!isCalendarDate(tag.date)) checkTagDate(placeOf(tag, sourceDir), tag.name, tag.date);
        tags.push_back(std::move(tag));
        break;
    }
  }
  if (!commitDated.empty()) {
    // One line for them all: an imported history may have hundreds.
    constexpr std::size_t kNamed = 3;
    std::string names;
    for (std::size_t i = 0; i < commitDated.size() && i < kNamed; ++i) {
      names += (i == 0 ? "" : ", ") + commitDated[i];
    }
    if (commitDated.size() > kNamed) {
      names += " and " + std::to_string(commitDated.size() - kNamed) + " more";
    }
    const bool one = commitDated.size() == 1;
    (redated != nullptr ? *redated : warnings)
        << "warning: " << (one ? "" : std::to_string(commitDated.size()) + " ") << "git "
        << (one ? "tag " : "tags ") << names << " of " << sourceDir
        << (one ? " takes the date of the commit it ends at, since its"
                : " take the date of the commit each ends at, since their")
        << " tagger line gives no date that can be read\n";
  }
  sortByNameAndCheckUnique(tags, sourceDir);
  return tags;
}

}  // namespace YEEP::tools
