// SPDX-License-Identifier: MIT
// What the library costs next to what a program would use instead, measured
// in one run; the table at the end gives each case's ratio to its peer.
#include <YEEP/tags/YGITTags.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "YAllocationCounter.h"
#include "YCommand.h"
#include "YExpectedTags.h"
#include "YFromCharsParse.h"
#include "YLoadedLibrary.h"
#include "YTimesReporter.h"

// Times the library's tag table and date type against hand-made peers and prints the ratios. main
// registers the cases, and a reporter keeps the time of each run that ended without error under
// its name; afterwards main pairs the names into subject and peer for the table. The fixture's tag
// text, tag count and git repository are function-local statics, made on first use and shared.
// Cases that parse the tags compare their count with the fixture's, so an incomplete parse becomes
// an error and drops out of the ratios.
const std::multimap<YEEP::YDate<'-'>, std::string>& getStaticTable();

namespace {

using YEEP::test::YLoadedLibrary;
using Table = YEEP::YTagTable;

// The fixture's tags as the library's tag text: sorted by name, one space
// between tokens.
const std::string& tagText() {
  static const std::string text = [] {
    auto entries = YEEP::test::readTagList(YEEP_FIXTURE_LIST);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    std::ostringstream out;
    for (const auto& [date, name] : entries) {
      // tellp() is 0 while the stream is empty, so a space goes between entries but not before the
      // first or after the last. parseWithFromChars steps over exactly one character after each
      // token and relies on this.
      out << (out.tellp() > 0 ? " " : "") << name << ' ' << date;
    }
    return out.str();
  }();
  return text;
}

std::size_t fixtureSize() {
  static const std::size_t size = YEEP::test::readTagList(YEEP_FIXTURE_LIST).size();
  return size;
}

// Every parse must have read every tag, or its time means nothing.
void checkSize(benchmark::State& state, std::size_t size) {
  if (size != fixtureSize()) state.SkipWithError("the parse did not read every tag");
}

void reportAllocations(benchmark::State& state) {
  state.counters["allocs"] = benchmark::Counter(
      static_cast<double>(YEEP::test::allocationsSinceReset()), benchmark::Counter::kAvgIterations);
}

// -- Later calls ------------------------------------------------------------

void laterCallLibrary(benchmark::State& state) {
  (void)YEEP::getGITTags();
  for (auto _ : state) benchmark::DoNotOptimize(&YEEP::getGITTags());
}

void laterCallStatic(benchmark::State& state) {
  (void)getStaticTable();
  for (auto _ : state) benchmark::DoNotOptimize(&getStaticTable());
}

// -- The first call: the whole parse ----------------------------------------

// The first call and its peers are timed alike: the building of the table
// alone. Loading and unloading the library, and destroying a table, come
// outside the time on every side (the first call's table is destroyed by the
// unloading); git's listing is timed whole, since it is a run of git.
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The first call of a fresh copy of the library.
void firstCall(benchmark::State& state) {
  fixtureSize();
  long allocations = 0;
  std::size_t size = 0;
  for (auto _ : state) {
    const YLoadedLibrary library(YEEP_FIXTURE_LIBRARY);
    YEEP::test::resetAllocationCount();
    const auto start = Clock::now();
    size = library.getGITTags().size();
    state.SetIterationTime(secondsSince(start));
    allocations += YEEP::test::allocationsSinceReset();
  }
  checkSize(state, size);
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

void loadUnload(benchmark::State& state, const char* path) {
  for (auto _ : state) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    benchmark::DoNotOptimize(handle);
    dlclose(handle);
  }
}

// The floor: tokens split by hand, numbers read with std::from_chars.
void parseFromChars(benchmark::State& state) {
  fixtureSize();
  std::size_t size = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const YEEP::YTagTable table = YEEP::bench::parseWithFromChars(tagText());
    state.SetIterationTime(secondsSince(start));
    size = table.size();
  }
  checkSize(state, size);
}

// `name` as a name git accepts for a ref: characters it refuses become '_'.
std::string gitName(const std::string& name, int index) {
  // A dot stays only after a character that is not itself a dot: ".a..b" with index 3 becomes
  // "_a._b_3". The suffix also keeps the name from ending in a dot or in ".lock", which git
  // refuses too.
  std::string result;
  for (const char c : name) {
    const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    result += plain || (c == '.' && !result.empty() && result.back() != '.') ? c : '_';
  }
  return result + "_" + std::to_string(index);  // unique whatever was replaced
}

// A repository holding the fixture's tags (names made acceptable to git),
// made once with git fast-import.
std::string fixtureRepository() {
  static const std::string path = [] {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("YGITTagsBenchmark-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ostringstream stream;
    int mark = 0;
    for (const auto& [date, name] : YEEP::test::readTagList(YEEP_FIXTURE_LIST)) {
      std::tm tm{};
      // std::tm counts years from 1900 and months from 0: 2024-03-05 is stored as 124, 2, 5.
      tm.tm_year = date.year - 1900;
      tm.tm_mon = date.month - 1;
      tm.tm_mday = date.day;
      tm.tm_hour = 12;
      // timegm reads the fields as UTC, and the committer line says +0000, so git's short date
      // gives the same day back whatever the local time zone.
      const long long seconds = static_cast<long long>(timegm(&tm));
      ++mark;
      stream << "commit refs/heads/main\nmark :" << mark << "\ncommitter t <t@example.org> "
             << seconds << " +0000\ndata 1\nc\n";
      // The first commit has no parent; each later one follows the mark before it, which makes one
      // line of history with one commit a tag.
      if (mark > 1) stream << "from :" << mark - 1 << '\n';
      stream << "\nreset refs/tags/" << gitName(name, mark) << "\nfrom :" << mark << "\n\n";
    }
    const std::string command =
        "cd '" + dir.string() + "' && git init -q -b main && git fast-import --quiet >/dev/null";
    FILE* pipe = popen(command.c_str(), "w");
    const std::string input = stream.str();
    std::fwrite(input.data(), 1, input.size(), pipe);
    // pclose waits for the shell and returns its status, so the repository is complete before its
    // path is handed out. A failure in cd, git init or fast-import ends the whole program.
    if (pclose(pipe) != 0) {
      std::cerr << "cannot make the tag repository in " << dir << '\n';
      std::exit(1);
    }
    return dir.string();
  }();
  return path;
}

// What a program without the library would do: ask git at run time.
void parseGitForEachRef(benchmark::State& state) {
  fixtureSize();
  std::size_t size = 0;
  // The repository is made here, outside the timed loop. strip=2 drops "refs/tags/", and
  // creatordate of these lightweight tags is their commit's date, so each line reads "name date",
  // which readTagList can take.
  const std::string command = "git -C '" + fixtureRepository() +
                              "' for-each-ref '--format=%(refname:strip=2) %(creatordate:short)'"
                              " refs/tags";
  for (auto _ : state) {
    const auto run = YEEP::test::runCommand(command);
    if (run.status != 0) state.SkipWithError("git for-each-ref failed");
    std::istringstream lines(run.output);
    size = YEEP::test::readTagList(lines).size();
    benchmark::DoNotOptimize(size);
  }
  checkSize(state, size);
}

// -- One date extraction ----------------------------------------------------

// A text of many dates, read one a time; rewound when used up.
std::string datesText() {
  std::ostringstream out;
  // Days stop at 28, so each date exists in its month: i = 37 gives year 1990, month 2, day 10.
  // The space after the last date matters to dateFromChars.
  for (int i = 0; i < 1000; ++i)
    out << YEEP::YDate<'-'>{1990 + i % 37, 1 + i % 12, 1 + i % 28} << ' ';
  return out.str();
}

void dateYDate(benchmark::State& state) {
  std::istringstream in(datesText());
  YEEP::YDate<'-'> date;
  YEEP::test::resetAllocationCount();
  for (auto _ : state) {
    if (!(in >> date)) {
      // The 1001st read finds no date and sets failbit. It must be cleared before seekg, which
      // does nothing on a failed stream.
      in.clear();
      in.seekg(0);
      in >> date;
    }
    benchmark::DoNotOptimize(date);
  }
  // With several threads, each would reset the counter at its own moment, so the count is reported
  // for one thread alone.
  if (state.threads() == 1) reportAllocations(state);
}

void dateGetTime(benchmark::State& state) {
  std::istringstream in(datesText());
  std::tm tm{};
  for (auto _ : state) {
    if (!(in >> std::get_time(&tm, "%Y-%m-%d"))) {
      in.clear();
      in.seekg(0);
      in >> std::get_time(&tm, "%Y-%m-%d");
    }
    benchmark::DoNotOptimize(tm);
  }
}

void dateSscanf(benchmark::State& state) {
  const std::string text = datesText();
  const char* p = text.c_str();
  YEEP::YDate<'-'> date;
  for (auto _ : state) {
    int used = 0;
    // %n stores the characters consumed and is not part of the returned count, hence 3 and not 4.
    // For "1990-01-01 " used is 10, which leaves p on the space that the next %d skips. At the end
    // of the text nothing converts, and reading starts over.
    if (std::sscanf(p, "%d-%d-%d%n", &date.year, &date.month, &date.day, &used) != 3) {
      p = text.c_str();
      std::sscanf(p, "%d-%d-%d%n", &date.year, &date.month, &date.day, &used);
    }
    p += used;
    benchmark::DoNotOptimize(date);
  }
}

void dateFromChars(benchmark::State& state) {
  const std::string text = datesText();
  const char* const end = text.data() + text.size();
  const char* p = text.data();
  YEEP::YDate<'-'> date;
  for (auto _ : state) {
    // After the last date p stands on the closing space, at end - 1. Without the rewind there, the
    // loop below would skip that space and leave no digits to read.
    if (p >= end - 1) p = text.data();
    while (*p == ' ') ++p;
    // std::from_chars skips no white space and takes '-' as a sign, so p must stand on a digit:
    // the + 1 steps over the separator, or "-05" would be read as -5.
    p = std::from_chars(p, end, date.year).ptr + 1;
    p = std::from_chars(p, end, date.month).ptr + 1;
    p = std::from_chars(p, end, date.day).ptr;
    benchmark::DoNotOptimize(date);
  }
}

// -- The table of ratios ----------------------------------------------------

class YRatioReporter : public YEEP::bench::YTimesReporter {
 public:
  // Prints "case | time | peer | time | ratio" for each pair that ran.
  void printRatios(const std::vector<std::pair<std::string, std::string>>& pairs) const {
    std::cout << "\n| case | ns | peer | ns | ratio |\n|---|---:|---|---:|---:|\n";
    for (const auto& [subject, peer] : pairs) {
      const double a = time(subject, benchmark::kNanosecond);
      const double b = time(peer, benchmark::kNanosecond);
      if (a < 0 || b < 0) continue;
      std::cout << "| " << subject << " | " << std::fixed << std::setprecision(1) << a << " | "
                << peer << " | " << b << " | " << std::setprecision(2) << a / b << " |\n";
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("LaterCall/getGITTags", laterCallLibrary);
  benchmark::RegisterBenchmark("LaterCall/staticAccessor", laterCallStatic);
  for (auto* bench : {benchmark::RegisterBenchmark("FirstCall/getGITTags", firstCall),
                      benchmark::RegisterBenchmark("FirstCall/fromChars", parseFromChars)}) {
    bench->Unit(benchmark::kMicrosecond)->UseManualTime();
  }
  for (auto* bench :
       {benchmark::RegisterBenchmark("FirstCall/gitForEachRef", parseGitForEachRef),
        benchmark::RegisterBenchmark("LoadUnload/YGITTags", loadUnload, YEEP_FIXTURE_LIBRARY),
        benchmark::RegisterBenchmark("LoadUnload/empty", loadUnload, YEEP_EMPTY_LIBRARY)}) {
    // git runs in a child process: only the wall clock sees its time.
    bench->Unit(benchmark::kMicrosecond)->UseRealTime();
  }
  for (const int threads : {1, 4, 8}) {
    benchmark::RegisterBenchmark("Date/YDate", dateYDate)->Threads(threads)->UseRealTime();
    benchmark::RegisterBenchmark("Date/sscanf", dateSscanf)->Threads(threads)->UseRealTime();
    benchmark::RegisterBenchmark("Date/getTime", dateGetTime)->Threads(threads)->UseRealTime();
    benchmark::RegisterBenchmark("Date/fromChars", dateFromChars)->Threads(threads)->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  YRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::vector<std::pair<std::string, std::string>> pairs = {
      {"LaterCall/getGITTags", "LaterCall/staticAccessor"},
      {"FirstCall/getGITTags/manual_time", "FirstCall/gitForEachRef/real_time"},
      {"FirstCall/getGITTags/manual_time", "FirstCall/fromChars/manual_time"},
      {"LoadUnload/YGITTags/real_time", "LoadUnload/empty/real_time"},
  };
  for (const char* threads : {"1", "4", "8"}) {
    const std::string suffix = std::string("/real_time/threads:") + threads;
    for (const char* peer : {"Date/sscanf", "Date/getTime", "Date/fromChars"}) {
      pairs.emplace_back("Date/YDate" + suffix, peer + suffix);
    }
  }
  reporter.printRatios(pairs);
  std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                              ("YGITTagsBenchmark-" + std::to_string(::getpid())));
  benchmark::Shutdown();
  return 0;
}
