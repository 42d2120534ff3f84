// SPDX-License-Identifier: MIT
// Turns the repository's tags into the tag text compiled into the library.
//
//   YEEPTagTextGenerator [--list|--describe] [--own] [--list-if-present]
//       [--archive FILE] [--git-time-limit SECONDS]
//       source MODE GIT REPOSITORY LIST [OUTPUT]
//   YEEPTagTextGenerator [--list] file LIST OUTPUT
//   YEEPTagTextGenerator [--list] git GIT REPOSITORY OUTPUT
//   YEEPTagTextGenerator --identity
//
// The tags come from where MODE (auto, git or file) says: from the tags of the
// git repository REPOSITORY, asked of the git program GIT ("-": there is
// none), or from the tag list LIST ("-": there is none; with
// --list-if-present, none while there is no such file). --own says that
// REPOSITORY is YEEP's own source directory, and --archive names a file that
// git archive fills with the tags of the archived commit, which join the
// list's. `file` and `git` are the two plain modes. The program checks every
// tag, sorts them by name in byte order and writes OUTPUT as the tag text, a
// C++ string literal; with --list it writes a tag list instead, and with
// --describe it prints, for configuring, where the tags come from and how
// many there are: lines that start with "status " or "warning ". A run of git
// that takes longer than --git-time-limit (600 s by default, 0 for no limit)
// is stopped, and so is the program.
//
// OUTPUT is rewritten only when its content changes, so that unchanged tags
// rebuild nothing. Beside it, OUTPUT.stamp keeps a fingerprint of the inputs
// and of the repository's refs, written only when it vouches for git's
// answer: while it is unchanged, git is not asked again; OUTPUT.refs keeps what
// the loose ref files held, so that only those that changed are read again,
// and OUTPUT.objects what git's tag objects gave, so that only new ones are.
// Builds that run at once take turns (OUTPUT.lock). Any fault stops the program with a message
// naming the entry (and, for a list, the file and the line), and exit status 1.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "YFreshness.h"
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
  std::cerr << "usage: YEEPTagTextGenerator [--list|--describe] [--own] [--list-if-present] "
               "[--archive FILE] "
               "[--git-time-limit SECONDS] source MODE GIT REPOSITORY LIST [OUTPUT]\n"
               "       YEEPTagTextGenerator [--list] file LIST OUTPUT\n"
               "       YEEPTagTextGenerator [--list] git GIT REPOSITORY OUTPUT\n";
  return 2;
}

// Holds an exclusive lock on `path` while it lives. flock needs no more than
// a descriptor open for reading, so the lock file is opened so: in a build
// tree shared by a group, a lock file made by another member locks as well.
// It is made as the umask says.
class YLock {
 public:
  explicit YLock(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd_ < 0) throw std::runtime_error(path + ": cannot lock: " + std::strerror(errno));
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd_);
      throw std::runtime_error(path + ": cannot lock: " + std::strerror(error));
    }
  }
  ~YLock() { ::close(fd_); }
  YLock(const YLock&) = delete;
  YLock& operator=(const YLock&) = delete;

 private:
  int fd_;
};

// Writes the ref file cache back when the run ends, whichever way. The cache
// only saves reads: a cache that cannot be written costs the next build its
// reads, nothing else, and ends no build.
class YCacheSaver {
 public:
  explicit YCacheSaver(tools::YRefFileCache& cache) : cache_(cache) {}
  ~YCacheSaver() {
    try {
      cache_.save();
    } catch (const std::exception&) {  // the next build reads the files again
    }
  }
  YCacheSaver(const YCacheSaver&) = delete;
  YCacheSaver& operator=(const YCacheSaver&) = delete;

 private:
  tools::YRefFileCache& cache_;
};

void printWarnings(const tools::YTagSourceInputs& inputs, const tools::YTagSource& source) {
  for (const auto& report : tools::describeTagSource(inputs, source)) {
    if (report.warning) std::cerr << "warning: " << report.text << '\n';
  }
  if (source.transient) {
    std::cerr << "warning: YEEP: git has no object that some tags of " << inputs.repository
              << " point at (an alternate object store that is not there?); the next build asks "
                 "git again\n";
  }
}

// What a build that wrote the text says of it: how many tags the library
// holds, and whether that is a change.
std::string tagsNow(const tools::YTextOutcome& outcome) {
  const std::string count =
      outcome.tags == 0 ? std::string("no tags")
                        : std::to_string(outcome.tags) + (outcome.tags == 1 ? " tag" : " tags");
  return outcome.first ? "the library holds " + count
                       : "the library's tags changed: " + count + " now";
}

// The tag text of `inputs` in `output`, with the steps of a build: take
// turns with other builds of the text, decide whether the text is still git's
// answer, and only if not, ask git, write the text and vouch for it when it
// can (see updateText).
void writeText(const tools::YTagSourceInputs& inputs, const std::string& output) {
  const YLock lock(output + ".lock");
  // What the loose ref files held when earlier builds read them, beside the
  // text; kept for the next build whatever this one decides.
  tools::YRefFileCache cache(
      output + ".refs", inputs.mode == "file" ? "" : tools::commonGitDirectory(inputs.repository),
      std::chrono::duration_cast<std::chrono::nanoseconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count());
  const YCacheSaver saver(cache);
  tools::YTextSteps steps;
  steps.files = tools::systemFiles();
  steps.refs = [&inputs, &cache](bool listTags) {
    return tools::refsFingerprint(inputs.repository, &cache, listTags);
  };
  // What each tag object gave earlier builds, beside the text too.
  // Where the refs' files vouch for every tag ref, their listing stands in
  // for git's, which reads every ref file again: from a thousand tag refs
  // on, where that costs more than a run of git.
  steps.read = [objects = output + ".objects", &cache](const tools::YTagSourceInputs& read) {
    tools::YRefsFromFiles fromFiles{
        [&read, &cache] { return tools::refsFingerprint(read.repository, &cache); }, 1000, {}};
    tools::YTagSource source = tools::resolveTagSource(read, objects, &fromFiles);
    printWarnings(read, source);
    return source;
  };
  const tools::YTextOutcome outcome = tools::updateText(inputs, YEEP_GENERATOR_ID, output, steps);
  if (outcome.written) std::cout << "YEEP: " << tagsNow(outcome) << '\n';
}

// Opens each standard stream the build left closed on /dev/null, as git does
// for itself: else the next file this program opens takes that number, and
// git, handed that number as one of its own streams, writes where it must not.
void openClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // The lowest number free, which is `fd`; with none to open, git's own
      // streams are all that is at stake.
      (void)::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  openClosedStandardStreams();
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Which sources this program is built from, for telling it from another.
    if (args.size() == 1 && args[0] == "--identity") {
      std::cout << YEEP_GENERATOR_ID "\n";
      return std::cout.flush() ? 0 : 1;
    }
    std::string what = "text";
    tools::YTagSourceInputs inputs;
    int gitTimeLimit = tools::YGitProgram::kDefaultTimeLimit;
    while (!args.empty() && args[0].rfind("--", 0) == 0) {
      if (args[0] == "--list" || args[0] == "--describe") {
        what = args[0].substr(2);
      } else if (args[0] == "--list-if-present") {
        inputs.listIfPresent = true;
      } else if (args[0] == "--own") {
        inputs.ownRepository = true;
      } else if (args[0] == "--archive" && args.size() > 1) {
        inputs.archive = args[1];
        args.erase(args.begin());
      } else if (args[0] == "--git-time-limit" && args.size() > 1) {
        const std::string& seconds = args[1];
        if (seconds.empty() || seconds.size() > 9 ||
            seconds.find_first_not_of("0123456789") != std::string::npos) {
          return usage();
        }
        gitTimeLimit = std::stoi(seconds);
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
      inputs.mode = args[1];
      inputs.git = orNone(args[2]);
      inputs.repository = args[3];
      inputs.list = orNone(args[4]);
      given = 5;
    } else if (!args.empty() && args[0] == "file" && args.size() >= 2) {
      inputs = tools::YTagSourceInputs{};
      inputs.mode = "file";
      inputs.list = args[1];
      given = 2;
    } else if (!args.empty() && args[0] == "git" && args.size() >= 3) {
      inputs = tools::YTagSourceInputs{};
      inputs.mode = "git";
      inputs.git = args[1];
      inputs.repository = args[2];
      given = 3;
    } else {
      return usage();
    }
    if (args.size() != given + (what == "describe" ? 0 : 1)) return usage();
    inputs.gitTimeLimit = gitTimeLimit;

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
      std::cerr << source.leftOut << source.redated;
      // A list outlives the build: none that lacks tags for a while.
      if (source.transient) {
        throw tools::YTagError("git has no object that some tags of " + inputs.repository +
                               " point at (an alternate object store that is not there?); no "
                               "list is written without them");
      }
      if (source.tags.empty()) throw tools::YTagError("there is no tag to list");
      tools::writeIfChanged(args.back(), tools::renderTagList(source.tags));
    }
    return std::cout.flush() ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << "error: " << error.what() << '\n';
    return 1;
  }
}
