// img_copy beside memcpy of the same bytes, the plain per-pixel copy, and
// OpenCV's convertTo / cvtColor (which round and saturate, or weigh colours
// otherwise: a speed reference, not the same results).
#include "bench_report.hpp"
#include "copy_reference.hpp"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#ifdef RASTIX_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace rastix;

namespace {

struct buffers {
  int64_t side;
  int32_t src_type, dst_type;
  std::vector<unsigned char> src, dst;
  buffers(int64_t side_, int32_t s, int32_t d)
      : side(side_), src_type(s), dst_type(d),
        src(size_t(side_ * side_) * pixel_size(s)), dst(size_t(side_ * side_) * pixel_size(d)) {
    std::mt19937 rng(7);
    if (s == IMG_DOUBLE) {
      auto *p = reinterpret_cast<double *>(src.data());
      for (int64_t k = 0; k < side * side; ++k) p[k] = double(rng() % 70000) - 35000.0 + 0.25;
    } else {
      for (auto &b : src) b = static_cast<unsigned char>(rng());
    }
  }
  double pixels() const { return double(side * side); }
};

void set_rate(benchmark::State &state, const buffers &b) {
  state.counters["MP/s"] = rastix_bench::megapixels_per_second(b.pixels());
}

void rastix_copy(benchmark::State &state, int32_t s, int32_t d) {
  buffers b(state.range(0), s, d);
  for (auto _ : state) {
    img_copy(b.side, b.side, b.src.data(), s, 0, b.side, b.dst.data(), d, 0, b.side);
    benchmark::DoNotOptimize(b.dst.data());
    benchmark::ClobberMemory();
  }
  set_rate(state, b);
}

void plain_copy(benchmark::State &state, int32_t s, int32_t d) {
  buffers b(state.range(0), s, d);
  for (auto _ : state) {
    rastix_reference::copy(b.side, b.side, b.src.data(), s, 0, b.side, b.dst.data(), d, 0, b.side);
    benchmark::DoNotOptimize(b.dst.data());
    benchmark::ClobberMemory();
  }
  set_rate(state, b);
}

// memcpy moving as many bytes as the larger side of the conversion: the
// memory traffic bound of a copy of that size.
void memcpy_same_bytes(benchmark::State &state, int32_t s, int32_t d) {
  buffers b(state.range(0), s, d);
  const size_t n = std::max(b.src.size(), b.dst.size());
  std::vector<unsigned char> from(n, 1), to(n);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), n);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  set_rate(state, b);
}

#ifdef RASTIX_HAVE_OPENCV
int cv_type(int32_t t) {
  switch (t) {
    case IMG_UINT8: return CV_8UC1;
    case IMG_INT16: return CV_16SC1;
    case IMG_INT32: return CV_32SC1;
    case IMG_FLOAT: return CV_32FC1;
    case IMG_DOUBLE: return CV_64FC1;
    case IMG_RGB: return CV_8UC3;
    default: return -1;
  }
}

void opencv_convert(benchmark::State &state, int32_t s, int32_t d) {
  cv::setNumThreads(1);
  buffers b(state.range(0), s, d);
  const int side = int(b.side);
  cv::Mat src(side, side, cv_type(s), b.src.data()), dst(side, side, cv_type(d), b.dst.data());
  for (auto _ : state) {
    if (s == IMG_RGB) {
      cv::cvtColor(src, dst, cv::COLOR_RGB2GRAY);
    } else if (s == d) {
      src.copyTo(dst);
    } else {
      src.convertTo(dst, cv_type(d));
    }
    benchmark::DoNotOptimize(dst.data);
    benchmark::ClobberMemory();
  }
  set_rate(state, b);
}
#endif

struct pair_case {
  const char *name;
  int32_t src, dst;
};

const pair_case cases[] = {
    {"u8_to_u8", IMG_UINT8, IMG_UINT8},     {"f64_to_f64", IMG_DOUBLE, IMG_DOUBLE},
    {"u8_to_f64", IMG_UINT8, IMG_DOUBLE},   {"f64_to_i16", IMG_DOUBLE, IMG_INT16},
    {"i32_to_u8", IMG_INT32, IMG_UINT8},    {"rgb_to_u8", IMG_RGB, IMG_UINT8},
};

int register_all() {
  for (const pair_case &c : cases) {
    const std::string base = c.name;
    const int32_t s = c.src, d = c.dst;
    auto add = [&](const char *who, void (*fn)(benchmark::State &, int32_t, int32_t)) {
      benchmark::RegisterBenchmark((base + "/" + who).c_str(),
                                   [fn, s, d](benchmark::State &st) { fn(st, s, d); })
          ->Arg(2048)
          ->Arg(8192)
          ->Unit(benchmark::kMillisecond);
    };
    add("rastix", rastix_copy);
    add("memcpy", memcpy_same_bytes);
#ifdef RASTIX_HAVE_OPENCV
    add("opencv", opencv_convert);
#endif
    add("plain", plain_copy);
  }
  return 0;
}

const int registered = register_all();

}  // namespace

RASTIX_BENCH_MAIN()
