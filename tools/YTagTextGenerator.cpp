// SPDX-License-Identifier: MIT
// Turns the repository's tags into the tag text compiled into the library.
//
//   YEEPTagTextGenerator [--list] file LIST OUTPUT
//   YEEPTagTextGenerator [--list] git GIT SOURCE_DIR OUTPUT
//   YEEPTagTextGenerator --count file LIST
//   YEEPTagTextGenerator --count git GIT SOURCE_DIR
//
// The tags come from a tag list, LIST, or from the tags of the git repository
// whose top level is SOURCE_DIR, asked of the git program GIT. The program
// checks every tag, sorts them by name in byte order and writes OUTPUT as the
// tag text, a C++ string literal; with --list it writes a tag list instead,
// and with --count it prints how many tags it would take.
//
// OUTPUT is rewritten only when its content changes, so that unchanged tags
// rebuild nothing. From git, OUTPUT.refs keeps a fingerprint of the
// repository's refs: while it is unchanged, git is not asked again. Any fault
// stops the program with a message naming the entry (and, for a list, the file
// and the line), and exit status 1.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "YGitTags.h"
#include "YRefsFingerprint.h"
#include "YTagList.h"
#include "YTagText.h"

namespace {

int usage() {
  std::cerr << "usage: YEEPTagTextGenerator [--list] file LIST OUTPUT\n"
               "       YEEPTagTextGenerator [--list] git GIT SOURCE_DIR OUTPUT\n"
               "       YEEPTagTextGenerator --count file LIST\n"
               "       YEEPTagTextGenerator --count git GIT SOURCE_DIR\n";
  return 2;
}

// The tag text of the repository at `sourceDir` in `output`, asking git only
// when the fingerprint of its refs says they could have changed.
void writeGitText(const std::string& git, const std::string& sourceDir, const std::string& output) {
  namespace tools = YEEP::tools;
  const std::string stamp = output + ".refs";
  // Taken before git runs: a change while it runs shows at the next build.
  const std::optional<std::string> fingerprint = tools::refsFingerprint(sourceDir);
  if (fingerprint && std::filesystem::exists(output) && tools::fileHolds(stamp, *fingerprint))
    return;
  tools::writeIfChanged(output,
                        tools::renderTagText(tools::readGitTags(git, sourceDir, std::cerr)));
  if (fingerprint) {
    tools::writeIfChanged(stamp, *fingerprint);
  } else {
    std::remove(stamp.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  namespace tools = YEEP::tools;
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string mode = "text";
    if (!args.empty() && (args[0] == "--list" || args[0] == "--count")) {
      mode = args[0].substr(2);
      args.erase(args.begin());
    }
    const std::size_t outputs = mode == "count" ? 0 : 1;
    const bool fromFile = args.size() == 2 + outputs && args[0] == "file";
    const bool fromGit = args.size() == 3 + outputs && args[0] == "git";
    if (!fromFile && !fromGit) return usage();
    if (mode == "text" && fromGit) {
      writeGitText(args[1], args[2], args[3]);
      return 0;
    }
    const std::vector<tools::YTag> tags = fromFile
                                              ? tools::readTagListFile(args[1])
                                              : tools::readGitTags(args[1], args[2], std::cerr);
    if (mode == "count") {
      std::cout << tags.size() << '\n';
      return std::cout.flush() ? 0 : 1;
    }
    tools::writeIfChanged(args.back(),
                          mode == "list" ? tools::renderTagList(tags) : tools::renderTagText(tags));
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "error: " << error.what() << '\n';
    return 1;
  }
}
