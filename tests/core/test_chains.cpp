// Character chains: the short-line alignment test, transformed boxes, chain
// links, the pool construction on small drawn pages (pairing limits,
// growth, shared segments, slope and slant), its failure paths and the
// accessors.
#include "chains.hpp"
#include "pixel.hpp"
#include "scratch_stack.hpp"
#include "testing.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

using namespace rastix;

namespace {

// A segment record with only what the alignment test reads.
img_segment_t centre(double x, double y, int64_t height = 10) {
  img_segment_t s;
  // Zeroing the record leaves users at 0 and outgoing null, which the link tests count up from; a
  // segment with stray values there would spoil their exact counts.
  std::memset(&s, 0, sizeof s);
  s.xcen = x;
  s.ycen = y;
  s.height = height;
  return s;
}

// A grey page of W x H with filled rectangles drawn at 255 on 0.
struct page_t {
  int64_t width, height;
  std::vector<uint8_t> pixels;
  page_t(int64_t w, int64_t h) : width(w), height(h), pixels(size_t(w * h), 0) {}
  // Nothing is clipped: the rectangle must lie wholly inside the page, or the write lands in
  // another row or past the buffer. Returning the page lets several boxes be drawn in one
  // expression.
  page_t &box(int64_t x0, int64_t y0, int64_t w, int64_t h, uint8_t value = 255) {
    for (int64_t y = y0; y < y0 + h; ++y)
      for (int64_t x = x0; x < x0 + w; ++x) pixels[size_t(y * width + x)] = value;
    return *this;
  }
  // The result starts with no counted reference. A pool built on it takes one, so destroying that
  // pool frees it; a test that still needs it afterwards has to link it first, and a test that
  // gets no pool has to unlink it itself.
  img_segmentation_t *segment() const {
    return img_segmentation_new(pixels.data(), IMG_UINT8, 0, width, height, width, 0.0);
  }
};

// Starts from the library's defaults, so that a test changes just the one limit it is about.
struct params_t {
  int64_t lmin = IMG_CHAINPOOL_LMIN, lmax = IMG_CHAINPOOL_LMAX;
  double satol = IMG_CHAINPOOL_SATOL, srtol = IMG_CHAINPOOL_SRTOL, drmin = IMG_CHAINPOOL_DRMIN,
         drmax = IMG_CHAINPOOL_DRMAX, slope = IMG_CHAINPOOL_SLOPE, aatol = IMG_CHAINPOOL_AATOL,
         artol = IMG_CHAINPOOL_ARTOL, prec = IMG_CHAINPOOL_PREC;
};

// On success the pool adds its own reference to SEG; when null comes back the count is as it was
// before the call, and SEG is still the caller's to release.
img_chainpool_t *chains_of(img_segmentation_t *seg, const params_t &p = params_t()) {
  return img_chainpool_new(seg, p.lmin, p.lmax, p.satol, p.srtol, p.drmin, p.drmax, p.slope,
                           p.aatol, p.artol, p.prec);
}

// The index of the segment whose box starts at (X, Y).
int64_t segment_at(const img_segmentation_t *seg, int64_t x, int64_t y) {
  // The background counts as a segment too, with its box starting at (0, 0) on these pages, so
  // indices are looked up by corner instead of being assumed from the drawing order.
  for (int64_t i = 0; i < seg->number; ++i)
    if (seg->segments[i].xmin == x && seg->segments[i].ymin == y) return i;
  return -1;
}

std::vector<int64_t> segments_of(const img_chainpool_t *pool, int64_t k) {
  // The buffer must have exactly the chain's length: the accessor refuses a longer one with
  // EINVAL, as the accessor test below checks.
  std::vector<int64_t> out(size_t(img_chainpool_get_length(pool, k)));
  EXPECT_EQ(img_chainpool_get_segments(pool, k, out.data(), int64_t(out.size())), 0);
  return out;
}

// Three 20 x 20 squares in a row, 35 pixels apart, and optionally a fourth
// one 35 further and 8 lower.
page_t squares(bool fourth) {
  // The gap between neighbours is 15 pixels. The fourth box covers rows 28 to 47 where the others
  // cover 20 to 39.
  page_t page(160, 60);
  page.box(10, 20, 20, 20).box(45, 20, 20, 20).box(80, 20, 20, 20);
  if (fourth) page.box(115, 28, 20, 20);
  return page;
}

}  // namespace

TEST(ShortLine, InitSumsAndEmptyLine) {
  img_segment_t a = centre(1, 2, 4), b = centre(3, 5, 6);
  img_segment_t *m[] = {&a, &b};
  short_line_t line;
  short_line_init(&line, m, 2);
  // Worked sums for (1, 2) and (3, 5): heights 4 + 6, x 1 + 3, y 2 + 5, xx 1 + 9, xy 1 * 2 + 3 *
  // 5.
  EXPECT_EQ(line.sum_height, 10);
  EXPECT_EQ(line.sum_x, 4);
  EXPECT_EQ(line.sum_y, 7);
  EXPECT_EQ(line.sum_xx, 10);
  EXPECT_EQ(line.sum_xy, 17);
  EXPECT_EQ(line.count, 2);
  EXPECT_EQ(line.members, m);
  // A negative count behaves as an empty line: every sum is reset, and none of the values from the
  // call above may survive.
  short_line_init(&line, m, -1);
  EXPECT_EQ(line.sum_height + line.sum_x + line.sum_y + line.sum_xx + line.sum_xy, 0);
}

TEST(ShortLine, SameColumnIsRejected) {
  img_segment_t a = centre(5, 1), c = centre(5, 9);
  img_segment_t *m[] = {&a};
  short_line_t line;
  short_line_init(&line, m, 1);
  // With all centres at x = 5 the spread in x is zero and the fitted slope would divide by it, so
  // even these very wide tolerances must not let the candidate in.
  EXPECT_EQ(short_line_accept(&line, &c, 2, 100, 1), 0);
}

TEST(ShortLine, SlopeLimitIsInclusive) {
  img_segment_t a = centre(0, 0), b = centre(4, 1), c = centre(8, 2);  // slope 0.25
  img_segment_t *m[] = {&a, &b};
  short_line_t line;
  short_line_init(&line, m, 2);
  EXPECT_EQ(short_line_accept(&line, &c, 0.3, 0.01, 0), 1);
  EXPECT_EQ(short_line_accept(&line, &c, 0.2, 0.01, 0), 0);
  // The sums give (3 * 20 - 12 * 3) / (3 * 80 - 12 * 12) = 24 / 96, which is exactly 0.25 in
  // binary, so this really tests equality with the limit and not a rounding accident.
  EXPECT_EQ(short_line_accept(&line, &c, 0.25, 0.01, 0), 1);
}

TEST(ShortLine, ResidualToleranceFromMeanHeight) {
  // Centres 0, 0, 3 on x = 0, 1, 2: the fit has slope 1.5 through (1, 1),
  // residuals 0.5, 1, 0.5.  Tolerance: atol + rtol * mean height.
  img_segment_t a = centre(0, 0, 10), b = centre(1, 0, 20), c = centre(2, 3, 30);
  img_segment_t *m[] = {&a, &b};
  short_line_t line;
  short_line_init(&line, m, 2);
  EXPECT_EQ(short_line_accept(&line, &c, 2, 1.0, 0), 1);   // the middle member at exactly 1
  EXPECT_EQ(short_line_accept(&line, &c, 2, 0.99, 0), 0);  // a member is rejected
  // The mean height takes in the candidate: (10 + 20 + 30) / 3 = 20 gives a tolerance of 1. The
  // two members alone would average 15, give 0.875 and lose the middle centre.
  EXPECT_EQ(short_line_accept(&line, &c, 2, 0.5, 0.025), 1);  // 0.5 + 0.025 * 20
  EXPECT_EQ(short_line_accept(&line, &c, 1.4, 10, 0), 0);     // slope 1.5 too steep
}

TEST(GetBbox, FilledSquareAndShear) {
  page_t page(3, 3);
  img_segmentation_t *seg = page.segment();
  // An untouched page is all zeros and so forms one 3 x 3 segment.
  ASSERT_NE(seg, nullptr);
  ASSERT_EQ(seg->number, 1);
  const img_segment_t *s = &seg->segments[0];
  double box[4];
  const double identity[4] = {1, 0, 0, 1};
  // The box is laid out as least u, greatest u, least v, greatest v, with u = t[0] * x + t[1] * y
  // and v = t[2] * x + t[3] * y.
  get_bbox(box, s, identity);
  EXPECT_EQ(box[0], 0);
  EXPECT_EQ(box[1], 2);
  EXPECT_EQ(box[2], 0);
  EXPECT_EQ(box[3], 2);
  // Now u = x - 0.5 * y: the corner (0, 2) gives the least value, -1, and (2, 0) the greatest, 2.
  const double shear[4] = {1, -0.5, 0, 1};
  get_bbox(box, s, shear);
  EXPECT_EQ(box[0], -1);
  EXPECT_EQ(box[1], 2);
  img_segmentation_unlink(seg);
}

TEST(GetBbox, InteriorPixelsSkippedButNotTheFirst) {
  img_segment_pixel_t px[3];
  std::memset(px, 0, sizeof px);
  px[0].link = 15, px[0].x = 7, px[0].y = 1;   // first: counts although interior
  px[1].link = 15, px[1].x = 50, px[1].y = 50; // interior: skipped
  px[2].link = 3, px[2].x = 2, px[2].y = 4;
  img_segment_t s = centre(0, 0);
  s.pixels = px;
  s.count = 3;
  double box[4];
  const double t[4] = {1, 0, 0, 1};
  // The first pixel sets the starting box, so (7, 1) and (2, 4) together give 2..7 by 1..4. Had it
  // been skipped as interior, the box would shrink to the single point (2, 4).
  get_bbox(box, &s, t);
  EXPECT_EQ(box[0], 2);
  EXPECT_EQ(box[1], 7);
  EXPECT_EQ(box[2], 1);
  EXPECT_EQ(box[3], 4);
  s.count = 0;
  get_bbox(box, &s, t);
  EXPECT_EQ(box[0] + box[1] + box[2] + box[3], 0);
  // A value other than zero is planted first, so the zero seen below must have been written by the
  // call with the null segment.
  box[0] = 9;
  get_bbox(box, nullptr, t);
  EXPECT_EQ(box[0], 0);
}

TEST(URange, SameAsGetBboxOnRandomSegments) {
  // Blotchy segments of a random image, under shears of every sign and size.
  uint32_t r = 4242;
  // A xorshift generator with a fixed seed, so each run sees the same image. The state must not
  // start at zero, because it would then stay zero.
  auto next = [&r]() { return r ^= r << 13, r ^= r >> 17, r ^= r << 5; };
  std::vector<uint8_t> img(64 * 48);
  for (auto &v : img) v = uint8_t(next() % 3);
  img_segmentation_t *seg = img_segmentation_new(img.data(), IMG_UINT8, 0, 64, 48, 64, 0.0);
  ASSERT_NE(seg, nullptr);
  const double shears[] = {0.0, -0.0, 0.25, -0.25, 1.0 / 3, -7.1, 1e-17, -2.5e3, 0.1};
  std::vector<row_extent_t> rows;
  for (int64_t i = 0; i < seg->number; ++i) {
    const img_segment_t *s = &seg->segments[i];
    // One entry for each row of the segment is needed before row_extents writes them.
    rows.resize(size_t(s->height));
    ASSERT_EQ(row_extents(s, rows.data()), s->height);
    // The factor of x is positive throughout. Within a row, u then grows with x, so the row's two
    // end pixels are enough to find its least and greatest u.
    for (double a : {1.0, 0.75, 3.0})
      for (double b : shears) {
        const double t[4] = {a, b, 0, 1};
        double want[4], got[2];
        get_bbox(want, s, t);
        u_range(got, s, rows.data(), a, b);
        // Comparing bytes also tells -0.0 from 0.0, which == would not. Just the first two values
        // of the full box, the u range, have a counterpart in got.
        ASSERT_EQ(std::memcmp(got, want, sizeof got), 0) << "segment " << i << " b " << b;
      }
  }
  img_segmentation_unlink(seg);
}

TEST(ChainLink, InsertLevelsEndsAndUsers) {
  img_segment_t p = centre(0, 0), s = centre(1, 0), t = centre(2, 0);
  // With a block size of 1 the fifth insertion below has to allocate, which the failure case at
  // the end depends on.
  itempool_t *pool = itempool_new(sizeof(chainlink_t), 1);
  ASSERT_NE(pool, nullptr);
  chainlink_t *head = nullptr;
  ASSERT_EQ(chainlink_insert(&head, pool, &p, &s), 0);
  chainlink_t *ps = head;
  EXPECT_EQ(ps->level, 1);
  EXPECT_EQ(ps->users, 0);
  EXPECT_EQ(ps->first, &p);
  EXPECT_EQ(ps->last, &s);
  EXPECT_EQ(p.users, 1);
  EXPECT_EQ(s.users, 1);
  EXPECT_EQ(p.outgoing, ps);
  ASSERT_EQ(chainlink_insert(&head, pool, &s, &t), 0);
  chainlink_t *st = head;
  ASSERT_EQ(chainlink_insert(&head, pool, &p, &t), 0);
  EXPECT_EQ(head->next_outgoing, ps);  // newest first in p's list
  EXPECT_EQ(p.outgoing, head);
  // A higher link joins two links that overlap: p-s and s-t share s, so the new one runs from the
  // first end of ps to the last end of st.
  ASSERT_EQ(chainlink_insert(&head, pool, ps, st), 0);
  EXPECT_EQ(head->level, 2);
  EXPECT_EQ(head->first, &p);
  EXPECT_EQ(head->last, &t);
  EXPECT_EQ(ps->users, 1);
  EXPECT_EQ(st->users, 1);
  EXPECT_EQ(ps->outgoing, head);
  // Still 2, from ps and st: a level 2 link counts as a user of the two links it joins, not of the
  // segments beneath them.
  EXPECT_EQ(s.users, 2);

  // A pool that cannot grow leaves everything as it was.
  chainlink_t *before = head;
  {
    test_hooks::scoped_allocation_failure fail(1);
    EXPECT_EQ(chainlink_insert(&head, pool, &s, &t), -1);
  }
  EXPECT_EQ(head, before);
  EXPECT_EQ(s.users, 2);
  EXPECT_EQ(t.users, 2);
  itempool_destroy(pool);
}

TEST(SortByXcen, HeapOrderOfTies) {
  // Worked through by hand: three equal keys come out as 1, 2, 0.
  img_segment_t s[3] = {centre(5, 0), centre(5, 1), centre(5, 2)};
  img_segment_t *a[] = {&s[0], &s[1], &s[2]};
  // Heap sort is not stable, and the order of equal keys decides the order of the links made
  // later. A changed heap step would show here though the keys still came out sorted.
  sort_by_xcen(a, 3);
  EXPECT_EQ(a[0], &s[1]);
  EXPECT_EQ(a[1], &s[2]);
  EXPECT_EQ(a[2], &s[0]);
}

TEST(SortByXcen, SortsRandomKeys) {
  std::vector<img_segment_t> s;
  uint32_t r = 12345;
  for (int i = 0; i < 200; ++i) {
    r = r * 1103515245u + 12345u;
    // There are 37 possible keys for 200 records, so many of them tie.
    s.push_back(centre(double((r >> 16) % 37) * 0.5, 0));
  }
  for (size_t n : {size_t(1), size_t(2), size_t(5), s.size()}) {
    std::vector<img_segment_t *> a;
    // Pointers are taken only now that s is complete; a later push_back could move the records and
    // leave them dangling.
    for (size_t i = 0; i < n; ++i) a.push_back(&s[i]);
    sort_by_xcen(a.data(), int64_t(n));
    for (size_t i = 1; i < n; ++i) EXPECT_LE(a[i - 1]->xcen, a[i]->xcen);
  }
}

namespace {

// The node carries no type of its own, so the caller must pass the right level: 0 means a segment,
// anything higher a link.
chainlink_t *outgoing_of(void *node, int64_t level) {
  return level == 0 ? static_cast<img_segment_t *>(node)->outgoing
                    : static_cast<chainlink_t *>(node)->outgoing;
}

// The growth sweeps as plainly described: every link's segments written
// out afresh by walking down its ends.
int reference_grow(img_segment_t **buffer, const chain_params &p, itempool_t *pool,
                   chainlink_t **head) {
  bool grew = *head != nullptr;
  while (grew) {
    grew = false;
    // New links go in at the head, so the head has the highest level. Starting from the link saved
    // here, the walk meets the current level only and never the links this sweep adds.
    chainlink_t *const newest = *head;
    const int64_t level = newest->level;
    for (chainlink_t *x = newest; x != nullptr && x->level == level; x = x->next) {
      // The links leaving x's end have x's own level and share all but its first segment. Joining
      // x to one of them therefore lengthens the chain by a single segment.
      chainlink_t *after = outgoing_of(x->end, level - 1);
      if (after == nullptr) continue;
      short_line_t line;
      // chain_sequence writes the segments of x into the buffer and returns their count, so
      // whatever the buffer held before is lost.
      short_line_init(&line, buffer, chain_sequence(x, buffer));
      for (chainlink_t *z = after; z != nullptr; z = z->next_outgoing) {
        // The other segments of z are already in the line, so its last one is the only candidate
        // to test.
        if (!short_line_accept(&line, z->last, p.slope, p.aatol, p.artol)) continue;
        // The order of insertion matters as much as the set of links, since the results are
        // compared in list order.
        if (chainlink_insert(head, pool, x, z) != 0) return -1;
        grew = true;
      }
    }
  }
  return 0;
}

// Every link of the list, in list order: its users, then its segments.
std::vector<std::vector<int64_t>> links_of(const img_segmentation_t *seg,
                                           const chainlink_t *head) {
  std::vector<std::vector<int64_t>> out;
  std::vector<img_segment_t *> buffer(size_t(seg->number));
  for (const chainlink_t *x = head; x != nullptr; x = x->next) {
    const int64_t n = chain_sequence(x, buffer.data());
    std::vector<int64_t> row{x->users};
    // Indices replace pointers so that lists from separate runs can be compared.
    for (int64_t i = 0; i < n; ++i) row.push_back(buffer[size_t(i)] - seg->segments);
    out.push_back(row);
  }
  return out;
}

// Pairs and grows the segments of SEG, with the real or the reference
// growth, and returns the links made.
std::vector<std::vector<int64_t>> grown(img_segmentation_t *seg, bool reference) {
  const chain_params p = chain_params_of(3, 2, 0.05, 0.4, 2.5, 0.3, 2, 0.05, 0.05);
  std::vector<img_segment_t *> a;
  for (int64_t i = 0; i < seg->number; ++i) a.push_back(&seg->segments[i]);
  clear_bookkeeping(seg);
  itempool_t *pool = itempool_new(sizeof(chainlink_t), 20);
  itemstack_t *scratch = itemstack_new(0);
  chainlink_t *head = nullptr;
  sort_by_xcen(a.data(), seg->number);
  // Pairing has to come before growth: it needs the array sorted by x, and growth then reuses the
  // same array as its buffer.
  EXPECT_EQ(pair_segments(a.data(), seg->number, p, pool, &head), 0);
  EXPECT_EQ(reference ? reference_grow(a.data(), p, pool, &head)
                      : grow_chains(a.data(), p, pool, &head, scratch),
            0);
  EXPECT_EQ(itemstack_get_number(scratch), 0);
  // The links live in the item pool, so they are copied out before it is destroyed.
  auto links = links_of(seg, head);
  itemstack_destroy(scratch);
  itempool_destroy(pool);
  // The segments' outgoing pointers still refer to links in the destroyed pool and must be cleared
  // before anyone follows them.
  clear_bookkeeping(seg);
  return links;
}

}  // namespace

TEST(GrowChains, SameLinksAsThePlainSweeps) {
  // Pages of jittered lines of squares of mixed sizes, close enough that
  // lines branch, merge and interleave in the sorted order.
  uint32_t r = 99991;
  auto next = [&r]() { return r ^= r << 13, r ^= r >> 17, r ^= r << 5; };
  for (int trial = 0; trial < 12; ++trial) {
    page_t page(420, 200);
    for (int line = 0; line < 6; ++line) {
      int64_t x = 5 + next() % 10;
      const int64_t y = 10 + 30 * line;
      while (x < 400) {
        // Sides run from 7 to 10 on odd trials and 7 to 13 on even ones. The largest square starts
        // at 399 at the latest and ends at 412, inside the page.
        const int64_t side = 7 + next() % (trial % 2 ? 4 : 7);
        page.box(x, y + int64_t(next() % 5) - 2, side, side);
        x += side + 3 + next() % (trial % 3 ? 8 : 14);
      }
    }
    img_segmentation_t *seg = page.segment();
    ASSERT_NE(seg, nullptr);
    const auto want = grown(seg, true), got = grown(seg, false);
    // Guards against an empty comparison: two lists with hardly any links would agree without
    // testing the growth.
    EXPECT_GT(want.size(), 100u);
    EXPECT_EQ(got, want) << "trial " << trial;
    img_segmentation_unlink(seg);
  }
  img_segmentation_t *seg = squares(true).segment();  // a branch
  EXPECT_EQ(grown(seg, false), grown(seg, true));
  img_segmentation_unlink(seg);
}

TEST(FitChain, RowExtentsGiveTheSameFit) {
  // Every chain of random pages of slanted, jittered characters, fitted
  // from every pixel and from row extents: the records agree bit for bit.
  uint32_t r = 777;
  auto next = [&r]() { return r ^= r << 13, r ^= r >> 17, r ^= r << 5; };
  int chains = 0;
  for (int trial = 0; trial < 8; ++trial) {
    page_t page(420, 200);
    for (int line = 0; line < 6; ++line) {
      int64_t x = 5 + next() % 10;
      const int64_t y0 = 10 + 30 * line;
      const int slant = int(next() % 5) - 2;
      while (x < 390) {
        const int64_t w = 4 + next() % 7, h = 8 + next() % 5;
        const int64_t y = y0 + int64_t(next() % 5) - 2;
        // Each row is shifted on its own to make the slant. At the extremes, slant -2 and height
        // 12 move the top row by -6 + 2 = -4 from an x of at least 5, and slant 2 ends at 389 + 8
        // + 10 = 407, so the drawing stays on the page.
        for (int64_t k = 0; k < h; ++k) page.box(x + slant * (h - k) / 4 + 2, y + k, w, 1);
        x += w + 4 + next() % 8;
      }
    }
    img_segmentation_t *seg = page.segment();
    ASSERT_NE(seg, nullptr);
    img_chainpool_t *pool = chains_of(seg);
    ASSERT_NE(pool, nullptr);
    for (int64_t k = 0; k < pool->number; ++k) {
      const img_chain_t *c = pool->chains[k];
      // The segment pointers follow the record directly, so its size depends on the chain's
      // length.
      const size_t bytes = sizeof(img_chain_t) + size_t(c->length) * sizeof(img_segment_t *);
      // Zero filling gives padding and fields the fit leaves alone the same bytes in both copies;
      // without it the byte comparisons could fail on garbage.
      std::vector<char> plain(bytes, 0), fast(bytes, 0);
      auto *p1 = reinterpret_cast<img_chain_t *>(plain.data());
      auto *p2 = reinterpret_cast<img_chain_t *>(fast.data());
      for (img_chain_t *q : {p1, p2}) {
        // The fit is given the length, the segments and the ones on the transform's diagonal; the
        // rest of the record is its output.
        q->length = c->length;
        std::memcpy(q->segments, c->segments, size_t(c->length) * sizeof(img_segment_t *));
        q->transform[0] = q->transform[3] = 1;
      }
      int64_t height = 0;
      for (int64_t i = 0; i < c->length; ++i) height += c->segments[i]->height;
      // Room for the rows of all the chain's segments together. Passing null instead makes the fit
      // go through every pixel.
      std::vector<row_extent_t> rows(static_cast<size_t>(height));
      const bool ok1 = fit_chain(p1, 0.05, nullptr), ok2 = fit_chain(p2, 0.05, rows.data());
      ASSERT_EQ(ok1, ok2);
      EXPECT_EQ(std::memcmp(plain.data(), fast.data(), bytes), 0) << "trial " << trial;
      EXPECT_EQ(std::memcmp(plain.data(), c, bytes), 0) << "trial " << trial;
      chains += p1->horizontal_shear != 0;
    }
    img_chainpool_destroy(pool);
  }
  EXPECT_GT(chains, 5);  // slanted chains were found, so the search mattered
}

TEST(ChainPool, ThreeSquaresMakeOneChain) {
  img_segmentation_t *seg = squares(false).segment();
  ASSERT_NE(seg, nullptr);
  // The test's own reference keeps seg alive after the pool is destroyed; the pool's makes the
  // count 2.
  img_segmentation_link(seg);
  img_chainpool_t *pool = chains_of(seg);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(img_segmentation_get_nrefs(seg), 2);
  ASSERT_EQ(img_chainpool_get_number(pool), 1);
  EXPECT_EQ(img_chainpool_get_length(pool, 0), 3);
  EXPECT_EQ(segments_of(pool, 0), (std::vector<int64_t>{segment_at(seg, 10, 20),
                                                          segment_at(seg, 45, 20),
                                                          segment_at(seg, 80, 20)}));
  EXPECT_EQ(img_chainpool_get_horizontal_shear(pool, 0), 0);
  EXPECT_NEAR(img_chainpool_get_vertical_shear(pool, 0), 0, 1e-12);
  EXPECT_NEAR(img_chainpool_get_xmin(pool, 0), 10, 1e-9);
  // Boxes are inclusive: the last square starts at 80 and is 20 wide, so its last column is 99.
  EXPECT_NEAR(img_chainpool_get_xmax(pool, 0), 99, 1e-9);
  EXPECT_NEAR(img_chainpool_get_ymin(pool, 0), 20, 1e-9);
  EXPECT_NEAR(img_chainpool_get_ymax(pool, 0), 39, 1e-9);
  const img_chain_t *c = pool->chains[0];
  // The transform maps (x, y) to (x - horizontal_shear * y, y - vertical_shear * x), and the
  // chain's box is measured in those coordinates. Here both shears are practically zero, so it
  // matches the page.
  EXPECT_EQ(c->transform[0], 1);
  EXPECT_EQ(c->transform[1], -c->horizontal_shear);
  EXPECT_EQ(c->transform[2], -c->vertical_shear);
  EXPECT_EQ(c->transform[3], 1);
  EXPECT_EQ(img_chainpool_get_image_width(pool), 160);
  EXPECT_EQ(img_chainpool_get_image_height(pool), 60);
  EXPECT_EQ(img_chainpool_get_segmentation(pool), seg);
  // The bookkeeping of the construction is not left behind.
  for (int64_t i = 0; i < seg->number; ++i) {
    EXPECT_EQ(seg->segments[i].users, 0);
    EXPECT_EQ(seg->segments[i].outgoing, nullptr);
  }
  img_chainpool_destroy(pool);
  EXPECT_EQ(img_segmentation_get_nrefs(seg), 1);
  img_segmentation_unlink(seg);
}

TEST(ChainPool, NoChainLeavesErrnoAlone) {
  img_segmentation_t *seg = squares(false).segment();
  ASSERT_NE(seg, nullptr);
  img_segmentation_link(seg);
  params_t p;
  p.lmin = 4;
  // Null is returned both for no chain and for a failure, so errno is what tells them apart; an
  // odd value planted beforehand must come through unchanged.
  errno = 4321;
  EXPECT_EQ(chains_of(seg, p), nullptr);
  EXPECT_EQ(errno, 4321);
  EXPECT_EQ(img_segmentation_get_nrefs(seg), 1);
  img_segmentation_unlink(seg);

  page_t one(8, 8);
  seg = one.segment();  // a single segment
  ASSERT_NE(seg, nullptr);
  errno = 77;
  EXPECT_EQ(chains_of(seg), nullptr);
  EXPECT_EQ(errno, 77);
  img_segmentation_unlink(seg);

  page_t apart(200, 60);  // alike squares, too far apart to pair
  apart.box(10, 20, 20, 20).box(90, 20, 20, 20).box(170, 20, 20, 20);
  seg = apart.segment();
  errno = 5;
  EXPECT_EQ(chains_of(seg), nullptr);
  EXPECT_EQ(errno, 5);
  img_segmentation_unlink(seg);
}

TEST(ChainPool, Errors) {
  errno = 0;
  EXPECT_EQ(chains_of(nullptr), nullptr);
  EXPECT_EQ(errno, EFAULT);
  img_chainpool_destroy(nullptr);
}

TEST(ChainPool, LowerFourthSquareBranches) {
  img_segmentation_t *seg = squares(true).segment();
  ASSERT_NE(seg, nullptr);
  img_chainpool_t *pool = chains_of(seg);
  ASSERT_NE(pool, nullptr);
  ASSERT_EQ(img_chainpool_get_number(pool), 2);
  // A line fitted through all four centres misses the third by 3.2 pixels, while one through the
  // last three misses it by about 2.7. The tolerance lies between, so the row splits into two
  // chains that share s2 and s3.
  const int64_t s1 = segment_at(seg, 10, 20), s2 = segment_at(seg, 45, 20),
                s3 = segment_at(seg, 80, 20), s4 = segment_at(seg, 115, 28);
  EXPECT_EQ(segments_of(pool, 0), (std::vector<int64_t>{s1, s2, s3}));
  EXPECT_EQ(segments_of(pool, 1), (std::vector<int64_t>{s2, s3, s4}));
  EXPECT_GT(img_chainpool_get_vertical_shear(pool, 1), 0.05);  // y grows down the row
  img_chainpool_destroy(pool);  // frees the segmentation: the pool held the only reference
}

TEST(ChainPool, HeightsMustBeAlike) {
  // With the defaults a 20-pixel square pairs with heights 17 to 23 only.
  struct { int64_t h; int64_t chains; } cases[] = {{16, 0}, {17, 1}, {23, 1}, {24, 0}};
  for (const auto &c : cases) {
    page_t page(160, 80);
    // The middle square is centred on the others to within half a pixel, so height alone decides.
    // If it does not pair, the two outer squares are too few for a chain.
    page.box(10, 30, 20, 20).box(45, 40 - c.h / 2, 20, c.h).box(80, 30, 20, 20);
    img_segmentation_t *seg = page.segment();
    ASSERT_NE(seg, nullptr);
    img_chainpool_t *pool = chains_of(seg);
    EXPECT_EQ(pool ? img_chainpool_get_number(pool) : 0, c.chains) << "height " << c.h;
    // A pool holds the only reference and frees seg with itself; without one, seg must be released
    // here.
    if (pool != nullptr)
      img_chainpool_destroy(pool);
    else
      img_segmentation_unlink(seg);
  }
}

TEST(ChainPool, SlopeAndSlantOfATiltedItalicRow) {
  // Parallelograms slanted by 0.25 (x grows by 1 every 4 rows), their row
  // rising by 0.1 per pixel to the right.
  page_t page(260, 120);
  for (int k = 0; k < 6; ++k) {
    // Each step goes 40 right and 4 up. As y counts downwards, the slope comes out as -0.1, and
    // the slant, with x growing towards the top, as -0.25.
    const int64_t x0 = 10 + 40 * k, y0 = 70 - 4 * k;
    for (int64_t y = 0; y < 24; ++y) page.box(x0 + (23 - y) / 4, y0 + y, 16, 1);
  }
  img_segmentation_t *seg = page.segment();
  ASSERT_NE(seg, nullptr);
  img_chainpool_t *pool = chains_of(seg);
  ASSERT_NE(pool, nullptr);
  ASSERT_GE(img_chainpool_get_number(pool), 1);
  EXPECT_EQ(img_chainpool_get_length(pool, 0), 6);
  EXPECT_NEAR(img_chainpool_get_vertical_shear(pool, 0), -0.1, 0.01);
  EXPECT_NEAR(img_chainpool_get_horizontal_shear(pool, 0), -0.25, 0.03);
  img_chainpool_destroy(pool);
}

TEST(ChainPool, PrecisionZeroNeverConvergesOnATiltedRow) {
  // Three 22-pixel squares rising 6 pixels a step: the slope corrections
  // never reach exactly 0, which a zero precision demands.
  page_t page(160, 140);
  for (int k = 0; k < 3; ++k) page.box(10 + 35 * k, 80 - 6 * k, 22, 22);
  img_segmentation_t *seg = page.segment();
  ASSERT_NE(seg, nullptr);
  img_segmentation_link(seg);
  img_chainpool_t *pool = chains_of(seg);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(img_chainpool_get_number(pool), 1);  // the default precision is met
  img_chainpool_destroy(pool);
  params_t p;
  p.prec = 0;
  pool = chains_of(seg, p);
  // The second pool still holds a reference, so seg lives until that pool is destroyed.
  img_segmentation_unlink(seg);
  ASSERT_NE(pool, nullptr);  // candidates were found, every fit was refused
  EXPECT_EQ(img_chainpool_get_number(pool), 0);
  double none[1];
  // A length of 0 matches the empty pool, and a null array is accepted because nothing is to be
  // written.
  EXPECT_EQ(img_chainpool_get_xmins(pool, nullptr, 0), 0);
  EXPECT_EQ(img_chainpool_get_xmins(pool, none, 0), 0);
  img_chainpool_destroy(pool);
}

TEST(ChainPool, ReusedSegmentationGivesTheSameChains) {
  img_segmentation_t *seg = squares(true).segment();
  ASSERT_NE(seg, nullptr);
  img_segmentation_link(seg);
  auto summary = [](const img_chainpool_t *pool) {
    std::vector<double> v;
    for (int64_t k = 0; k < img_chainpool_get_number(pool); ++k) {
      const img_chain_t *c = pool->chains[k];
      v.insert(v.end(), {c->vertical_shear, c->horizontal_shear, c->xmin, c->xmax, c->ymin,
                         c->ymax, double(c->length)});
      // Centres are compared instead of pointers or indices, because the reordered copy below has
      // its own records at other positions.
      for (int64_t i = 0; i < c->length; ++i) v.push_back(c->segments[i]->xcen);
    }
    return v;
  };
  img_chainpool_t *first = chains_of(seg);
  ASSERT_NE(first, nullptr);
  img_chainpool_t *second = chains_of(seg);  // while the first pool still exists
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(summary(first), summary(second));
  EXPECT_EQ(segments_of(first, 1), segments_of(second, 1));

  // A selection copied from a used segmentation, in another order.
  std::vector<int64_t> all;
  for (int64_t i = seg->number - 1; i >= 0; --i) all.push_back(i);
  img_segmentation_t *copy = img_segmentation_select(seg, all.data(), int64_t(all.size()));
  ASSERT_NE(copy, nullptr);
  img_chainpool_t *third = chains_of(copy);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(summary(first), summary(third));
  img_chainpool_destroy(third);
  img_chainpool_destroy(second);
  img_chainpool_destroy(first);
  EXPECT_EQ(img_segmentation_get_nrefs(seg), 1);
  img_segmentation_unlink(seg);
}

TEST(ChainPool, EveryAllocationFailureReleasesEverything) {
  // Four squares (a few links), and a row of eight (more links than one
  // block of the item pool holds, so the pool grows).
  page_t row(8 * 35 + 20, 60);
  for (int k = 0; k < 8; ++k) row.box(10 + 35 * k, 20, 20, 20);
  for (const page_t &page : {squares(true), row}) {
    img_segmentation_t *seg = page.segment();
    ASSERT_NE(seg, nullptr);
    img_segmentation_link(seg);
    img_chainpool_t *reference;
    long needed;
    {
      test_hooks::scoped_allocation_failure counter;
      reference = chains_of(seg);
      // The count must be read before the counter goes out of scope. The sweep relies on a
      // repeated call making the same allocations in the same order.
      needed = counter.allocations_made();
    }
    ASSERT_NE(reference, nullptr);
    ASSERT_GE(needed, 4);  // item pool, pointer array, pool, chain records
    for (long n = 1; n <= needed; ++n) {
      img_chainpool_t *pool;
      {
        test_hooks::scoped_allocation_failure fail(n);
        errno = 0;
        pool = chains_of(seg);
      }
      EXPECT_EQ(pool, nullptr) << "allocation " << n;
      EXPECT_EQ(errno, ENOMEM) << "allocation " << n;
      // One reference is the test's and one the reference pool's; a failed call must not leave a
      // third or take one away.
      EXPECT_EQ(img_segmentation_get_nrefs(seg), 2) << "allocation " << n;
      // The shared scratch stack must be empty again too, or leftovers would reach its next user.
      EXPECT_EQ(itemstack_get_number(rastix::stack), 0) << "allocation " << n;
      for (int64_t i = 0; i < seg->number; ++i) EXPECT_EQ(seg->segments[i].outgoing, nullptr);
      // Does nothing for the expected null, but releases a pool that was returned against
      // expectation.
      img_chainpool_destroy(pool);
    }
    img_chainpool_t *pool;
    {
      test_hooks::scoped_allocation_failure fail(needed + 1);  // one past the last: no failure
      pool = chains_of(seg);
    }
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(img_chainpool_get_number(pool), img_chainpool_get_number(reference));
    img_chainpool_destroy(pool);
    img_chainpool_destroy(reference);
    img_segmentation_unlink(seg);
  }
}

TEST(ChainPool, ManyLinksGrowTheItemPool) {
  // Forty squares in a row: far more links than one block of the item pool.
  page_t page(40 * 35 + 40, 60);
  for (int k = 0; k < 40; ++k) page.box(10 + 35 * k, 20, 20, 20);
  img_segmentation_t *seg = page.segment();
  ASSERT_NE(seg, nullptr);
  params_t p;
  img_chainpool_t *pool = chains_of(seg, p);
  ASSERT_NE(pool, nullptr);
  // Growing to 40 squares goes through every shorter run, 39 + 38 + ... + 1 = 780 links at least,
  // yet only the full row may be reported.
  ASSERT_EQ(img_chainpool_get_number(pool), 1);
  EXPECT_EQ(img_chainpool_get_length(pool, 0), 40);
  img_chainpool_destroy(pool);
}

TEST(Accessors, NullPoolIndicesAndLengths) {
  // The accessors return 0 on error, which can also be a valid answer, so errno is cleared before
  // a call to show that the call set it.
  errno = 0;
  EXPECT_EQ(img_chainpool_get_number(nullptr), 0);
  EXPECT_EQ(errno, EFAULT);
  errno = 0;
  EXPECT_EQ(img_chainpool_get_image_width(nullptr), 0);
  EXPECT_EQ(errno, EFAULT);
  errno = 0;
  EXPECT_EQ(img_chainpool_get_segmentation(nullptr), nullptr);
  EXPECT_EQ(errno, EFAULT);
  errno = 0;
  EXPECT_EQ(img_chainpool_get_xmin(nullptr, 0), 0);
  EXPECT_EQ(errno, EFAULT);

  img_segmentation_t *seg = squares(true).segment();
  img_chainpool_t *pool = chains_of(seg);
  ASSERT_NE(pool, nullptr);
  // The pool has two chains, so these are the nearest indices outside the valid 0 and 1.
  for (int64_t bad : {int64_t(-1), int64_t(2)}) {
    errno = 0;
    EXPECT_EQ(img_chainpool_get_ymax(pool, bad), 0);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(img_chainpool_get_length(pool, bad), 0);
    EXPECT_EQ(errno, EINVAL);
    int64_t out[3];
    errno = 0;
    EXPECT_EQ(img_chainpool_get_segments(pool, bad, out, 3), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  double v[3] = {7, 7, 7};
  errno = 0;
  EXPECT_EQ(img_chainpool_get_xmaxs(pool, v, 3), -1);
  EXPECT_EQ(errno, EINVAL);
  // The length is checked before anything is written: 3 does not match the two chains, and the
  // array keeps its 7s.
  EXPECT_EQ(v[0], 7);
  errno = 0;
  EXPECT_EQ(img_chainpool_get_xmaxs(pool, nullptr, 2), -1);
  EXPECT_EQ(errno, EFAULT);
  errno = 0;
  EXPECT_EQ(img_chainpool_get_xmaxs(nullptr, v, 2), -1);
  EXPECT_EQ(errno, EFAULT);
  ASSERT_EQ(img_chainpool_get_xmaxs(pool, v, 2), 0);
  EXPECT_EQ(v[0], img_chainpool_get_xmax(pool, 0));
  EXPECT_EQ(v[1], img_chainpool_get_xmax(pool, 1));
  int64_t lengths[2];
  ASSERT_EQ(img_chainpool_get_lengths(pool, lengths, 2), 0);
  EXPECT_EQ(lengths[0], 3);
  int64_t out[4];
  errno = 0;
  // Room for 4 is refused although the chain's 3 segments would fit: the length has to match
  // exactly.
  EXPECT_EQ(img_chainpool_get_segments(pool, 0, out, 4), -1);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(img_chainpool_get_segments(pool, 0, nullptr, 3), -1);
  EXPECT_EQ(errno, EFAULT);
  img_chainpool_destroy(pool);
}
