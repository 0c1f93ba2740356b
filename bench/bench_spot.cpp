// Spot detection on a 2048 x 2048 star field, single-threaded, for u8,
// i16, f32 and f64 pixels.  Contenders:
//   rastix     img_detect_spot as shipped (the widest loops the processor runs)
//   baseline   img_detect_spot held to its baseline vector target
//   reference  the plain one-pixel-at-a-time detector of the tests
//   opencv     filter2D with a zero constant border, dilate with the side
//              and the corner masks, three comparisons (when OpenCV is found)
// The table at the end gives megapixels per second and the ratios; each
// contender's flags are compared with img_detect_spot's once, before timing
// (counter "differ": pixels whose flag is not img_detect_spot's).
#include "bench_report.hpp"
#include "pixel.hpp"
#include "spot_reference.hpp"
#include "target.hpp"
#include "testing.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#ifdef RASTIX_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace rastix;
using namespace rastix::test;

namespace {

constexpr int32_t side_px = 2048;
constexpr spot_params params = {1, 0.5, 0.25, 160, 0, 0};  // the background smooths to 80

// A sky: a noisy background around 20 with 4000 stars of various
// brightness, each a small Gaussian blob, in the range of a u8 image.
template <class T>
const std::vector<T> &sky() {
  static const std::vector<T> image = [] {
    std::mt19937 rng(2048);
    std::normal_distribution<double> noise(20, 4);
    std::vector<double> v(size_t(side_px) * side_px);
    for (auto &p : v) p = noise(rng);
    std::uniform_int_distribution<int32_t> at(3, side_px - 4);
    std::uniform_real_distribution<double> peak(20, 230), width(0.6, 1.6);
    for (int k = 0; k < 4000; ++k) {
      const int32_t cx = at(rng), cy = at(rng);
      const double a = peak(rng), s = width(rng);
      for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
          v[size_t(cy + dy) * side_px + cx + dx] += a * std::exp(-(dx * dx + dy * dy) / (2 * s * s));
    }
    // Reals keep 8 bits of fraction: the smoothing is then exact in either
    // precision, so any order of summation (OpenCV's too) gives the same
    // flags.
    std::vector<T> out(v.size());
    for (size_t k = 0; k < v.size(); ++k) {
      const double p = std::min(255.0, std::max(0.0, v[k]));
      out[k] = std::is_integral_v<T> ? T(std::lround(p)) : T(std::round(p * 256) / 256);
    }
    return out;
  }();
  return image;
}

template <class T>
int64_t run_rastix(const std::vector<T> &img, std::vector<int32_t> &flags,
                   std::vector<double> &work) {
  int64_t count = -1;
  img_detect_spot(img.data(), pixel_code<T>::value, side_px, side_px, flags.data(), &count,
                  params.centre, params.side, params.corner, params.threshold,
                  params.side_margin, params.corner_margin, work.data());
  return count;
}

#ifdef RASTIX_HAVE_OPENCV
template <class T>
int64_t run_opencv(const std::vector<T> &img, std::vector<int32_t> &flags) {
  using W = work_of<T>;
  const int wtype = sizeof(W) == 8 ? CV_64F : CV_32F;
  const cv::Mat src(side_px, side_px, cv::traits::Type<T>::value, const_cast<T *>(img.data()));
  cv::Mat z, s, side_max, corner_max, a, b, c;
  if (src.type() == wtype) {
    z = src;
  } else {
    src.convertTo(z, wtype);
  }
  const cv::Mat kernel = (cv::Mat_<W>(3, 3) << W(params.corner), W(params.side),
                          W(params.corner), W(params.side), W(params.centre), W(params.side),
                          W(params.corner), W(params.side), W(params.corner));
  cv::filter2D(z, s, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
  static const cv::Mat side_mask = (cv::Mat_<uint8_t>(3, 3) << 0, 1, 0, 1, 0, 1, 0, 1, 0);
  static const cv::Mat corner_mask = (cv::Mat_<uint8_t>(3, 3) << 1, 0, 1, 0, 0, 0, 1, 0, 1);
  cv::dilate(s, side_max, side_mask);
  cv::dilate(s, corner_max, corner_mask);
  cv::compare(s, W(params.threshold), a, cv::CMP_GT);
  cv::compare(s, side_max + W(params.side_margin), b, cv::CMP_GT);
  cv::compare(s, corner_max + W(params.corner_margin), c, cv::CMP_GT);
  cv::bitwise_and(a, b, a);
  cv::bitwise_and(a, c, a);
  // Border pixels are never spots.
  a.row(0).setTo(0);
  a.row(side_px - 1).setTo(0);
  a.col(0).setTo(0);
  a.col(side_px - 1).setTo(0);
  cv::Mat out(side_px, side_px, CV_32S, flags.data());
  a.convertTo(out, CV_32S, 1.0 / 255);
  return cv::countNonZero(a);
}
#endif

enum contender { RASTIX, BASELINE, REFERENCE, OPENCV };
const char *const contender_names[] = {"rastix", "baseline", "reference", "opencv"};

template <class T>
int64_t run(contender who, const std::vector<T> &img, std::vector<int32_t> &flags,
            std::vector<double> &work) {
  switch (who) {
    case RASTIX: return run_rastix(img, flags, work);
    case BASELINE: {
      const test_hooks::scoped_target forced(simd::target::baseline);
      return run_rastix(img, flags, work);
    }
    case REFERENCE: return reference_detect(img.data(), side_px, side_px, flags.data(), params);
    default:
#ifdef RASTIX_HAVE_OPENCV
      return run_opencv(img, flags);
#else
      return -1;
#endif
  }
}

template <class T>
void bm_spot(benchmark::State &state, contender who) {
#ifdef RASTIX_HAVE_OPENCV
  cv::setNumThreads(1);
#endif
  const auto &img = sky<T>();
  std::vector<int32_t> flags(img.size()), want(img.size());
  std::vector<double> work(3 * side_px);
  const int64_t want_count = run(RASTIX, img, want, work);
  const int64_t count = run(who, img, flags, work);
  int64_t differ = 0;
  for (size_t k = 0; k < flags.size(); ++k) differ += flags[k] != want[k];
  state.counters["differ"] = double(differ);
  if (who != OPENCV && (differ != 0 || count != want_count)) {
    state.SkipWithError(("flags differ from img_detect_spot's at " + std::to_string(differ) +
                         " pixels").c_str());
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(run(who, img, flags, work));
    benchmark::ClobberMemory();
  }
  state.counters["MP/s"] = benchmark::Counter(double(img.size()) * 1e-6,
                                              benchmark::Counter::kIsIterationInvariantRate);
  state.counters["spots"] = double(count);
}

template <class T>
void register_type(const char *type) {
  for (contender who : {RASTIX, BASELINE, REFERENCE, OPENCV}) {
#ifndef RASTIX_HAVE_OPENCV
    if (who == OPENCV) continue;
#endif
    benchmark::RegisterBenchmark((std::string(type) + "/" + contender_names[who]).c_str(),
                                 bm_spot<T>, who)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char **argv) {
  register_type<uint8_t>("u8");
  register_type<int16_t>("i16");
  register_type<float>("f32");
  register_type<double>("f64");
  const int status = rastix_bench::run(argc, argv);
  if (!test_hooks::wide_target_available())
    std::printf("(no wider target here: rastix ran its baseline loops)\n");
  return status;
}
