// SPDX-License-Identifier: MIT
// How the library's costs grow with the repository: 200 to 1,000,000 tags.
//
// For each size, in one run: the first call of getGITTags() next to a
// hand-written std::from_chars parse of the same text and to asking git at run
// time; the generator over the tag list; and, for a copy of the project inside
// a git repository holding that many tags, a build with nothing to do, the
// same right after git status, and a build after one new tag, with the tags
// packed and as loose refs; beside them, the compile and link of a one-line
// library. The tables at the end give each first call against its peers and
// its heap against the text, and every other cost against the same cost at the
// smallest size.
//
// The repositories are made in the build directory with git fast-import and a
// written packed-refs file, every tenth tag annotated.
#include <YEEP/tags/YGITTags.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "YAllocationCounter.h"
#include "YCommand.h"
#include "YFromCharsParse.h"
#include "YLoadedLibrary.h"
#include "YTimesReporter.h"

namespace {

namespace fs = std::filesystem;
using YEEP::test::YLoadedLibrary;

struct YScale {
  long tags;
  const char* list;     // the tag list of that many tags
  const char* library;  // a tags library built from it
};

// YEEP_BENCH_SCALES, written by the build: {tags, list, library}, ...
constexpr YScale kScales[] = {
#include "YScales.inc"
};

struct YTag {
  std::string name;
  std::string date;
};

std::vector<YTag> readList(const char* path) {
  std::ifstream in(path);
  std::vector<YTag> tags;
  for (YTag tag; in >> tag.name >> tag.date;) tags.push_back(tag);
  return tags;
}

void fail(const std::string& what) {
  std::cerr << "YScaleBenchmark: " << what << '\n';
  std::exit(1);
}

void runOrFail(const std::string& command) {
  const auto run = YEEP::test::runCommand(command + " 2>&1");
  if (run.status != 0) fail(command + " failed:\n" + run.output);
}

// -- The first call ---------------------------------------------------------

// The tag text of a list, as the library holds it: sorted by name.
const std::string& tagText(const YScale* scale) {
  static std::map<long, std::string> made;
  std::string& text = made[scale->tags];
  if (!text.empty()) return text;
  auto tags = readList(scale->list);
  std::sort(tags.begin(), tags.end(), [](const YTag& a, const YTag& b) { return a.name < b.name; });
  for (const auto& tag : tags) text += (text.empty() ? "" : " ") + tag.name + ' ' + tag.date;
  return text;
}

// The most heap that `parse` holds at once, against the size of the text.
template <typename Parse>
void reportPeakHeap(benchmark::State& state, const YScale* scale, Parse parse) {
  YEEP::test::resetPeakBytes();
  parse();
  state.counters["heapPerText"] = static_cast<double>(YEEP::test::peakBytesSinceReset()) /
                                  static_cast<double>(tagText(scale).size());
}

// The first call and its peers are timed alike: the building of the table
// alone. Loading and unloading the library, and destroying any table, come
// outside the time on every side (the first call's table is destroyed by the
// unloading).
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The first call of a fresh copy of the library.
void firstCall(benchmark::State& state, const YScale* scale) {
  std::size_t size = 0;
  for (auto _ : state) {
    const YLoadedLibrary library(scale->library);
    const auto start = Clock::now();
    const auto& table = library.getGITTags();
    state.SetIterationTime(secondsSince(start));
    size = table.size();
  }
  if (size != static_cast<std::size_t>(scale->tags)) state.SkipWithError("not every tag read");
  const YLoadedLibrary library(scale->library);
  reportPeakHeap(state, scale, [&library] { benchmark::DoNotOptimize(&library.getGITTags()); });
}

// What a program would write: tokens split by hand, numbers read with
// std::from_chars, each pair inserted as it comes.
void fromChars(benchmark::State& state, const YScale* scale) {
  const std::string& text = tagText(scale);
  std::size_t size = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const auto table = YEEP::bench::parseWithFromChars(text);
    state.SetIterationTime(secondsSince(start));
    size = table.size();
  }
  if (size != static_cast<std::size_t>(scale->tags)) state.SkipWithError("not every tag read");
}

// The floor: the digits read directly, one sort by date and place, one hinted
// insertion a pair.
void floorParse(benchmark::State& state, const YScale* scale) {
  const std::string& text = tagText(scale);
  std::size_t size = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const auto table = YEEP::bench::parseFloor(text);
    state.SetIterationTime(secondsSince(start));
    size = table.size();
  }
  if (size != static_cast<std::size_t>(scale->tags)) state.SkipWithError("not every tag read");
  reportPeakHeap(state, scale,
                 [&text] { benchmark::DoNotOptimize(YEEP::bench::parseFloor(text)); });
}

// -- The repositories -------------------------------------------------------

fs::path scratch() { return fs::path(YEEP_BENCH_SCRATCH); }

long long secondsOf(const std::string& date) {
  std::tm tm{};
  std::istringstream(date) >> std::get_time(&tm, "%Y-%m-%d");
  tm.tm_hour = 12;
  return static_cast<long long>(timegm(&tm));
}

// A git repository whose tags are the list's, with a copy of the project's
// sources as its work tree, so that the project builds from its tags. One
// commit a date; every tenth tag annotated, the others written straight into
// packed-refs.
std::string repository(const YScale* scale) {
  static std::map<long, std::string> made;
  if (made.count(scale->tags) != 0) return made[scale->tags];
  const fs::path dir = scratch() / ("repository-" + std::to_string(scale->tags));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string git = "cd '" + dir.string() + "' && env -u GIT_DIR -u GIT_WORK_TREE git ";
  runOrFail(git + "init -q -b main");

  const auto tags = readList(scale->list);
  std::set<std::string> dates;
  for (const auto& tag : tags) dates.insert(tag.date);
  std::map<std::string, int> markOf;
  std::ostringstream stream;
  int mark = 0;
  for (const auto& date : dates) {
    markOf[date] = ++mark;
    stream << "commit refs/heads/main\nmark :" << mark << "\ncommitter t <t@example.org> "
           << secondsOf(date) << " +0000\ndata 2\nc\n";
    if (mark > 1) stream << "from :" << mark - 1 << '\n';
    stream << '\n';
  }
  for (std::size_t i = 0; i < tags.size(); i += 10) {
    stream << "tag " << tags[i].name << "\nfrom :" << markOf[tags[i].date]
           << "\ntagger t <t@example.org> " << secondsOf(tags[i].date) << " +0000\ndata 2\nt\n\n";
  }
  const fs::path input = dir / ".git" / "fast-import-input";
  const fs::path marks = dir / ".git" / "marks";
  std::ofstream(input, std::ios::binary) << stream.str();
  runOrFail(git + "fast-import --quiet --export-marks='" + marks.string() + "' < '" +
            input.string() + "'");
  fs::remove(input);

  // The annotated tags as fast-import left them, then every ref in one
  // packed-refs file, sorted by name.
  std::map<std::string, std::string> packed;  // ref name -> its lines
  const auto listed = YEEP::test::runCommand(
      git + "for-each-ref '--format=%(objectname) %(refname) %(*objectname)' refs/tags refs/heads");
  std::istringstream lines(listed.output);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string object, ref, peeled;
    fields >> object >> ref >> peeled;
    packed[ref] = object + ' ' + ref + '\n' + (peeled.empty() ? "" : '^' + peeled + '\n');
  }
  std::map<int, std::string> commitOf;
  std::ifstream markFile(marks);
  for (std::string markText, sha; markFile >> markText >> sha;) {
    commitOf[std::stoi(markText.substr(1))] = sha;
  }
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i % 10 == 0) continue;
    const std::string ref = "refs/tags/" + tags[i].name;
    packed[ref] = commitOf[markOf[tags[i].date]] + ' ' + ref + '\n';
  }
  std::ofstream out(dir / ".git" / "packed-refs", std::ios::binary);
  out << "# pack-refs with: peeled fully-peeled sorted \n";
  for (const auto& [ref, line] : packed) out << line;
  out.close();
  fs::remove_all(dir / ".git" / "refs" / "tags");
  fs::create_directories(dir / ".git" / "refs" / "tags");
  fs::remove(dir / ".git" / "refs" / "heads" / "main");

  for (const char* part :
       {"CMakeLists.txt", "LICENSE", "README.md", "cmake", "lang", "tags", "tools", "examples"}) {
    fs::copy(fs::path(YEEP_SOURCE_DIR) / part, dir / part, fs::copy_options::recursive);
  }
  const auto count = YEEP::test::runCommand(git + "for-each-ref --format=x refs/tags | wc -l");
  if (std::stol(count.output) != scale->tags)
    fail("the repository holds " + count.output + " tags");
  made[scale->tags] = dir.string();
  return dir.string();
}

// The same repository with every tag a loose ref, one file each, as a fetch of
// many tags leaves them until git packs them.
std::string looseRepository(const YScale* scale) {
  static std::map<long, std::string> made;
  if (made.count(scale->tags) != 0) return made[scale->tags];
  const fs::path packed = repository(scale);
  const fs::path dir = scratch() / ("loose-" + std::to_string(scale->tags));
  fs::remove_all(dir);
  fs::copy(packed, dir, fs::copy_options::recursive);
  std::ifstream in(dir / ".git" / "packed-refs");
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    const auto space = line.find(' ');
    const bool tag = space != std::string::npos && line.compare(space + 1, 10, "refs/tags/") == 0;
    if (!tag && (line.empty() || line[0] != '^')) kept += line + '\n';
    if (tag) {
      const fs::path file = dir / ".git" / line.substr(space + 1);
      fs::create_directories(file.parent_path());
      std::ofstream(file) << line.substr(0, space) << '\n';
    }
  }
  in.close();
  std::ofstream(dir / ".git" / "packed-refs") << kept;
  const auto count = [](const fs::path& repository) {
    return YEEP::test::runCommand("env -u GIT_DIR git -C '" + repository.string() +
                                  "' for-each-ref --format=x refs/tags | wc -l")
        .output;
  };
  if (count(dir) != count(packed)) fail("the loose repository holds " + count(dir));
  made[scale->tags] = dir.string();
  return dir.string();
}

// A build of the project in `source`, built once.
std::string buildOf(const std::string& source) {
  static std::map<std::string, std::string> made;
  if (made.count(source) != 0) return made[source];
  const std::string build = source + "-build";
  runOrFail("'" YEEP_CMAKE "' -S '" + source + "' -B '" + build +
            "' -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DYEEP_TAGS_SOURCE=git"
            " '-DCMAKE_CXX_COMPILER=" YEEP_CXX "'");
  runOrFail("'" YEEP_CMAKE "' --build '" + build + "'");
  made[source] = build;
  return build;
}

// What a program without the library would do: ask git at run time.
void gitForEachRef(benchmark::State& state, const YScale* scale) {
  const std::string command = "env -u GIT_DIR git -C '" + repository(scale) +
                              "' for-each-ref '--format=%(refname:strip=2) %(creatordate:short)'"
                              " refs/tags";
  std::size_t size = 0;
  for (auto _ : state) {
    const auto run = YEEP::test::runCommand(command);
    if (run.status != 0) state.SkipWithError("git for-each-ref failed");
    YEEP::YTagTable table;
    std::istringstream lines(run.output);
    std::string name;
    std::string date;
    while (lines >> name >> date) {
      YEEP::YDate<'-'> d;
      const char* end = date.data() + date.size();
      const char* q = std::from_chars(date.data(), end, d.year).ptr + 1;
      q = std::from_chars(q, end, d.month).ptr + 1;
      std::from_chars(q, end, d.day);
      table.emplace(d, std::move(name));
    }
    size = table.size();
  }
  if (size != static_cast<std::size_t>(scale->tags)) state.SkipWithError("not every tag read");
}

// -- The build --------------------------------------------------------------

void generator(benchmark::State& state, const YScale* scale) {
  const fs::path output = scratch() / ("generated-" + std::to_string(scale->tags) + ".inc");
  const std::string command = "rm -f '" + output.string() + "' && '" YEEP_GENERATOR "' file '" +
                              scale->list + "' '" + output.string() + "'";
  for (auto _ : state) {
    if (YEEP::test::runCommand(command).status != 0) state.SkipWithError("the generator failed");
  }
}

// A build with nothing to do; with `gitFirst`, right after a git command that
// leaves the tags alone, as an editor runs git status all day.
// The repository a build benchmark builds in: packed or loose tags.
using YRepositoryOf = std::string (*)(const YScale*);

void noChangeBuild(benchmark::State& state, const YScale* scale, YRepositoryOf repositoryOf,
                   const char* gitFirst) {
  const std::string source = repositoryOf(scale);
  const std::string command = "'" YEEP_CMAKE "' --build '" + buildOf(source) + "'";
  runOrFail(command);
  for (auto _ : state) {
    if (gitFirst != nullptr) {
      state.PauseTiming();
      runOrFail("env -u GIT_DIR git -C '" + source + "' " + gitFirst + " >/dev/null");
      state.ResumeTiming();
    }
    const auto run = YEEP::test::runCommand(command);
    if (run.status != 0) state.SkipWithError("the build failed");
    if (run.output.find("Building") != std::string::npos ||
        run.output.find("Linking") != std::string::npos) {
      state.SkipWithError("a build with no change compiled or linked");
    }
  }
}

void newTagBuild(benchmark::State& state, const YScale* scale, YRepositoryOf repositoryOf) {
  const std::string source = repositoryOf(scale);
  const std::string build = buildOf(source);
  const std::string command = "'" YEEP_CMAKE "' --build '" + build + "'";
  static int made = 0;
  for (auto _ : state) {
    const std::string tag = "bench-new-" + std::to_string(++made);
    runOrFail("env -u GIT_DIR git -C '" + source + "' tag " + tag);
    const auto run = YEEP::test::runCommand(command);
    if (run.status != 0) state.SkipWithError("the build failed");
    const auto listed =
        YEEP::test::runCommand("'" + build + "/listGITTags' | grep -c ' " + tag + "$'");
    if (listed.output != "1\n") state.SkipWithError("the new tag is not in the library");
  }
}

// An application of one source file in a git repository of its own, with
// three tags, that carries a copy of YEEP in third_party/yeep or does without.
std::string application() {
  static std::string made;
  if (!made.empty()) return made;
  const fs::path dir = scratch() / "application";
  fs::remove_all(dir);
  fs::create_directories(dir / "third_party" / "yeep");
  std::ofstream(dir / "CMakeLists.txt")
      << "cmake_minimum_required(VERSION 3.25)\nproject(App LANGUAGES CXX)\n"
         "option(APP_WITH_YEEP \"Carry YEEP\" ON)\nadd_executable(app main.cpp)\n"
         "if(APP_WITH_YEEP)\n  add_subdirectory(third_party/yeep)\n"
         "  target_link_libraries(app PRIVATE YEEP::YGITTags)\n"
         "  target_compile_definitions(app PRIVATE APP_WITH_YEEP)\nendif()\n";
  std::ofstream(dir / "main.cpp")
      << "#ifdef APP_WITH_YEEP\n#include <YEEP/tags/YGITTags.h>\n#endif\n#include <cstdio>\n"
         "int main() {\n#ifdef APP_WITH_YEEP\n  std::printf(\"%zu\\n\", "
         "YEEP::getGITTags().size());\n"
         "#endif\n}\n";
  for (const char* part :
       {"CMakeLists.txt", "LICENSE", "README.md", "cmake", "lang", "tags", "tools", "examples"}) {
    fs::copy(fs::path(YEEP_SOURCE_DIR) / part, dir / "third_party" / "yeep" / part,
             fs::copy_options::recursive);
  }
  const std::string git = "env -u GIT_DIR -u GIT_WORK_TREE git -C '" + dir.string() +
                          "' -c user.name=t -c user.email=t@example.org -c commit.gpgsign=false ";
  runOrFail(git + "init -q -b main && " + git + "add -A && " + git + "commit -q -m one && " + git +
            "tag v1 && " + git + "tag v2 && " + git + "tag v3");
  made = dir.string();
  return made;
}

// A build with nothing to do of that application, with YEEP or without.
void applicationNoChangeBuild(benchmark::State& state, bool withYEEP) {
  const std::string source = application();
  const std::string build = source + (withYEEP ? "-build" : "-alone-build");
  fs::remove_all(build);  // a fresh build, with no record of an earlier one
  runOrFail("'" YEEP_CMAKE "' -S '" + source + "' -B '" + build +
            "' -G Ninja -DCMAKE_BUILD_TYPE=Release -DAPP_WITH_YEEP=" + (withYEEP ? "ON" : "OFF") +
            " '-DCMAKE_CXX_COMPILER=" YEEP_CXX "'");
  const std::string command = "'" YEEP_CMAKE "' --build '" + build + "'";
  runOrFail(command);
  for (auto _ : state) {
    const auto run = YEEP::test::runCommand(command);
    if (run.status != 0) state.SkipWithError("the build failed");
    if (run.output.find("Building") != std::string::npos ||
        run.output.find("Linking") != std::string::npos) {
      state.SkipWithError("a build with no change compiled or linked");
    }
  }
}

// What a build after a new tag is measured against: compiling and linking a
// shared library of one line that includes the headers the tags library's
// source needs, with the same compiler and optimisation.
void oneLineLibrary(benchmark::State& state) {
  const fs::path dir = scratch() / "one-line";
  fs::create_directories(dir);
  std::ofstream(dir / "one.cpp")
      << "#include <algorithm>\n#include <istream>\n#include <locale>\n#include <map>\n"
         "#include <string>\n#include <vector>\nint yeepBenchOne() { return 1; }\n";
  const std::string command = "cd '" + dir.string() +
                              "' && '" YEEP_CXX
                              "' -std=c++17 -O3 -DNDEBUG -fPIC -shared -o libone.so one.cpp";
  for (auto _ : state) runOrFail(command);
}

// -- The table --------------------------------------------------------------

class YScaleReporter : public YEEP::bench::YTimesReporter {
 public:
  void printTable() const {
    std::cout << "\nThe first call, in ms, the building of the table alone (loading the library"
                 " and destroying tables left out on every side but git's); (xN) is the ratio of"
                 " the first call to its peer, and heap is the most held at once against the size"
                 " of the text.\n\n"
              << "| tags | first call | floor | from_chars parse | git at run time |"
                 " heap, first call | heap, floor |\n"
              << "|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const auto& scale : kScales) {
      const std::string n = std::to_string(scale.tags);
      const double first = get("FirstCall/getGITTags/" + n);
      std::cout << "| " << n << " | " << cell(first, 0);
      for (const char* peer :
           {"FirstCall/floor/", "FirstCall/fromChars/", "FirstCall/gitForEachRef/"}) {
        const double time = get(peer + n);
        std::cout << " | " << cell(time, 0) << ratio(first, time);
      }
      std::cout << " | " << heap("FirstCall/getGITTags/" + n) << " | "
                << heap("FirstCall/floor/" + n) << " |\n";
    }
    const double oneLine = get("Build/oneLineLibrary");
    std::cout << "\nBuilds, in ms; (xN) is the ratio to the same cost at " << kScales[0].tags
              << " tags, [xN] a build after a new tag against compiling and linking a one-line"
                 " library ("
              << cell(oneLine, 0) << " ms), and the loose columns against their packed ones.\n\n"
              << "| tags | generator | no-change build | no-change build after git status |"
                 " build after a new tag | no-change build, loose refs | build after a new tag,"
                 " loose refs |\n"
              << "|---:|---:|---:|---:|---:|---:|---:|\n";
    const std::string smallest = std::to_string(kScales[0].tags);
    for (const auto& scale : kScales) {
      const std::string n = std::to_string(scale.tags);
      std::cout << "| " << n;
      for (const char* cost : {"Generator/file/", "Build/noChange/",
                               "Build/noChangeAfterGitStatus/", "Build/newTag/"}) {
        std::cout << " | " << cell(get(cost + n), get(cost + smallest));
      }
      const std::string againstOneLine = ratio(get("Build/newTag/" + n), oneLine);
      std::cout << " [" << (againstOneLine.empty() ? "-" : againstOneLine.substr(2)) << "]";
      std::cout << " | " << cell(get("Build/noChangeLoose/" + n), 0)
                << ratio(get("Build/noChangeLoose/" + n), get("Build/noChange/" + n)) << " | "
                << cell(get("Build/newTagLoose/" + n), 0)
                << ratio(get("Build/newTagLoose/" + n), get("Build/newTag/" + n)) << " |\n";
    }
    const double with = get("Build/application/withYEEP");
    const double without = get("Build/application/withoutYEEP");
    if (with >= 0 && without >= 0) {
      std::cout << "\nA no-change build of an application of one source file and three tags: "
                << cell(with, 0) << " ms with YEEP inside, " << cell(without, 0)
                << " ms without: " << std::fixed << std::setprecision(1) << with - without
                << " ms more.\n";
    }
  }

 private:
  double get(const std::string& name) const { return ms(name); }
  std::string heap(const std::string& name) const {
    const double perText = counter(name, "heapPerText");
    if (perText < 0) return "-";
    std::ostringstream out;
    out << "x" << std::fixed << std::setprecision(2) << perText;
    return out.str();
  }
  static std::string cell(double value, double base) {
    if (value < 0) return "-";
    std::ostringstream out;
    out << std::fixed << std::setprecision(value < 1 ? 3 : value < 10 ? 2 : 0) << value;
    if (base > 0) out << " (x" << std::setprecision(2) << value / base << ')';
    return out.str();
  }
  // " (x a/b)", or nothing when either is missing.
  static std::string ratio(double a, double b) {
    if (a < 0 || b <= 0) return "";
    std::ostringstream out;
    out << " (x" << std::fixed << std::setprecision(2) << a / b << ')';
    return out.str();
  }
};

// Fewer rounds for the larger sizes, where one round takes seconds; five at
// least for the first calls, which take under one.
benchmark::IterationCount rounds(long tags, benchmark::IterationCount small) {
  if (tags >= 1000000) return small >= 200 ? 5 : 2;
  if (tags >= 100000) return std::max<benchmark::IterationCount>(2, small / 8);
  if (tags >= 10000) return std::max<benchmark::IterationCount>(3, small / 2);
  return small;
}

}  // namespace

int main(int argc, char** argv) {
  fs::create_directories(scratch());
  for (const auto& scale : kScales) {
    const std::string n = std::to_string(scale.tags);
    const auto add = [&](const std::string& name, benchmark::IterationCount small, auto function,
                         auto... extra) {
      benchmark::RegisterBenchmark((name + "/" + n).c_str(), function, &scale, extra...)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(rounds(scale.tags, small));
    };
    // The cases that time the building of a table themselves.
    const auto addTimed = [&](const std::string& name, auto function) {
      benchmark::RegisterBenchmark((name + "/" + n).c_str(), function, &scale)
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime()
          ->Iterations(rounds(scale.tags, 200));
    };
    const char* const nothing = nullptr;
    addTimed("FirstCall/getGITTags", firstCall);
    addTimed("FirstCall/floor", floorParse);
    addTimed("FirstCall/fromChars", fromChars);
    add("FirstCall/gitForEachRef", 20, gitForEachRef);
    add("Generator/file", 20, generator);
    add("Build/noChange", 20, noChangeBuild, &repository, nothing);
    add("Build/noChangeAfterGitStatus", 20, noChangeBuild, &repository, "status");
    add("Build/newTag", 5, newTagBuild, &repository);
    // A million loose ref files are a million files on disk: up to 100,000.
    if (scale.tags > 100000) continue;
    add("Build/noChangeLoose", 20, noChangeBuild, &looseRepository, nothing);
    add("Build/newTagLoose", 5, newTagBuild, &looseRepository);
  }
  benchmark::RegisterBenchmark("Build/oneLineLibrary", oneLineLibrary)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(5);
  for (const bool withYEEP : {true, false}) {
    benchmark::RegisterBenchmark(
        withYEEP ? "Build/application/withYEEP" : "Build/application/withoutYEEP",
        applicationNoChangeBuild, withYEEP)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(20);
  }
  benchmark::Initialize(&argc, argv);
  YScaleReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printTable();
  benchmark::Shutdown();
  return 0;
}
