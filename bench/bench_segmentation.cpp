// Segmentation of 2048 x 2048 images: img_segmentation_new against a plain
// link map with a breadth-first traversal (the algorithm as first written:
// pixel-by-pixel links, an index queue, records derived by division and a
// box scan), and, where OpenCV is found, cv::connectedComponents with
// 4-connectivity run once per grey level (the same partition for a zero
// threshold) and once on a single binary level (a reference figure).
//
// Images: a smooth field quantised to 8 levels (few large segments), noise
// quantised to 4 levels (very many tiny segments), and a photograph (the
// bundled astronaut, grey, resized) with a non-zero threshold; as u8, i16
// and f32.  The "peak" cases report the peak resident memory a call adds,
// on one thread and on 15.
#include "rastix.h"

#include "bench_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#ifdef RASTIX_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int64_t side = 2048;
constexpr int64_t npixels = side * side;

// A slow wave with a little dither, so level boundaries are ragged.
std::vector<uint8_t> smooth_levels() {
  std::mt19937 rng(7);
  std::vector<uint8_t> img(npixels);
  for (int64_t y = 0; y < side; ++y)
    for (int64_t x = 0; x < side; ++x) {
      const double v = 127.5 + 125.0 * std::sin(x * 0.004 + 0.3) * std::cos(y * 0.0031 + 0.2);
      const int dithered = std::min(255, std::max(0, int(v) + int(rng() % 5) - 2));
      img[size_t(y * side + x)] = uint8_t(dithered / 32);  // 8 levels
    }
  return img;
}

std::vector<uint8_t> noise_levels() {
  std::mt19937 rng(2024);
  std::vector<uint8_t> img(npixels);
  for (auto &v : img) v = uint8_t(rng() & 0xFF) / 64;  // 4 levels
  return img;
}

std::vector<uint8_t> photograph() {
#ifdef RASTIX_HAVE_OPENCV
  for (const char *path : {"data/astronaut.png", "../data/astronaut.png", "../../data/astronaut.png"}) {
    cv::Mat grey = cv::imread(path, cv::IMREAD_GRAYSCALE);
    if (grey.empty()) continue;
    cv::Mat big;
    cv::resize(grey, big, cv::Size(int(side), int(side)), 0, 0, cv::INTER_LINEAR);
    return std::vector<uint8_t>(big.data, big.data + npixels);
  }
#endif
  return {};
}

const std::vector<uint8_t> &image(int which) {
  static const std::vector<uint8_t> images[3] = {smooth_levels(), noise_levels(), photograph()};
  return images[which];
}

const char *const image_names[3] = {"smooth8", "noise4", "photo"};
constexpr double thresholds[3] = {0, 0, 3};

template <class T>
std::vector<T> as(const std::vector<uint8_t> &img) {
  return std::vector<T>(img.begin(), img.end());
}

template <class T> constexpr int code_of = 0;
template <> constexpr int code_of<uint8_t> = IMG_UINT8;
template <> constexpr int code_of<int16_t> = IMG_INT16;
template <> constexpr int code_of<float> = IMG_FLOAT;

// ------------------------------------------------------------ plain contender

template <class T>
bool similar(T a, T b, T t) {
  if (t == 0) return a == b;
  return (a > b ? a - b : b - a) <= t;
}

// The map pixel by pixel, the traversal with the index list as queue, and
// the records derived from the list.
template <class T>
img_segmentation_t *plain_segmentation(const T *src, int64_t w, int64_t h, T t,
                                       std::vector<int64_t> &list, std::vector<uint8_t> &link) {
  const int64_t n = w * h;
  for (int64_t y = 0; y < h; ++y) {
    const T *c = src + y * w;
    uint8_t *l = link.data() + y * w;
    l[0] = 0;
    if (y > 0 && similar(c[0], c[-w], t)) {
      l[0] |= 8;
      l[-w] |= 4;
    }
    for (int64_t x = 1; x < w; ++x) {
      uint8_t b = 0;
      if (similar(c[x - 1], c[x], t)) {
        l[x - 1] |= 1;
        b |= 2;
      }
      if (y > 0 && similar(c[x - w], c[x], t)) {
        l[x - w] |= 4;
        b |= 8;
      }
      l[x] = b;
    }
  }
  const int64_t number = img_segment_from_links(link.data(), w, h, list.data());
  auto *seg = static_cast<img_segmentation_t *>(
      std::malloc(sizeof(img_segmentation_t) + size_t(n) * sizeof(img_segment_pixel_t)));
  seg->nrefs = 0;
  seg->number = number;
  seg->image_width = w;
  seg->image_height = h;
  seg->segments = static_cast<img_segment_t *>(std::calloc(size_t(number), sizeof(img_segment_t)));
  img_segment_pixel_t *p = seg->pixels;
  const int64_t *e = list.data();
  for (int64_t k = 0; k < number; ++k) {
    img_segment_t &s = seg->segments[k];
    s.count = *e++;
    s.pixels = p;
    s.xmin = s.ymin = INT64_MAX;
    s.xmax = s.ymax = INT64_MIN;
    for (int64_t j = 0; j < s.count; ++j, ++p) {
      const int64_t i = *e++;
      p->link = uint16_t(link[size_t(i)] & 15);
      p->x = int16_t(i % w);
      p->y = int16_t(i / w);
      s.xmin = std::min<int64_t>(s.xmin, p->x);
      s.xmax = std::max<int64_t>(s.xmax, p->x);
      s.ymin = std::min<int64_t>(s.ymin, p->y);
      s.ymax = std::max<int64_t>(s.ymax, p->y);
    }
    s.width = s.xmax - s.xmin + 1;
    s.height = s.ymax - s.ymin + 1;
    s.xcen = double(s.xmin + s.xmax) * 0.5;
    s.ycen = double(s.ymin + s.ymax) * 0.5;
  }
  return seg;
}

void free_plain(img_segmentation_t *seg) {
  std::free(seg->segments);
  std::free(seg);
}

bool have(benchmark::State &state, int which) {
  if (!image(which).empty()) return true;
  state.SkipWithError("photograph not found (run from the source tree, with OpenCV)");
  return false;
}

// ------------------------------------------------------------- contenders

template <class T>
void ours(benchmark::State &state, int which) {
  if (!have(state, which)) return;
  const std::vector<T> img = as<T>(image(which));
  int64_t number = 0;
  for (auto _ : state) {
    img_segmentation_t *seg =
        img_segmentation_new(img.data(), code_of<T>, 0, side, side, side, thresholds[which]);
    number = seg->number;
    img_segmentation_unlink(seg);
  }
  state.counters["MP/s"] = rastix_bench::megapixels_per_second(double(npixels));
  state.counters["segments"] = double(number);
}

template <class T>
void plain(benchmark::State &state, int which) {
  if (!have(state, which)) return;
  const std::vector<T> img = as<T>(image(which));
  std::vector<int64_t> list(static_cast<size_t>(2 * npixels));
  std::vector<uint8_t> link(static_cast<size_t>(npixels));
  int64_t number = 0;
  for (auto _ : state) {
    img_segmentation_t *seg = plain_segmentation<T>(img.data(), side, side, T(thresholds[which]),
                                                    list, link);
    number = seg->number;
    free_plain(seg);
  }
  state.counters["MP/s"] = rastix_bench::megapixels_per_second(double(npixels));
  state.counters["segments"] = double(number);
}

#ifdef RASTIX_HAVE_OPENCV
cv::Mat mat_of(const std::vector<uint8_t> &img) {
  return cv::Mat(int(side), int(side), CV_8U, const_cast<uint8_t *>(img.data()));
}

// connectedComponents once per grey level present, the label images
// summed up as the segment count.
void opencv_all_levels(benchmark::State &state, int which) {
  cv::setNumThreads(1);
  const cv::Mat img = mat_of(image(which));
  double lo, hi;
  cv::minMaxLoc(img, &lo, &hi);
  cv::Mat mask, labels;
  int64_t number = 0;
  for (auto _ : state) {
    number = 0;
    for (int v = int(lo); v <= int(hi); ++v) {
      cv::compare(img, v, mask, cv::CMP_EQ);
      number += cv::connectedComponents(mask, labels, 4, CV_32S) - 1;
    }
  }
  state.counters["MP/s"] = rastix_bench::megapixels_per_second(double(npixels));
  state.counters["segments"] = double(number);
}

// One binary level, already thresholded: the labelling alone.
void opencv_one_level(benchmark::State &state, int which) {
  cv::setNumThreads(1);
  const cv::Mat img = mat_of(image(which));
  cv::Mat mask, labels;
  cv::compare(img, 0, mask, cv::CMP_EQ);
  int64_t number = 0;
  for (auto _ : state) number = cv::connectedComponents(mask, labels, 4, CV_32S) - 1;
  state.counters["MP/s"] = rastix_bench::megapixels_per_second(double(npixels));
  state.counters["segments"] = double(number);
}
#endif

// ------------------------------------------------------------ peak memory

long kib_of(const char *field) {
  FILE *f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long value = -1;
  const size_t len = std::strlen(field);
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, field, len) == 0) value = std::atol(line + len);
  std::fclose(f);
  return value;
}

// The resident memory one call adds at its peak, measured in a fresh child
// process (so no block is reused from an earlier call), beside the sizes of
// the records it returns and of the work list and link map it may use.
void peak(benchmark::State &state, int which, int threads) {
  if (!have(state, which)) return;
  const std::vector<uint8_t> &img = image(which);
  double added = -1;
  int64_t number = 0;
  for (auto _ : state) {
    int fd[2];
    if (pipe(fd) != 0) break;
    const pid_t child = fork();
    if (child == 0) {
      img_release_memory();  // the blocks the parent kept for reuse
      img_set_threads(threads);
      // The high-water mark starts again from here (it came from the parent).
      if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
      }
      const long before = kib_of("VmRSS:");
      img_segmentation_t *seg =
          img_segmentation_new(img.data(), IMG_UINT8, 0, side, side, side, thresholds[which]);
      const long result[2] = {kib_of("VmHWM:") - before, long(seg->number)};
      if (write(fd[1], result, sizeof result) != sizeof result) _exit(1);
      _exit(0);
    }
    long result[2] = {-1024, 0};
    if (read(fd[0], result, sizeof result) != sizeof result) result[0] = -1024;
    waitpid(child, nullptr, 0);
    close(fd[0]);
    close(fd[1]);
    added = double(result[0]) / 1024.0;
    number = result[1];
  }
  const double mib = 1024.0 * 1024.0;
  state.counters["peak MiB"] = added;
  // The result: 6 bytes a pixel and 16 a segment (without its records).
  state.counters["result MiB"] =
      double(npixels * int64_t(sizeof(img_segment_pixel_t)) + number * 16) / mib;
  state.counters["segments"] = double(number);
}

template <class T>
void register_type(const char *type) {
  for (int which = 0; which < 3; ++which) {
    const std::string name = std::string(image_names[which]) + "_" + type;
    benchmark::RegisterBenchmark((name + "/ours").c_str(), ours<T>, which)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "/plain").c_str(), plain<T>, which)
        ->Unit(benchmark::kMillisecond);
#ifdef RASTIX_HAVE_OPENCV
    if (sizeof(T) == 1 && thresholds[which] == 0) {
      benchmark::RegisterBenchmark((name + "/opencv_levels").c_str(), opencv_all_levels, which)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((name + "/opencv_one_level").c_str(), opencv_one_level, which)
          ->Unit(benchmark::kMillisecond);
    }
#endif
  }
}

const bool registered = [] {
  register_type<uint8_t>("u8");
  register_type<int16_t>("i16");
  register_type<float>("f32");
  for (int which = 0; which < 3; ++which)
    for (int threads : {1, 15})
      benchmark::RegisterBenchmark(
          (std::string(image_names[which]) + "_u8/peak" + (threads > 1 ? "_15t" : "")).c_str(),
          peak, which, threads)
          ->Iterations(3);
  return true;
}();

}  // namespace

RASTIX_BENCH_MAIN()
