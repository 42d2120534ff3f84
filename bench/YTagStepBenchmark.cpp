// SPDX-License-Identifier: MIT
// The build's tag step after one new tag, against the listing a user would
// run instead: `git for-each-ref --format='%(refname:strip=2)
// %(creatordate:short)' refs/tags`, over the same repository, in one run.
//
// For each size (YEEP_TAG_STEP_SIZES) a repository of that many tags, one
// commit each and every tenth tag annotated, made with git fast-import, its
// tags packed, and a copy with every tag a loose ref. Each round of the tag
// step first makes a commit and a lightweight tag of it (not timed), then runs
// the generator as a build does, in a build folder of its own that holds what
// the rounds before it wrote; the repositories are made more than the ref
// files' racy window (4 s) before the first round. Beside them, what the step's runs of git cost
// alone: rev-parse, the plain for-each-ref, and cat-file of one object; and,
// with YEEP_BENCH_OTHER_GENERATOR naming one, another version's generator.
// The table at the end gives each tag step against git's listing. Rounds:
// 50 below 10,000 tags, 20 up to a million, 3 from a million on.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "YCommand.h"
#include "YTimesReporter.h"

namespace {

namespace fs = std::filesystem;

constexpr long kSizes[] = {YEEP_TAG_STEP_SIZES};

fs::path scratch() { return fs::path(YEEP_BENCH_SCRATCH); }

void fail(const std::string& what) {
  std::cerr << "YTagStepBenchmark: " << what << '\n';
  std::exit(1);
}

std::string runOrFail(const std::string& command) {
  const auto run = YEEP::test::runCommand(command + " 2>&1");
  if (run.status != 0) fail(command + " failed:\n" + run.output);
  return run.output;
}

// The git program on the PATH, found once.
const std::string& gitProgram() {
  static const std::string path = [] {
    std::string found = runOrFail("command -v git");
    while (!found.empty() && found.back() == '\n') found.pop_back();
    return found;
  }();
  return path;
}

std::string git(const fs::path& repository) {
  return "env -u GIT_DIR -u GIT_WORK_TREE git -C '" + repository.string() + "' ";
}

// `tags` commits, one a day from 2001, each with a tag; every tenth tag
// annotated a minute after its commit. Packed, or with every tag a loose ref.
fs::path repository(long tags, bool loose) {
  const fs::path dir =
      scratch() / ("tag-step-" + std::string(loose ? "loose-" : "packed-") + std::to_string(tags));
  fs::remove_all(dir);
  fs::create_directories(dir);
  runOrFail(git(dir) + "init -q -b main");
  std::ostringstream stream;
  for (long i = 1; i <= tags; ++i) {
    stream << "commit refs/heads/main\nmark :" << i << "\ncommitter t <t@example.org> "
           << 978307200 + i * 86400 << " +0000\ndata 2\nc\n";
    if (i > 1) stream << "from :" << i - 1 << '\n';
    stream << '\n';
  }
  for (long i = 1; i <= tags; ++i) {
    if (i % 10 == 0) {
      stream << "tag v" << i << "\nfrom :" << i << "\ntagger t <t@example.org> "
             << 978307200 + i * 86400 + 60 << " +0000\ndata 2\nt\n\n";
    } else {
      stream << "reset refs/tags/v" << i << "\nfrom :" << i << "\n\n";
    }
  }
  const fs::path input = dir / ".git" / "fast-import-input";
  std::ofstream(input, std::ios::binary) << stream.str();
  runOrFail(git(dir) + "fast-import --quiet < '" + input.string() + "'");
  fs::remove(input);
  runOrFail(git(dir) + "pack-refs --all");
  if (loose) {
    // Every tag a file of its own, as a fetch of many tags leaves them.
    const std::string listed =
        runOrFail(git(dir) + "for-each-ref '--format=%(objectname) %(refname)' refs/tags");
    std::istringstream lines(listed);
    for (std::string object, ref; lines >> object >> ref;) {
      std::ofstream(dir / ".git" / ref) << object << '\n';
    }
    std::ifstream in(dir / ".git" / "packed-refs");
    std::string kept;
    bool tag = false;
    for (std::string line; std::getline(in, line);) {
      if (line[0] != '^') tag = line.find(" refs/tags/") != std::string::npos;
      if (!tag) kept += line + '\n';
    }
    in.close();
    std::ofstream(dir / ".git" / "packed-refs") << kept;
  }
  const std::string count = runOrFail(git(dir) + "for-each-ref --format=x refs/tags | wc -l");
  if (std::stol(count) != tags) fail(dir.string() + " holds " + count + " tags");
  return dir;
}

struct YRepository {
  long tags;
  bool loose;
  fs::path dir;
};

const YRepository& repositoryOf(long tags, bool loose) {
  static std::map<std::pair<long, bool>, YRepository> made;
  const auto found = made.find({tags, loose});
  if (found != made.end()) return found->second;
  return made
      .emplace(std::make_pair(tags, loose), YRepository{tags, loose, repository(tags, loose)})
      .first->second;
}

// The tag step of a build after one new tag: the generator as the build runs
// it with YEEP_TAGS_SOURCE=git, in a build folder of its own.
// With `generator`, that one (another version's) in a build folder of its own.
void tagStep(benchmark::State& state, long tags, bool loose, const char* generator) {
  const YRepository& repository = repositoryOf(tags, loose);
  const fs::path output =
      repository.dir.string() + (generator == nullptr ? "-build" : "-other") + "/YGITTagsText.inc";
  fs::create_directories(output.parent_path());
  const std::string command =
      "exec '" + std::string(generator == nullptr ? YEEP_GENERATOR : generator) + "' source git '" +
      gitProgram() + "' '" + repository.dir.string() + "' - '" + output.string() + "'";
  runOrFail(command);  // the build before: it read every tag
  static long made = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string tag = "step-" + std::to_string(++made);
    runOrFail(git(repository.dir) + "tag " + tag + " \"$(" + git(repository.dir) +
              "commit-tree -p main -m " + tag + " 'main^{tree}')\"");
    state.ResumeTiming();
    const auto run = YEEP::test::runCommand(command + " 2>&1");
    if (run.status != 0) state.SkipWithError(("the generator failed: " + run.output).c_str());
  }
  // One token a line: the text's names and dates stand between blanks and
  // the quotes of its literals.
  const auto listed = YEEP::test::runCommand("tr ' \"' '\\n\\n' < '" + output.string() +
                                             "' | grep -cx 'step-" + std::to_string(made) + "'");
  if (listed.output != "1\n") state.SkipWithError("the last new tag is not in the text");
}

// What a user would run instead: git's own dated listing.
void gitListing(benchmark::State& state, long tags, bool loose) {
  const YRepository& repository = repositoryOf(tags, loose);
  const std::string command =
      "exec " + git(repository.dir) +
      "for-each-ref '--format=%(refname:strip=2) %(creatordate:short)' refs/tags";
  std::size_t lines = 0;
  for (auto _ : state) {
    const auto run = YEEP::test::runCommand(command);
    if (run.status != 0) state.SkipWithError("git for-each-ref failed");
    lines = static_cast<std::size_t>(std::count(run.output.begin(), run.output.end(), '\n'));
  }
  if (lines < static_cast<std::size_t>(tags)) state.SkipWithError("not every tag listed");
}

// The runs of git that the tag step makes, each alone.
void gitRun(benchmark::State& state, long tags, bool loose, const char* what) {
  const YRepository& repository = repositoryOf(tags, loose);
  const std::string command = "exec " + git(repository.dir) + what;
  for (auto _ : state) {
    if (YEEP::test::runCommand(command).status != 0) state.SkipWithError(what);
  }
}

class YTagStepReporter : public YEEP::bench::YTimesReporter {
 public:
  void printTable() const {
    std::cout << "\nThe tag step after one new tag against git's dated listing, in ms, and the"
                 " runs of git the step makes:\n\n"
              << "| refs | tags | tag step | git's listing | ratio | other generator | ratio |"
                 " rev-parse | for-each-ref | cat-file of one |\n"
              << "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const char* refs : {"packed", "loose"}) {
      for (const long tags : kSizes) {
        const std::string n = std::string(refs) + "/" + std::to_string(tags);
        const double step = get("TagStep/newTag/" + n);
        const double listing = get("TagStep/gitListing/" + n);
        const double other = get("TagStep/newTagOther/" + n);
        std::cout << "| " << refs << " | " << tags << " | " << cell(step) << " | " << cell(listing)
                  << " | " << (step > 0 && listing > 0 ? cell(step / listing) : std::string("-"))
                  << " | " << cell(other) << " | "
                  << (other > 0 && listing > 0 ? cell(other / listing) : std::string("-")) << " | "
                  << cell(get("TagStep/git/revParse/" + n)) << " | "
                  << cell(get("TagStep/git/forEachRef/" + n)) << " | "
                  << cell(get("TagStep/git/catFileOne/" + n)) << " |\n";
      }
    }
  }

 private:
  double get(const std::string& name) const { return ms(name); }
  static std::string cell(double value) {
    if (value < 0) return "-";
    std::ostringstream out;
    out << std::fixed << std::setprecision(2) << value;
    return out.str();
  }
};

}  // namespace

int main(int argc, char** argv) {
  fs::create_directories(scratch());
  std::ofstream(scratch() / "one-object") << "main\n";
  const std::string oneObject = "cat-file --batch < '" + (scratch() / "one-object").string() + "'";
  for (const char* refs : {"packed", "loose"}) {
    const bool loose = std::string(refs) == "loose";
    for (const long tags : kSizes) {
      const std::string n = std::string(refs) + "/" + std::to_string(tags);
      const auto add = [&](const std::string& name, auto function, auto... extra) {
        benchmark::RegisterBenchmark((name + "/" + n).c_str(), function, tags, loose, extra...)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(tags >= 1000000 ? 3
                         : tags >= 10000 ? 20
                                         : 50);
      };
      // Side by side: the step, then git's listing, of one repository.
      const char* const ours = nullptr;
      add("TagStep/newTag", tagStep, ours);
      // YEEP_BENCH_OTHER_GENERATOR: another version's generator, side by side.
      if (const char* other = std::getenv("YEEP_BENCH_OTHER_GENERATOR")) {
        add("TagStep/newTagOther", tagStep, other);
      }
      add("TagStep/gitListing", gitListing);
      add("TagStep/git/revParse", gitRun,
          "rev-parse --is-bare-repository --is-shallow-repository --absolute-git-dir "
          "--show-toplevel");
      add("TagStep/git/forEachRef", gitRun,
          "for-each-ref '--format=%(objectname) %(refname)' refs/tags refs/replace/");
      add("TagStep/git/catFileOne", gitRun, oneObject.c_str());
    }
  }
  // Made before any is measured, and left for longer than the ref files'
  // racy window: a build reads again every file changed within 4 seconds of
  // it, which a repository made a moment ago is not, in use.
  for (const long tags : kSizes) {
    for (const bool loose : {false, true}) repositoryOf(tags, loose);
  }
  std::this_thread::sleep_for(std::chrono::seconds(5));
  benchmark::Initialize(&argc, argv);
  YTagStepReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printTable();
  benchmark::Shutdown();
  return 0;
}
