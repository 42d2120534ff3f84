// SPDX-License-Identifier: MIT
// The tag list is the library's one input: every fault in it stops the build
// with a message that names the file, the line and the entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "YCommand.h"
#include "YTemporaryDirectory.h"

namespace {

namespace fs = std::filesystem;

using YEEP::test::YRun;

class YTagListTest : public testing::Test {
 protected:
  // Runs the generator over a list holding `text`.
  YRun generate(const std::string& text) {
    const fs::path list = dir_ / "tags.list";
    std::ofstream(list, std::ios::binary) << text;
    return YEEP::test::runCommand(std::string("'") + YEEP_GENERATOR + "' file '" + list.string() +
                                  "' '" + output().string() + "' 2>&1");
  }

  fs::path output() const { return dir_ / "text.inc"; }

  std::string generated() const { return YEEP::test::readFile(output()); }

  const YEEP::test::YTemporaryDirectory directory_{"YTagListTest"};
  const fs::path& dir_ = directory_.path();
};

TEST_F(YTagListTest, RejectsEveryFaultWithItsPlace) {
  const struct {
    const char* list;
    const char* message;
  } cases[] = {
      {"v1 2001-02-08\nv2\n", ":2: expected 'name YYYY-MM-DD', found 'v2'"},
      {"v1 2001-02-08 extra\n", ":1: expected 'name YYYY-MM-DD', found 'v1 2001-02-08 extra'"},
      {"v1 2001-2-08\n", ":1: tag 'v1' has date '2001-2-08', which is not a calendar date"},
      {"v1 01-02-2001\n", ":1: tag 'v1' has date '01-02-2001'"},
      {"v1 2001-13-01\n", ":1: tag 'v1' has date '2001-13-01'"},
      {"v1 2001-02-29\n", ":1: tag 'v1' has date '2001-02-29'"},
      {"v1 2001-04-31\n", ":1: tag 'v1' has date '2001-04-31'"},
      {"v1 2001-02-00\n", ":1: tag 'v1' has date '2001-02-00'"},
      {"v1 2001/02/08\n", ":1: tag 'v1' has date '2001/02/08'"},
      {"v1 2001-02x08\n", ":1: tag 'v1' has date '2001-02x08'"},
      {"a 2001-01-01\n\nv1 2001-02-08\nv1 2002-02-08\n", ":4: tag 'v1' is listed twice (first at "},
      {"caf\xc3\xa9 2001-02-08\n", ":1: tag name 'caf\\xc3\\xa9' is not printable ASCII"},
      {"v\x01 2001-02-08\n", ":1: tag name 'v\\x01' is not printable ASCII"},
      {"", "the tag list holds no tag"},
      {"\n \n", "the tag list holds no tag"},
  };
  for (const auto& c : cases) {
    fs::remove(output());
    const YRun run = generate(c.list);
    EXPECT_EQ(run.status, 1) << c.list;
    EXPECT_NE(run.output.find("tags.list"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(output())) << c.list;
  }
}

TEST_F(YTagListTest, WritesSortedPairsJoinedBySingleSpaces) {
  const YRun run = generate("v2.0 2003-01-01\r\n\n  v1.0-rc1\t 2000-02-29  \nv1.0 2001-02-08\n");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string text = generated();
  EXPECT_NE(text.find("\"v1.0 2001-02-08\"\n\" v1.0-rc1 2000-02-29\"\n\" v2.0 2003-01-01\"\n"),
            std::string::npos)
      << text;
}

// An editor's byte order mark is no part of the first name; the text is
// readable by the other users of a shared tree.
// Past ten thousand pairs, lines of about a kilobyte, which join into the
// same text.
TEST_F(YTagListTest, WritesAManyTagTextInLongLines) {
  std::string list;
  std::string joined;
  for (int i = 1; i <= 10001; ++i) {
    std::string name = std::to_string(100000 + i);
    name[0] = 't';
    list += name + " 2001-02-08\n";
    joined += (i == 1 ? "" : " ") + name + " 2001-02-08";
  }
  const YRun run = generate(list);
  ASSERT_EQ(run.status, 0) << run.output;
  std::istringstream text(generated());
  std::string line;
  std::getline(text, line);  // the comment
  std::string read;
  std::size_t lines = 0;
  while (std::getline(text, line)) {
    ASSERT_GE(line.size(), 2U);
    EXPECT_LE(line.size(), 1100U) << lines;
    EXPECT_EQ(line.front(), '"');
    EXPECT_EQ(line.back(), '"');
    read += line.substr(1, line.size() - 2);
    ++lines;
  }
  EXPECT_EQ(read, joined);
  EXPECT_LT(lines, 200U);
}

TEST_F(YTagListTest, ReadsAListWithAByteOrderMark) {
  const YRun run = generate("\xEF\xBB\xBFv1.0 2001-02-08\nv2.0 2003-01-01\n");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(generated().find("\"v1.0 2001-02-08\"\n\" v2.0 2003-01-01\"\n"), std::string::npos)
      << generated();
  const YRun modes = YEEP::test::runCommand("umask 022; stat -c %a '" + output().string() + "'");
  EXPECT_EQ(modes.output, "644\n");
}

// A directory named as the list is said to be one, at configure and at build.
TEST_F(YTagListTest, SaysADirectoryIsNotAList) {
  fs::create_directories(dir_ / "folder.list");
  for (const char* how : {"", "--describe source file - - "}) {
    const std::string tail =
        *how == '\0' ? "file '" + (dir_ / "folder.list").string() + "' '" + output().string() + "'"
                     : std::string(how) + "'" + (dir_ / "folder.list").string() + "'";
    const YRun run =
        YEEP::test::runCommand(std::string("'") + YEEP_GENERATOR + "' " + tail + " 2>&1");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("YEEP_TAGS_FILE is " + (dir_ / "folder.list").string() +
                              ", which is not a file"),
              std::string::npos)
        << run.output;
  }
}

TEST_F(YTagListTest, EscapesEveryNameThatCouldChangeTheCode) {
  const YRun run =
      generate("a\"b 2001-02-08\nc\\d 2001-02-08\n\?\?=x 2001-02-08\n/*e 2001-02-08\n");
  ASSERT_EQ(run.status, 0) << run.output;
  std::istringstream lines(generated());
  std::string line;
  std::getline(lines, line);  // the comment line
  while (std::getline(lines, line)) {
    // Each line is one literal: quotes only at its ends, no bare backslash
    // other than an octal escape, no trigraph or comment opener.
    ASSERT_GE(line.size(), 2U);
    EXPECT_EQ(line.front(), '"');
    EXPECT_EQ(line.back(), '"');
    const std::string inner = line.substr(1, line.size() - 2);
    EXPECT_EQ(inner.find('"'), std::string::npos) << line;
    EXPECT_EQ(inner.find("??"), std::string::npos) << line;
    EXPECT_EQ(inner.find("/*"), std::string::npos) << line;
    for (std::size_t i = inner.find('\\'); i != std::string::npos; i = inner.find('\\', i + 1)) {
      ASSERT_LE(i + 4, inner.size()) << line;
      for (std::size_t d = 1; d <= 3; ++d) EXPECT_TRUE(inner[i + d] >= '0' && inner[i + d] <= '7');
    }
  }
}

// The archive file that git archive fills adds its commit's tags to the
// list; one edited by hand into what git never writes stops the build rather
// than losing a tag unseen.
TEST_F(YTagListTest, AddsTheArchivesTagsAndStopsAtAnArchiveEditedByHand) {
  const fs::path list = dir_ / "tags.list";
  const fs::path archive = dir_ / "YGITTags.archive";
  std::ofstream(list) << "v1 2001-02-08\n";
  const struct {
    const char* archive;
    const char* expected;  // the list written, or the message (from its ':LINE:')
  } cases[] = {
      {"2022-09-10\nHEAD -> main, tag: v4.0, tag: v4.0-final, origin/main\n",
       "v1 2001-02-08\nv4.0 2022-09-10\nv4.0-final 2022-09-10\n"},
      {"2022-09-10\r\ntag: v4.0\r\n", "v1 2001-02-08\nv4.0 2022-09-10\n"},
      {"2022-09-10\ntag: v1, tag: v4.0\n", "v1 2001-02-08\nv4.0 2022-09-10\n"},
      {"$Format:%cs%n%D$\n", "v1 2001-02-08\n"},
      {"%cs\ntag: v4.0\n", "v1 2001-02-08\n"},  // a git that does not know %cs
      {"2022-09-10\n\n", "v1 2001-02-08\n"},
      {"2022-09-10\ntag: v4.0-caf\xc3\xa9\n", "v1 2001-02-08\n"},  // a name git allows
      {"2022-09-10\ntag: v1 beta\n",
       ":2: 'tag: v1 beta' is no tag that git archive writes (its refs are joined by "},
      {"2022-09-10\ntag: v4.0, tag:v5\n", ":2: 'tag:v5' is no tag that git archive writes"},
      {"2022-09-10\ntag: \n", ":2: 'tag: ' is no tag that git archive writes"},
      {"2022-09-10\ntag: v4.0\x01\n", ":2: 'tag: v4.0\\x01' is no tag"},
      {"2022-09x10\ntag: v4.0\n", ":1: '2022-09x10' is not the date git archive writes"},
  };
  for (const auto& c : cases) {
    std::ofstream(archive, std::ios::binary) << c.archive;
    fs::remove(output());
    const YRun run = YEEP::test::runCommand(
        std::string("'") + YEEP_GENERATOR + "' --list --archive '" + archive.string() +
        "' source file - - '" + list.string() + "' '" + output().string() + "' 2>&1");
    if (c.expected[0] == ':') {
      EXPECT_EQ(run.status, 1) << c.archive;
      EXPECT_NE(run.output.find(archive.string() + c.expected), std::string::npos)
          << c.archive << "\n"
          << run.output;
      EXPECT_FALSE(fs::exists(output())) << c.archive;
    } else {
      ASSERT_EQ(run.status, 0) << c.archive << "\n" << run.output;
      EXPECT_EQ(generated(), c.expected) << c.archive;
    }
  }
}

// A list joined from two files carries the second one's byte order mark
// inside: the build stops there, naming it.
TEST_F(YTagListTest, StopsAtAByteOrderMarkInsideTheList) {
  for (const char* joined : {"\xEF\xBB\xBFv1 2001-02-08\n\xEF\xBB\xBFv2 2003-01-01\n",
                             "v1 2001-02-08\n\xEF\xBB\xBFv2 2003-01-01\n",
                             "v1 2001-02-08\n\xEF\xBB\xBF\nv2 2003-01-01\n"}) {
    const YRun run = generate(joined);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("tags.list:2: a byte order mark, which only a file's start may "
                              "hold (two files joined?)"),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(fs::exists(output()));
  }
}

TEST_F(YTagListTest, LeavesAnUnchangedTextAsItWas) {
  ASSERT_EQ(generate("v1 2001-02-08\n").status, 0);
  const auto written = fs::last_write_time(output());
  fs::last_write_time(output(), written - std::chrono::hours(1));
  ASSERT_EQ(generate("v1 2001-02-08\n").status, 0);
  EXPECT_EQ(fs::last_write_time(output()), written - std::chrono::hours(1));
  ASSERT_EQ(generate("v1 2001-02-09\n").status, 0);
  EXPECT_NE(fs::last_write_time(output()), written - std::chrono::hours(1));
}

// A text that cannot be put in place is an error, and leaves nothing behind.
TEST_F(YTagListTest, LeavesNoTemporaryFileWhenWritingFails) {
  fs::create_directories(output());  // a directory cannot be replaced by the text
  const YRun run = generate("v1 2001-02-08\n");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("cannot replace"), std::string::npos) << run.output;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "tags.list" || name == "text.inc" || name == "text.inc.lock") << name;
  }
  EXPECT_TRUE(fs::is_directory(output()));
}

// A name listed twice is reported where it repeats first, naming where it
// was listed first, however the names are ordered and however many repeat.
TEST_F(YTagListTest, ReportsTheFirstRepeatWithBothPlaces) {
  const std::string list = (dir_ / "tags.list").string();
  std::string descending;
  for (char c = 'z'; c >= 'c'; --c) descending += std::string(1, c) + " 2001-01-01\n";
  const struct {
    std::string list;
    std::string message;
  } cases[] = {
      {"b 2001-01-01\na 2001-01-01\nb 2001-01-02\na 2001-01-02\n",
       list + ":3: tag 'b' is listed twice (first at " + list + ":1)"},
      {"a 2001-01-01\nb 2001-01-01\nb 2001-01-02\na 2001-01-02\n",
       list + ":3: tag 'b' is listed twice (first at " + list + ":2)"},
      {descending + "q 2002-02-02\nx 2002-02-02\n",
       list + ":25: tag 'q' is listed twice (first at " + list + ":10)"},
  };
  for (const auto& c : cases) {
    const YRun run = generate(c.list);
    EXPECT_EQ(run.status, 1) << c.list;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.message << "\n" << run.output;
  }
}

}  // namespace
