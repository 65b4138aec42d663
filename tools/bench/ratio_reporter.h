#pragma once
// Console output as usual, plus the real time of each run kept by benchmark
// name, so that pairs of runs made side by side in the same process can be
// reported as time ratios. Individual repetitions are used when they are
// reported; with --benchmark_report_aggregates_only only the median is.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace pcsc1c::bench {

struct RatioPair {
  std::string label;
  std::string numerator;    // benchmark name
  std::string denominator;  // benchmark name
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter(std::string title, std::vector<RatioPair> pairs)
      : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular),
        title_(std::move(title)),
        pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Iteration) {
        iterations_[name].push_back(run.GetAdjustedRealTime());
      } else if (run.aggregate_name == "median") {
        medians_[name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    std::ostream& os = GetOutputStream();
    os << "\n" << title_ << "\n";
    for (const RatioPair& p : pairs_) {
      const double a = Time(p.numerator);
      const double b = Time(p.denominator);
      if (a > 0 && b > 0) {
        char line[128];
        std::snprintf(line, sizeof line, "  %-28s %.3f\n", p.label.c_str(), a / b);
        os << line;
      }
    }
    os.flush();
  }

 private:
  double Time(const std::string& name) const {
    if (const auto it = iterations_.find(name); it != iterations_.end()) {
      std::vector<double> v = it->second;
      std::sort(v.begin(), v.end());
      const std::size_t n = v.size();
      return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    if (const auto it = medians_.find(name); it != medians_.end()) return it->second;
    return 0;
  }

  std::string title_;
  std::vector<RatioPair> pairs_;
  std::map<std::string, std::vector<double>> iterations_;
  std::map<std::string, double> medians_;
};

}  // namespace pcsc1c::bench
