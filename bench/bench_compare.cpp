// Benchmarks of affine extraction, the L2 cost and noise estimation on
// 2048 x 2048 images, single-threaded, each beside the plain algorithm and,
// where users would pick one instead, OpenCV (cv::warpAffine with bilinear
// interpolation and a replicated border; cv::norm with NORM_L2SQR).  For
// the real pixel types, whose sums must be taken in sequence, the cost and
// the noise are also set beside the bound of one dependent double addition per pixel.
// The run ends with a table of every contender's MP/s and its ratio to
// ours, and the largest difference between our extraction and OpenCV's.
#include "bench_report.hpp"
#include "compare_reference.hpp"
#include "pixel.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#ifdef RASTIX_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace rastix;

namespace {

constexpr int64_t kSide = 2048;
constexpr int kSideInt = int(kSide);
constexpr int64_t kPixels = kSide * kSide;

template <class T>
std::vector<T> random_image(uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<T> v(static_cast<size_t>(kPixels));
  for (auto &p : v) {
    if constexpr (std::is_floating_point_v<T>)
      p = T(std::uniform_real_distribution<double>(0, 255)(rng));
    else if constexpr (sizeof(T) == 1)
      p = T(rng());
    else
      p = T(int64_t(rng() % 4096) - (std::is_signed_v<T> ? 2048 : 0));
  }
  return v;
}

void set_rate(benchmark::State &state) {
  state.counters["MP/s"] = rastix_bench::megapixels_per_second(double(kPixels));
}

// Destination to source: a rotation by 10 degrees and a zoom by 1.1 about
// the centre.
struct rotation {
  double c[6];
  rotation() {
    const double t = 10 * M_PI / 180, s = 1 / 1.1, m = (kSide - 1) / 2.0;
    const double a = s * std::cos(t), b = s * std::sin(t);
    const double k[6] = {m - a * m - b * m, a, b, m + b * m - a * m, -b, a};
    for (int i = 0; i < 6; ++i) c[i] = k[i];
  }
};

template <class T>
void extract_ours(benchmark::State &state) {
  const auto src = random_image<T>(1);
  std::vector<T> dst(src.size());
  const rotation r;
  for (auto _ : state) {
    img_extract_rectangle(src.data(), pixel_code<T>::value, 0, kSide, kSide, kSide, dst.data(),
                          pixel_code<T>::value, 0, kSide, kSide, kSide, r.c, 1);
    benchmark::DoNotOptimize(dst.data());
  }
  set_rate(state);
}

template <class T>
void extract_plain(benchmark::State &state) {
  const auto src = random_image<T>(1);
  std::vector<T> dst(src.size());
  const rotation r;
  for (auto _ : state) {
    compare_reference::reference_extract(src.data(), kSide, kSide, kSide, dst.data(), kSide, kSide,
                                         kSide, r.c);
    benchmark::DoNotOptimize(dst.data());
  }
  set_rate(state);
}

template <class T>
void cost_ours(benchmark::State &state) {
  const auto a = random_image<T>(2), b = random_image<T>(3);
  for (auto _ : state)
    benchmark::DoNotOptimize(img_cost_l2(pixel_code<T>::value, a.data(), 0, kSide, kSide, kSide,
                                         b.data(), 0, kSide, kSide, kSide, 0, 0, 0.0, 1.0));
  set_rate(state);
}

template <class T>
void cost_plain(benchmark::State &state) {
  const auto a = random_image<T>(2), b = random_image<T>(3);
  for (auto _ : state)
    benchmark::DoNotOptimize(compare_reference::reference_cost(
        a.data(), kSide, kSide, kSide, b.data(), kSide, kSide, kSide, 0, 0, 0.0, 1.0));
  set_rate(state);
}

// One dependent double addition per pixel, its operands in the first
// level of cache: the latency bound of any sum taken in sequence.
void dependent_additions(benchmark::State &state) {
  std::vector<double> terms(1024);
  for (size_t k = 0; k < terms.size(); ++k) terms[k] = double(k % 7);
  for (auto _ : state) {
    double s = 0;
    for (int64_t k = 0; k < kPixels; ++k) s += terms[size_t(k & 1023)];
    benchmark::DoNotOptimize(s);
  }
  set_rate(state);
}

template <class T>
void noise_ours(benchmark::State &state) {
  const auto p = random_image<T>(4);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        img_estimate_noise(pixel_code<T>::value, p.data(), 0, kSide, kSide, kSide));
  set_rate(state);
}

template <class T>
void noise_plain(benchmark::State &state) {
  const auto p = random_image<T>(4);
  for (auto _ : state)
    benchmark::DoNotOptimize(compare_reference::reference_noise(p.data(), kSide, kSide, kSide));
  set_rate(state);
}

#ifdef RASTIX_HAVE_OPENCV
template <class T>
constexpr int cv_type = -1;
template <>
constexpr int cv_type<uint8_t> = CV_8U;
template <>
constexpr int cv_type<int16_t> = CV_16S;
template <>
constexpr int cv_type<float> = CV_32F;
template <>
constexpr int cv_type<double> = CV_64F;

cv::Mat rotation_matrix() {
  const rotation r;
  return (cv::Mat_<double>(2, 3) << r.c[1], r.c[2], r.c[0], r.c[4], r.c[5], r.c[3]);
}

template <class T>
void extract_opencv(benchmark::State &state) {
  auto src = random_image<T>(1);
  const cv::Mat in(kSideInt, kSideInt, cv_type<T>, src.data());
  cv::Mat out(kSideInt, kSideInt, cv_type<T>);
  const cv::Mat m = rotation_matrix();
  for (auto _ : state) {
    cv::warpAffine(in, out, m, out.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(out.data);
  }
  set_rate(state);
}

template <class T>
void cost_opencv(benchmark::State &state) {
  auto a = random_image<T>(2), b = random_image<T>(3);
  const cv::Mat ma(kSideInt, kSideInt, cv_type<T>, a.data());
  const cv::Mat mb(kSideInt, kSideInt, cv_type<T>, b.data());
  for (auto _ : state) benchmark::DoNotOptimize(cv::norm(ma, mb, cv::NORM_L2SQR));
  set_rate(state);
}

// The largest difference between our extraction and OpenCV's.
template <class T>
double largest_difference() {
  auto src = random_image<T>(1);
  std::vector<T> ours(src.size());
  const rotation r;
  img_extract_rectangle(src.data(), pixel_code<T>::value, 0, kSide, kSide, kSide, ours.data(),
                        pixel_code<T>::value, 0, kSide, kSide, kSide, r.c, 1);
  const cv::Mat in(kSideInt, kSideInt, cv_type<T>, src.data());
  cv::Mat out(kSideInt, kSideInt, cv_type<T>);
  cv::warpAffine(in, out, rotation_matrix(), out.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                 cv::BORDER_REPLICATE);
  double worst = 0;
  const T *theirs = out.ptr<T>();
  for (size_t k = 0; k < ours.size(); ++k)
    worst = std::max(worst, std::fabs(double(ours[k]) - double(theirs[k])));
  return worst;
}
#endif

// Names are CASE/CONTENDER/TYPE, ours registered first in each case.
void add(const std::string &what, const char *who, const std::string &type,
         void (*fn)(benchmark::State &)) {
  benchmark::RegisterBenchmark((what + "/" + who + "/" + type).c_str(), fn)
      ->Unit(benchmark::kMillisecond);
}

template <class T>
void register_type(const std::string &type) {
  if constexpr (sizeof(T) != 2) {
    add("extract", "rastix", type, extract_ours<T>);
    add("extract", "plain", type, extract_plain<T>);
#ifdef RASTIX_HAVE_OPENCV
    add("extract", "warpAffine", type, extract_opencv<T>);
#endif
  }
  add("cost", "rastix", type, cost_ours<T>);
  add("cost", "plain", type, cost_plain<T>);
#ifdef RASTIX_HAVE_OPENCV
  add("cost", "cv_norm", type, cost_opencv<T>);
#endif
  add("noise", "rastix", type, noise_ours<T>);
  add("noise", "plain", type, noise_plain<T>);
  if constexpr (std::is_floating_point_v<T>) {
    // The sum of a real type is taken in sequence: the bound beside it.
    add("cost", "one_dependent_add", type, dependent_additions);
    add("noise", "one_dependent_add", type, dependent_additions);
  }
}

}  // namespace

int main(int argc, char **argv) {
#ifdef RASTIX_HAVE_OPENCV
  cv::setNumThreads(1);
#endif
  register_type<uint8_t>("u8");
  register_type<int16_t>("i16");
  register_type<float>("f32");
  register_type<double>("f64");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  rastix_bench::side_by_side_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
#ifdef RASTIX_HAVE_OPENCV
  std::printf("\nlargest difference from cv::warpAffine: u8 %g, f32 %g, f64 %g\n",
              largest_difference<uint8_t>(), largest_difference<float>(),
              largest_difference<double>());
#endif
  benchmark::Shutdown();
  return 0;
}
