// The line finder on pages drawn here: letters are filled boxes in words,
// dots above some of them, lines in one or two columns, a table, a
// heading, a picture; the page turned by angles up to 45 degrees either
// way.  Each page comes with the line that owns each of its ink pixels,
// and the lines found must own exactly those.  Also every pixel type,
// light text on dark, NaN pixels, bad arguments and exhausted memory.
#include "alloc_sweep.hpp"
#include "rastix.h"
#include "traps.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <random>
#include <initializer_list>
#include <set>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;

// An upright drawing: LABEL(x, y) is the line (from 1) owning the pixel, 0
// for paper, -1 for a picture (a photograph's texture), -2 for the ink of
// a drawn figure, -3, -4, -5 for a photograph's dark, light and middle
// tones.
struct drawing {
  int64_t width, height;
  std::vector<int32_t> label;

  drawing(int64_t w, int64_t h) : width(w), height(h), label(size_t(w * h), 0) {}
  void fill(int64_t x0, int64_t y0, int64_t w, int64_t h, int32_t value) {
    for (int64_t y = y0; y < y0 + h; ++y)
      for (int64_t x = x0; x < x0 + w; ++x)
        if (x >= 0 && y >= 0 && x < width && y < height) label[size_t(y * width + x)] = value;
  }
};

// Draws a line of at most WORDS words from (X, BASELINE), the words that
// end before X_END: letters 12 pixels high (16 for every third), 6 pixels
// wide (9 for every fourth), two pixels apart, a dot above every fifth,
// words WORD_GAP pixels apart.  Returns the x where it stopped.
int64_t draw_words(drawing &d, int64_t x, int64_t x_end, int64_t baseline, int words, int32_t line,
                   std::mt19937 &rng, int64_t word_gap = 9) {
  for (int w = 0; w < words; ++w) {
    const int letters = 2 + int(rng() % 6);
    int64_t width = 0;
    for (int k = 0; k < letters; ++k) width += (k % 4 == 3 ? 9 : 6) + 2;
    if (x + width > x_end) break;
    for (int k = 0; k < letters; ++k) {
      const int64_t lw = k % 4 == 3 ? 9 : 6, lh = k % 3 == 2 ? 16 : 12;
      d.fill(x, baseline - lh, lw, lh, line);
      if (k % 5 == 4) d.fill(x + 2, baseline - lh - 5, 3, 3, line);  // a dot
      x += lw + 2;
    }
    x += word_gap;
  }
  return x;
}

// Draws TEXT from (X, BASELINE) as a monospaced font would, in cells 10
// pixels wide: a letter is a box 7 wide and 12 high (16 for 'l'), '.' and
// ',' a 3 x 3 dot on the baseline, ' ' nothing.
void draw_cells(drawing &d, int64_t x, int64_t baseline, const char *text, int32_t line) {
  for (const char *c = text; *c; ++c, x += 10) {
    if (*c == ' ') continue;
    if (*c == '.' || *c == ',')
      d.fill(x + 3, baseline - 3, 3, 3, line);
    else
      d.fill(x + 1, baseline - (*c == 'l' ? 16 : 12), 7, *c == 'l' ? 16 : 12, line);
  }
}

// A page: the drawing turned by ANGLE degrees (lines rising to the right as
// displayed for a positive angle) about its centre, sampled at the nearest
// pixel, with INK and PAPER levels; the owners of the turned page.
struct page {
  int64_t width, height;
  std::vector<uint8_t> grey;
  std::vector<int32_t> truth;  // line from 1, 0 paper, -1 picture
};

page turned(const drawing &d, double angle, uint8_t ink = 30, uint8_t paper = 220) {
  page p;
  const double t = angle * pi / 180.0, c = std::cos(t), s = std::sin(t);
  const int64_t margin = 40;
  p.width = int64_t(std::ceil(d.width * std::fabs(c) + d.height * std::fabs(s))) + 2 * margin;
  p.height = int64_t(std::ceil(d.width * std::fabs(s) + d.height * std::fabs(c))) + 2 * margin;
  p.grey.assign(size_t(p.width * p.height), paper);
  p.truth.assign(size_t(p.width * p.height), 0);
  const double cx = 0.5 * d.width, cy = 0.5 * d.height, px = 0.5 * p.width, py = 0.5 * p.height;
  std::mt19937 rng(7);
  for (int64_t y = 0; y < p.height; ++y)
    for (int64_t x = 0; x < p.width; ++x) {
      // the page point turned back onto the drawing (rows grow downwards)
      const double dx = x + 0.5 - px, dy = y + 0.5 - py;
      const int64_t u = int64_t(std::floor(cx + c * dx - s * dy));
      const int64_t v = int64_t(std::floor(cy + s * dx + c * dy));
      if (u < 0 || v < 0 || u >= d.width || v >= d.height) continue;
      const int32_t l = d.label[size_t(v * d.width + u)];
      const size_t at = size_t(y * p.width + x);
      p.truth[at] = l;
      if (l > 0) p.grey[at] = ink;
      if (l == -1) p.grey[at] = uint8_t(40 + rng() % 160);  // a picture's texture
      if (l == -2) p.grey[at] = ink;
      if (l <= -3) p.grey[at] = uint8_t(l == -3 ? 50 : l == -4 ? 200 : 90);
    }
  return p;
}

struct found_lines {
  img_text_lines_t *lines = nullptr;
  std::vector<int64_t> owners;
  found_lines() = default;
  found_lines(const found_lines &) = delete;
  found_lines &operator=(const found_lines &) = delete;
  ~found_lines() { img_text_lines_destroy(lines); }
};

template <class T>
void find(const std::vector<T> &grey, int type, int64_t w, int64_t h, found_lines *out,
          int dark = -1) {
  out->owners.assign(size_t(w * h), -7);
  out->lines =
      img_text_lines_new(type, grey.data(), 0, w, h, w, dark, 15, -1.0, 4, 100, out->owners.data());
  ASSERT_NE(out->lines, nullptr);
}

// The found lines own exactly the truth's: each truth line's ink is all in
// one found line, distinct truth lines in distinct found lines, no found
// line beyond them, no owner on paper or pictures.  Returns the found line
// of each truth line (by truth number).
std::map<int32_t, int64_t> check_owners(const page &p, const found_lines &f) {
  std::map<int32_t, std::map<int64_t, int64_t>> votes;
  int64_t stray = 0;
  for (size_t i = 0; i < p.truth.size(); ++i) {
    if (p.truth[i] > 0)
      ++votes[p.truth[i]][f.owners[i]];
    else if (f.owners[i] != 0)
      ++stray;
  }
  EXPECT_EQ(stray, 0) << "pixels of no line given to a line";
  std::map<int32_t, int64_t> found_of;
  std::set<int64_t> used;
  for (const auto &[line, counts] : votes) {
    EXPECT_EQ(counts.size(), 1u) << "truth line " << line << " split or partly left out";
    const int64_t k = counts.begin()->first;
    EXPECT_GT(k, 0) << "truth line " << line << " left out";
    EXPECT_TRUE(used.insert(k).second) << "two truth lines in found line " << k;
    found_of[line] = k;
  }
  EXPECT_EQ(f.lines->count, int64_t(votes.size()));
  return found_of;
}

// The skew of the found lines, in degrees rising to the right.
double skew_of(const found_lines &f) { return -std::atan(f.lines->slope) * 180.0 / pi; }

// The lines of D, turned by each of ANGLES, found exactly and in the order
// of their truth numbers.
void expect_lines_in_order(const drawing &d, std::initializer_list<double> angles) {
  const int32_t n = *std::max_element(d.label.begin(), d.label.end());
  for (double angle : angles) {
    SCOPED_TRACE(angle);
    const page p = turned(d, angle);
    found_lines f;
    find(p.grey, IMG_UINT8, p.width, p.height, &f);
    const auto found_of = check_owners(p, f);
    for (int32_t k = 1; k <= n; ++k) EXPECT_EQ(found_of.at(k), k) << "reading order";
  }
}

// A paragraph of NLINES lines 28 pixels apart, 420 pixels wide.
drawing paragraph(int nlines, unsigned seed = 1) {
  drawing d(480, 28 * nlines + 40);
  std::mt19937 rng(seed);
  for (int k = 0; k < nlines; ++k) draw_words(d, 30, 450, 40 + 28 * k, 100, k + 1, rng);
  return d;
}

// TEXT placed at row DY of a drawing W x H.
drawing placed(const drawing &text, int64_t w, int64_t h, int64_t dy) {
  drawing d(w, h);
  for (int64_t y = 0; y < text.height; ++y)
    for (int64_t x = 0; x < text.width; ++x)
      d.label[size_t((y + dy) * w + x)] = text.label[size_t(y * text.width + x)];
  return d;
}

// The lines of D found exactly on the page turned by each of ANGLES.
void check_turned(const drawing &d, std::initializer_list<double> angles) {
  for (double angle : angles) {
    SCOPED_TRACE(angle);
    const page p = turned(d, angle);
    found_lines f;
    find(p.grey, IMG_UINT8, p.width, p.height, &f);
    check_owners(p, f);
  }
}

TEST(TextLines, ParagraphTurnedEitherWayUpTo45Degrees) {
  for (double angle : {0.0, 0.7, -3.0, 12.5, -20.0, 33.0, -44.0, 45.0}) {
    SCOPED_TRACE(angle);
    const page p = turned(paragraph(7), angle);
    found_lines f;
    find(p.grey, IMG_UINT8, p.width, p.height, &f);
    const auto found_of = check_owners(p, f);
    EXPECT_NEAR(skew_of(f), angle, 0.1);
    // reading order: top to bottom
    for (int k = 1; k <= 7; ++k) EXPECT_EQ(found_of.at(k), k);
  }
}

// Small letters run together: every word one solid bar 7 pixels high
// (with a dot above every third), words 5 pixels apart, lines 14 pixels
// apart; no letter stands apart to point along the line.
drawing run_together(int nlines, unsigned seed) {
  drawing d(330, 14 * nlines + 30);
  std::mt19937 rng(seed);
  for (int k = 0; k < nlines; ++k) {
    const int64_t baseline = 22 + 14 * k;
    for (int64_t x = 12, w = 0; x < 300; ++w) {
      const int64_t len = 10 + int64_t(rng() % 30);
      if (x + len > 318) break;
      d.fill(x, baseline - 7, len, 7, k + 1);
      if (w % 3 == 2) d.fill(x + 2, baseline - 10, 2, 2, k + 1);
      x += len + 5;
    }
  }
  return d;
}

TEST(TextLines, WordsRunTogetherTurnedEitherWay) {
  for (double angle : {0.4, -8.0, 21.0, -33.0, 38.0, -44.5}) {
    SCOPED_TRACE(angle);
    const page p = turned(run_together(9, 3), angle);
    found_lines f;
    find(p.grey, IMG_UINT8, p.width, p.height, &f);
    const auto found_of = check_owners(p, f);
    EXPECT_NEAR(skew_of(f), angle, 0.1);
    for (int k = 1; k <= 9; ++k) EXPECT_EQ(found_of.at(k), k);
  }
}

TEST(TextLines, ColumnsOfJustifiedWordsRunTogether) {
  // three justified columns of words run together into bars 8 pixels
  // high, 5 pixels apart and stretched to fill the column (some to three
  // times that), gutters of 17 pixels: every gap is between words, the
  // gutters are ordinary by letter height yet wide by word space
  const int nlines = 6;
  const int64_t colw = 180, gutter = 17;
  drawing d(3 * colw + 2 * gutter + 40, 16 * nlines + 40);
  std::mt19937 rng(8);
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < nlines; ++k) {
      const int64_t x0 = 20 + c * (colw + gutter), baseline = 30 + 16 * k;
      std::vector<int64_t> lens;
      int64_t used = 0;
      for (;;) {
        const int64_t len = 12 + int64_t(rng() % 36);
        if (used + len + 5 * int64_t(lens.size()) > colw) break;
        lens.push_back(len);
        used += len;
      }
      const int64_t gaps = int64_t(lens.size()) - 1;
      const int64_t extra = k + 1 < nlines ? colw - used - 5 * gaps : 0;
      int64_t x = x0;
      for (int64_t w = 0; w <= gaps; ++w) {
        d.fill(x, baseline - 8, lens[size_t(w)], 8, 1 + c * nlines + k);
        x += lens[size_t(w)] + 5 + (gaps ? extra * (w + 1) / gaps - extra * w / gaps : 0);
      }
    }
  expect_lines_in_order(d, {0.0, 6.0, -11.0});
}

TEST(TextLines, BeyondFortyFiveDegreesTheLinesAreStillFound) {
  // a paragraph's lines, far sharper than its columns, are found beyond 45
  // degrees too; upside down reads as upright (the same lines in the
  // reverse order)
  for (double angle : {60.0, -75.0, 180.0}) {
    SCOPED_TRACE(angle);
    const page p = turned(paragraph(5), angle);
    found_lines f;
    find(p.grey, IMG_UINT8, p.width, p.height, &f);
    const auto found_of = check_owners(p, f);
    if (angle == 180.0) {
      for (int k = 1; k <= 5; ++k) EXPECT_EQ(found_of.at(k), 6 - k);
    } else {
      EXPECT_NEAR(skew_of(f), angle, 0.1);
    }
  }
}

TEST(TextLines, LinesBoxesAndCharacters) {
  const page p = turned(paragraph(3), 0.0);
  found_lines f;
  find(p.grey, IMG_UINT8, p.width, p.height, &f);
  ASSERT_EQ(f.lines->count, 3);
  int64_t total = 0;
  for (int64_t k = 0; k < 3; ++k) {
    const img_text_line &l = f.lines->lines[k];
    EXPECT_EQ(l.first, total);
    total += l.count;
    EXPECT_EQ(l.slope, 0.0);
    EXPECT_NEAR(l.height, 12.0, 0.01);  // most letters are 12 high
    for (int64_t i = l.first; i < l.first + l.count; ++i) {
      const int64_t *b = f.lines->boxes + 4 * i;
      EXPECT_TRUE(b[0] >= l.xmin && b[1] <= l.xmax && b[2] >= l.ymin && b[3] <= l.ymax);
      if (i > l.first) {
        EXPECT_GE(b[0] + b[1], b[-4] + b[-3]) << "characters in order";
      }
    }
  }
  EXPECT_EQ(f.lines->characters, total);
}

TEST(TextLines, ColumnsReadOneAfterTheOtherUnderAHeadingAcrossThem) {
  // a heading across both columns, two columns of 5 lines whose baselines
  // are level with each other, a gutter of 24 pixels (about 1.5 em)
  drawing d(820, 260);
  std::mt19937 rng(3);
  draw_words(d, 200, 620, 40, 4, 1, rng);
  for (int k = 0; k < 5; ++k) {
    draw_words(d, 20, 390, 90 + 28 * k, 100, 2 + k, rng);
    draw_words(d, 414, 800, 90 + 28 * k, 100, 7 + k, rng);
  }
  expect_lines_in_order(d, {0.0, 8.0, -15.0});
}

TEST(TextLines, NarrowGuttersOfSmallTightlySetText) {
  // three columns of small text whose words are 4 pixels apart, gutters
  // of 17 pixels: under one and a half letter heights, yet four word
  // spaces; the baselines level across the columns
  drawing d(760, 200);
  std::mt19937 rng(11);
  for (int k = 0; k < 5; ++k)
    for (int col = 0; col < 3; ++col)
      draw_words(d, 20 + 247 * col, 250 + 247 * col, 40 + 28 * k, 100, 1 + 5 * col + k, rng, 4);
  expect_lines_in_order(d, {0.0, -5.0, 12.0});
}

TEST(TextLines, MonospacedLinesWhoseSpacesFallOneUnderAnother) {
  // the spaces of a monospaced font, and those after full stops and
  // commas, fall one under another in two neighbouring lines: no gutter;
  // two such columns three cells apart are columns
  const char *text[] = {"abcd efg hij. klmn opq rst uvw xyz abc",
                        "lmno abc def. ghij klm, nop qrs tuv wxy",
                        "pqrs tuv wxyz abcd def, ghi jkl mno pqr",
                        "abcd efg hij, klmn opq rst uvw xyz abc",
                        "lmno abc def. ghij klm. nop qrs tuv wxy",
                        "pqrs tuv wxyz abcd def. ghi jkl mno pqr"};
  drawing one(460, 240), two(890, 240);
  for (int k = 0; k < 6; ++k) {
    draw_cells(one, 20, 40 + 30 * k, text[k], k + 1);
    draw_cells(two, 20, 40 + 30 * k, text[k], k + 1);
    draw_cells(two, 20 + 10 * 42, 40 + 30 * k, text[5 - k], k + 7);
  }
  expect_lines_in_order(one, {0.0, 7.0});
  expect_lines_in_order(two, {0.0, 7.0});
  // a ragged first column whose longest line ends in a word alone after a
  // comma, the others well short of it
  const char *ragged[] = {"abcd efg hij klmn opq rst uvw", "lmno abc def ghij klm nop qrs tuv, wx",
                          "pqrs tuv wxyz abcd def ghi", "abcd efg hij klmn opq rst uvw xy",
                          "lmno abc def ghij klm nop", "pqrs tuv wxyz abcd def ghi jkl"};
  drawing three(890, 240);
  for (int k = 0; k < 6; ++k) {
    draw_cells(three, 20, 40 + 30 * k, ragged[k], k + 1);
    draw_cells(three, 20 + 10 * 41, 40 + 30 * k, text[k], k + 7);
  }
  expect_lines_in_order(three, {0.0, -6.0});
}

TEST(TextLines, TableRowsAreLinesOneWordAndOneDigitLinesToo) {
  drawing d(700, 280);
  std::mt19937 rng(5);
  for (int row = 0; row < 6; ++row)
    for (int col = 0; col < 4; ++col)
      draw_words(d, 30 + 170 * col, 130 + 170 * col, 40 + 30 * row, 1, row + 1, rng);
  draw_words(d, 30, 100, 40 + 30 * 6, 1, 7, rng);  // one word alone
  d.fill(340, 40 + 30 * 7 - 10, 2, 10, 8);           // a page number "1"
  const page p = turned(d, -6.0);
  found_lines f;
  find(p.grey, IMG_UINT8, p.width, p.height, &f);
  const auto found_of = check_owners(p, f);
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(found_of.at(k), k);
}

TEST(TextLines, SmallBlurredLettersRunTogetherIntoLongBars) {
  // each line one piece, as small blurred letters run together: stems
  // standing on a stroke along the line, half of it filled; a paragraph
  // of them is text, not a stack of rules
  drawing d(400, 180);
  for (int k = 0; k < 6; ++k) {
    const int64_t baseline = 40 + 20 * k, length = 300 - 30 * (k % 3);
    d.fill(30, baseline - 2, length, 2, k + 1);
    for (int64_t x = 30; x < 30 + length; x += 3) d.fill(x, baseline - 10, 1, 10, k + 1);
  }
  const page p = turned(d, 0.0);
  found_lines f;
  find(p.grey, IMG_UINT8, p.width, p.height, &f);
  const auto found_of = check_owners(p, f);
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(found_of.at(k), k);
}

TEST(TextLines, SmallLinesWhoseDescendersTouchTheAscendersBelow) {
  // words run together into bars 9 pixels high, lines 16 apart; in every
  // other line a descender narrowing to a point meets the tip of an
  // ascender of the line below, making one piece of two lines: each line
  // keeps its own ink, the descender its line's, the ascender the other's
  const int64_t words[] = {30, 22, 41, 17, 35, 26, 19, 38, 24};
  drawing d(420, 160);
  for (int k = 0; k < 8; ++k) {
    const int64_t top = 20 + 16 * k;
    int64_t x = 20 + 3 * (k % 3);
    for (int w = 0; w < 9; ++w) {
      d.fill(x, top, words[w], 9, k + 1);
      // the gap's seven rows: the descender three wide then one, the
      // ascender one wide then three
      if (k % 2 == 0 && w % 4 == 1) {
        const int64_t at = x + words[w] / 2;
        d.fill(at, top + 9, 3, 3, k + 1);
        d.fill(at + 1, top + 12, 1, 1, k + 1);
        d.fill(at + 1, top + 13, 1, 2, k + 2);
        d.fill(at, top + 15, 3, 1, k + 2);
      }
      x += words[w] + 6;
    }
  }
  const page p = turned(d, 0.0);
  found_lines f;
  find(p.grey, IMG_UINT8, p.width, p.height, &f);
  check_owners(p, f);
  expect_lines_in_order(d, {0.0});
}

TEST(TextLines, PictureBesideTextGivesNoLine) {
  const drawing d = paragraph(6);
  drawing wide = placed(d, 760, d.height, 0);
  wide.fill(500, 30, 230, 150, -1);
  check_turned(wide, {4.0});
}

// A framed figure above the text, drawn in thin strokes: rings and bars
// of a letter's size inside the frame give no line, on a page turned far
// enough for the frame's box on the page to take in much of the text.
TEST(TextLines, ShapesInAFrameAboveTextGiveNoLine) {
  const drawing text = paragraph(6);
  drawing d = placed(text, text.width, text.height + 200, 200);
  const int64_t x0 = 30, y0 = 20, w = 420, h = 190;
  d.fill(x0, y0, w, 2, -2);
  d.fill(x0, y0 + h - 2, w, 2, -2);
  d.fill(x0, y0, 2, h, -2);
  d.fill(x0 + w - 2, y0, 2, h, -2);
  for (int k = 0; k < 6; ++k) {
    const int64_t x = x0 + 40 + 60 * k, y = y0 + 40 + 45 * (k % 3);
    if (k % 2) {
      d.fill(x, y, 14, 2, -2);  // a ring
      d.fill(x, y + 12, 14, 2, -2);
      d.fill(x, y, 2, 14, -2);
      d.fill(x + 12, y, 2, 14, -2);
    } else {
      d.fill(x, y, 2, 16, -2);  // a bar
    }
  }
  check_turned(d, {0.0, 40.0, -35.0});
}

// A photograph beside the text: light coins on a dark ground, their
// relief in marks of a letter's size, some coins cut by its edges.  Its
// marks and rims give no line; the text beside it keeps all its letters.
TEST(TextLines, PhotographOfCoinsBesideTextGivesNoLine) {
  const drawing text = paragraph(8);
  drawing d = placed(text, text.width + 300, text.height, 0);
  const int64_t x0 = text.width + 20, y0 = 20, w = 260, h = text.height - 40;
  d.fill(x0, y0, w, h, -3);
  for (int64_t cy = y0 - 10; cy < y0 + h + 30; cy += 62)
    for (int64_t cx = x0 + (cy / 62 % 2) * 30 - 15; cx < x0 + w + 30; cx += 60)
      for (int64_t y = cy - 25; y <= cy + 25; ++y)
        for (int64_t x = cx - 25; x <= cx + 25; ++x) {
          if (x < x0 || y < y0 || x >= x0 + w || y >= y0 + h) continue;
          const int64_t r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
          if (r2 > 25 * 25) continue;
          // the relief: blobs of a letter's size on the coin
          const bool relief = r2 < 18 * 18 && ((x - cx + 40) / 7 + (y - cy + 40) / 9) % 3 == 0;
          d.label[size_t(y * d.width + x)] = relief ? -5 : -4;
        }
  check_turned(d, {0.0, -8.0, 25.0});
}

TEST(TextLines, EveryTypeLightOnDarkAndNonFinitePixels) {
  const page p = turned(paragraph(4), -9.0);
  found_lines ref;
  find(p.grey, IMG_UINT8, p.width, p.height, &ref);
  check_owners(p, ref);
  const size_t n = p.grey.size();
  auto same_lines = [&](const found_lines &f) {
    ASSERT_EQ(f.lines->count, ref.lines->count);
    EXPECT_EQ(f.owners, ref.owners);
  };
  {
    std::vector<int16_t> g(n);
    for (size_t i = 0; i < n; ++i) g[i] = int16_t(p.grey[i] * 100 - 12000);
    found_lines f;
    find(g, IMG_INT16, p.width, p.height, &f);
    same_lines(f);
  }
  {
    std::vector<double> g(n);
    for (size_t i = 0; i < n; ++i) g[i] = p.grey[i] / 255.0;
    found_lines f;
    find(g, IMG_DOUBLE, p.width, p.height, &f);
    same_lines(f);
  }
  {
    std::vector<uint8_t> g(n);
    for (size_t i = 0; i < n; ++i) g[i] = uint8_t(255 - p.grey[i]);
    found_lines f, told;
    find(g, IMG_UINT8, p.width, p.height, &f);
    same_lines(f);
    find(g, IMG_UINT8, p.width, p.height, &told, 0);
    same_lines(told);
  }
  {
    // NaN and infinite pixels on the paper count as paper
    std::vector<float> g(n);
    for (size_t i = 0; i < n; ++i) g[i] = float(p.grey[i]);
    for (size_t i = 0; i < n; i += 997)
      if (p.truth[i] == 0) g[i] = i % 2 ? NAN : INFINITY;
    found_lines f;
    find(g, IMG_FLOAT, p.width, p.height, &f);
    check_owners(p, f);
  }
}

TEST(TextLines, NoTextNoLine) {
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    const int64_t w = 200, h = 120;
    std::vector<double> g(size_t(w * h), 200.0);
    if (kind == 1) std::fill(g.begin(), g.end(), NAN);
    if (kind == 2) {
      std::mt19937 rng(9);
      std::normal_distribution<double> noise(128.0, 20.0);
      for (double &v : g) v = noise(rng);
    }
    found_lines f;
    find(g, IMG_DOUBLE, w, h, &f);
    EXPECT_EQ(f.lines->count, 0);
    EXPECT_EQ(f.lines->characters, 0);
    EXPECT_EQ(f.lines->slope, 0.0);
    EXPECT_TRUE(std::all_of(f.owners.begin(), f.owners.end(), [](int64_t o) { return o == 0; }));
  }
  // one pixel
  const uint8_t one = 3;
  img_text_lines_t *r =
      img_text_lines_new(IMG_UINT8, &one, 0, 1, 1, 1, -1, 15, -1.0, 4, 100, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->count, 0);
  img_text_lines_destroy(r);
  img_text_lines_destroy(nullptr);
}

TEST(TextLines, SameResultWithTrapsOn) {
  RASTIX_SKIP_WITHOUT_TRAPS(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  const page p = turned(paragraph(3), 2.0);
  std::vector<double> g(p.grey.begin(), p.grey.end());
  g[5] = NAN;
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  img_text_lines_t *r = img_text_lines_new(IMG_DOUBLE, g.data(), 0, p.width, p.height, p.width, -1,
                                           15, -1.0, 4, 100, nullptr);
  fedisableexcept(FE_ALL_EXCEPT);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->count, 3);
  EXPECT_EQ(fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), 0);
  img_text_lines_destroy(r);
}

TEST(TextLines, BadArguments) {
  uint8_t g[16] = {};
  struct {
    const void *data;
    int type;
    int64_t w, h, stride, radius;
    double contrast, hmin, hmax;
    int error;
  } cases[] = {
      {nullptr, IMG_UINT8, 4, 4, 4, 15, -1, 4, 100, EFAULT},
      {g, IMG_UINT8, 0, 4, 4, 15, -1, 4, 100, EINVAL},
      {g, IMG_UINT8, 4, -1, 4, 15, -1, 4, 100, EINVAL},
      {g, IMG_UINT8, 4, 4, 3, 15, -1, 4, 100, EINVAL},
      {g, IMG_COMPLEX_FLOAT, 2, 2, 2, 15, -1, 4, 100, EINVAL},
      {g, IMG_RGB, 2, 2, 2, 15, -1, 4, 100, EINVAL},
      {g, 0, 4, 4, 4, 15, -1, 4, 100, EINVAL},
      {g, IMG_UINT8, 4, 4, 4, -1, -1, 4, 100, EINVAL},
      {g, IMG_UINT8, 4, 4, 4, 15, NAN, 4, 100, EINVAL},
      {g, IMG_UINT8, 4, 4, 4, 15, -1, NAN, 100, EINVAL},
      {g, IMG_UINT8, 4, 4, 4, 15, -1, -1, 100, EINVAL},
      {g, IMG_UINT8, 4, 4, 4, 15, -1, 4, INFINITY, EINVAL},
      {g, IMG_UINT8, 4, 4, 4, 15, -1, 10, 5, EINVAL},
  };
  for (const auto &c : cases) {
    errno = 0;
    EXPECT_EQ(img_text_lines_new(c.type, c.data, 0, c.w, c.h, c.stride, -1, c.radius, c.contrast,
                                 c.hmin, c.hmax, nullptr),
              nullptr);
    EXPECT_EQ(errno, c.error);
  }
}

TEST(TextLines, ExhaustedMemoryAtEveryAllocation) {
  const page p = turned(paragraph(3), 5.0);
  std::vector<int64_t> owners(p.grey.size());
  const long sites = alloc_sweep::sweep_allocations(
      [&] {
        return img_text_lines_new(IMG_UINT8, p.grey.data(), 0, p.width, p.height, p.width, -1, 15,
                                  -1.0, 4, 100, owners.data());
      },
      [](img_text_lines_t *r) { return r == nullptr; }, img_text_lines_destroy, [] {});
  EXPECT_GT(sites, 10);
}

// A page of a megapixel and more, noisy: the mask, the smoothed page and
// the runs fill blocks of a megabyte and more, which come from the kept
// large blocks and go back to them.
page noisy_large_page(double sigma) {
  page p = turned(placed(paragraph(36), 1040, 1090, 10), 2.0);
  std::mt19937 rng(5);
  std::normal_distribution<double> noise(0.0, sigma);
  for (uint8_t &v : p.grey) v = uint8_t(std::clamp(double(v) + noise(rng), 0.0, 255.0));
  return p;
}

TEST(TextLines, KeptBlocksGiveTheSameLinesAgainAndFailCleanly) {
  const page noisy = noisy_large_page(25.0), clean = turned(paragraph(3), 5.0);
  found_lines first, other, again;
  find(noisy.grey, IMG_UINT8, noisy.width, noisy.height, &first);
  ASSERT_GT(first.lines->count, 30);
  // another page in between: its data left in the kept blocks changes nothing
  find(clean.grey, IMG_UINT8, clean.width, clean.height, &other);
  find(noisy.grey, IMG_UINT8, noisy.width, noisy.height, &again);
  EXPECT_EQ(again.owners, first.owners);
  ASSERT_EQ(again.lines->count, first.lines->count);
  for (int64_t k = 0; k < first.lines->count; ++k) {
    EXPECT_EQ(again.lines->lines[k].count, first.lines->lines[k].count);
    EXPECT_EQ(again.lines->lines[k].slope, first.lines->lines[k].slope);
  }
  // a failure at each of the first allocations (those of the large
  // blocks among them), then at every tenth: a whole sweep would take
  // seconds on a page this size
  long made;
  {
    rastix::test_hooks::scoped_allocation_failure counter;
    found_lines counted;
    find(noisy.grey, IMG_UINT8, noisy.width, noisy.height, &counted);
    made = counter.allocations_made();
  }
  ASSERT_GT(made, 40);
  std::vector<int64_t> owners(noisy.grey.size());
  for (long n = 1; n <= made; n += n < 40 ? 1 : 10) {
    img_text_lines_t *result;
    {
      rastix::test_hooks::scoped_allocation_failure fail(n);
      errno = 0;
      result = img_text_lines_new(IMG_UINT8, noisy.grey.data(), 0, noisy.width, noisy.height,
                                  noisy.width, -1, 15, -1.0, 4, 100, owners.data());
    }
    EXPECT_EQ(result, nullptr) << "allocation " << n;
    EXPECT_EQ(errno, ENOMEM) << "allocation " << n;
    EXPECT_TRUE(alloc_sweep::no_leak()) << "allocation " << n;
    img_text_lines_destroy(result);
  }
  found_lines last;
  find(noisy.grey, IMG_UINT8, noisy.width, noisy.height, &last);
  EXPECT_EQ(last.owners, first.owners);
}

}  // namespace
