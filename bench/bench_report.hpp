// bench_report.hpp -- a Google Benchmark main that prints, after the usual
// table, the contenders of each case side by side with their ratios.
//
// Benchmarks are named "CASE/CONTENDER[/ARGS]" and set a counter "MP/s"
// (megapixels per second); the summary has one row per CASE/ARGS with the
// MP/s of every contender and its ratio to the first contender registered
// for that case (our function, by convention).  With
// --benchmark_repetitions the medians are shown.
#ifndef RASTIX_BENCH_REPORT_HPP
#define RASTIX_BENCH_REPORT_HPP

#include "rastix.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace rastix_bench {

inline benchmark::Counter megapixels_per_second(double pixels) {
  return benchmark::Counter(pixels * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

class side_by_side_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      auto it = run.counters.find("MP/s");
      if (it == run.counters.end() || run.error_occurred) continue;
      // With repetitions, the median stands for the contender.
      if (run.repetitions > 1 && !(run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"))
        continue;
      const std::string name = run.run_name.function_name +
                               (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
      const size_t a = name.find('/');
      if (a == std::string::npos) continue;
      const size_t b = name.find('/', a + 1);
      const std::string row = name.substr(0, a) + (b == std::string::npos ? "" : name.substr(b));
      const std::string contender = name.substr(a + 1, b == std::string::npos ? b : b - a - 1);
      if (rows_.find(row) == rows_.end()) order_.push_back(row);
      rows_[row].push_back({contender, double(it->second)});
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-34s %s\n", "case", "contender: MP/s (ratio to the first)");
    for (const std::string &row : order_) {
      const auto &cells = rows_[row];
      std::printf("%-34s", row.c_str());
      for (const auto &cell : cells)
        std::printf("  %s: %.0f (%.2fx)", cell.first.c_str(), cell.second,
                    cells.front().second > 0 ? cell.second / cells.front().second : 0.0);
      std::printf("\n");
    }
  }

 private:
  std::vector<std::string> order_;
  std::map<std::string, std::vector<std::pair<std::string, double>>> rows_;
};

// These benchmarks compare one thread with one thread (OpenCV is set to one
// where it is raced); bench_threads measures the scaling.
inline int run(int argc, char **argv) {
  img_set_threads(1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  side_by_side_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace rastix_bench

#define RASTIX_BENCH_MAIN() \
  int main(int argc, char **argv) { return rastix_bench::run(argc, argv); }

#endif  // RASTIX_BENCH_REPORT_HPP
