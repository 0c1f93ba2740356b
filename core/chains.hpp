// chains.hpp -- the internal tools of the chain-pool constructor: short
// lines (a running least-squares fit through segment centres), transformed
// bounding boxes and chain links.  Not installed; not part of the C API,
// declared here so the core tests can reach them.
#ifndef RASTIX_CHAINS_HPP
#define RASTIX_CHAINS_HPP

#include "rastix.h"

#include <cstdint>

// A node of the chain graph is either a segment (level 0) or a chain link
// (level 1 and more).  Both records begin with the same three fields: the
// level, the number of links of the next level that use the node as their
// start or end, and the newest link starting at the node.  The record is
// the one the segment records of rastix.h point to.
struct chainlink {
  int64_t level;                 // start's level + 1
  int64_t users;                 // links of level + 1 that use this one
  struct chainlink *outgoing;    // newest link starting here
  struct chainlink *next;        // next link of the construction, newest first
  struct chainlink *next_outgoing; // next link starting at `start`
  void *start;                   // all segments but the last (segment or link)
  void *end;                     // all segments but the first, same level
  img_segment_t *first;          // first segment of the chain
  img_segment_t *last;           // last segment of the chain
};

namespace rastix {

using chainlink_t = ::chainlink;

// Sums over a set of segments: heights, centres and the two products the
// slope of y on x needs.  MEMBERS is borrowed and must outlive the line.
struct short_line_t {
  double sum_height;
  double sum_x;
  double sum_y;
  double sum_xx;
  double sum_xy;
  int64_t count;
  img_segment_t *const *members;
};

// Fills LINE from the COUNT segments of MEMBERS (all sums 0 for COUNT <= 0).
void short_line_init(short_line_t *line, img_segment_t *const *members, int64_t count);

// 1 when CANDIDATE stays aligned with LINE's segments: the least-squares
// line through all their centres has |slope| <= SLOPE, and every centre,
// the candidate's included, lies within ATOL + RTOL * mean height of it,
// measured vertically.  0 otherwise (also when all centres share one x).
int short_line_accept(const short_line_t *line, const img_segment_t *candidate, double slope,
                      double atol, double rtol);

// Writes to BOX the smallest u, largest u, smallest v and largest v over
// SEGMENT's boundary pixels, with u = a*x + b*y and v = c*x + d*y for the
// transform (a, b, c, d).  The first pixel record always counts; later ones
// whose four link bits are set are interior and skipped.  Four zeros for a
// null segment or one without pixels.
void get_bbox(double box[4], const img_segment_t *segment, const double transform[4]);

// The smallest and largest x of one row of a segment's pixels, counting
// the pixels get_bbox counts (lo > hi: none).
struct row_extent_t {
  int16_t lo, hi;
};

// Writes to ROWS the extents of SEGMENT's rows, from its ymin, and returns
// their number, its height.
int64_t row_extents(const img_segment_t *segment, row_extent_t *rows);

// Writes to BOX the smallest and largest u = a*x + b*y over SEGMENT's
// boundary pixels from its row extents ROWS: for A > 0 and a finite B, the
// same two values as get_bbox, from the two ends of each row.
void u_range(double box[2], const img_segment_t *segment, const row_extent_t *rows, double a,
             double b);

// Takes a link from POOL joining START to END (nodes of one level), puts it
// at the front of *HEAD and of START's outgoing list and counts it as a
// user of both.  Returns 0, or -1 (nothing changed) when the pool cannot
// supply an item.
int chainlink_insert(chainlink_t **head, itempool_t *pool, void *start, void *end);

// Sorts the N segment pointers of A by increasing xcen with a fixed heap
// sort: ties in xcen are frequent, and their order decides which links are
// made, so the order of equal keys is part of the result.
void sort_by_xcen(img_segment_t **a, int64_t n);

// The steps of the chain-pool construction, in order; img_chainpool_new
// runs them on the scratch stack.  Exposed for the tests and benchmarks.

// The construction parameters as the steps use them (see
// img_chainpool_new for their meaning and clamping).
struct chain_params {
  int64_t lmin;
  double size_abs;   // G = 2 satol + 1, or 1 when satol < 0
  double size_up;    // A = 2 + r, r = srtol clamped to 0..1
  double size_down;  // B = 2 - r
  double dmin, dmax; // the halved relative distances, the smaller first
  double slope, aatol, artol, prec;
};

chain_params chain_params_of(int64_t lmin, double satol, double srtol, double drmin,
                             double drmax, double slope, double aatol, double artol,
                             double prec);

// Clears the users and outgoing fields of every segment of SEG.
void clear_bookkeeping(img_segmentation_t *seg);

// Links every acceptable pair of the N segments of A (sorted by xcen),
// looking ahead from each only as far as its size allows, and never past a
// partner aligned with both.  0, or -1 (ENOMEM) when a link cannot be made.
int pair_segments(img_segment_t **a, int64_t n, const chain_params &p, itempool_t *pool,
                  chainlink_t **head);

// Sweeps of growth: each extends the links of the newest level by one
// segment where it stays aligned with the whole chain, until a sweep makes
// no link.  BUFFER (room for every segment) holds the chain under test;
// the segments of the links made by a sweep are kept for the next one in
// blocks pushed on SCRATCH, which are dropped again before the return.
// 0, or -1 (ENOMEM) when a link or a block cannot be made, the blocks then
// left on SCRATCH.
int grow_chains(img_segment_t **buffer, const chain_params &p, itempool_t *pool,
                chainlink_t **head, itemstack_t *scratch);

// Writes the segments of LINK's chain, in order, to OUT; returns how many.
int64_t chain_sequence(const chainlink_t *link, img_segment_t **out);

// Fits CHAIN (its LENGTH segments set, shears 0, transform the identity):
// the slope of its line by successive corrections until one is within
// PREC pixels across the chain, then its slant by search, then its
// deskewed box.  False when the slope cannot be fitted (all centres on one
// column, or no convergence in ten corrections).  ROWS, room for the sum
// of the segments' heights, makes the slant search read row extents
// instead of every pixel, with the same result; null: every pixel.
bool fit_chain(img_chain_t *chain, double prec, row_extent_t *rows);

}  // namespace rastix

#endif  // RASTIX_CHAINS_HPP
