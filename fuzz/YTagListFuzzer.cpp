// SPDX-License-Identifier: MIT
// Fuzzes the tag list reader and the tag text writer.
//
// The input is a tag list. Either the reader refuses it with a message that
// names one of its lines (or says that it holds no tag), or the tag text
// written from it, decoded here by a decoder of C++ string-literal escapes of
// its own, gives back exactly the listed names and dates; the list written
// from it reads back to the same tags.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "YFuzzCheck.h"
#include "YTagList.h"
#include "YTagText.h"

namespace {

using YPair = std::pair<std::string, std::string>;

constexpr std::string_view kOrigin = "fuzz.list";

// The list's lines split at blanks and tabs, blank lines left out: what an
// accepted list must hold, as (name, date) sorted by name.
std::vector<YPair> listedPairs(std::string_view list) {
  std::vector<YPair> pairs;
  // A byte order mark in front of the list is no part of it.
  if (list.substr(0, 3) == "\xEF\xBB\xBF") list.remove_prefix(3);
  while (!list.empty()) {
    const auto end = list.find('\n');
    std::string_view line = list.substr(0, end);
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string> fields;
    std::string field;
    for (const char c : line) {
      if (c == ' ' || c == '\t') {
        if (!field.empty()) fields.push_back(std::move(field));
        field.clear();
      } else {
        field += c;
      }
    }
    if (!field.empty()) fields.push_back(std::move(field));
    if (fields.empty()) continue;
    YEEP_CHECK(fields.size() == 2);
    pairs.emplace_back(fields[0], fields[1]);
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

int octal(char c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

// The value of the string literals of a generated text: every line after the
// comment is one literal, decoded by the language's escape rules.
std::string decodeLiterals(std::string_view text) {
  YEEP_CHECK(text.substr(0, 2) == "//");
  text.remove_prefix(text.find('\n') + 1);
  std::string value;
  while (!text.empty()) {
    const auto end = text.find('\n');
    YEEP_CHECK(end != std::string_view::npos);
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    YEEP_CHECK(line.size() >= 2 && line.front() == '"' && line.back() == '"');
    const std::string_view body = line.substr(1, line.size() - 2);
    for (std::size_t i = 0; i < body.size(); ++i) {
      const char c = body[i];
      YEEP_CHECK(c >= 0x20 && c < 0x7f && c != '"');  // a literal holds no raw quote or control
      if (c == '?' && i + 1 < body.size() && body[i + 1] == '?') YEEP_CHECK(false);  // trigraph
      if (c != '\\') {
        value += c;
        continue;
      }
      YEEP_CHECK(i + 1 < body.size());
      const char e = body[++i];
      if (octal(e) >= 0) {
        int code = 0;
        std::size_t digits = 0;
        for (; digits < 3 && i < body.size() && octal(body[i]) >= 0; ++digits, ++i) {
          code = code * 8 + octal(body[i]);
        }
        --i;
        YEEP_CHECK(code <= 0xff);
        value += static_cast<char>(code);
      } else {
        static constexpr std::string_view kSimple = "'\"?\\abfnrtv";
        static constexpr std::string_view kValues = "'\"?\\\a\b\f\n\r\t\v";
        const auto k = kSimple.find(e);
        YEEP_CHECK(k != std::string_view::npos);  // \x, \u and the like are never written
        value += kValues[k];
      }
    }
  }
  return value;
}

// The decoded tag text as (name, date) pairs: tokens joined by one blank.
std::vector<YPair> textPairs(const std::string& value) {
  std::vector<std::string> tokens;
  std::size_t start = 0;
  for (;;) {
    const auto blank = value.find(' ', start);
    tokens.push_back(value.substr(start, blank - start));
    YEEP_CHECK(!tokens.back().empty());
    if (blank == std::string::npos) break;
    start = blank + 1;
  }
  YEEP_CHECK(tokens.size() % 2 == 0);
  std::vector<YPair> pairs;
  for (std::size_t i = 0; i < tokens.size(); i += 2) pairs.emplace_back(tokens[i], tokens[i + 1]);
  return pairs;
}

std::size_t lineCount(std::string_view list) {
  return static_cast<std::size_t>(std::count(list.begin(), list.end(), '\n')) +
         (list.empty() || list.back() == '\n' ? 0 : 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string list(reinterpret_cast<const char*>(data), size);
  std::vector<YEEP::tools::YTag> tags;
  try {
    std::istringstream in(list);
    tags = YEEP::tools::readTagList(in, std::string(kOrigin));
  } catch (const YEEP::tools::YTagError& error) {
    const std::string_view message = error.what();
    if (message == "fuzz.list: the tag list holds no tag") {
      YEEP_CHECK(list.find_first_not_of(" \t\r\n") == std::string::npos ||
                 listedPairs(list).empty());
      return 0;
    }
    // fuzz.list:N: ..., with N one of the list's lines
    YEEP_CHECK(message.substr(0, kOrigin.size() + 1) == "fuzz.list:");
    const std::string_view rest = message.substr(kOrigin.size() + 1);
    const auto colon = rest.find(':');
    YEEP_CHECK(colon != std::string_view::npos && colon > 0);
    std::size_t line = 0;
    for (const char c : rest.substr(0, colon)) {
      YEEP_CHECK(c >= '0' && c <= '9');
      line = line * 10 + static_cast<std::size_t>(c - '0');
    }
    YEEP_CHECK(line >= 1 && line <= lineCount(list));
    return 0;
  }
  const std::vector<YPair> listed = listedPairs(list);
  YEEP_CHECK(!listed.empty());

  std::vector<YPair> written = textPairs(decodeLiterals(YEEP::tools::renderTagText(tags)));
  YEEP_CHECK(std::is_sorted(written.begin(), written.end(),
                            [](const YPair& a, const YPair& b) { return a.first < b.first; }));
  YEEP_CHECK(written == listed);

  std::istringstream again(YEEP::tools::renderTagList(tags));
  const auto reread = YEEP::tools::readTagList(again, "again");
  YEEP_CHECK(reread.size() == tags.size());
  for (std::size_t i = 0; i < tags.size(); ++i) {
    YEEP_CHECK(reread[i].name == tags[i].name && reread[i].date == tags[i].date);
  }
  return 0;
}
