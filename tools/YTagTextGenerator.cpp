// SPDX-License-Identifier: MIT
// Turns the repository's tags into the tag text compiled into the library.
//
//   YEEPTagTextGenerator [--list|--describe] [--own] [--archive FILE]
//       source MODE GIT REPOSITORY LIST [OUTPUT]
//   YEEPTagTextGenerator [--list] file LIST OUTPUT
//   YEEPTagTextGenerator [--list] git GIT REPOSITORY OUTPUT
//
// The tags come from where MODE (auto, git or file) says: from the tags of the
// git repository REPOSITORY, asked of the git program GIT ("-": there is
// none), or from the tag list LIST ("-": there is none). --own says that
// REPOSITORY is YEEP's own source directory, and --archive names a file that
// git archive fills with the tags of the archived commit, which join the
// list's. `file` and `git` are the two plain modes. The program checks every
// tag, sorts them by name in byte order and writes OUTPUT as the tag text, a
// C++ string literal; with --list it writes a tag list instead, and with
// --describe it prints, for configuring, where the tags come from and how
// many there are: lines that start with "status " or "warning ".
//
// OUTPUT is rewritten only when its content changes, so that unchanged tags
// rebuild nothing. Beside it, OUTPUT.stamp keeps a fingerprint of the inputs
// and of the repository's refs: while it is unchanged, git is not asked
// again. Builds that run at once take turns (OUTPUT.lock). Any fault stops
// the program with a message naming the entry (and, for a list, the file and
// the line), and exit status 1.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "YRefsFingerprint.h"
#include "YTagList.h"
#include "YTagSource.h"
#include "YTagText.h"

#ifndef YEEP_GENERATOR_ID
#define YEEP_GENERATOR_ID "unknown"
#endif

namespace {

namespace tools = YEEP::tools;

int usage() {
  std::cerr << "usage: YEEPTagTextGenerator [--list|--describe] [--own] [--archive FILE] "
               "source MODE GIT REPOSITORY LIST [OUTPUT]\n"
               "       YEEPTagTextGenerator [--list] file LIST OUTPUT\n"
               "       YEEPTagTextGenerator [--list] git GIT REPOSITORY OUTPUT\n";
  return 2;
}

// 128 bits of two unrelated hashes of `text`, in hex.
std::string digest(const std::string& text) {
  std::uint64_t fnv = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    fnv = (fnv ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  }
  const std::uint64_t other = std::hash<std::string>{}(text);
  char hex[40];
  std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(fnv),
                static_cast<unsigned long long>(other));
  return hex;
}

// What the text written from `inputs` depends on: the inputs, this generator,
// the list's content and the repository's refs. Empty when it cannot be told
// without git.
std::optional<std::string> fingerprintOf(const tools::YTagSourceInputs& inputs) {
  std::string print = "YEEP tag text\ngenerator " YEEP_GENERATOR_ID "\nmode " + inputs.mode +
                      "\ngit " + inputs.git + "\nrepository " + inputs.repository + "\nown " +
                      (inputs.ownRepository ? "yes" : "no") + "\nlist " + inputs.list + "\n";
  for (const std::string* file : {&inputs.list, &inputs.archive}) {
    if (file->empty()) continue;
    std::string content;
    if (!tools::readFileInto(*file, content)) content = "absent";
    print += "content of " + *file + " " + digest(content) + "\n";
  }
  if (inputs.mode != "file") {
    const std::optional<std::string> refs = tools::refsFingerprint(inputs.repository);
    if (!refs) return std::nullopt;
    print += *refs;
  }
  return digest(print) + "\n";
}

// Holds an exclusive lock on `path` while it lives.
class YLock {
 public:
  explicit YLock(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error(path + ": cannot lock");
  }
  ~YLock() { ::close(fd_); }
  YLock(const YLock&) = delete;
  YLock& operator=(const YLock&) = delete;

 private:
  int fd_;
};

void printWarnings(const tools::YTagSourceInputs& inputs, const tools::YTagSource& source) {
  for (const auto& report : tools::describeTagSource(inputs, source)) {
    if (report.warning) std::cerr << "warning: " << report.text << '\n';
  }
}

// The tag text of `inputs` in `output`, reading the tags only when their
// fingerprint says they could have changed.
void writeText(const tools::YTagSourceInputs& inputs, const std::string& output) {
  const YLock lock(output + ".lock");
  const std::string stamp = output + ".stamp";
  // Taken before the tags are read: a change while they are read shows at the
  // next build.
  const std::optional<std::string> fingerprint = fingerprintOf(inputs);
  if (fingerprint && std::filesystem::exists(output) && tools::fileHolds(stamp, *fingerprint)) {
    return;
  }
  const tools::YTagSource source = tools::resolveTagSource(inputs);
  printWarnings(inputs, source);
  const bool changed = tools::writeIfChanged(output, tools::renderTagText(source.tags));
  // Written only once the text it vouches for is in place.
  if (fingerprint) {
    tools::writeIfChanged(stamp, *fingerprint);
  } else {
    std::remove(stamp.c_str());
  }
  if (changed) {
    std::cout << "YEEP: the library's tags changed: " << source.tags.size()
              << (source.tags.size() == 1 ? " tag" : " tags") << " now\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string what = "text";
    tools::YTagSourceInputs inputs;
    while (!args.empty() && args[0].rfind("--", 0) == 0) {
      if (args[0] == "--list" || args[0] == "--describe") {
        what = args[0].substr(2);
      } else if (args[0] == "--own") {
        inputs.ownRepository = true;
      } else if (args[0] == "--archive" && args.size() > 1) {
        inputs.archive = args[1];
        args.erase(args.begin());
      } else {
        return usage();
      }
      args.erase(args.begin());
    }
    std::size_t given = 0;
    // "-" stands for no git program, or no list.
    const auto orNone = [](const std::string& arg) { return arg == "-" ? std::string() : arg; };
    if (!args.empty() && args[0] == "source" && args.size() >= 5) {
      inputs = {args[1],         orNone(args[2]),      args[3],
                orNone(args[4]), inputs.ownRepository, inputs.archive};
      given = 5;
    } else if (!args.empty() && args[0] == "file" && args.size() >= 2) {
      inputs = {"file", "", "", args[1], false, ""};
      given = 2;
    } else if (!args.empty() && args[0] == "git" && args.size() >= 3) {
      inputs = {"git", args[1], args[2], "", false, ""};
      given = 3;
    } else {
      return usage();
    }
    if (args.size() != given + (what == "describe" ? 0 : 1)) return usage();

    if (what == "text") {
      writeText(inputs, args.back());
      return 0;
    }
    const tools::YTagSource source = tools::resolveTagSource(inputs);
    if (what == "describe") {
      for (const auto& report : tools::describeTagSource(inputs, source)) {
        std::cout << (report.warning ? "warning " : "status ") << report.text << '\n';
      }
    } else {
      std::cerr << source.leftOut;
      if (source.tags.empty()) throw tools::YTagError("there is no tag to list");
      tools::writeIfChanged(args.back(), tools::renderTagList(source.tags));
    }
    return std::cout.flush() ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << "error: " << error.what() << '\n';
    return 1;
  }
}
