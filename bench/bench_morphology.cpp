// Erosion and both extrema over a disc on 2048 x 2048 images, single
// threaded: rastix against the plain scan and against OpenCV's erode given
// the same disc as its kernel.  After the runs a table gives megapixels per
// second for every contender and the ratios.
#include "morph_reference.hpp"
#include "pixel.hpp"

#include <benchmark/benchmark.h>

#include "bench_report.hpp"

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#ifdef RASTIX_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Serves as width, height and row stride in every call below, so the buffers hold side * side
// elements with no row padding.
constexpr int64_t side = 2048;
const int64_t radii[] = {1, 2, 3, 5, 10, 20};

// One image per pixel type, built on the first call and kept for the whole run. The fixed seed
// makes it the same in each run, and all contenders for a type read the same buffer.
template <class T>
const std::vector<T> &test_image() {
  static const std::vector<T> img = [] {
    std::vector<T> v(size_t(side * side));
    std::mt19937_64 rng(42);
    for (auto &p : v) {
      // Random bits cast to a floating type could be NaN or infinite, so those types draw from 1
      // to 1000. Integers keep the low bits of the generator's word and cover their full range,
      // negatives included for int16_t.
      if constexpr (std::is_floating_point_v<T>)
        p = T(std::uniform_real_distribution<double>(1, 1000)(rng));
      else
        p = T(rng());
    }
    return v;
  }();
  return img;
}

// Call it after the timing loop. The library multiplies the value by the iteration count and
// divides by the time: 2048 * 2048 * 1e-6 is about 4.19 MP, so 2 ms per iteration gives about 2097
// MP/s. The image counts once even when an iteration computes both extrema.
void set_rate(benchmark::State &state) {
  state.counters["MP/s"] = benchmark::Counter(double(side * side) * 1e-6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

// What: 0 erosion, 1 both extrema in one call, 2 an erosion and a
// dilation in two calls (the same two results, the same memory touched).
template <class T>
void bm_rastix(benchmark::State &state, int64_t r, int what) {
  const auto &src = test_image<T>();
  // Allocated and zero-filled before the loop, so neither that nor the first touch of the pages is
  // timed.
  std::vector<T> lo(src.size()), hi(src.size());
  std::vector<int64_t> table(size_t(2 * r + 1));
  const int type = rastix::pixel_code<T>::value;
  for (auto _ : state) {
    int rc;
    if (what == 1) {
      rc = img_morph_lmin_lmax(type, side, side, src.data(), side, r, table.data(), lo.data(),
                               side, hi.data(), side);
    } else {
      rc = img_morph_erosion(type, side, side, src.data(), side, r, table.data(), lo.data(),
                             side);
      if (what == 2)
        rc |= img_morph_dilation(type, side, side, src.data(), side, r, table.data(),
                                 hi.data(), side);
    }
    // Keeps the compiler from dropping the status or the stores to lo and hi, which nothing reads
    // afterwards.
    benchmark::DoNotOptimize(rc);
    benchmark::ClobberMemory();
  }
  set_rate(state);
}

template <class T>
void bm_plain(benchmark::State &state, int64_t r) {
  const auto &src = test_image<T>();
  std::vector<T> lo(src.size());
  for (auto _ : state) {
    // Built inside the loop, so its setup and teardown are timed with the scan.
    rastix::fp_trap_guard guard;
    morph_reference::lmin_lmax<T>(side, side, src.data(), side, r, lo.data(), side, nullptr, 0);
    benchmark::ClobberMemory();
  }
  set_rate(state);
}

#ifdef RASTIX_HAVE_OPENCV
// A pixel type passed to bm_opencv needs a specialisation here; -1 names no OpenCV depth.
template <class T> constexpr int cv_type = -1;
template <> constexpr int cv_type<uint8_t> = CV_8U;
template <> constexpr int cv_type<int16_t> = CV_16S;
template <> constexpr int cv_type<float> = CV_32F;
template <> constexpr int cv_type<double> = CV_64F;

// Each table entry is the half-width of one disc row: with r = 2, an entry of 2 at dy = 0 sets
// columns 0 to 4. An entry above r would write outside the kernel.
cv::Mat disc_kernel(int64_t r) {
  const std::vector<int64_t> table = morph_reference::disc_table(r);
  cv::Mat k = cv::Mat::zeros(int(2 * r + 1), int(2 * r + 1), CV_8U);
  for (int64_t dy = -r; dy <= r; ++dy)
    for (int64_t dx = -table[size_t(r + dy)]; dx <= table[size_t(r + dy)]; ++dx)
      k.at<uint8_t>(int(r + dy), int(r + dx)) = 1;
  return k;
}

// Default border of erode and dilate: the identity of the operation, the
// same as clipping the disc.
template <class T>
void bm_opencv(benchmark::State &state, int64_t r, bool both) {
  cv::setNumThreads(1);
  // cv::Mat takes a non-const pointer and wraps the vector without copying; erode and dilate only
  // read it.
  auto &src_v = const_cast<std::vector<T> &>(test_image<T>());
  const int n = int(side);
  const cv::Mat src(n, n, cv_type<T>, src_v.data());
  // Already of the result's size and type, so OpenCV reuses these buffers instead of allocating in
  // the loop.
  cv::Mat lo(n, n, cv_type<T>), hi(n, n, cv_type<T>);
  const cv::Mat kernel = disc_kernel(r);
  for (auto _ : state) {
    cv::erode(src, lo, kernel);
    if (both) cv::dilate(src, hi, kernel);
    benchmark::ClobberMemory();
  }
  set_rate(state);
}
#endif

// The reporter splits this at each slash: "erode/u8/r5/rastix" becomes row "r5" of type u8 in the
// erode family. The last part must be a label known to contender_descriptions(), or it is taken as
// part of the case and the value lands in the rastix column.
std::string name(const char *op, const char *type, int64_t r, const char *who) {
  return std::string(op) + "/" + type + "/r" + std::to_string(r) + "/" + who;
}

template <class T>
void register_type(const char *type) {
  for (int64_t r : radii) {
    // The lambda captures r by value because it runs only after this loop has ended.
    benchmark::RegisterBenchmark(name("erode", type, r, "rastix").c_str(),
                                 [r](benchmark::State &s) { bm_rastix<T>(s, r, 0); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(name("erode", type, r, "plain").c_str(),
                                 [r](benchmark::State &s) { bm_plain<T>(s, r); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.1);
    benchmark::RegisterBenchmark(name("lminmax", type, r, "rastix").c_str(),
                                 [r](benchmark::State &s) { bm_rastix<T>(s, r, 1); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(name("lminmax", type, r, "rastix-2calls").c_str(),
                                 [r](benchmark::State &s) { bm_rastix<T>(s, r, 2); })
        ->Unit(benchmark::kMillisecond);
#ifdef RASTIX_HAVE_OPENCV
    benchmark::RegisterBenchmark(name("erode", type, r, "opencv").c_str(),
                                 [r](benchmark::State &s) { bm_opencv<T>(s, r, false); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(name("lminmax", type, r, "opencv").c_str(),
                                 [r](benchmark::State &s) { bm_opencv<T>(s, r, true); })
        ->Unit(benchmark::kMillisecond);
#endif
  }
}

}  // namespace

int main(int argc, char **argv) {
  register_type<uint8_t>("u8");
  register_type<int16_t>("i16");
  register_type<float>("f32");
  register_type<double>("f64");
  // Removes the flags the library knows from argv, so it must precede the check for leftovers.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The summary: erode (rastix, plain scan, OpenCV) and lminmax (one
  // img_morph_lmin_lmax call against two calls and OpenCV), MP/s.
  rastix_bench::side_by_side_reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  benchmark::Shutdown();
  return 0;
}
