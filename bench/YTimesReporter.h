// SPDX-License-Identifier: MIT
// The console reporter of the benchmarks, which also keeps what each case
// measured, so that a benchmark can print its table of ratios after the run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace YEEP::bench {

class YTimesReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      // The name as registered: a fixed count of rounds adds "/iterations:N".
      std::string name = run.benchmark_name();
      name = name.substr(0, name.find("/iterations"));
      seconds_[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      for (const auto& [counter, value] : run.counters) counters_[name][counter] = value.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

 protected:
  // The time of one round of `name` in `unit`; -1 for a case that did not run.
  double time(const std::string& name, benchmark::TimeUnit unit) const {
    const auto found = seconds_.find(name);
    return found == seconds_.end() ? -1 : found->second * benchmark::GetTimeUnitMultiplier(unit);
  }
  double ms(const std::string& name) const { return time(name, benchmark::kMillisecond); }

  // The value of `counter` in the case `name`; -1 where there is none.
  double counter(const std::string& name, const std::string& counter) const {
    const auto found = counters_.find(name);
    if (found == counters_.end()) return -1;
    const auto value = found->second.find(counter);
    return value == found->second.end() ? -1 : value->second;
  }

 private:
  std::map<std::string, double> seconds_;
  std::map<std::string, std::map<std::string, double>> counters_;
};

}  // namespace YEEP::bench
