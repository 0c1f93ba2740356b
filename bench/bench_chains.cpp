// bench_chains.cpp -- the chain-pool construction on the characters of the
// demo page and on synthetic pages of square "characters" (1000 and 4000
// of them in lines of 50, 4000 in lines of 100), the whole demo road
// (segmentation, selection, chains), and the time share of each step.
//
// The demo page is made binary (img_local_threshold) and its characters
// chosen by their size, aspect and fill in a short Yorick script: the
// benchmark runs Yorick once, with the plugin built beside it, to dump the
// binary page and the chosen indices.  Without
// Yorick the page cases are skipped.  There is no peer library for this
// step.
#include "bench_report.hpp"
#include "chains.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// satol, srtol, drmin, drmax, slope, aatol, artol, prec: the built-in's
// defaults, and the demo's (capitals and small letters alike, wider word
// gaps).
const double kDefaults[] = {IMG_CHAINPOOL_SATOL, IMG_CHAINPOOL_SRTOL, IMG_CHAINPOOL_DRMIN,
                            IMG_CHAINPOOL_DRMAX, IMG_CHAINPOOL_SLOPE, IMG_CHAINPOOL_AATOL,
                            IMG_CHAINPOOL_ARTOL, IMG_CHAINPOOL_PREC};
const double kDemo[] = {2, 0.3, 0.4, 4.0, 0.3, 2, 0.15, 0.05};

img_chainpool_t *chains_of(img_segmentation_t *seg, const double *k) {
  return img_chainpool_new(seg, IMG_CHAINPOOL_LMIN, IMG_CHAINPOOL_LMAX, k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7]);
}

// A binary page and the segments of it that are characters (from 0).  The
// selection returned below holds one reference, released by the caller.
struct page_t {
  int64_t width = 0, height = 0;
  std::vector<uint8_t> ink;
  std::vector<int64_t> characters;
};

img_segmentation_t *characters_of(const page_t &page, img_segmentation_t **all = nullptr) {
  img_segmentation_t *seg = img_segmentation_new(page.ink.data(), IMG_UINT8, 0, page.width,
                                                 page.height, page.width, 0.0);
  img_segmentation_t *chars = img_segmentation_link(
      img_segmentation_select(seg, page.characters.data(), int64_t(page.characters.size())));
  if (all != nullptr)
    *all = seg;
  else
    img_segmentation_unlink(seg);
  return chars;
}

// LINES lines of PER_LINE squares of 9 to 11 pixels, 14 apart, the lines
// 24 apart and tilted by a few pixels across the page.
page_t synthetic_page(int lines, int per_line) {
  page_t page;
  page.width = 14 * per_line + 20;
  page.height = 24 * lines + 30;
  page.ink.assign(size_t(page.width * page.height), 0);
  uint32_t r = 2463534242u;
  auto next = [&r]() { return r ^= r << 13, r ^= r >> 17, r ^= r << 5; };
  for (int l = 0; l < lines; ++l)
    for (int k = 0; k < per_line; ++k) {
      const int64_t side = 9 + next() % 3;
      const int64_t x0 = 10 + 14 * k, y0 = 15 + 24 * l + (k * 6) / per_line;
      for (int64_t y = y0; y < y0 + side; ++y)
        for (int64_t x = x0; x < x0 + side; ++x) page.ink[size_t(y * page.width + x)] = 1;
    }
  img_segmentation_t *seg = img_segmentation_new(page.ink.data(), IMG_UINT8, 0, page.width,
                                                 page.height, page.width, 0.0);
  for (int64_t i = 0; i < seg->number; ++i)
    if (page.ink[size_t(seg->segments[i].pixels[0].y * page.width + seg->segments[i].pixels[0].x)])
      page.characters.push_back(i);
  img_segmentation_unlink(seg);
  return page;
}

std::string source_dir() {
  std::string file = __FILE__;
  return file.substr(0, file.rfind("/bench/"));
}

std::string binary_dir() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string exe(path, size_t(n));
  return exe.substr(0, exe.rfind('/'));
}

// The demo page through the plugin, or an empty page when Yorick
// or the plugin is missing.
const page_t &demo_page() {
  static page_t page;
  static bool tried = false;
  if (tried) return page;
  tried = true;
  char dir[] = "/tmp/bench_chains_XXXXXX";
  if (mkdtemp(dir) == nullptr) return page;
  const std::string tmp = dir, src = source_dir();
  const std::string script = tmp + "/dump.i";
  if (FILE *f = std::fopen(script.c_str(), "w")) {
    std::fprintf(f,
                 "plug_dir, _(\"%s/\", plug_dir());\n"
                 "set_path, \"%s/:\" + get_path();\n"
                 "include, \"image.i\", 1;\ninclude, \"png.i\", 1;\n"
                 "depth = nfo = [];\n"
                 "ink = img_local_threshold(png_read(\"%s/data/page.png\", depth, nfo, quiet=1),"
                 " 10, 12.0);\n"
                 "s = img_segmentation_new(ink, 0);\n"
                 "n = img_segmentation_get_number(s);\n"
                 "first = array(char, n);\n"
                 "for (i = 1; i <= n; ++i) first(i) = ink(img_segmentation_get_x(s, i)(1) + 1,"
                 " img_segmentation_get_y(s, i)(1) + 1);\n"
                 "w = img_segmentation_get_width(s);\nh = img_segmentation_get_height(s);\n"
                 "c = img_segmentation_get_count(s);\n"
                 "idx = where(first == 1 & h >= 5 & h <= 40 & w <= 3 * h & c >= 0.1 * w * h) - 1;\n"
                 "f = open(\"%s/page.bin\", \"wb\");\n"
                 "_write, f, 0, [dimsof(ink)(2), dimsof(ink)(3), numberof(idx)];\n"
                 "_write, f, 24, ink;\n_write, f, 24 + numberof(ink), long(idx);\nclose, f;\n",
                 binary_dir().c_str(), src.c_str(), src.c_str(), tmp.c_str());
    std::fclose(f);
  }
  const std::string command = "yorick -batch " + script + " >/dev/null 2>&1";
  if (std::system(command.c_str()) == 0) {
    if (FILE *f = std::fopen((tmp + "/page.bin").c_str(), "rb")) {
      int64_t head[3];
      if (std::fread(head, sizeof head, 1, f) == 1) {
        page.width = head[0];
        page.height = head[1];
        page.ink.resize(size_t(head[0] * head[1]));
        page.characters.resize(size_t(head[2]));
        if (std::fread(page.ink.data(), 1, page.ink.size(), f) != page.ink.size() ||
            std::fread(page.characters.data(), 8, page.characters.size(), f) !=
                page.characters.size())
          page = page_t();
      }
      std::fclose(f);
    }
  }
  std::remove((tmp + "/page.bin").c_str());
  std::remove(script.c_str());
  rmdir(dir);
  return page;
}

// The cases: the demo page, then synthetic pages.  The two pages of
// 50-square lines show the cost growing with the number of lines; the
// page of 100-square lines shows the effect of their length: every run of
// consecutive segments of a line becomes a link, and testing one costs a
// pass over its segments, so the growth step works as the cube of a
// line's length (with a small constant).
const page_t &page_for(int64_t which) {
  static const page_t small = synthetic_page(20, 50), many = synthetic_page(80, 50),
                      longer = synthetic_page(40, 100);
  return which == 0 ? demo_page() : which == 1 ? small : which == 2 ? many : longer;
}

const double *params_for(int64_t which) { return which == 0 ? kDemo : kDefaults; }

const char *page_name(int64_t which) {
  static const char *names[] = {"demo page", "20 lines of 50", "80 lines of 50",
                                "40 lines of 100"};
  return names[which];
}

// img_chainpool_new on the character segments of a page.
void BM_chainpool_new(benchmark::State &state) {
  const page_t &page = page_for(state.range(0));
  if (page.characters.empty()) {
    state.SkipWithError("demo page not available (needs yorick and the plugin)");
    return;
  }
  img_segmentation_t *seg = characters_of(page);
  int64_t chains = 0;
  for (auto _ : state) {
    img_chainpool_t *pool = chains_of(seg, params_for(state.range(0)));
    chains = img_chainpool_get_number(pool);
    img_chainpool_destroy(pool);
  }
  state.SetLabel(page_name(state.range(0)));
  state.counters["segments"] = double(seg->number);
  state.counters["chains"] = double(chains);
  state.counters["seg/s"] =
      benchmark::Counter(double(seg->number), benchmark::Counter::kIsIterationInvariantRate);
  img_segmentation_unlink(seg);
}

// The demo's road from the binary page: segmentation, selection of the
// characters, chains.
void BM_demo_road(benchmark::State &state) {
  const page_t &page = demo_page();
  if (page.characters.empty()) {
    state.SkipWithError("demo page not available (needs yorick and the plugin)");
    return;
  }
  for (auto _ : state) {
    img_segmentation_t *chars = characters_of(page);
    img_chainpool_destroy(chains_of(chars, kDemo));
    img_segmentation_unlink(chars);
  }
  state.counters["MP/s"] = rastix_bench::megapixels_per_second(double(page.ink.size()));
}

// The steps of the construction timed one by one, as img_chainpool_new
// runs them: shares of sort, pairing, growth and fitting.
void BM_steps(benchmark::State &state) {
  using clock = std::chrono::steady_clock;
  const page_t &page = page_for(state.range(0));
  if (page.characters.empty()) {
    state.SkipWithError("demo page not available (needs yorick and the plugin)");
    return;
  }
  img_segmentation_t *seg = characters_of(page);
  const double *k = params_for(state.range(0));
  const rastix::chain_params p =
      rastix::chain_params_of(3, k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7]);
  std::vector<img_segment_t *> a(size_t(seg->number));
  std::vector<char> record;
  std::vector<rastix::row_extent_t> rows;
  itemstack_t *scratch = itemstack_new(0);
  double spent[4] = {0, 0, 0, 0};
  int64_t links = 0;
  for (auto _ : state) {
    for (int64_t i = 0; i < seg->number; ++i) a[size_t(i)] = &seg->segments[i];
    rastix::clear_bookkeeping(seg);
    itempool_t *pool = itempool_new(sizeof(rastix::chainlink_t), 20);
    rastix::chainlink_t *head = nullptr;
    const auto t0 = clock::now();
    rastix::sort_by_xcen(a.data(), seg->number);
    const auto t1 = clock::now();
    rastix::pair_segments(a.data(), seg->number, p, pool, &head);
    const auto t2 = clock::now();
    rastix::grow_chains(a.data(), p, pool, &head, scratch);
    const auto t3 = clock::now();
    links = 0;
    for (const rastix::chainlink_t *x = head; x != nullptr; x = x->next) ++links;
    for (const rastix::chainlink_t *x = head; x != nullptr && x->level + 1 >= p.lmin;
         x = x->next) {
      if (x->users != 0) continue;
      record.assign(sizeof(img_chain_t) + size_t(x->level + 1) * sizeof(img_segment_t *), 0);
      auto *chain = reinterpret_cast<img_chain_t *>(record.data());
      chain->length = rastix::chain_sequence(x, chain->segments);
      chain->transform[0] = chain->transform[3] = 1;
      int64_t rows_needed = 0;
      for (int64_t i = 0; i < chain->length; ++i) rows_needed += chain->segments[i]->height;
      rows.resize(size_t(rows_needed));
      benchmark::DoNotOptimize(rastix::fit_chain(chain, p.prec, rows.data()));
    }
    const auto t4 = clock::now();
    itempool_destroy(pool);
    spent[0] += std::chrono::duration<double>(t1 - t0).count();
    spent[1] += std::chrono::duration<double>(t2 - t1).count();
    spent[2] += std::chrono::duration<double>(t3 - t2).count();
    spent[3] += std::chrono::duration<double>(t4 - t3).count();
  }
  const double total = spent[0] + spent[1] + spent[2] + spent[3];
  state.SetLabel(page_name(state.range(0)));
  state.counters["links"] = double(links);
  state.counters["sort%"] = 100 * spent[0] / total;
  state.counters["pair%"] = 100 * spent[1] / total;
  state.counters["grow%"] = 100 * spent[2] / total;
  state.counters["fit%"] = 100 * spent[3] / total;
  itemstack_destroy(scratch);
  rastix::clear_bookkeeping(seg);
  img_segmentation_unlink(seg);
}

}  // namespace

BENCHMARK(BM_chainpool_new)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_demo_road)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_steps)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

RASTIX_BENCH_MAIN()
