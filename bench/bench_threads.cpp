// Thread scaling of every threaded core function: MP/s at 1, 2, 4, 8 and
// 15 threads side by side, with OpenCV's nearest function at its own
// default thread count, and the memory bandwidth of a plain copy (one
// thread and all of them) as the ceiling of the kernels that only stream.
// Each figure is the median of several timed runs; the load average of the
// machine is printed with the table, since other work on it distorts the
// figures with many threads.  Then the cost of the pool itself beside
// OpenMP: the time of one call that does nothing on every thread, and the
// processor time the threads burn while the caller sleeps afterwards.
//
//   bench_threads [SIDE...]      image sides (default 2048 8192)
//   RASTIX_BENCH_ONLY=WORD       only the families whose title holds WORD
#include "rastix.h"
#include "threads.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#ifdef RASTIX_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

const int thread_counts[] = {1, 2, 4, 8, 15};
constexpr int repetitions = 7;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Median seconds of one call of F: each timed run repeats F until it has
// lasted 30 ms at least.
double median_seconds(const std::function<void()> &f) {
  f();  // warm: pages touched, workers started
  int calls = 1;
  for (double t0 = now(); now() - t0 < 0.03; ++calls) f();
  std::vector<double> runs;
  for (int r = 0; r < repetitions; ++r) {
    const double t0 = now();
    for (int k = 0; k < calls; ++k) f();
    runs.push_back((now() - t0) / calls);
  }
  std::nth_element(runs.begin(), runs.begin() + repetitions / 2, runs.end());
  return runs[repetitions / 2];
}

void print_load() {
  double load[3];
  if (getloadavg(load, 3) == 3) std::printf("(load average %.1f %.1f %.1f)\n", load[0], load[1], load[2]);
}

struct image {
  int64_t side;
  int32_t type;
  std::vector<unsigned char> bytes;
  image(int64_t s, int32_t t, int levels = 256) : side(s), type(t) {
    const size_t n = size_t(s * s);
    std::mt19937 rng(11);
    switch (t) {
      case IMG_UINT8: case IMG_RGB:
        bytes.resize(n * (t == IMG_RGB ? 3 : 1));
        for (auto &b : bytes) b = static_cast<unsigned char>(rng() % unsigned(levels));
        break;
      case IMG_FLOAT: {
        bytes.resize(n * 4);
        float *p = reinterpret_cast<float *>(bytes.data());
        for (size_t k = 0; k < n; ++k) p[k] = float(rng() % 4096) * 0.25f;
        break;
      }
      default: {  // IMG_DOUBLE
        bytes.resize(n * 8);
        double *p = reinterpret_cast<double *>(bytes.data());
        for (size_t k = 0; k < n; ++k) p[k] = double(rng() % 70000) - 35000.0 + 0.25;
      }
    }
  }
  void *data() { return bytes.data(); }
  double megapixels() const { return double(side * side) * 1e-6; }
};

// One row of the table: the name, then MP/s for every thread count, the
// contender's MP/s, and the scaling of the last count over one thread.
// Only the families whose title holds RASTIX_BENCH_ONLY, when it is set.
bool family_wanted = true;

void table_row(const std::string &name, double megapixels, const std::function<void()> &ours,
               const std::function<void()> &contender) {
  if (!family_wanted) return;
  std::printf("%-28s", name.c_str());
  double one = 0, last = 0;
  for (int t : thread_counts) {
    img_set_threads(t);
    last = megapixels / median_seconds(ours);
    if (t == 1) one = last;
    std::printf(" %8.0f", last);
  }
  img_set_threads(0);
  if (contender) {
    const double theirs = megapixels / median_seconds(contender);
    std::printf(" %9.0f (%5.2fx)", theirs, last / theirs);
  } else {
    std::printf(" %9s %8s", "-", "");
  }
  std::printf("  %5.1fx\n", last / one);
  std::fflush(stdout);
}

void header(const char *what) {
  const char *only = std::getenv("RASTIX_BENCH_ONLY");
  family_wanted = only == nullptr || std::strstr(what, only) != nullptr;
  if (!family_wanted) return;
  std::printf("\n%-28s", what);
  for (int t : thread_counts) std::printf(" %7dt", t);
  std::printf(" %9s %8s  %6s\n", "OpenCV", "15t/cv", "15t/1t");
}

void scaling_tables(int64_t side) {
  std::printf("\n== %lld x %lld: MP/s (median of %d runs)  ", (long long)side, (long long)side,
              repetitions);
  print_load();
#ifdef RASTIX_HAVE_OPENCV
  std::printf("OpenCV at its default of %d threads\n", cv::getNumThreads());
#endif
  const int cv_int = int(side);
  (void)cv_int;

  // Memory bandwidth: a plain copy of a 64-bit image, one thread and all.
  {
    image a(side, IMG_DOUBLE), b(side, IMG_DOUBLE);
    const double bytes = double(a.bytes.size());
    const double one = median_seconds([&] { std::memcpy(b.data(), a.data(), a.bytes.size()); });
    img_set_threads(15);
    const double all = median_seconds([&] {
      rastix::parallel_for(int64_t(a.bytes.size()), int64_t(1) << 20, [&](int64_t x0, int64_t x1) {
        std::memcpy(b.bytes.data() + x0, a.bytes.data() + x0, size_t(x1 - x0));
      });
    });
    img_set_threads(0);
    std::printf("memory bandwidth (copy, read + write): %.1f GB/s on 1 thread, %.1f GB/s on 15\n",
                2 * bytes / one * 1e-9, 2 * bytes / all * 1e-9);
  }

  header("conversion (img_copy)");
  {
    image src(side, IMG_DOUBLE);
    std::vector<int16_t> dst(size_t(side * side));
    table_row("f64 -> i16", src.megapixels(),
              [&] { img_copy(side, side, src.data(), IMG_DOUBLE, 0, side, dst.data(), IMG_INT16, 0, side); },
#ifdef RASTIX_HAVE_OPENCV
              [&] {
                cv::Mat s(cv_int, cv_int, CV_64F, src.data()), d(cv_int, cv_int, CV_16S, dst.data());
                s.convertTo(d, CV_16S);
              }
#else
              nullptr
#endif
    );
    image rgb(side, IMG_RGB);
    std::vector<uint8_t> grey(size_t(side * side));
    table_row("RGB -> u8 (luma)", rgb.megapixels(),
              [&] { img_copy(side, side, rgb.data(), IMG_RGB, 0, side, grey.data(), IMG_UINT8, 0, side); },
#ifdef RASTIX_HAVE_OPENCV
              [&] {
                cv::Mat s(cv_int, cv_int, CV_8UC3, rgb.data()), d(cv_int, cv_int, CV_8U, grey.data());
                cv::cvtColor(s, d, cv::COLOR_RGB2GRAY);
              }
#else
              nullptr
#endif
    );
  }

  header("extraction (10 deg, x1.1)");
  for (int32_t type : {IMG_UINT8, IMG_FLOAT}) {
    image src(side, type);
    std::vector<unsigned char> dst(src.bytes.size());
    const double a = 10 * M_PI / 180, z = 1.1;
    const double c[6] = {side * 0.05, std::cos(a) / z, -std::sin(a) / z,
                         side * 0.05, std::sin(a) / z, std::cos(a) / z};
    table_row(type == IMG_UINT8 ? "u8" : "f32", src.megapixels(),
              [&] {
                img_extract_rectangle(src.data(), type, 0, side, side, side, dst.data(), type, 0,
                                      side, side, side, c, 1);
              },
#ifdef RASTIX_HAVE_OPENCV
              [&] {
                const int cvt = type == IMG_UINT8 ? CV_8U : CV_32F;
                cv::Mat s(cv_int, cv_int, cvt, src.data()), d(cv_int, cv_int, cvt, dst.data());
                const cv::Mat m = (cv::Mat_<double>(2, 3) << c[1], c[2], c[0], c[4], c[5], c[3]);
                cv::warpAffine(s, d, m, d.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                               cv::BORDER_REPLICATE);
              }
#else
              nullptr
#endif
    );
  }

  header("erosion (disc)");
  for (int32_t type : {IMG_UINT8, IMG_FLOAT}) {
    image src(side, type);
    std::vector<unsigned char> dst(src.bytes.size());
    for (int64_t r : {1, 2, 3, 5, 10, 20}) {
      std::vector<int64_t> table(size_t(2 * r + 1));
      char name[64];
      std::snprintf(name, sizeof name, "%s r%lld", type == IMG_UINT8 ? "u8" : "f32", (long long)r);
      table_row(name, src.megapixels(),
                [&] {
                  img_morph_erosion(type, side, side, src.data(), side, r, table.data(), dst.data(),
                                    side);
                },
#ifdef RASTIX_HAVE_OPENCV
                [&] {
                  const int cvt = type == IMG_UINT8 ? CV_8U : CV_32F;
                  cv::Mat s(cv_int, cv_int, cvt, src.data()), d(cv_int, cv_int, cvt, dst.data());
                  // The same disc: row dy spans |dx| <= table[r + dy].
                  cv::Mat k = cv::Mat::zeros(int(2 * r + 1), int(2 * r + 1), CV_8U);
                  for (int64_t dy = -r; dy <= r; ++dy)
                    for (int64_t dx = -table[size_t(r + dy)]; dx <= table[size_t(r + dy)]; ++dx)
                      k.at<uint8_t>(int(r + dy), int(r + dx)) = 1;
                  cv::erode(s, d, k, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
                }
#else
                nullptr
#endif
      );
    }
  }

  header("spot detection");
  for (int32_t type : {IMG_UINT8, IMG_FLOAT, IMG_DOUBLE}) {
    image src(side, type);
    std::vector<int32_t> flags(size_t(side * side));
    std::vector<double> work(3 * size_t(side));
    table_row(type == IMG_UINT8 ? "u8" : type == IMG_FLOAT ? "f32" : "f64", src.megapixels(),
              [&] {
                int64_t count;
                img_detect_spot(src.data(), type, int32_t(side), side, flags.data(), &count, 1.0,
                                0.5, 0.25, 10.0, 0.0, 0.0, work.data());
              },
              nullptr);
  }

  header("segmentation");
  {
    // A slow wave of 8 levels with a dither (few large segments), and
    // noise of 4 levels (about one segment every two pixels).
    std::vector<uint8_t> smooth(size_t(side * side)), noise(size_t(side * side));
    std::mt19937 rng(7);
    const double scale = 2048.0 / double(side);
    for (int64_t y = 0; y < side; ++y)
      for (int64_t x = 0; x < side; ++x) {
        const double v = 127.5 + 125.0 * std::sin(x * scale * 0.004 + 0.3) *
                                     std::cos(y * scale * 0.0031 + 0.2);
        const int dithered = std::min(255, std::max(0, int(v) + int(rng() % 5) - 2));
        smooth[size_t(y * side + x)] = uint8_t(dithered / 32);
        noise[size_t(y * side + x)] = uint8_t((rng() & 0xFF) / 64);
      }
    for (const auto *img : {&smooth, &noise}) {
      table_row(img == &smooth ? "smooth, 8 levels" : "noise, 4 levels", double(side * side) * 1e-6,
                [&] {
                  img_segmentation_unlink(
                      img_segmentation_new(img->data(), IMG_UINT8, 0, side, side, side, 0.0));
                },
#ifdef RASTIX_HAVE_OPENCV
                // connectedComponents of every level: the same segments.
                [&] {
                  cv::Mat m(cv_int, cv_int, CV_8U, const_cast<uint8_t *>(img->data())), mask,
                      labels;
                  const int levels = img == &smooth ? 8 : 4;
                  for (int v = 0; v < levels; ++v) {
                    cv::compare(m, v, mask, cv::CMP_EQ);
                    cv::connectedComponents(mask, labels, 4, CV_32S);
                  }
                }
#else
                nullptr
#endif
      );
    }
  }

  header("links, sums");
  {
    image noise(side, IMG_UINT8, 4), other(side, IMG_UINT8);
    std::vector<uint8_t> link(size_t(side * side));
    table_row("build_links_u8 (4 levels)", noise.megapixels(),
              [&] {
                build_links_u8(noise.bytes.data(), 0, side, link.data(), 0, side, side, side, 0);
              },
              nullptr);
    table_row("img_cost_l2 u8", noise.megapixels(),
              [&] {
                img_cost_l2(IMG_UINT8, noise.data(), 0, side, side, side, other.data(), 0, side,
                            side, side, 0, 0, 0.0, 1.0);
              },
#ifdef RASTIX_HAVE_OPENCV
              [&] {
                cv::Mat a(cv_int, cv_int, CV_8U, noise.data()), b(cv_int, cv_int, CV_8U, other.data());
                volatile double n = cv::norm(a, b, cv::NORM_L2SQR);
                (void)n;
              }
#else
              nullptr
#endif
    );
    table_row("img_estimate_noise u8", noise.megapixels(),
              [&] { img_estimate_noise(IMG_UINT8, noise.data(), 0, side, side, side); }, nullptr);
  }
}

// The pool against OpenMP: one empty call on 15 threads, then the processor
// time burnt in the 200 ms after 100 such calls, while the caller sleeps.
double process_cpu_seconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

volatile int omp_sink;

void pool_against_openmp() {
  std::printf("\n== the pool beside OpenMP, 15 threads  ");
  print_load();
  auto idle_burn = [](const std::function<void()> &call) {
    for (int k = 0; k < 100; ++k) call();
    const double c0 = process_cpu_seconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return (process_cpu_seconds() - c0) / 0.2;
  };
  img_set_threads(15);
  const auto pool_call = [] { rastix::run_parts(15, 15, [](int64_t, int) {}); };
  std::printf("%-34s %8.1f us a call, %5.2f CPUs busy while idle\n", "pool (POSIX threads)",
              median_seconds(pool_call) * 1e6, idle_burn(pool_call));
  img_set_threads(0);
#ifdef _OPENMP
  omp_set_num_threads(15);
  const auto omp_call = [] {
#pragma omp parallel for schedule(static)
    for (int k = 0; k < 15; ++k) omp_sink = k;
  };
  std::printf("%-34s %8.1f us a call, %5.2f CPUs busy while idle\n", "OpenMP (libgomp, its defaults)",
              median_seconds(omp_call) * 1e6, idle_burn(omp_call));
#else
  std::printf("OpenMP: not available in this build\n");
#endif
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<int64_t> sides;
  for (int k = 1; k < argc; ++k) sides.push_back(std::atoll(argv[k]));
  if (sides.empty()) sides = {2048, 8192};
  std::printf("thread scaling; %u CPUs online, default thread count %lld\n",
              std::thread::hardware_concurrency(), (long long)img_get_threads());
  for (int64_t side : sides) scaling_tables(side);
  pool_against_openmp();
  return 0;
}
