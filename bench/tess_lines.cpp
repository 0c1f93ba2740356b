// tess_lines -- the "tess+d" contender of the page benchmark: Leptonica
// binarises the page (local contrast normalisation, then Otsu's threshold
// on the background-normalised page) and finds its skew (a sweep over
// +-45 degrees and a binary search), the page is turned level, and
// Tesseract's layout analysis alone (no recognition, page segmentation
// PSM_AUTO, one thread) finds its text lines.  Of the binarisations tried
// on the tuning pages (Sauvola with k 0.35 and 0.2, Otsu on the
// background-normalised page, Leptonica's masked threshold, each with and
// without contrast normalisation or a 3 x 3 smoothing), this one lost
// the fewest lines on the tuning pages.
//
//     OMP_THREAD_LIMIT=1 tess_lines SET_DIR [REPEAT]
//
// reads SET_DIR/pages.txt (tools/render-test-pages) and writes, for every
// page NAME, SET_DIR/NAME.tess+d.owners: the found-owner image of the
// page, W x H little-endian 32-bit integers (row after row), 0 for no
// line, k for the k-th text line in Tesseract's order.  Each pixel of ink
// of Leptonica's binary page belongs to the line whose character box
// holds it once the pixel is turned with the page.  SET_DIR/tess+d.txt
// gets a line per page: NAME, the median time in ms of REPEAT runs (the
// A4 sheets at least 3) from the grey page in memory to the lines, and
// the skew Leptonica found, in degrees, positive when the lines rise to
// the right as displayed.  Pages whose binary image is mostly ink are
// inverted first (light text on dark), as a user of Tesseract would.
//
// Benchmark-only: built with RASTIX_BENCH=ON when pkg-config finds
// tesseract and lept.

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct CharBox {
  int line, left, top, right, bottom;
};

struct Result {
  std::vector<CharBox> boxes;   // character boxes in the turned page
  double skew = 0.0;        // degrees, lines rising to the right positive
  int border_x = 0, border_y = 0;
  int turned_w = 0, turned_h = 0;
  Pix *binary = nullptr;    // Leptonica's ink of the page as given
};

// Whether the 8-bit page GREY holds light text on a dark background: its
// pixels stray further above their local mean (31 x 31) than below it,
// told from the one in 500 that stray most either way.
bool light_text(Pix *grey) {
  Pix *mean = pixBlockconv(grey, 15, 15);
  int w = pixGetWidth(grey), h = pixGetHeight(grey);
  l_uint32 *g = pixGetData(grey), *m = pixGetData(mean);
  int wpl = pixGetWpl(grey), wplm = pixGetWpl(mean);
  std::vector<long> count(511, 0);   // deviations -255..255
  long n = 0;
  for (int y = 0; y < h; y += 2)
    for (int x = 0; x < w; x += 2, ++n)
      ++count[255 + GET_DATA_BYTE(g + static_cast<size_t>(y) * wpl, x) -
              GET_DATA_BYTE(m + static_cast<size_t>(y) * wplm, x)];
  pixDestroy(&mean);
  long tail = std::max(1L, n / 500), seen = 0;
  int low = 0, high = 510;
  for (seen = 0; low < 510 && (seen += count[low]) < tail; ++low) {}
  for (seen = 0; high > 0 && (seen += count[high]) < tail; --high) {}
  return high - 255 > 255 - low;
}

// One run of the contender on the grey page GREY.
Result find_lines(tesseract::TessBaseAPI &api, Pix *grey) {
  Result r;
  Pix *binary = nullptr;
  Pix *dark_text = light_text(grey) ? pixInvert(nullptr, grey) : pixClone(grey);
  // local contrast normalisation (ink 150 on paper 200 holds), then
  // background normalisation (uneven light) and Otsu's threshold
  Pix *norm = pixContrastNorm(nullptr, dark_text, 50, 50, 30, 2, 2);
  l_int32 threshold = 0;
  binary = pixOtsuThreshOnBackgroundNorm(norm, nullptr, 10, 15, 100, 50, 255, 2, 2, 0.1f, &threshold);
  pixDestroy(&norm);
  pixDestroy(&dark_text);
  float angle = 0.0f, conf = 0.0f;
  // a sweep over +-45 degrees, then a binary search to 0.01 degree
  if (pixFindSkewSweepAndSearch(binary, &angle, &conf, 4, 2, 45.0f, 1.0f, 0.01f)) angle = 0.0f;
  r.skew = angle;
  // grown so that the turned page keeps every corner
  int w = pixGetWidth(binary), h = pixGetHeight(binary);
  double t = angle * M_PI / 180.0;
  int wt = static_cast<int>(std::ceil(w * std::fabs(std::cos(t)) + h * std::fabs(std::sin(t))));
  int ht = static_cast<int>(std::ceil(w * std::fabs(std::sin(t)) + h * std::fabs(std::cos(t))));
  r.border_x = std::max(0, (wt - w) / 2 + 1);
  r.border_y = std::max(0, (ht - h) / 2 + 1);
  Pix *grown = pixAddBorderGeneral(binary, r.border_x, r.border_x, r.border_y, r.border_y, 0);
  Pix *level = pixRotate(grown, static_cast<float>(t), L_ROTATE_SAMPLING, L_BRING_IN_WHITE, 0, 0);
  pixDestroy(&grown);
  r.turned_w = pixGetWidth(level);
  r.turned_h = pixGetHeight(level);
  api.SetImage(level);
  // no resolution given: Tesseract estimates it from the size of the text,
  // which keeps small text (given 300 dpi it drops 10-pixel letters)
  std::unique_ptr<tesseract::PageIterator> it(api.AnalyseLayout());
  int line = 0;
  if (it) {
    do {
      if (!tesseract::PTIsTextType(it->BlockType())) continue;
      if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) ++line;
      CharBox b{line, 0, 0, 0, 0};
      if (it->BoundingBox(tesseract::RIL_SYMBOL, &b.left, &b.top, &b.right, &b.bottom))
        r.boxes.push_back(b);
    } while (it->Next(tesseract::RIL_SYMBOL));
  }
  it.reset();
  api.Clear();
  pixDestroy(&level);
  r.binary = binary;
  return r;
}

// The found-owner image of the page as given, W x H, from R.
std::vector<int32_t> owners_of(const Result &r) {
  int w = pixGetWidth(r.binary), h = pixGetHeight(r.binary);
  std::vector<int32_t> turned(static_cast<size_t>(r.turned_w) * r.turned_h, 0);
  for (const CharBox &b : r.boxes)   // the first line to claim a pixel keeps it
    for (int y = std::max(b.top, 0); y < std::min(b.bottom, r.turned_h); ++y)
      for (int x = std::max(b.left, 0); x < std::min(b.right, r.turned_w); ++x) {
        int32_t &o = turned[static_cast<size_t>(y) * r.turned_w + x];
        if (!o) o = b.line;
      }
  // a pixel of the page to the turned page: clockwise by the skew (rows
  // growing downwards) about the centre of the grown page, as pixRotate
  double t = r.skew * M_PI / 180.0, c = std::cos(t), s = std::sin(t);
  double xc = 0.5 * r.turned_w, yc = 0.5 * r.turned_h;
  std::vector<int32_t> owners(static_cast<size_t>(w) * h, 0);
  l_uint32 *data = pixGetData(r.binary);
  int wpl = pixGetWpl(r.binary);
  for (int y = 0; y < h; ++y) {
    l_uint32 *row = data + static_cast<size_t>(y) * wpl;
    for (int x = 0; x < w; ++x) {
      if (!GET_DATA_BIT(row, x)) continue;
      double dx = x + r.border_x - xc, dy = y + r.border_y - yc;
      long u = std::lround(xc + c * dx - s * dy), v = std::lround(yc + s * dx + c * dy);
      if (u >= 0 && u < r.turned_w && v >= 0 && v < r.turned_h)
        owners[static_cast<size_t>(y) * w + x] = turned[static_cast<size_t>(v) * r.turned_w + u];
    }
  }
  return owners;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: OMP_THREAD_LIMIT=1 tess_lines SET_DIR [REPEAT]\n");
    return 2;
  }
  // Tesseract's OpenMP reads the limit when the program loads: start
  // again with it set
  const char *limit = std::getenv("OMP_THREAD_LIMIT");
  if (!limit || std::strcmp(limit, "1") != 0) {
    setenv("OMP_THREAD_LIMIT", "1", 1);
    execv("/proc/self/exe", argv);
    std::perror("tess_lines: cannot run again with OMP_THREAD_LIMIT=1");
    return 1;
  }
  std::string dir = argv[1];
  if (dir.back() != '/') dir += '/';
  int repeat = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 1;
  setMsgSeverity(L_SEVERITY_NONE);
  tesseract::TessBaseAPI api;
  if (api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY)) {
    std::fprintf(stderr, "tess_lines: cannot start Tesseract with English\n");
    return 1;
  }
  api.SetPageSegMode(tesseract::PSM_AUTO);
  api.SetVariable("debug_file", "/dev/null");
  std::ifstream list(dir + "pages.txt");
  if (!list) {
    std::fprintf(stderr, "tess_lines: cannot read %spages.txt\n", dir.c_str());
    return 1;
  }
  std::ofstream out(dir + "tess+d.txt");
  std::string row;
  while (std::getline(list, row)) {
    if (row.empty() || row[0] == '#') continue;
    std::istringstream fields(row);
    std::string name, kind;
    int w = 0, h = 0, lines = 0;
    double skew = 0.0;
    fields >> name >> w >> h >> skew >> lines >> kind;
    Pix *grey = pixRead((dir + name + ".png").c_str());
    if (!grey || pixGetDepth(grey) != 8) {
      std::fprintf(stderr, "tess_lines: cannot read %s%s.png as 8-bit grey\n", dir.c_str(), name.c_str());
      return 1;
    }
    int runs = kind.compare(0, 3, "a4,") == 0 ? std::max(3, repeat) : repeat;
    std::vector<double> times;
    Result kept;
    for (int k = 0; k < runs; ++k) {
      auto t0 = std::chrono::steady_clock::now();
      Result r = find_lines(api, grey);
      auto t1 = std::chrono::steady_clock::now();
      times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      if (kept.binary) pixDestroy(&kept.binary);
      kept = r;
    }
    std::sort(times.begin(), times.end());
    double median = times.size() % 2 ? times[times.size() / 2]
                                     : 0.5 * (times[times.size() / 2 - 1] + times[times.size() / 2]);
    std::vector<int32_t> owners = owners_of(kept);
    std::ofstream o(dir + name + ".tess+d.owners", std::ios::binary);
    o.write(reinterpret_cast<const char *>(owners.data()),
            static_cast<std::streamsize>(owners.size() * sizeof(int32_t)));
    int found = 0;
    for (const CharBox &b : kept.boxes) found = std::max(found, b.line);
    out << name << ' ' << median << ' ' << kept.skew << '\n';
    std::printf("%-10s %4d lines (truth %d), %8.1f ms, skew %+.3f (truth %+.2f)\n",
                name.c_str(), found, lines, median, kept.skew, skew);
    std::fflush(stdout);
    pixDestroy(&kept.binary);
    pixDestroy(&grey);
  }
  api.End();
  return 0;
}
