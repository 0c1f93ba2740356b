// bench_report.hpp -- a Google Benchmark main that prints, after the usual
// lines (without colour codes), one plain-text summary table per family of
// cases: what, size, pixel type, rastix, each contender and the ratio of
// rastix to it, the unit; then one line saying what each contender is.
//
// Benchmarks are named with '/' between their parts: a family or case,
// the pixel type ("u8", or a pair "u8_to_f64", or a suffix "noise4_u8"),
// other parameters ("r5"), and the contender, one of the labels described
// in contender_descriptions() below; a name without a known label is
// rastix's own.  A case sets the counter "MP/s" (megapixels per second) or
// another rate ("seg/s"); without a rate its time is compared.  With
// --benchmark_repetitions the medians are shown.
//
// When the environment names a file in RASTIX_BENCH_PLOT_DATA, the ratio
// of rastix to the best alternative of each case is appended to it, one
// block per family (tools/bench-plot draws them).
#ifndef RASTIX_BENCH_REPORT_HPP
#define RASTIX_BENCH_REPORT_HPP

#include "rastix.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace rastix_bench {

inline benchmark::Counter megapixels_per_second(double pixels) {
  return benchmark::Counter(pixels * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

// What each contender label stands for, and its kind: rastix itself (or a
// variant of it), an alternative a user could pick (the plot's "best
// contender" is the fastest of these), or a bound that does less work.
enum class contender_kind { rastix, alternative, bound };

struct contender_info {
  const char *description;
  contender_kind kind;
};

inline const std::map<std::string, contender_info> &contender_descriptions() {
  using k = contender_kind;
  static const std::map<std::string, contender_info> known = {
      {"rastix", {"rastix's own function, as the built-ins call it", k::rastix}},
      {"ours", {"rastix's own function, as the built-ins call it", k::rastix}},
      {"baseline", {"rastix forced to its baseline vector loops (no AVX2), same results", k::rastix}},
      {"rastix-2calls",
       {"rastix computing both extrema by two calls (an erosion, then a dilation)", k::rastix}},
      {"plain",
       {"the plain algorithm written directly (one pixel at a time), same results",
        k::alternative}},
      {"reference",
       {"the plain one-pass reference of the algorithm that the tests compare with",
        k::alternative}},
      {"opencv", {"OpenCV from Debian (convertTo, cvtColor, erode, dilate, filter2D ...);"
                  " it rounds and saturates, so a speed reference only", k::alternative}},
      {"cv_norm", {"OpenCV cv::norm(NORM_L2SQR) of the two rectangles, one thread", k::alternative}},
      {"warpAffine",
       {"OpenCV cv::warpAffine, bilinear, positions rounded to 1/32 pixel, one thread",
        k::alternative}},
      {"opencv_levels",
       {"OpenCV connectedComponents run once per grey level (the same segments)",
        k::alternative}},
      {"opencv_codecs",
       {"OpenCV cv::imwrite and cv::imread at their defaults (Debian's libpng and libjpeg-turbo"
        " underneath)", k::alternative}},
      {"memcpy", {"bound: memcpy of the larger of the two buffers (memory bandwidth)", k::bound}},
      {"one_dependent_add",
       {"bound: one dependent double addition per pixel, the speed of a sum in a fixed order",
        k::bound}},
      {"opencv_one_level",
       {"bound: OpenCV connectedComponents of one grey level only (less work)", k::bound}},
  };
  return known;
}

class side_by_side_reporter : public benchmark::ConsoleReporter {
 public:
  // Plain text: no colour codes, whatever the terminal.
  side_by_side_reporter() : ConsoleReporter(OO_Tabular) {}

  // The context without the library's "built as DEBUG" warning: that line
  // is about how Debian built libbenchmark itself, not about rastix, which
  // is measured as built here (Release, -O3).
  bool ReportContext(const Context &context) override {
    const benchmark::CPUInfo &cpu = context.cpu_info;
    std::printf("%s: %d CPUs at %.0f MHz", context.executable_name, cpu.num_cpus,
                cpu.cycles_per_second / 1e6);
    if (!cpu.load_avg.empty())
      std::printf(", load average %.2f %.2f %.2f", cpu.load_avg[0],
                  cpu.load_avg.size() > 1 ? cpu.load_avg[1] : 0.0,
                  cpu.load_avg.size() > 2 ? cpu.load_avg[2] : 0.0);
    std::printf("; rastix built -O3 (Release); rates per second of wall-clock time\n");
    const char *name = std::strrchr(context.executable_name, '/');
    program_ = name ? name + 1 : context.executable_name;
    if (program_.rfind("bench_", 0) == 0) program_ = program_.substr(6);
    return true;
  }

  // Google Benchmark divides rates by the CPU time of the calling thread,
  // which undercounts work that rastix spreads over its threads: rates are
  // restated per second of wall-clock time, here and in the summary.
  void ReportRuns(const std::vector<Run> &measured) override {
    std::vector<Run> runs = measured;
    for (Run &run : runs) {
      if (!(run.real_accumulated_time > 0)) continue;
      const double cpu_per_real = run.cpu_accumulated_time / run.real_accumulated_time;
      for (auto &c : run.counters)
        if (c.second.flags & benchmark::Counter::kIsRate) c.second.value *= cpu_per_real;
    }
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Iteration) remember_size(run);
      // With repetitions, the median stands for the contender.
      if (run.repetitions > 1 && !(run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"))
        continue;
      add(run);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const char *plot = std::getenv("RASTIX_BENCH_PLOT_DATA");
    FILE *plot_file = plot && *plot ? std::fopen(plot, "a") : nullptr;
    for (const std::string &family : families_) print_family(family, plot_file);
    if (plot_file) std::fclose(plot_file);
  }

 private:
  struct row {
    std::string what, size, type, unit;
    bool rate = true;
    std::vector<std::pair<std::string, double>> cells;  // contender, value
  };
  struct family_table {
    std::vector<std::string> contenders;  // in order of appearance, rastix first
    std::vector<std::string> row_order;
    std::map<std::string, row> rows;
  };

  static std::vector<std::string> split(const std::string &name) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
      const size_t slash = name.find('/', start);
      std::string part = name.substr(start, slash == std::string::npos ? slash : slash - start);
      // options of the run, not parts of the case
      if (!part.empty() && part.find(':') == std::string::npos) parts.push_back(part);
      if (slash == std::string::npos) return parts;
      start = slash + 1;
    }
  }

  static bool is_type(const std::string &s) {
    static const char *const types[] = {"i8",  "u8",  "i16", "u16", "i32", "u32",
                                        "i64", "u64", "f32", "f64", "rgb", "rgba"};
    for (const char *t : types)
      if (s == t) return true;
    const size_t to = s.find("_to_");
    return to != std::string::npos && is_type(s.substr(0, to)) && is_type(s.substr(to + 4));
  }

  static std::string full_name(const Run &run) {
    return run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
  }

  // The counter PREFERRED of a run, else any whose name ends with SUFFIX.
  static const char *counter_named(const Run &run, const char *preferred, const std::string &suffix) {
    if (run.counters.count(preferred)) return preferred;
    for (const auto &c : run.counters)
      if (c.first.size() > suffix.size() &&
          c.first.compare(c.first.size() - suffix.size(), suffix.size(), suffix) == 0)
        return c.first.c_str();
    return nullptr;
  }

  // The rate of a run (MP/s first), and its memory ("peak MiB", smaller
  // being better like a time).
  static const char *rate_counter(const Run &run) { return counter_named(run, "MP/s", "/s"); }
  static const char *memory_counter(const Run &run) {
    return counter_named(run, "peak MiB", "MiB");
  }

  // The pixels of one iteration follow from the MP/s rate (per second of
  // wall-clock time): kept from the individual runs.
  void remember_size(const Run &run) {
    auto it = run.counters.find("MP/s");
    if (it == run.counters.end() || run.iterations == 0) return;
    const double pixels =
        it->second.value * 1e6 * run.real_accumulated_time / double(run.iterations);
    const double side = std::round(std::sqrt(pixels));
    char text[64];
    if (side * side > 0 && std::fabs(side * side - pixels) < 0.5)
      std::snprintf(text, sizeof(text), "%.0fx%.0f", side, side);
    else
      std::snprintf(text, sizeof(text), "%.2f MP", pixels * 1e-6);
    sizes_[full_name(run)] = text;
  }

  void add(const Run &run) {
    std::vector<std::string> parts = split(full_name(run));
    if (parts.empty()) return;
    const auto &known = contender_descriptions();
    std::string contender = "rastix", type = "-", family = program_, what;
    std::vector<std::string> rest;
    std::vector<std::string> numbers;
    bool first_is_case = true;  // the first word is a case, not "case_type"
    for (size_t i = 0; i < parts.size(); ++i) {
      std::string p = parts[i];
      if (p.rfind("BM_", 0) == 0) p = p.substr(3);
      if (known.count(p)) {
        contender = p;
        continue;
      }
      // Numeric arguments: shown by the label or the size column when
      // there is one, else kept in the case.
      if (p.find_first_not_of("0123456789") == std::string::npos) {
        if (run.report_label.empty() && !sizes_.count(full_name(run))) numbers.push_back(p);
        continue;
      }
      const size_t underscore = p.rfind('_');
      if (is_type(p)) {
        type = p;
      } else if (underscore != std::string::npos && is_type(p.substr(underscore + 1)) &&
                 p.find("_to_") == std::string::npos) {
        type = p.substr(underscore + 1);
        if (rest.empty()) first_is_case = false;
        rest.push_back(p.substr(0, underscore));
      } else {
        rest.push_back(p);
      }
    }
    // A first word followed by more names a family of its own ("cost/f32",
    // "erode/u8/r5"); "noise4_u8/peak" stays a case of the program's.
    if (first_is_case && (rest.size() > 1 || (rest.size() == 1 && type != "-" && parts.size() > 2))) {
      family = program_ + " " + rest.front();
      if (rest.size() == 1) what = rest.front();  // the family's only case
      rest.erase(rest.begin());
    }
    for (const std::string &r : rest) what += (what.empty() ? "" : " ") + r;
    for (const std::string &r : numbers) what += (what.empty() ? "" : " ") + r;
    if (!run.report_label.empty()) what += (what.empty() ? "" : ", ") + run.report_label;
    if (what.empty()) what = family;

    // The value compared: a rate; else a peak memory counter; else the time.
    const char *counter = rate_counter(run);
    const char *memory = counter ? nullptr : memory_counter(run);
    row proto;
    proto.what = what;
    proto.type = type;
    proto.rate = counter != nullptr;
    proto.unit = counter ? counter : memory ? memory : "ms";
    double value;
    if (counter || memory) {
      value = double(run.counters.at(proto.unit).value);
    } else {
      const double per_ms = run.time_unit == benchmark::kMillisecond   ? 1.0
                            : run.time_unit == benchmark::kMicrosecond ? 1e-3
                            : run.time_unit == benchmark::kNanosecond  ? 1e-6
                                                                       : 1e3;
      value = run.GetAdjustedRealTime() * per_ms;
    }
    auto sz = sizes_.find(full_name(run));
    proto.size = sz != sizes_.end() ? sz->second : "-";

    if (tables_.find(family) == tables_.end()) families_.push_back(family);
    family_table &table = tables_[family];
    if (contender != "rastix" && contender != "ours") {
      bool seen = false;
      for (const auto &c : table.contenders) seen = seen || c == contender;
      if (!seen) table.contenders.push_back(contender);
    }
    const std::string key = what + "\t" + proto.size + "\t" + type + "\t" + proto.unit;
    auto it = table.rows.find(key);
    if (it == table.rows.end()) {
      table.row_order.push_back(key);
      it = table.rows.emplace(key, proto).first;
    }
    if (it->second.size == "-") it->second.size = proto.size;
    it->second.cells.push_back({contender == "ours" ? "rastix" : contender, value});
  }

  static double value_of(const row &r, const std::string &contender) {
    for (const auto &c : r.cells)
      if (c.first == contender) return c.second;
    return NAN;
  }

  // How many times faster rastix is than CONTENDER (rates: ratio of rates;
  // times: ratio of times), or NaN.
  static double speedup(const row &r, const std::string &contender) {
    const double ours = value_of(r, "rastix"), theirs = value_of(r, contender);
    if (!(ours > 0) || !(theirs > 0)) return NAN;
    return r.rate ? ours / theirs : theirs / ours;
  }

  void print_family(const std::string &family, FILE *plot) {
    const family_table &table = tables_[family];
    std::string header = "\n== " + family + ": rastix and ";
    header += table.contenders.empty() ? "no contender" : "its contenders";
    header += " (x = how many times faster rastix is)\n";
    std::printf("%s", header.c_str());
    std::vector<int> widths;
    for (const auto &c : table.contenders) widths.push_back(int(std::max<size_t>(c.size(), 8)));
    int what_width = 4;
    for (const auto &entry : table.rows) what_width = std::max(what_width, int(entry.second.what.size()));
    std::printf("%-*s %-11s %-10s %10s", what_width, "what", "size", "type", "rastix");
    for (size_t i = 0; i < table.contenders.size(); ++i)
      std::printf(" %*s %7s", widths[i], table.contenders[i].c_str(), "x");
    std::printf("  unit\n");
    bool any_plotted = false;
    bool several_sizes = false;
    for (const auto &entry : table.rows)
      several_sizes = several_sizes || (entry.second.size != "-" &&
                                        entry.second.size != table.rows.begin()->second.size);
    for (const std::string &key : table.row_order) {
      const row &r = table.rows.at(key);
      std::printf("%-*s %-11s %-10s %10s", what_width, r.what.c_str(), r.size.c_str(),
                  r.type.c_str(), format(value_of(r, "rastix")).c_str());
      double best = NAN;
      std::string best_name;
      const auto &known = contender_descriptions();
      for (size_t i = 0; i < table.contenders.size(); ++i) {
        const std::string &c = table.contenders[i];
        const double x = speedup(r, c);
        std::printf(" %*s %7s", widths[i], format(value_of(r, c)).c_str(),
                    std::isnan(x) ? "-" : (format(x) + "x").c_str());
        auto k = known.find(c);
        const bool alternative = k != known.end() && k->second.kind == contender_kind::alternative;
        // The best contender is the alternative rastix is least ahead of.
        if (alternative && !std::isnan(x) && (std::isnan(best) || x < best)) {
          best = x;
          best_name = c;
        }
      }
      std::printf("  %s\n", r.unit.c_str());
      if (plot && !std::isnan(best)) {
        if (!any_plotted) std::fprintf(plot, "# %s\n", family.c_str());
        any_plotted = true;
        // The panel's title names the family: the bar names what differs.
        std::string label = r.type == "-" ? "" : r.type;
        if (family.size() < r.what.size() || family.compare(family.size() - r.what.size(),
                                                            std::string::npos, r.what) != 0)
          label += (label.empty() ? "" : " ") + r.what;
        if (several_sizes) label += " " + r.size;
        std::fprintf(plot, "\"%s\"\t%.6g\t%s\n", label.c_str(), best, best_name.c_str());
      }
    }
    if (plot && any_plotted) std::fprintf(plot, "\n\n");
    const auto &known = contender_descriptions();
    for (const auto &c : table.contenders) {
      auto k = known.find(c);
      std::printf("  %s: %s\n", c.c_str(), k == known.end() ? "(undescribed)" : k->second.description);
    }
  }

  static std::string format(double v) {
    char text[32];
    if (std::isnan(v)) return "-";
    if (v >= 100)
      std::snprintf(text, sizeof(text), "%.0f", v);
    else if (v >= 10)
      std::snprintf(text, sizeof(text), "%.1f", v);
    else
      std::snprintf(text, sizeof(text), "%.2f", v);
    return text;
  }

  std::string program_ = "bench";
  std::vector<std::string> families_;
  std::map<std::string, family_table> tables_;
  std::map<std::string, std::string> sizes_;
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
