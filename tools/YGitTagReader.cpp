// SPDX-License-Identifier: MIT
#include "YGitTagReader.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "YGit.h"
#include "YGitObjects.h"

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
  const char* line = !tagged ? "the committer line of its commit"
                             : "the committer line of the commit it ends at";
  if (object->type != "commit") {
    return leftOut((tagged ? "it ends at a " : "it points at a ") + object->type +
                   ", which has no date");
  }
  if (object->date.empty()) {
    return leftOut(std::string(line) + " gives no date that can be read (" + object->problem +
                   ")");
  }
  if (!hasUsableDate(*object)) {
    return leftOut("its date " + tools::quoted(object->date) + " has a year past 9999");
  }
  return {unusableTagger ? Kind::kCommitDated : Kind::kDated, object->date};
}

// Reads the objects `refs` name into `objects`, and, down to the end of each
// chain, what their tags without a tagger point at.
void readObjects(const YGitProgram& git, const std::string& sourceDir,
                 const std::vector<std::pair<std::string, std::string>>& refs,
                 std::map<std::string, YObject>& objects) {
  // Each object once, however many tags name it.
  std::vector<std::string> wanted;
  wanted.reserve(refs.size());
  for (const auto& ref : refs) wanted.push_back(ref.second);
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  // A chain of tags is a chain of hashes, so it cannot loop; the bound only
  // stops a broken object store.
  for (int round = 0; !wanted.empty() && round < 1000; ++round) {
    std::string input;
    for (const auto& oid : wanted) input += oid + "\n";
    YBatchReader reader(objects);
    runGit(git, withRepository(sourceDir, {"cat-file", "--batch"}), input,
           [&reader](std::string_view piece) { reader.read(piece); });
    if (!reader.complete()) throw YTagError(sourceDir + ": git cat-file stopped within an object");
    for (const auto& oid : wanted) objects.try_emplace(oid);  // git gave nothing for it
    // The first object of every chain not yet read to its end.
    std::set<std::string> next;
    for (const auto& ref : refs) {
      const YObject* object = &objects[ref.second];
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

}  // namespace

YGitRepository openGitRepository(const YGitProgram& git, const std::string& sourceDir) {
  namespace fs = std::filesystem;
  const auto facts = lines(
      runGit(git, withRepository(sourceDir, {"rev-parse", "--is-bare-repository",
                                             "--is-shallow-repository", "--absolute-git-dir"})));
  if (facts.size() < 3) throw YTagError(sourceDir + ": git rev-parse said too little");
  YGitRepository repository;
  repository.bare = facts[0] == "true";
  repository.shallow = facts[1] == "true";
  const std::string top =
      repository.bare
          ? facts[2]
          : lines(runGit(git, withRepository(sourceDir, {"rev-parse", "--show-toplevel"}))).at(0);
  if (fs::weakly_canonical(top) != fs::weakly_canonical(sourceDir)) {
    throw YNotTheTop(sourceDir + " is not the top of its own git " +
                         (repository.bare ? "repository" : "work tree") + " (it lies inside " +
                         top + "), so its tags are not this project's",
                     top);
  }
  return repository;
}

std::vector<YTag> readGitTags(const YGitProgram& git, const std::string& sourceDir,
                              std::ostream& warnings, std::map<std::string, std::string>* listing,
                              std::ostream* redated) {
  // One tag a line, its object then its name: names hold no blank or line
  // break. The format is all git is asked to write, so no setting of the
  // user's changes it.
  const std::string forEachRef = runGit(
      git, withRepository(sourceDir,
                          {"for-each-ref", "--format=%(objectname) %(refname)", "refs/tags"}));
  std::vector<std::pair<std::string, std::string>> refs;  // name, object
  constexpr std::string_view kPrefix = "refs/tags/";
  for (const auto& line : lines(forEachRef)) {
    const auto space = line.find(' ');
    if (space == std::string::npos) continue;
    std::string_view name = std::string_view(line).substr(space + 1);
    if (listing != nullptr) listing->emplace(std::string(name), line.substr(0, space));
    if (name.substr(0, kPrefix.size()) == kPrefix) name.remove_prefix(kPrefix.size());
    refs.emplace_back(std::string(name), line.substr(0, space));
  }
  std::map<std::string, YObject> objects;
  readObjects(git, sourceDir, refs, objects);

  std::vector<YTag> tags;
  std::vector<std::string> commitDated;
  for (const auto& [name, oid] : refs) {
    YTag tag{name, "", 0};
    const std::string where = placeOf(tag, sourceDir);
    const auto leaveOut = [&warnings, &where](const std::string& why) {
      warnings << "warning: " << where << " is left out: " << why << '\n';
    };
    if (!isTagName(tag.name)) {
      leaveOut("its name is not printable ASCII without blanks");
      continue;
    }
    const YDating dating = datingOf(oid, objects);
    switch (dating.kind) {
      case YDating::Kind::kMissing:  // an object git lacks: no answer about the tag
      case YDating::Kind::kLeftOut:
        leaveOut(dating.text);
        break;
      case YDating::Kind::kCommitDated:
        commitDated.push_back(tools::quoted(tag.name));
        [[fallthrough]];
      case YDating::Kind::kDated:
        tag.date = dating.text;
        checkTagDate(where, tag.name, tag.date);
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
