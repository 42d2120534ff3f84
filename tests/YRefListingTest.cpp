// SPDX-License-Identifier: MIT
// The tag refs as their files show them, taken in place of git's listing:
// over every odd way of keeping refs, the tags read so are the tags read with
// git's listing, and the files' listing is taken only where it must be git's.
// The object dates kept beside the text, read on the same path, are taken
// only as they were written.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "YCommand.h"
#include "YGitTagReader.h"
#include "YRefsFingerprint.h"
#include "YTagSource.h"
#include "YTemporaryDirectory.h"

namespace {

namespace fs = std::filesystem;

struct YCase {
  const char* name;
  // Shell commands run in the repository's top, after two commits tagged
  // v1 (lightweight) and v2 (annotated); $A and $B are their commits, $T
  // v2's tag object, and `g` runs git with a fixed identity.
  const char* change;
  bool taken;                               // the files' listing stands for git's
  const char* where = "";                   // the directory read, below the test's folder
  const char* variable = "";                // NAME=VALUE set while reading
  const char* gitSays = "v2 2020-03-03\n";  // what the read with git's listing gives
  // The files show every tag ref as git lists it, but one names an object
  // git lacks, which only git's own listing tells of: one more run of git.
  bool asksGitToList = false;
};

void PrintTo(const YCase& c, std::ostream* out) { *out << c.name; }

const YCase kCases[] = {
    {"plain loose refs", "", true},
    {"nested folders of tags", "g tag deep/er/v3 $A", true},
    {"every ref packed, peeled lines", "g pack-refs --all", true},
    {"a loose ref over a packed one of the same name",
     "g pack-refs --all && echo $B > .git/refs/tags/v1", true},
    {"a loose id in upper case", "echo $B | tr a-f A-F > .git/refs/tags/upper", true},
    {"a loose id with blanks and words after it",
     "printf '%s \\t junk\\n\\n' $B > .git/refs/tags/junk && printf '%s  ' $A > "
     ".git/refs/tags/blanks",
     true},
    {"names git passes over silently",
     "echo $B > .git/refs/tags/.hidden && echo $B > .git/refs/tags/v9.lock", true},
    {"a linked folder of tags",
     "mkdir -p ../linked && echo $B > ../linked/v7 && ln -s \"$PWD/../linked\" "
     ".git/refs/tags/linked",
     true},
    {"a namespace", "g update-ref refs/namespaces/ns/refs/tags/inside $B", true, "",
     "GIT_NAMESPACE=ns"},
    {"a bare repository", "g clone -q --bare . ../bare.git", true, "bare.git"},
    {"a loose value of junk", "echo nonsense > .git/refs/tags/junk", false},
    {"the null id", "echo 0000000000000000000000000000000000000000 > .git/refs/tags/null", false},
    {"a loose id of letters beyond f", "echo $B | tr a-f g-l > .git/refs/tags/letters", false},
    {"a packed null id",
     "g pack-refs --all && printf '%040d refs/tags/zz\\n' 0 >> .git/packed-refs", false},
    {"a short id", "echo $B | cut -c1-39 > .git/refs/tags/short", false},
    {"a symbolic tag", "g symbolic-ref refs/tags/sym refs/heads/main", false},
    {"a linked ref file", "ln -s v1 .git/refs/tags/link", false},
    {"a loose name git rejects", "echo $B > '.git/refs/tags/two..dots'", false},
    {"a loose name with a blank", "echo $B > '.git/refs/tags/a blank'", false},
    {"a loose name ending in a dot", "echo $B > .git/refs/tags/dot.", false},
    {"a packed name git rejects",
     "g pack-refs --all && printf '%s refs/tags/zz..bad\\n' $B >> .git/packed-refs", false},
    {"packed-refs out of order",
     "g pack-refs --all && printf '%s refs/tags/a-first\\n' $B >> .git/packed-refs", false},
    {"packed-refs in upper case",
     "g pack-refs --all && printf '%s refs/tags/zz-upper\\n' $(echo $B | tr a-f A-F) >> "
     ".git/packed-refs",
     false},
    {"packed-refs naming a tag twice",
     "g pack-refs --all && printf '%s refs/tags/zz\\n%s refs/tags/zz\\n' $A $B >> .git/packed-refs",
     false, "", "", "is listed twice"},
    {"packed-refs without the end of its last line",
     "g pack-refs --all && printf '%s refs/tags/zz' $B >> .git/packed-refs", false, "", "",
     "unterminated line in .git/packed-refs"},
    {"a packed id of letters beyond f",
     "g pack-refs --all && printf '%s refs/tags/zz\\n' $(echo $B | tr a-f g-l) >> .git/packed-refs",
     false, "", "", "unexpected line in .git/packed-refs"},
    {"a line of packed-refs git does not write",
     "g pack-refs --all && printf 'nonsense\\n' >> .git/packed-refs", false, "", "",
     "unexpected line in .git/packed-refs"},
    {"a repository format git does not know", "g config core.repositoryformatversion 99", false, "",
     "", "rev-parse --is-bare-repository"},
    {"a replace ref", "g replace $A $B", false},
    {"a tag of an object git does not have",
     "echo 1234567890123456789012345678901234567890 > .git/refs/tags/gone", false, "", "",
     "v2 2020-03-03\n", true},
    {"a variable of git's that counts", "", false, "", "GIT_REF_PARANOIA=1"},
    {"a linked worktree", "g worktree add -q ../worktree", false, "worktree"},
};

class YRefListing : public testing::TestWithParam<YCase> {
 protected:
  YEEP::test::YTemporaryDirectory dir_{"YRefListing"};
};

// A read's tags, warnings and listing, in one text.
std::string described(const std::vector<YEEP::tools::YTag>& tags, const std::string& warnings,
                      const std::map<std::string, std::string>& listed) {
  std::string text;
  for (const auto& tag : tags) text += tag.name + " " + tag.date + "\n";
  text += warnings;
  for (const auto& [name, object] : listed) text += name + " -> " + object + "\n";
  return text;
}

TEST_P(YRefListing, TakesTheFilesListingOnlyWhereItIsGits) {
  const YCase& c = GetParam();
  const fs::path top = dir_.path() / "repo";
  fs::create_directories(top);
  const std::string setup =
      "cd '" + top.string() +
      "' && unset GIT_DIR GIT_WORK_TREE && g() { GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org "
      "GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.org '" YEEP_GIT
      "' -c commit.gpgsign=false -c tag.gpgsign=false \"$@\"; } && g init -q -b main && "
      "GIT_COMMITTER_DATE='2020-01-01T12:00:00+0000' g commit -q --allow-empty -m a && "
      "g tag v1 && GIT_COMMITTER_DATE='2020-02-02T12:00:00+0000' g commit -q --allow-empty -m b "
      "&& GIT_COMMITTER_DATE='2020-03-03T12:00:00+0000' g tag -a v2 -m two && "
      "A=$(g rev-parse HEAD~1) && B=$(g rev-parse HEAD) && T=$(g rev-parse v2) && : $T && ";
  const YEEP::test::YRun made =
      YEEP::test::runCommand(setup + (*c.change != '\0' ? c.change : ":") + " 2>&1");
  ASSERT_EQ(made.status, 0) << c.name << "\n" << made.output;
  const std::string source = (*c.where != '\0' ? dir_.path() / c.where : top).string();
  const std::string variable = c.variable;
  const auto equals = variable.find('=');
  if (!variable.empty()) {
    ::setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
  }
  // git, each run counted as a line of `runs`.
  const fs::path runs = dir_.path() / "runs";
  const fs::path counting = dir_.path() / "counting-git";
  std::ofstream(counting) << "#!/bin/sh\necho \"$@\" >> '" << runs.string()
                          << "'\nexec '" YEEP_GIT "' \"$@\"\n";
  fs::permissions(counting, fs::perms::owner_all);
  const auto runsSoFar = [&runs] {
    const std::string said = fs::exists(runs) ? YEEP::test::readFile(runs) : "";
    return std::count(said.begin(), said.end(), '\n');
  };
  const YEEP::tools::YGitProgram git{counting.string(), 60};
  // The tags, warnings and listing of one read, or what stopped it.
  const auto read = [&git, &source](YEEP::tools::YRefsFromFiles* fromFiles) {
    std::ostringstream warnings;
    std::map<std::string, std::string> listed;
    try {
      const auto tags =
          YEEP::tools::readGitTags(git, source, warnings, &listed, nullptr, nullptr, {}, fromFiles);
      return described(tags, warnings.str(), listed);
    } catch (const std::exception& stop) {
      return std::string("stopped: ") + stop.what();
    }
  };
  const std::string byGit = read(nullptr);
  YEEP::tools::YRefsFromFiles fromFiles{
      [&source] { return YEEP::tools::refsFingerprint(source, nullptr); }, 0, {}};
  const auto runsByGit = runsSoFar();
  const std::string byFiles = read(&fromFiles);
  const auto runsByFiles = runsSoFar() - runsByGit;
  if (!variable.empty()) ::unsetenv(variable.substr(0, equals).c_str());
  EXPECT_EQ(byFiles, byGit) << c.name;
  EXPECT_EQ(fromFiles.taken.has_value(), c.taken) << c.name;
  // Taken, the files save git's listing; not, they cost no run of git.
  EXPECT_EQ(runsByFiles, runsByGit - (c.taken ? 1 : 0) + (c.asksGitToList ? 1 : 0)) << c.name;
  EXPECT_NE(byGit.find(c.gitSays), std::string::npos) << c.name << "\n" << byGit;
}

INSTANTIATE_TEST_SUITE_P(Refs, YRefListing, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<YCase>& param) {
                           std::string name;
                           for (const char* c = param.param.name; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c)) != 0) {
                               name += *c;
                             } else if (!name.empty() && name.back() != '_') {
                               name += '_';
                             }
                           }
                           return name;
                         });

// A repository at `top` with one commit, of `date` when given, tagged v1;
// then `more`, run in it.
YEEP::test::YRun oneCommitTagged(const fs::path& top, const std::string& more,
                                 const std::string& date = {}) {
  fs::create_directories(top);
  return YEEP::test::runCommand(
      "cd '" + top.string() +
      "' && unset GIT_DIR GIT_WORK_TREE && git init -q -b main && GIT_AUTHOR_NAME=t "
      "GIT_AUTHOR_EMAIL=t@example.org GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@example.org " +
      (date.empty() ? std::string() : "GIT_COMMITTER_DATE='" + date + "' ") +
      "git -c commit.gpgsign=false commit -q --allow-empty -m a && git tag v1" + more + " 2>&1");
}

// Fewer tag refs than asked for: git's listing.
TEST(YRefListingLeast, TakesGitsListingBelowTheLeast) {
  YEEP::test::YTemporaryDirectory dir("YRefListingLeast");
  const fs::path top = dir.path() / "repo";
  const YEEP::test::YRun made = oneCommitTagged(top, " && git tag v2");
  ASSERT_EQ(made.status, 0) << made.output;
  const YEEP::tools::YGitProgram git{YEEP_GIT, 60};
  for (const std::size_t least : {2U, 3U}) {
    YEEP::tools::YRefsFromFiles fromFiles{
        [&top] { return YEEP::tools::refsFingerprint(top.string(), nullptr); }, least, {}};
    std::ostringstream warnings;
    const auto tags = YEEP::tools::readGitTags(git, top.string(), warnings, nullptr, nullptr,
                                               nullptr, {}, &fromFiles);
    EXPECT_EQ(tags.size(), 2U);
    EXPECT_EQ(fromFiles.taken.has_value(), least == 2U) << least;
    // The tag source hands on the refs it listed the tags from, which the
    // build then need not read again to vouch for its text.
    YEEP::tools::YRefsFromFiles again{fromFiles.read, least, {}};
    YEEP::tools::YTagSourceInputs inputs;
    inputs.mode = "git";
    inputs.git = YEEP_GIT;
    inputs.repository = top.string();
    const YEEP::tools::YTagSource source = YEEP::tools::resolveTagSource(inputs, {}, &again);
    EXPECT_EQ(source.tags.size(), 2U);
    EXPECT_EQ(source.refs.has_value(), least == 2U) << least;
  }
}

// A tag ref removed after its file was read, naming an object git lacks: git
// lists the refs anew, and the listing is git's alone.
TEST(YRefListingChange, ListsOnlyWhatGitListsAfterAskingIt) {
  YEEP::test::YTemporaryDirectory dir("YRefListingGone");
  const fs::path top = dir.path() / "repo";
  const YEEP::test::YRun made = oneCommitTagged(
      top, " && echo 1234567890123456789012345678901234567890 > .git/refs/tags/gone");
  ASSERT_EQ(made.status, 0) << made.output;
  const YEEP::tools::YGitProgram git{YEEP_GIT, 60};
  const auto readThenRemove = [&top] {
    auto read = YEEP::tools::refsFingerprint(top.string(), nullptr);
    fs::remove(top / ".git/refs/tags/gone");
    return read;
  };
  YEEP::tools::YRefsFromFiles fromFiles{readThenRemove, 0, {}};
  std::ostringstream warnings;
  std::map<std::string, std::string> listed;
  const auto tags = YEEP::tools::readGitTags(git, top.string(), warnings, &listed, nullptr, nullptr,
                                             {}, &fromFiles);
  ASSERT_EQ(tags.size(), 1U);
  EXPECT_EQ(tags[0].name, "v1");
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed.begin()->first, "refs/tags/v1");
  EXPECT_FALSE(fromFiles.taken.has_value());
}

// The dates kept beside the text are taken only as written: a date changed
// in the last line, wherever the file's length puts it, is read from git again.
TEST(YObjectDates, TakesNoDateChangedInTheLastLine) {
  YEEP::test::YTemporaryDirectory dir("YObjectDates");
  const fs::path top = dir.path() / "repo";
  const YEEP::test::YRun made = oneCommitTagged(top, "", "2020-03-03T12:00:00+0000");
  ASSERT_EQ(made.status, 0) << made.output;
  const YEEP::tools::YGitProgram git{YEEP_GIT, 60};
  const auto read = [&git, &top](const std::string& cache) {
    std::ostringstream warnings;
    std::string text;
    for (const auto& tag :
         YEEP::tools::readGitTags(git, top.string(), warnings, nullptr, nullptr, nullptr, cache)) {
      text += tag.name + " " + tag.date + "\n";
    }
    return text;
  };
  // Each length of the cache's name: the file's length takes each remainder.
  for (std::size_t pad = 0; pad < 8; ++pad) {
    const std::string cache = (dir.path() / ("objects" + std::string(pad, 'x'))).string();
    ASSERT_EQ(read(cache), "v1 2020-03-03\n");
    std::string kept = YEEP::test::readFile(cache);
    const auto last = kept.rfind("\nend ");
    ASSERT_NE(last, std::string::npos) << kept;
    ASSERT_EQ(kept.substr(last - 10, 10), "2020-03-03") << kept;
    kept[last - 1] = '1';
    std::ofstream(cache, std::ios::binary | std::ios::trunc) << kept;
    EXPECT_EQ(read(cache), "v1 2020-03-03\n") << "padded by " << pad << "\n" << kept;
  }
}

}  // namespace
