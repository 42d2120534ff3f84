// SPDX-License-Identifier: MIT
// Reading what git keeps, as git reads it: the identity lines a tag's date
// comes from, and the config files that decide whether git must be asked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "YGitConfig.h"
#include "YGitEnvironment.h"
#include "YGitLayout.h"
#include "YGitObjects.h"
#include "YTagText.h"
#include "YTemporaryDirectory.h"

namespace {

using YEEP::tools::YConfigEntry;

// A line gives a date where git reads a well-formed one; every other line
// gives none, and its tag takes the date of the commit it ends at.
TEST(YIdentDate, TakesTheDateGitReadsOrNoneWhereGitWouldMisdate) {
  // A line that yields a date must leave problem empty, and one that yields none must name what is
  // missing, so the two columns never both hold text. The zone is read as hours and minutes and
  // added before the day is taken: 1623796200 is 2021-06-15 22:30 in UTC, and +0200 moves it to
  // 00:30 on the 16th. In the same way +9959 is 99 h 59 min, which takes noon on 2020-01-01 to
  // 15:59 on 2020-01-05. The time may go up to 2^63 - 1; 9223372036854775808 is one more and is
  // refused.
  const struct {
    const char* line;
    const char* date;     // empty: none, the tag takes its commit's
    const char* problem;  // what the line lacks, when it gives none
  } cases[] = {
      {"A U Thor <a@example.org> 1577880000 +0000\n", "2020-01-01", ""},
      // 2019-12-31T23:30:00-0800 is 2020-01-01 in UTC.
      {"A <a@example.org> 1577863800 -0800\n", "2019-12-31", ""},
      {"A <a@example.org> 1623796200 +0200\n", "2021-06-16", ""},
      {"A <a@example.org> 0 +0000\n", "1970-01-01", ""},
      {"A <a@example.org> -0 +0000\n", "1970-01-01", ""},  // zero, as git reads it
      {"A <a@example.org> +1577880000 +0000\n", "2020-01-01", ""},
      {"A <a@example.org> 0 -0001\n", "1969-12-31", ""},
      {"A <a@example.org> 951782400 +0000\n", "2000-02-29", ""},
      {"A <a@example.org> 253402300799 +0000\n", "9999-12-31", ""},
      {"A <a@example.org> 253402300800 +0000\n", "10000-01-01", ""},
      {"A <> 1577880000 +0000\n", "2020-01-01", ""},
      {"A <a@example.org>  1577880000 +0000\n", "2020-01-01", ""},  // strtoumax skips blanks
      {"A <a@example.org> 1577880000 +9959\n", "2020-01-05", ""},   // git checks digits only
      {"A <a@example.org> 1577880000 +0000", "2020-01-01", ""},     // no line end
      // Lines git fsck rejects whose date git reads all the same.
      {"A <a@example.org> 01577880000 +0000\n", "2020-01-01", ""},  // zero-padded
      {"A <a@example.org> 1577880000  +0000\n", "2020-01-01", ""},
      {"A <a@example.org> 1577880000 +0000 junk\n", "2020-01-01", ""},
      {"<a@example.org> 1577880000 +0000\n", "2020-01-01", ""},  // no name
      {"A<a@example.org> 1577880000 +0000\n", "2020-01-01", ""},
      {"A <a>b> 1577880000 +0000\n", "2020-01-01", ""},  // git reads on from "> "
      // No date that can be read: git gives none, 1970 or a day weeks away.
      {"Jeff Johnson <jbj@redhat.com>\n", "", "no date"},
      {"Jeff Johnson <jbj@redhat.com>", "", "no date"},
      {"A <a@example.org> \n", "", "no time"},
      {"A <a@example.org> +0000\n", "", "no time zone"},
      {"A <a@example.org> -1 +0000\n", "", "a negative time"},
      {"A <a@example.org> -86400 +0000\n", "", "a negative time"},
      {"A <a@example.org> 99999999999999999999 +0000\n", "", "a time past what git can count"},
      {"A <a@example.org> 9223372036854775808 +0000\n", "", "a time past what git can count"},
      {"A <a@example.org> 1577880000\n", "", "no time zone"},
      {"A <a@example.org> 1577880000 \n", "", "no time zone"},
      {"A <a@example.org> 1577880000x +0000\n", "", "a bad time"},
      {"A <a@example.org> 1577880000 +051800\n", "", "a bad time zone"},
      {"A <a@example.org> 1577880000 +05\n", "", "a bad time zone"},
      {"A <a@example.org> 1577880000 0100\n", "", "a bad time zone"},
      {"A <b> c <d> 1577880000 +0000\n", "", "no time"},
      {"A a@example.org 1577880000 +0000\n", "", "no email"},
      {"A <a@example.org 1577880000 +0000\n", "", "no end of the email"},
      {"A > 1577880000 +0000\n", "", "no email"},
      {"A <a@example.org>\n1577880000 +0000\n", "", "no date"},  // the next line is not it
      {"", "", "no email"},
  };
  for (const auto& c : cases) {
    const YEEP::tools::YIdentDate read = YEEP::tools::identDate(c.line);
    EXPECT_EQ(read.date, c.date) << c.line;
    // The wording is compared exactly, so a change to a problem text in the reader has to be made
    // in this table too.
    EXPECT_EQ(read.problem, c.problem) << c.line;
  }
}

// The first argument counts seconds since 1970 in UTC, the second is the zone in minutes east of
// it.
TEST(YIdentDate, CountsTheCalendarOverCenturiesAndZones) {
  EXPECT_EQ(YEEP::tools::civilDate(0, 0), "1970-01-01");
  // One second before the epoch belongs to the day before. A division by 86400 that rounds towards
  // zero would give day 0 and so 1970-01-01; the day has to be rounded down.
  EXPECT_EQ(YEEP::tools::civilDate(-1, 0), "1969-12-31");
  // The last second of a leap day, and on the next line the first one after it: 2000 is divisible
  // by 400 and keeps its 29 February, unlike 2100 below.
  EXPECT_EQ(YEEP::tools::civilDate(951868799, 0), "2000-02-29");
  EXPECT_EQ(YEEP::tools::civilDate(951868800, 0), "2000-03-01");
  EXPECT_EQ(YEEP::tools::civilDate(4107542400, 0), "2100-03-01");  // 2100 is no leap year
  // Exactly 86400 seconds before the line above, so a 29 February slipped in between would show
  // here.
  EXPECT_EQ(YEEP::tools::civilDate(4107456000, 0), "2100-02-28");
  // 1577836800 is midnight at the start of 2020 in UTC. One minute west of it is still the old
  // year, and on the next line one minute east of the second before it is already the new one.
  EXPECT_EQ(YEEP::tools::civilDate(1577836800, -1), "2019-12-31");
  EXPECT_EQ(YEEP::tools::civilDate(1577836799, 1), "2020-01-01");
  // The largest zone four digits can write, +9999, is 6039 minutes or 4 days 4 h 39 min, so a zone
  // can move the date by several days and not just by one.
  EXPECT_EQ(YEEP::tools::civilDate(1577836800, 99 * 60 + 99), "2020-01-05");
  // The largest signed 64-bit time falls on 4 December at 15:30:07 UTC, and the same 6039 minutes
  // carry it to the 8th. Adding the zone to the seconds directly would overflow, so days and the
  // rest of the day have to be split first.
  EXPECT_EQ(YEEP::tools::civilDate(9223372036854775807LL, 6039), "292277026596-12-08");
}

TEST(YObjectHeaders, FindsAHeaderLineBeforeTheMessageOnly) {
  // The message, after the blank line, repeats a line that looks like a tagger header but has
  // another name and time, so that taking the wrong one shows.
  const std::string tag =
      "object 0123\ntype commit\ntag v1\ntagger T <t@example.org> 1 +0000\n\n"
      "tagger X <x@example.org> 2 +0000\n";
  // The value runs from after the blank behind the name up to and including the line end. The
  // fallback "none" turns a missing header into a plain mismatch instead of an exception.
  EXPECT_EQ(YEEP::tools::headerOf(tag, "tagger").value_or("none"), "T <t@example.org> 1 +0000\n");
  EXPECT_EQ(YEEP::tools::headerOf(tag, "object").value_or("none"), "0123\n");
  // Here the only tagger line is in the message. A search that did not stop at the first empty
  // line would date the tag by text its author typed.
  const std::string taggerless =
      "object 0123\ntype tag\ntag old\n\ntagger X <x@example.org> 2 +0000\n";
  EXPECT_FALSE(YEEP::tools::headerOf(taggerless, "tagger"));
  // The name must be followed by a blank: "taggerx" merely begins with "tagger".
  EXPECT_FALSE(YEEP::tools::headerOf("taggerx T <t> 1 +0000\n", "tagger"));
}

// Settings as "name=value|" (or "name|" for one without a value).
std::string render(const std::vector<YConfigEntry>& entries) {
  std::string out;
  for (const auto& entry : entries) {
    // hasValue decides on the '=', not whether value is empty, since the two differ in meaning: as
    // a boolean a key without a value is true, and an empty value is false.
    out += entry.name() + (entry.hasValue ? "=" + entry.value : "") + "|";
  }
  return out;
}

std::string entries(std::string_view text) {
  // An empty optional means that the text as a whole was refused. It cannot be mistaken for a
  // result, because a rendered setting ends in '|' and a text without settings gives "".
  const auto parsed = YEEP::tools::parseGitConfig(text);
  return parsed ? render(*parsed) : "refused";
}

TEST(YGitConfig, ReadsSettingsAsGitDoes) {
  // Section and key names come out in lower case, while a quoted subsection keeps its case:
  // "Origin" stays, Core.Sub becomes core.sub. Blanks at the end of a value are dropped unless
  // quoted. A backslash at a line end joins the lines and keeps the blanks around it, so "one "
  // and " two" give two blanks. One bad line refuses the whole text, even after a good header.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"[core]\n\tuseReplaceRefs = false\n", "core.usereplacerefs=false|"},
      {"[include]\n\tpath = x ; a note\n", "include.path=x|"},
      {"[include]\n\tpath = x # a note\n", "include.path=x|"},
      {"[include] path = x\n", "include.path=x|"},
      {"[include]path=x", "include.path=x|"},
      {"[includeIf \"onbranch:main\"]\n  path = \"my file\" \n",
       "includeif.onbranch:main.path=my file|"},
      {"[Core.Sub]\nKey\n", "core.sub.key|"},
      {"[remote \"Origin\"]\nurl = a\n", "remote.Origin.url=a|"},
      {"[a \"q\\\"b\\\\\"]\nk = v\n", "a.q\"b\\.k=v|"},
      {"[a]\nk = \"x ; y\" z\\n\\t\\\\\n", "a.k=x ; y z\n\t\\|"},
      {"[a]\nk = one \\\n two\n", "a.k=one  two|"},
      {"[a]\nk = \" lead\"\n", "a.k= lead|"},
      {"[a]\nk = \"trail \" \t\n", "a.k=trail |"},
      {"[a]\nk = \"extra \"\r\n", "a.k=extra |"},
      {"[a]\r\nk = v\r\n", "a.k=v|"},
      {"\xEF\xBB\xBF[a]\nk = v\n", "a.k=v|"},
      {"# comment\n; comment\n\n[a]\n  k=v\n  b\n", "a.k=v|a.b|"},
      {"[a]\nk = v\n[b]\nk = w\n", "a.k=v|b.k=w|"},
      {"[a]\nk = \"open\n", "refused"},
      {"[a]\nk = \\q\n", "refused"},
      {"[a\n", "refused"},
      {"[a \"b\"\nk = v\n", "refused"},
      {"[a]\nk # no equals\n", "refused"},
      {"[a]\n1k = v\n", "refused"},
      {"[]\nk = v\n", "refused"},
      // git takes an empty name with a subsection; refused here, the file
      // counts whole, so no change in it goes unseen.
      {"[ \"sub\"]\nk = v\n", "refused"},
      {"k = v\n", "k=v|"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(entries(c.text), c.expected) << c.text;
}

TEST(YGitConfig, FollowsEveryIncludeAndTheEnvironmentsSettings) {
  const auto parsed = YEEP::tools::parseGitConfig(
      "[include]\npath = rel\npath = /abs\npath = ~/home\n"
      "[includeIf \"gitdir:/x/\"]\npath = cond\n[core]\npath = not-an-include\n");
  // An assertion and not an expectation, because the lines below dereference the result.
  ASSERT_TRUE(parsed);
  // A relative path is taken from the second argument and ~/ from the third. The condition of an
  // includeIf is not weighed: its file is listed whether or not it holds. A key called path in
  // another section is no include.
  EXPECT_EQ(YEEP::tools::includedFiles(*parsed, "/base", "/h"),
            (std::vector<std::string>{"/base/rel", "/abs", "/h/home", "/base/cond"}));
  // Without a base and a home, relative and ~/ paths name nothing and are left out, the
  // conditional one among them.
  EXPECT_EQ(YEEP::tools::includedFiles(*parsed, "", ""), (std::vector<std::string>{"/abs"}));

  // Static, so that the lambda below can use it without a capture; it is assigned separately, so a
  // repeated run of the test starts from the same content.
  static std::map<std::string, std::string> environment;
  // Both quoted forms appear: 'name=value' as one word and 'name'='value' as two. The sequence
  // '\'' stands for a quote inside a word, so the third setting is x.it's, and 'b.c' has no value.
  environment = {{"GIT_CONFIG_PARAMETERS", "'core.a=1' 'Include.Path'='/p q' 'x.it'\\''s' 'b.c'"},
                 {"GIT_CONFIG_COUNT", "2"},
                 {"GIT_CONFIG_KEY_0", "include.path"},
                 {"GIT_CONFIG_VALUE_0", "/from/count"},
                 {"GIT_CONFIG_KEY_1", "remote.origin.url"},
                 {"GIT_CONFIG_VALUE_1", "u"}};
  // Answers as getenv does, with null for an unset name. The pointers stay valid because the map
  // is not changed while they are in use.
  const auto given = YEEP::tools::environmentConfig([](const char* name) -> const char* {
    const auto found = environment.find(name);
    return found == environment.end() ? nullptr : found->second.c_str();
  });
  // The settings of GIT_CONFIG_PARAMETERS come first, then the numbered pairs in order, with names
  // in lower case as in a file.
  EXPECT_EQ(render(given),
            "core.a=1|include.path=/p q|x.it's|b.c|include.path=/from/count|remote.origin.url=u|");
  EXPECT_EQ(YEEP::tools::includedFiles(given, "", ""),
            (std::vector<std::string>{"/p q", "/from/count"}));
}

TEST(YGitConfig, ReadsBooleansAsGitDoes) {
  // What is none of the known words is read as a number, true unless zero, with an optional 0x or
  // 0 prefix and a unit. It must fit 32 signed bits: 1g is 1073741824 and passes, 3G is 3221225472
  // and is refused. A blank is accepted before the number but not after it.
  const struct {
    const char* value;  // null: a key without a value
    int expected;       // 1 true, 0 false, -1 refused
  } cases[] = {
      {nullptr, 1},  {"", 0},      {"true", 1}, {"TRUE", 1},         {"Yes", 1}, {"on", 1},
      {"false", 0},  {"FALSE", 0}, {"No", 0},   {"OFF", 0},          {"1", 1},   {"0", 0},
      {"2", 1},      {"-1", 1},    {"0x0", 0},  {"0x10", 1},         {"010", 1}, {"00", 0},
      {"1k", 1},     {"0K", 0},    {"1g", 1},   {" 1", 1},           {"1 ", -1}, {"maybe", -1},
      {"truee", -1}, {"1x", -1},   {"3G", -1},  {"99999999999", -1},
  };
  for (const auto& c : cases) {
    // The null test comes first because a string_view cannot be built from a null pointer.
    const auto read =
        YEEP::tools::gitBoolean(c.value ? std::optional<std::string_view>(c.value) : std::nullopt);
    EXPECT_EQ(read ? int(*read) : -1, c.expected) << (c.value ? c.value : "(no value)");
  }
}

// Which variables of the environment count towards the fingerprint: what git
// hands the programs it starts (a build from a hook, an alias, rebase -x,
// bisect run) and what one shell sets and another does not leave it as it
// was; what could change the tags, or is not known, counts.
TEST(YGitEnvironment, CountsTheVariablesThatCouldChangeTheTags) {
  const struct {
    const char* entry;
    bool counts;
  } cases[] = {
      {"GIT_NO_REPLACE_OBJECTS=1", true},
      {"GIT_REPLACE_REF_BASE=refs/other/", true},
      {"GIT_CONFIG_GLOBAL=/etc/other", true},
      {"GIT_CONFIG_NOSYSTEM=1", true},
      {"GIT_SHALLOW_FILE=/tmp/shallow", true},
      {"GIT_SOMETHING_NEW=1", true},
      {"GIT_EXEC_PATHS=x", true},  // another name than GIT_EXEC_PATH
      {"GIT_TRACEX=1", true},
      {"GIT_EXEC_PATH=/usr/lib/git-core", false},
      {"GIT_PREFIX=src/", false},
      {"GIT_DIR=.git", false},
      {"GIT_INDEX_FILE=.git/index", false},
      {"GIT_IMPLICIT_WORK_TREE=0", false},
      {"GIT_CHERRY_PICK_HELP=Resolve all conflicts", false},
      {"GIT_REFLOG_ACTION=rebase", false},
      {"GIT_INTERNAL_GETTEXT_SH_SCHEME=gnu", false},
      {"GIT_AUTHOR_DATE=@1 +0000", false},
      {"GIT_EDITOR=:", false},
      {"GIT_SEQUENCE_EDITOR=:", false},
      {"GIT_MERGE_AUTOEDIT=no", false},
      {"GIT_SSH_COMMAND=ssh -i key", false},
      {"GIT_SSH=plink", false},
      {"GIT_SSL_CAINFO=/etc/ssl/certs/ca-certificates.crt", false},
      {"GIT_HTTP_USER_AGENT=x", false},
      {"GIT_PS1_SHOWDIRTYSTATE=1", false},
      {"GIT_TRACE=1", false},
      {"GIT_TRACE2_EVENT=/tmp/trace", false},
      {"GIT_TRACE_PACKET=1", false},
      {"GIT_PAGER=less", false},
      {"GIT_NAMESPACE=other", false},                 // never reaches git
      {"GIT_CONFIG_PARAMETERS='core.x'='1'", false},  // counts by its settings
      {"GIT_CONFIG_COUNT=1", false},
      {"GIT_CONFIG_KEY_0=core.x", false},
      {"HOME=/root", false},
      // Not git's, though their names start so: CI sets them anew for every run.
      {"GITHUB_SHA=0123456789abcdef", false},
      {"GITHUB_RUN_ID=42", false},
      {"GITLAB_CI=true", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(YEEP::tools::countsForTheTags(c.entry), c.counts) << c.entry;
  }
}

// Which config files git reads, given its environment and the files there
// are: the sources' names in the fingerprint, in order.
TEST(YGitConfigFiles, ReadsTheFilesGitReads) {
  static const std::map<std::string, std::string> files = {
      {"/c/config", "[include]\n\tpath = inc/one\n\tpath = ~/home-inc\n"},
      {"/c/inc/one", "[include]\n\tpath = two\n"},  // relative to /c/inc
      {"/c/inc/two", "[core]\n\tuseReplaceRefs = false\n[include]\n\tpath = /c/config\n"},
      {"/h/.gitconfig", "[user]\n\tname = someone\n"},
      {"/h/home-inc", "[core]\n\tabbrev = 9\n"},
      {"/x/git/config", "[core]\n\tx = 1\n"},
      {"/global", "[core]\n\ty = 1\n"},
      {"/env-inc", "[core]\n\tz = 1\n"},
  };
  const YEEP::tools::YFileReader read = [](const std::string& path) -> std::optional<std::string> {
    // /chain/0 includes /chain/1, and so on to /chain/10: ten includes deep.
    if (path.rfind("/chain/", 0) == 0) {
      const int n = std::stoi(path.substr(7));
      if (n >= 10) return std::string("[core]\n\tdeep = 1\n");
      return "[include]\n\tpath = " + std::to_string(n + 1) + "\n";
    }
    const auto found = files.find(path);
    if (found == files.end()) return std::nullopt;
    return found->second;
  };
  const auto sources = [&read](std::map<std::string, std::string> environment) {
    const YEEP::tools::YGitConfigFiles config(
        "/g", "/c",
        [&environment](const char* name) -> const char* {
          const auto found = environment.find(name);
          return found == environment.end() ? nullptr : found->second.c_str();
        },
        read);
    std::string names;
    std::istringstream in(config.fingerprint());
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("config ", 0) == 0) names += line.substr(7) + "|";
    }
    return names;
  };
  const std::string repository =
      "/c/config|/c/inc/one|/c/inc/two|/h/home-inc|/g/config.worktree absent|";
  const struct {
    std::map<std::string, std::string> environment;
    std::string expected;
  } cases[] = {
      {{{"HOME", "/h"}},
       repository + "/h/.config/git/config absent|/h/.gitconfig|/etc/gitconfig absent|"
                    "from the environment|"},
      {{{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/x"}},
       repository + "/x/git/config|/h/.gitconfig|/etc/gitconfig absent|from the environment|"},
      {{{"HOME", "/h"}, {"GIT_CONFIG_GLOBAL", "/global"}, {"GIT_CONFIG_SYSTEM", "/s"}},
       repository + "/global|/s absent|from the environment|"},
      {{{"HOME", "/h"}, {"GIT_CONFIG_NOSYSTEM", "TRUE"}},
       repository + "/h/.config/git/config absent|/h/.gitconfig|from the environment|"},
      {{{"HOME", "/h"}, {"GIT_CONFIG_NOSYSTEM", "0"}},
       repository + "/h/.config/git/config absent|/h/.gitconfig|/etc/gitconfig absent|"
                    "from the environment|"},
      // A value git refuses as a boolean stops git: the system file still counts.
      {{{"HOME", "/h"}, {"GIT_CONFIG_NOSYSTEM", "maybe"}, {"GIT_CONFIG_SYSTEM", "/s"}},
       repository + "/h/.config/git/config absent|/h/.gitconfig|/s absent|from the environment|"},
      // Includes are followed ten deep from a file git reads first.
      {{{"HOME", "/h"}, {"GIT_CONFIG_GLOBAL", "/chain/0"}, {"GIT_CONFIG_NOSYSTEM", "1"}},
       repository +
           "/chain/0|/chain/1|/chain/2|/chain/3|/chain/4|/chain/5|/chain/6|/chain/7|/chain/8|"
           "/chain/9|/chain/10|from the environment|"},
      // An include given in the environment: absolute only.
      {{{"HOME", "/h"},
        {"GIT_CONFIG_NOSYSTEM", "1"},
        {"GIT_CONFIG_COUNT", "2"},
        {"GIT_CONFIG_KEY_0", "include.path"},
        {"GIT_CONFIG_VALUE_0", "/env-inc"},
        {"GIT_CONFIG_KEY_1", "include.path"},
        {"GIT_CONFIG_VALUE_1", "relative"},
        {"GIT_CONFIG_KEY_2", "include.path"},
        {"GIT_CONFIG_VALUE_2", "/past-the-count"}},
       repository + "/h/.config/git/config absent|/h/.gitconfig|/env-inc|from the environment|"},
      // No HOME: no ~/ include, no global file.
      {{{"GIT_CONFIG_NOSYSTEM", "yes"}},
       "/c/config|/c/inc/one|/c/inc/two|/g/config.worktree absent|from the environment|"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& [name, value] : c.environment) shown += name + "=" + value + " ";
    EXPECT_EQ(sources(c.environment), c.expected) << shown;
  }
}

// A file is read to its end or not at all: one whose read fails says
// nothing, rather than the part of it read before the failure.
TEST(YFileReading, TakesOnlyAFileReadToItsEnd) {
  const YEEP::test::YTemporaryDirectory directory{"YFileReading"};
  const std::string whole = (directory.path() / "whole").string();
  std::string written;
  for (int i = 0; i < 20000; ++i) written += "[core]\n\tx = " + std::to_string(i) + "\n";
  std::ofstream(whole, std::ios::binary) << written;
  std::string content;
  EXPECT_TRUE(YEEP::tools::readFileInto(whole, content));
  EXPECT_EQ(content, written);
  for (const std::string& unreadable : {
           directory.path().string(),
           (directory.path() / "absent").string(),
           // A regular file by its kind, whose every read fails (EIO).
           std::string("/proc/self/mem"),
       }) {
    EXPECT_FALSE(YEEP::tools::readFileInto(unreadable, content)) << unreadable;
  }
}

TEST(YGitConfig, CountsEverySectionButThoseKnownToTakeNoPart) {
  for (const char* section :
       {"user", "remote", "branch", "color", "alias", "author", "committer"}) {
    EXPECT_FALSE(YEEP::tools::canChangeTheTags(section)) << section;
  }
  // A section nobody listed, such as somethingnew, counts: at worst that asks git once too often,
  // while the opposite would let a change go unseen. Names are given in lower case, as the parser
  // yields them.
  for (const char* section :
       {"core", "include", "includeif", "safe", "extensions", "gc", "tag", "somethingnew"}) {
    EXPECT_TRUE(YEEP::tools::canChangeTheTags(section)) << section;
  }
}

namespace fs = std::filesystem;

// Reads a file as git does: none when there is none.
std::optional<std::string> readIfThere(const std::string& path) {
  if (!fs::is_regular_file(path)) return std::nullopt;
  return YEEP::test::readFile(path);
}

// A directory is bare by its files only with HEAD, objects and refs, and no .git.
TEST(YGitLayout, TakesADirectoryAsBareOnlyWithHeadObjectsAndRefs) {
  const YEEP::test::YTemporaryDirectory directory("YGitLayout");
  const std::string dir = directory.path().string();
  std::ofstream(directory.path() / "HEAD") << "ref: refs/heads/main\n";
  fs::create_directory(directory.path() / "objects");
  EXPECT_FALSE(YEEP::tools::looksBare(dir)) << "HEAD and objects without refs";
  EXPECT_FALSE(YEEP::tools::holdsRepository(dir)) << "HEAD and objects without refs";
  fs::create_directory(directory.path() / "refs");
  EXPECT_TRUE(YEEP::tools::looksBare(dir));
  EXPECT_TRUE(YEEP::tools::holdsRepository(dir));
  fs::create_directory(directory.path() / ".git");
  EXPECT_FALSE(YEEP::tools::looksBare(dir)) << "with a .git";
}

// A folder named .git is a work tree's git folder unless its config says
// core.bare as git reads it: the last setting wins, and a config git cannot
// read says nothing.
TEST(YGitLayout, TellsAWorkTreesGitFolderByItsConfigAsGitDoes) {
  const YEEP::test::YTemporaryDirectory directory("YGitLayout");
  const fs::path folder = directory.path() / ".git";
  fs::create_directory(folder);
  std::ofstream(folder / "HEAD") << "ref: refs/heads/main\n";
  const struct {
    const char* config;  // null: no config file; "unreadable": one that cannot be read
    bool workTrees;
  } cases[] = {
      {"[core]\n\tbare = false\n", true},
      {"[core]\n\tbare = true\n", false},
      {"[core]\n\tbare = true\n\tbare = false\n", true},
      {"[core]\n\tbare = false\n[core]\n\tbare = yes\n", false},
      {"[core \"x\"]\n\tbare = true\n", true},
      {"[core]\n\tbare = true\n[core\n", true},  // one git refuses says nothing either
      {"[core]\n\trepositoryformatversion = 0\n", true},
      {nullptr, true},
      {"unreadable", true},
  };
  for (const auto& c : cases) {
    const YEEP::tools::YFileReader read =
        [&c, &folder](const std::string& path) -> std::optional<std::string> {
      if (path != (folder / "config").string() || c.config == nullptr) return std::nullopt;
      if (std::string(c.config) == "unreadable") throw std::runtime_error(path + ": denied");
      return c.config;
    };
    EXPECT_EQ(YEEP::tools::isWorkTreesGitFolder(folder.string(), read), c.workTrees)
        << (c.config ? c.config : "no config");
  }
}

// The git directory a .git file names is taken from the work tree, as git
// takes it (a submodule's is always relative), not from where the build runs.
TEST(YGitLayout, FindsTheGitDirectoriesGitFinds) {
  const YEEP::test::YTemporaryDirectory directory("YGitLayout");
  const fs::path root = fs::canonical(directory.path());
  const fs::path modules = root / "super" / ".git" / "modules" / "sub";
  const fs::path worktree = root / "super" / ".git" / "worktrees" / "linked";
  fs::create_directories(modules);
  fs::create_directories(worktree);
  fs::create_directories(root / "super" / "sub");
  fs::create_directories(root / "linked");
  fs::create_directories(root / "plain");
  std::ofstream(root / "super" / "sub" / ".git") << "gitdir: ../.git/modules/sub\n";
  std::ofstream(root / "linked" / ".git") << "gitdir: " << worktree.string() << "\r\n";
  std::ofstream(worktree / "commondir") << "../..\n";
  const auto directories = [](const fs::path& dir) {
    const auto found = YEEP::tools::gitDirectories(dir.string(), readIfThere);
    return found ? found->gitDir + " | " + found->commonDir : "none";
  };
  // Run from elsewhere than any of them.
  const fs::path before = fs::current_path();
  fs::current_path(root / "plain");
  const std::string super = (root / "super" / ".git").string();
  EXPECT_EQ(directories(root / "super"), super + " | " + super);
  EXPECT_EQ(directories(root / "super" / "sub"), modules.string() + " | " + modules.string());
  EXPECT_EQ(directories(root / "linked"), worktree.string() + " | " + super);
  EXPECT_EQ(directories(root / "plain"), "none");
  fs::current_path(before);
}

}  // namespace
