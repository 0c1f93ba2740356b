// bench_image_files -- PNG and JPEG files of an A4 page at 300 dpi (2480 x
// 3508 pixels, grey and RGB): rastix's writers (img_write_png at the
// built-in's level, img_write_jpeg at quality 90) and its reader
// (img_read_open + img_read_decode) against OpenCV's imwrite and imread
// at their defaults; both readers read the same file, rastix's.  The page is the bundled rendered column of text
// tiled 4 x 12, the RGB one with a red box around each tile, as page_draw
// draws boxes.  bench/bench_image_files.i compares the built-ins with
// yorick-z's png_write, png_read, jpeg_write and jpeg_read.
#include "bench_report.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef RASTIX_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#endif

namespace {

constexpr int64_t page_width = 2480, page_height = 3508;

struct page_images {
  std::vector<unsigned char> grey, rgb;
};

void die(const char *what, const char *why) {
  std::fprintf(stderr, "bench_image_files: %s: %s\n", what, why);
  std::exit(1);
}

std::vector<unsigned char> read_grey(const std::string &name, img_file_info_t *info) {
  char why[IMG_FILE_MESSAGE_SIZE];
  img_reader_t *r = img_read_open(name.c_str(), IMG_READ_GREY, 0, info, why, sizeof why);
  if (r == nullptr) die(name.c_str(), why);
  std::vector<unsigned char> pixels(size_t(info->width * info->height));
  if (info->depth != 8 || img_read_decode(r, IMG_UINT8, pixels.data(), why, sizeof why) != 0)
    die(name.c_str(), why);
  img_read_close(r);
  return pixels;
}

const page_images &page() {
  static const page_images images = [] {
    img_file_info_t info;
    const std::vector<unsigned char> column =
        read_grey(std::string(RASTIX_SOURCE_DIR) + "/tests/pages/column_20px_8lines.png", &info);
    page_images p;
    p.grey.assign(size_t(page_width * page_height), column[0]);
    const int64_t tw = info.width, th = info.height;
    for (int64_t i = 0; i < 4; ++i)
      for (int64_t j = 0; j < 12; ++j) {
        const int64_t x0 = 20 + i * 600, y0 = 10 + j * 290;
        for (int64_t y = 0; y < th && y0 + y < page_height; ++y)
          for (int64_t x = 0; x < tw && x0 + x < page_width; ++x)
            p.grey[(y0 + y) * page_width + x0 + x] = column[y * tw + x];
      }
    p.rgb.resize(p.grey.size() * 3);
    for (size_t k = 0; k < p.grey.size(); ++k)
      for (int c = 0; c < 3; ++c) p.rgb[3 * k + c] = p.grey[k];
    for (int64_t i = 0; i < 4; ++i)
      for (int64_t j = 0; j < 12; ++j) {
        const int64_t x0 = 16 + i * 600, y0 = 6 + j * 290, x1 = x0 + tw + 6, y1 = y0 + th + 6;
        for (int64_t y = y0; y <= y1 && y < page_height; ++y)
          for (int64_t x = x0; x <= x1 && x < page_width; ++x)
            if (y - y0 < 2 || y1 - y < 2 || x - x0 < 2 || x1 - x < 2) {
              unsigned char *px = &p.rgb[3 * (y * page_width + x)];
              px[0] = 230;
              px[1] = 20;
              px[2] = 30;
            }
      }
    return p;
  }();
  return images;
}

std::string out_name(const char *ext) { return std::string(RASTIX_BINARY_DIR) + "/bench-page" + ext; }

void set_rate(benchmark::State &state) {
  state.counters["MP/s"] = rastix_bench::megapixels_per_second(double(page_width * page_height));
}

const unsigned char *pixels_of(bool rgb) { return rgb ? page().rgb.data() : page().grey.data(); }

void rastix_write(benchmark::State &state, bool rgb, bool png) {
  const std::string name = out_name(png ? ".png" : ".jpg");
  char why[IMG_FILE_MESSAGE_SIZE];
  const int type = rgb ? IMG_RGB : IMG_UINT8;
  for (auto _ : state) {
    const int rc = png ? img_write_png(name.c_str(), type, pixels_of(rgb), page_width, page_height,
                                       IMG_PNG_LEVEL, why, sizeof why)
                       : img_write_jpeg(name.c_str(), type, pixels_of(rgb), page_width, page_height,
                                        IMG_JPEG_QUALITY, why, sizeof why);
    if (rc != 0) die(name.c_str(), why);
  }
  set_rate(state);
}

// The file both readers read: the page written by rastix at its defaults.
std::string written_page(bool rgb, bool png) {
  const std::string name = out_name(png ? ".png" : ".jpg");
  char why[IMG_FILE_MESSAGE_SIZE];
  const int type = rgb ? IMG_RGB : IMG_UINT8;
  const int rc = png ? img_write_png(name.c_str(), type, pixels_of(rgb), page_width, page_height,
                                     IMG_PNG_LEVEL, why, sizeof why)
                     : img_write_jpeg(name.c_str(), type, pixels_of(rgb), page_width, page_height,
                                      IMG_JPEG_QUALITY, why, sizeof why);
  if (rc != 0) die(name.c_str(), why);
  return name;
}

void rastix_read(benchmark::State &state, bool rgb, bool png) {
  const std::string name = written_page(rgb, png);
  char why[IMG_FILE_MESSAGE_SIZE];
  std::vector<unsigned char> pixels(size_t(page_width * page_height) * (rgb ? 3 : 1));
  for (auto _ : state) {
    img_file_info_t info;
    img_reader_t *r = img_read_open(name.c_str(), 0, 0, &info, why, sizeof why);
    if (r == nullptr || img_read_decode(r, IMG_UINT8, pixels.data(), why, sizeof why) != 0)
      die(name.c_str(), why);
    img_read_close(r);
    benchmark::DoNotOptimize(pixels.data());
  }
  set_rate(state);
}

#ifdef RASTIX_HAVE_OPENCV
cv::Mat page_mat(bool rgb) {
  return cv::Mat(int(page_height), int(page_width), rgb ? CV_8UC3 : CV_8UC1,
                 const_cast<unsigned char *>(pixels_of(rgb)));
}

void opencv_write(benchmark::State &state, bool rgb, bool png) {
  cv::setNumThreads(1);
  const std::string name = out_name(png ? ".cv.png" : ".cv.jpg");
  const cv::Mat m = page_mat(rgb);
  for (auto _ : state)
    if (!cv::imwrite(name, m)) die(name.c_str(), "imwrite failed");
  set_rate(state);
}

void opencv_read(benchmark::State &state, bool rgb, bool png) {
  cv::setNumThreads(1);
  const std::string name = written_page(rgb, png);
  for (auto _ : state) {
    cv::Mat m = cv::imread(name, cv::IMREAD_UNCHANGED);
    if (m.empty()) die(name.c_str(), "imread failed");
    benchmark::DoNotOptimize(m.data);
  }
  set_rate(state);
}
#endif

int register_all() {
  for (bool png : {true, false})
    for (bool rgb : {true, false}) {
      const std::string base = std::string(png ? "png" : "jpeg") + "_%s/" + (rgb ? "rgb" : "u8") + "/%s";
      auto add = [&](const char *op, const char *who, void (*fn)(benchmark::State &, bool, bool)) {
        char name[64];
        std::snprintf(name, sizeof name, base.c_str(), op, who);
        benchmark::RegisterBenchmark(name, [fn, rgb, png](benchmark::State &st) { fn(st, rgb, png); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
      };
      add("write", "rastix", rastix_write);
      add("read", "rastix", rastix_read);
#ifdef RASTIX_HAVE_OPENCV
      add("write", "opencv_codecs", opencv_write);
      add("read", "opencv_codecs", opencv_read);
#endif
    }
  return 0;
}

const int registered = register_all();

}  // namespace

RASTIX_BENCH_MAIN()
