// Turns the repository's tags into the tag text compiled into the library.
//
//   YEEPTagTextGenerator [--list] file LIST OUTPUT
//   YEEPTagTextGenerator [--list] git GIT SOURCE_DIR OUTPUT
//
// The tags come from a tag list, LIST, or from the tags of the git repository
// whose top level is SOURCE_DIR, asked of the git program GIT. The program
// checks every tag, sorts them by name in byte order and writes OUTPUT as the
// tag text, a C++ string literal; with --list it writes a tag list instead.
//
// OUTPUT is rewritten only when its content changes, so that unchanged tags
// rebuild nothing. Any fault stops the program with a message naming the
// entry (and, for a list, the file and the line), and exit status 1.
#include <iostream>
#include <string>
#include <vector>

#include "YGitTags.h"
#include "YTagList.h"
#include "YTagText.h"

namespace {

int usage() {
  std::cerr << "usage: YEEPTagTextGenerator [--list] file LIST OUTPUT\n"
               "       YEEPTagTextGenerator [--list] git GIT SOURCE_DIR OUTPUT\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  namespace tools = YEEP::tools;
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool list = !args.empty() && args[0] == "--list";
    if (list) args.erase(args.begin());
    std::vector<tools::YTag> tags;
    if (args.size() == 3 && args[0] == "file") {
      tags = tools::readTagListFile(args[1]);
    } else if (args.size() == 4 && args[0] == "git") {
      tags = tools::readGitTags(args[1], args[2]);
    } else {
      return usage();
    }
    tools::writeIfChanged(args.back(),
                          list ? tools::renderTagList(tags) : tools::renderTagText(tags));
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "error: " << error.what() << '\n';
    return 1;
  }
}
