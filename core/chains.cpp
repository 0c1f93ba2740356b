// chains.cpp -- chains of character-like segments lying on a line: short
// lines, chain links, the chain-pool constructor and its accessors.
//
// The constructor sorts the segments by centre, links every acceptable
// pair (level 1), then grows chains one segment at a time: a link of level
// L joined to a link of level L that starts where it ends makes a link of
// level L + 1, when the extra segment stays aligned.  The links no longer
// link uses are the chains; each is fitted with its two shears and box.
#include "chains.hpp"

#include "alloc.hpp"
#include "fields.hpp"
#include "pixel.hpp"
#include "scratch_stack.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace rastix {

namespace {

// The three leading fields of a node, read through the record it really
// is: the level, the first field of both, tells which.
int64_t node_level(const void *node) { return *static_cast<const int64_t *>(node); }

int64_t &node_users(void *node) {
  if (node_level(node) == 0) return static_cast<img_segment_t *>(node)->users;
  return static_cast<chainlink_t *>(node)->users;
}

chainlink_t *node_outgoing(const void *node) {
  if (node_level(node) == 0)
    return static_cast<const img_segment_t *>(node)->outgoing;
  return static_cast<const chainlink_t *>(node)->outgoing;
}

void set_node_outgoing(void *node, chainlink_t *link) {
  if (node_level(node) == 0)
    static_cast<img_segment_t *>(node)->outgoing = link;
  else
    static_cast<chainlink_t *>(node)->outgoing = link;
}

// Vertical distance of the centre (x, y) from the line of slope S through
// (MX, MY).
double residual(double x, double y, double mx, double my, double s) {
  return std::fabs((x - mx) * s - (y - my));
}

}  // namespace

void short_line_init(short_line_t *line, img_segment_t *const *members, int64_t count) {
  double sh = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int64_t i = 0; i < count; ++i) {
    const img_segment_t *s = members[i];
    sh += double(s->height);
    sx += s->xcen;
    sy += s->ycen;
    sxx += s->xcen * s->xcen;
    sxy += s->xcen * s->ycen;
  }
  line->sum_height = sh;
  line->sum_x = sx;
  line->sum_y = sy;
  line->sum_xx = sxx;
  line->sum_xy = sxy;
  line->count = count;
  line->members = members;
}

int short_line_accept(const short_line_t *line, const img_segment_t *candidate, double slope,
                      double atol, double rtol) {
  const int64_t n1 = line->count + 1;
  if (n1 <= 0) return 0;
  const double N = double(n1), w = 1.0 / N;
  const double x = candidate->xcen, y = candidate->ycen, h = double(candidate->height);
  const double mx = (line->sum_x + x) * w;
  const double vx = (x * x + line->sum_xx) * w - mx * mx;
  if (!(vx > 0)) return 0;
  const double my = (line->sum_y + y) * w;
  const double s = ((x * y + line->sum_xy) * w - mx * my) / vx;
  if (std::fabs(s) > slope) return 0;
  const double tol = (h + line->sum_height) / N * rtol + atol;
  if (residual(x, y, mx, my, s) > tol) return 0;
  for (int64_t i = 0; i < line->count; ++i) {
    const img_segment_t *m = line->members[i];
    if (residual(m->xcen, m->ycen, mx, my, s) > tol) return 0;
  }
  return 1;
}

void get_bbox(double box[4], const img_segment_t *segment, const double transform[4]) {
  if (segment == nullptr || segment->count <= 0) {
    box[0] = box[1] = box[2] = box[3] = 0;
    return;
  }
  const double a = transform[0], b = transform[1], c = transform[2], d = transform[3];
  const img_segment_pixel_t *p = segment->pixels;
  double x = p->x, y = p->y;
  double umin = a * x + b * y, umax = umin;
  double vmin = c * x + d * y, vmax = vmin;
  for (int64_t i = 1; i < segment->count; ++i) {
    if ((p[i].link & 15) == 15) continue;
    x = p[i].x;
    y = p[i].y;
    const double u = a * x + b * y, v = c * x + d * y;
    if (u < umin) umin = u;
    if (u > umax) umax = u;
    if (v < vmin) vmin = v;
    if (v > vmax) vmax = v;
  }
  box[0] = umin;
  box[1] = umax;
  box[2] = vmin;
  box[3] = vmax;
}

int64_t row_extents(const img_segment_t *segment, row_extent_t *rows) {
  const int64_t h = segment->height;
  for (int64_t r = 0; r < h; ++r) rows[r] = {INT16_MAX, INT16_MIN};
  const img_segment_pixel_t *p = segment->pixels;
  for (int64_t i = 0; i < segment->count; ++i) {
    if (i > 0 && (p[i].link & 15) == 15) continue;
    row_extent_t &row = rows[p[i].y - segment->ymin];
    if (p[i].x < row.lo) row.lo = p[i].x;
    if (p[i].x > row.hi) row.hi = p[i].x;
  }
  return h;
}

void u_range(double box[2], const img_segment_t *segment, const row_extent_t *rows, double a,
             double b) {
  bool first = true;
  for (int64_t r = 0; r < segment->height; ++r) {
    if (rows[r].lo > rows[r].hi) continue;
    const double y = double(segment->ymin + r);
    // a*x + b*y grows with x for a > 0, however it rounds: the ends of
    // the row give its smallest and largest u.
    const double lo = a * double(rows[r].lo) + b * y, hi = a * double(rows[r].hi) + b * y;
    if (first || lo < box[0]) box[0] = lo;
    if (first || hi > box[1]) box[1] = hi;
    first = false;
  }
  if (first) box[0] = box[1] = 0;
}

int chainlink_insert(chainlink_t **head, itempool_t *pool, void *start, void *end) {
  auto *link = static_cast<chainlink_t *>(itempool_new_item(pool));
  if (link == nullptr) return -1;
  std::memset(link, 0, sizeof *link);
  link->level = node_level(start) + 1;
  link->next = *head;
  *head = link;
  link->next_outgoing = node_outgoing(start);
  set_node_outgoing(start, link);
  link->start = start;
  ++node_users(start);
  link->end = end;
  ++node_users(end);
  link->first = node_level(start) > 0 ? static_cast<chainlink_t *>(start)->first
                                      : static_cast<img_segment_t *>(start);
  link->last = node_level(end) > 0 ? static_cast<chainlink_t *>(end)->last
                                   : static_cast<img_segment_t *>(end);
  return 0;
}

void sort_by_xcen(img_segment_t **a, int64_t n) {
  if (n < 2) return;
  int64_t l = n / 2, r = n - 1;
  for (;;) {
    img_segment_t *v;
    if (l > 0) {
      v = a[--l];
    } else {
      v = a[r];
      a[r] = a[0];
      if (--r == 0) {
        a[0] = v;
        return;
      }
    }
    int64_t i = l, j = 2 * l + 1;
    while (j <= r) {
      if (j < r && a[j]->xcen < a[j + 1]->xcen) ++j;
      if (!(v->xcen < a[j]->xcen)) break;
      a[i] = a[j];
      i = j;
      j = 2 * j + 1;
    }
    a[i] = v;
  }
}

chain_params chain_params_of(int64_t lmin, double satol, double srtol, double drmin,
                             double drmax, double slope, double aatol, double artol,
                             double prec) {
  chain_params p;
  p.lmin = lmin;
  p.size_abs = satol < 0 ? 1.0 : 2.0 * satol + 1.0;
  const double r = srtol < 0 ? 0.0 : (srtol > 1 ? 1.0 : srtol);
  p.size_up = 2.0 + r;
  p.size_down = 2.0 - r;
  const double half_min = drmin < 0 ? 0.0 : drmin / 2;
  const double half_max = drmax < 0 ? 0.0 : drmax / 2;
  const bool ordered = drmin <= drmax;
  p.dmin = ordered ? half_min : half_max;
  p.dmax = ordered ? half_max : half_min;
  p.slope = slope < 0 ? 0.0 : slope;
  p.aatol = aatol < 0 ? 0.0 : aatol;
  p.artol = artol < 0 ? 0.0 : artol;
  p.prec = prec < 0 ? 0.0 : prec;
  return p;
}

int pair_segments(img_segment_t **a, int64_t n, const chain_params &p, itempool_t *pool,
                  chainlink_t **head) {
  for (int64_t k = 0; k + 1 < n; ++k) {
    img_segment_t *sp = a[k];
    const double hp = double(sp->height), wp = double(sp->width);
    const double hi = (p.size_up * hp + p.size_abs) / p.size_down;
    const double lo = (p.size_down * hp - p.size_abs) / p.size_up;
    const double xlim = (hp + hi) * p.dmax + sp->xcen;
    for (int64_t m = k + 1; m < n && a[m]->xcen < xlim; ++m) {
      img_segment_t *ss = a[m];
      const double hs = double(ss->height), ws = double(ss->width);
      const double dx = ss->xcen - sp->xcen;
      if (!(lo < hs && hs < hi)) continue;
      if (!(std::fabs(ss->ycen - sp->ycen) <= p.slope * std::fabs(dx))) continue;
      if (!(dx >= (ws + wp) * p.dmin + 1)) continue;
      if (!(dx <= (hs + hp) * p.dmax)) continue;
      if (sp->outgoing != nullptr) {
        // Do not skip over a partner aligned with both.
        img_segment_t *pair[2] = {sp, ss};
        short_line_t line;
        short_line_init(&line, pair, 2);
        bool skips = false;
        for (const chainlink_t *z = sp->outgoing; z != nullptr && !skips; z = z->next_outgoing)
          skips = short_line_accept(&line, z->last, p.slope, p.aatol, p.artol) != 0;
        if (skips) continue;
      }
      if (chainlink_insert(head, pool, sp, ss) != 0) return -1;
    }
  }
  return 0;
}

int64_t chain_sequence(const chainlink_t *link, img_segment_t **out) {
  const void *node = link;
  int64_t k = 0;
  while (node_level(node) > 0) {
    const auto *l = static_cast<const chainlink_t *>(node);
    out[k++] = l->first;
    node = l->end;
  }
  out[k++] = static_cast<img_segment_t *>(const_cast<void *>(node));
  return k;
}

int grow_chains(img_segment_t **buffer, const chain_params &p, itempool_t *pool,
                chainlink_t **head, itemstack_t *scratch) {
  // The segments of the links of the level being extended, kept from the
  // sweep that made them, in the order it made them (the list runs the
  // other way): walking down each link's ends instead would miss the cache
  // at every step.  Null for the links of the pairing.
  img_segment_t **held = nullptr;
  int64_t held_count = 0;
  bool grew = *head != nullptr;
  while (grew) {
    grew = false;
    chainlink_t *const newest = *head;  // links made by this sweep go before it
    const int64_t level = newest->level, n = level + 1;
    int64_t room = 0;  // links this sweep may make
    for (const chainlink_t *x = newest; x != nullptr && x->level == level; x = x->next)
      for (const chainlink_t *z = node_outgoing(x->end); z != nullptr; z = z->next_outgoing)
        ++room;
    if (room == 0) break;
    auto **made = static_cast<img_segment_t **>(
        itemstack_push_dynamic(scratch, size_t(room * (n + 1)) * sizeof(img_segment_t *), 0));
    if (made == nullptr) return -1;
    int64_t count = 0, walked = 0;
    for (chainlink_t *x = newest; x != nullptr && x->level == level; x = x->next, ++walked) {
      const chainlink_t *after = node_outgoing(x->end);
      if (after == nullptr) continue;
      img_segment_t **members = buffer;
      if (held != nullptr)
        members = held + (held_count - 1 - walked) * n;
      else
        chain_sequence(x, buffer);
      short_line_t line;
      short_line_init(&line, members, n);
      for (const chainlink_t *z = after; z != nullptr; z = z->next_outgoing) {
        if (!short_line_accept(&line, z->last, p.slope, p.aatol, p.artol)) continue;
        if (chainlink_insert(head, pool, x, const_cast<chainlink_t *>(z)) != 0) return -1;
        img_segment_t **segments = made + count * (n + 1);
        std::memcpy(segments, members, size_t(n) * sizeof *segments);
        segments[n] = z->last;
        ++count;
        grew = true;
      }
    }
    if (held != nullptr) {  // the previous level's segments lie just below
      itemstack_swap(scratch, 0, 1);
      itemstack_drop(scratch, 1);
    }
    held = made;
    held_count = count;
  }
  if (held != nullptr) itemstack_drop(scratch, 1);
  return 0;
}

namespace {

bool is_candidate(const chainlink_t *link) { return link->users == 0; }

// Widens BOX to hold B; the first box is taken as it is.
void widen_box(double box[4], const double b[4], bool first) {
  if (first || b[0] < box[0]) box[0] = b[0];
  if (first || b[1] > box[1]) box[1] = b[1];
  if (first || b[2] < box[2]) box[2] = b[2];
  if (first || b[3] > box[3]) box[3] = b[3];
}

// The box of CHAIN's segments under its current transform.
void chain_box(const img_chain_t *chain, double box[4]) {
  for (int64_t i = 0; i < chain->length; ++i) {
    double b[4];
    get_bbox(b, chain->segments[i], chain->transform);
    widen_box(box, b, i == 0);
  }
}

// Sum of the gaps between successive segments along u when the characters
// are sheared by T: the right shear makes upright characters, which leave
// the widest gaps.  ROWS, when not null, holds the row extents of the
// chain's segments one after the other.
double gap_sum(const img_chain_t *chain, double t, const row_extent_t *rows) {
  const double transform[4] = {1.0, -t, -chain->vertical_shear, 1.0};
  double sum = 0, previous_umax = 0;
  for (int64_t i = 0; i < chain->length; ++i) {
    const img_segment_t *s = chain->segments[i];
    double box[4];
    if (rows != nullptr) {
      u_range(box, s, rows, transform[0], transform[1]);
      rows += s->height;
    } else {
      get_bbox(box, s, transform);
    }
    if (i > 0) sum += box[0] - previous_umax;
    previous_umax = box[1];
  }
  return sum;
}

}  // namespace

bool fit_chain(img_chain_t *chain, double prec, row_extent_t *rows) {
  const int64_t L = chain->length;
  if (L <= 0) return false;
  double box[4] = {0, 0, 0, 0};
  for (int j = 1;; ++j) {
    double su = 0, sv = 0, suu = 0, suv = 0;
    for (int64_t i = 0; i < L; ++i) {
      const img_segment_t *s = chain->segments[i];
      double b[4], u, v;
      if (j == 1) {
        b[0] = double(s->xmin);
        b[1] = double(s->xmax);
        b[2] = double(s->ymin);
        b[3] = double(s->ymax);
        u = s->xcen;
        v = s->ycen;
      } else {
        get_bbox(b, s, chain->transform);
        u = (b[0] + b[1]) * 0.5;
        v = (b[2] + b[3]) * 0.5;
      }
      widen_box(box, b, i == 0);
      su += u;
      sv += v;
      suu += u * u;
      suv += u * v;
    }
    const double w = 1.0 / double(L);
    const double mu = su * w;
    const double var = suu * w - mu * mu;
    if (!(var > 0)) return false;
    const double s = (suv * w - (w * sv) * mu) / var;
    const double tol = prec / ((1 + box[1]) - box[0]);
    chain->vertical_shear += s;
    chain->transform[2] = -chain->vertical_shear;
    if (j >= 2) {
      if (std::fabs(s) <= tol) break;
      if (j == 11) return false;
    }
  }

  const double H = (box[3] + 1) - box[2];
  const double W = (1 + box[1]) - box[0];
  const double step = 0.25 / H;
  const double k_real = std::ceil(((W / double(L)) * 0.5 / H) / step);
  // A huge or undefined bound cannot come from real segments; search nothing.
  const int64_t K = (k_real >= 0 && k_real < 1e9) ? int64_t(k_real) : -1;
  if (K >= 0) {
    if (rows != nullptr) {
      row_extent_t *r = rows;
      for (int64_t i = 0; i < L; ++i) r += row_extents(chain->segments[i], r);
    }
    double best = 0, best_sum = gap_sum(chain, 0.0, rows);
    for (int64_t k = 1; k <= 2 * K; ++k) {
      const double t = (k % 2 == 0) ? step * double(k / 2) : -step * double((k + 1) / 2);
      const double sum = gap_sum(chain, t, rows);
      if (sum > best_sum) {
        best_sum = sum;
        best = t;
      }
    }
    chain->horizontal_shear = best;
    chain->transform[1] = -best;
  }

  chain_box(chain, box);
  chain->xmin = box[0];
  chain->xmax = box[1];
  chain->ymin = box[2];
  chain->ymax = box[3];
  return true;
}

namespace {

// Fails the construction: releases everything on the scratch stack (a
// partly filled pool gives back its chains and its segmentation reference)
// and keeps the errno of the failure.
img_chainpool_t *fail(itemstack_t *scratch) {
  const int error = errno;
  itemstack_drop(scratch, -1);
  errno = error;
  return nullptr;
}

void destroy_pool(void *pool) { img_chainpool_destroy(static_cast<img_chainpool_t *>(pool)); }
void destroy_itempool(void *pool) { itempool_destroy(static_cast<itempool_t *>(pool)); }

}  // namespace

void clear_bookkeeping(img_segmentation_t *seg) {
  if (seg->segments == nullptr) return;
  for (int64_t i = 0; i < seg->number; ++i) {
    seg->segments[i].users = 0;
    seg->segments[i].outgoing = nullptr;
  }
}

namespace {

img_chainpool_t *build(img_segmentation_t *seg, const chain_params &p, int saved_errno) {
  itemstack_t *scratch = open_scratch_stack();
  if (scratch == nullptr) return nullptr;

  itempool_t *links = itempool_new(sizeof(chainlink_t), 20);
  if (links == nullptr) return fail(scratch);
  if (itemstack_push(scratch, links, destroy_itempool) != 0) {
    itempool_destroy(links);
    return fail(scratch);
  }
  const int64_t n = seg->number;
  img_segment_t *records = img_segmentation_get_records(seg);
  if (records == nullptr && n > 0) return fail(scratch);
  auto **a = static_cast<img_segment_t **>(
      itemstack_push_dynamic(scratch, (n > 0 ? size_t(n) : 0) * sizeof(img_segment_t *), 0));
  if (a == nullptr) return fail(scratch);
  for (int64_t i = 0; i < n; ++i) a[i] = &records[i];
  // A segmentation that served a construction before, or a selection
  // copied from one, would otherwise carry that construction's links.
  clear_bookkeeping(seg);
  chainlink_t *head = nullptr;

  sort_by_xcen(a, n);
  if (pair_segments(a, n, p, links, &head) != 0) return fail(scratch);
  if (grow_chains(a, p, links, &head, scratch) != 0) return fail(scratch);

  // The list runs longest first: candidates are the unused links up to the
  // first one too short.
  int64_t candidates = 0;
  for (const chainlink_t *x = head; x != nullptr && x->level + 1 >= p.lmin; x = x->next)
    candidates += is_candidate(x);
  if (candidates == 0) {
    itemstack_drop(scratch, -1);
    errno = saved_errno;
    return nullptr;
  }

  // Room for the row extents of the tallest candidate, read by the slant
  // search; pushed before the pool, which must end on top.
  int64_t rows_room = 0;
  for (const chainlink_t *x = head; x != nullptr && x->level + 1 >= p.lmin; x = x->next) {
    if (!is_candidate(x)) continue;
    const int64_t length = chain_sequence(x, a);
    int64_t rows_needed = 0;
    for (int64_t i = 0; i < length; ++i) rows_needed += a[i]->height;
    if (rows_needed > rows_room) rows_room = rows_needed;
  }
  auto *rows = static_cast<row_extent_t *>(
      itemstack_push_dynamic(scratch, size_t(rows_room) * sizeof(row_extent_t), 0));
  if (rows == nullptr) return fail(scratch);

  auto *pool = static_cast<img_chainpool_t *>(
      mem_calloc(1, sizeof(img_chainpool_t) + size_t(candidates) * sizeof(img_chain_t *)));
  if (pool == nullptr) return fail(scratch);
  if (itemstack_push(scratch, pool, destroy_pool) != 0) {
    mem_free(pool);
    return fail(scratch);
  }
  pool->segmentation = img_segmentation_link(seg);

  for (const chainlink_t *x = head; x != nullptr && x->level + 1 >= p.lmin; x = x->next) {
    if (!is_candidate(x)) continue;
    const int64_t length = x->level + 1;
    auto *chain = static_cast<img_chain_t *>(
        mem_calloc(1, sizeof(img_chain_t) + size_t(length) * sizeof(img_segment_t *)));
    if (chain == nullptr) return fail(scratch);
    pool->chains[pool->number++] = chain;
    chain->length = chain_sequence(x, chain->segments);
    chain->transform[0] = 1;
    chain->transform[3] = 1;
    if (!fit_chain(chain, p.prec, rows)) {
      mem_free(chain);
      pool->chains[--pool->number] = nullptr;
    }
  }

  // Move the pool out of the stack: to the bottom, drop the rest, pop it.
  itemstack_swap(scratch, 0, itemstack_get_number(scratch) - 1);
  itemstack_drop(scratch, itemstack_get_number(scratch) - 1);
  itemstack_item_t entry;
  itemstack_pop(scratch, &entry);
  errno = saved_errno;
  return static_cast<img_chainpool_t *>(entry.data);
}

}  // namespace

}  // namespace rastix

using namespace rastix;

extern "C" {

img_chainpool_t *img_chainpool_new(img_segmentation_t *seg, int64_t lmin, int64_t lmax,
                                   double satol, double srtol, double drmin, double drmax,
                                   double slope, double aatol, double artol, double prec) {
  (void)lmax;  // chains are not cut to a length: every maximal chain is kept
  if (seg == nullptr) {
    errno = EFAULT;
    return nullptr;
  }
  fp_trap_guard guard;
  const int saved_errno = errno;
  const chain_params p =
      chain_params_of(lmin, satol, srtol, drmin, drmax, slope, aatol, artol, prec);
  img_chainpool_t *pool = build(seg, p, saved_errno);
  clear_bookkeeping(seg);  // no segment keeps a pointer into the released links
  return pool;
}

void img_chainpool_destroy(img_chainpool_t *pool) {
  if (pool == nullptr) return;
  img_segmentation_unlink(pool->segmentation);
  for (int64_t i = 0; i < pool->number; ++i) mem_free(pool->chains[i]);
  mem_free(pool);
}

}  // extern "C"

namespace {

bool bad_pool(const img_chainpool_t *pool) {
  if (pool != nullptr) return false;
  errno = EFAULT;
  return true;
}

// Chain INDEX of POOL, or null with errno set.
const img_chain_t *chain_at(const img_chainpool_t *pool, int64_t index) {
  if (bad_pool(pool)) return nullptr;
  if (index < 0 || index >= pool->number) {
    errno = EINVAL;
    return nullptr;
  }
  return pool->chains[index];
}

// Chain K of POOL, K checked by the caller.
const img_chain_t &chain_record(const img_chainpool_t *pool, int64_t k) {
  return *pool->chains[k];
}

template <class T>
T chain_field(const img_chainpool_t *pool, int64_t index, T img_chain_t::*field) {
  return one_field(pool, index, chain_record, field);
}

template <class T>
int chain_fields(const img_chainpool_t *pool, T *out, int64_t length, T img_chain_t::*field) {
  return all_fields(pool, out, length, chain_record, field, empty_out::may_be_null);
}

}  // namespace

extern "C" {

int64_t img_chainpool_get_number(const img_chainpool_t *pool) {
  return bad_pool(pool) ? 0 : pool->number;
}

int64_t img_chainpool_get_image_width(const img_chainpool_t *pool) {
  return bad_pool(pool) ? 0 : pool->segmentation->image_width;
}

int64_t img_chainpool_get_image_height(const img_chainpool_t *pool) {
  return bad_pool(pool) ? 0 : pool->segmentation->image_height;
}

img_segmentation_t *img_chainpool_get_segmentation(const img_chainpool_t *pool) {
  return bad_pool(pool) ? nullptr : pool->segmentation;
}

double img_chainpool_get_vertical_shear(const img_chainpool_t *pool, int64_t index) {
  return chain_field(pool, index, &img_chain_t::vertical_shear);
}

double img_chainpool_get_horizontal_shear(const img_chainpool_t *pool, int64_t index) {
  return chain_field(pool, index, &img_chain_t::horizontal_shear);
}

double img_chainpool_get_xmin(const img_chainpool_t *pool, int64_t index) {
  return chain_field(pool, index, &img_chain_t::xmin);
}

double img_chainpool_get_xmax(const img_chainpool_t *pool, int64_t index) {
  return chain_field(pool, index, &img_chain_t::xmax);
}

double img_chainpool_get_ymin(const img_chainpool_t *pool, int64_t index) {
  return chain_field(pool, index, &img_chain_t::ymin);
}

double img_chainpool_get_ymax(const img_chainpool_t *pool, int64_t index) {
  return chain_field(pool, index, &img_chain_t::ymax);
}

int64_t img_chainpool_get_length(const img_chainpool_t *pool, int64_t index) {
  return chain_field(pool, index, &img_chain_t::length);
}

int img_chainpool_get_vertical_shears(const img_chainpool_t *pool, double *out, int64_t length) {
  return chain_fields(pool, out, length, &img_chain_t::vertical_shear);
}

int img_chainpool_get_horizontal_shears(const img_chainpool_t *pool, double *out, int64_t length) {
  return chain_fields(pool, out, length, &img_chain_t::horizontal_shear);
}

int img_chainpool_get_xmins(const img_chainpool_t *pool, double *out, int64_t length) {
  return chain_fields(pool, out, length, &img_chain_t::xmin);
}

int img_chainpool_get_xmaxs(const img_chainpool_t *pool, double *out, int64_t length) {
  return chain_fields(pool, out, length, &img_chain_t::xmax);
}

int img_chainpool_get_ymins(const img_chainpool_t *pool, double *out, int64_t length) {
  return chain_fields(pool, out, length, &img_chain_t::ymin);
}

int img_chainpool_get_ymaxs(const img_chainpool_t *pool, double *out, int64_t length) {
  return chain_fields(pool, out, length, &img_chain_t::ymax);
}

int img_chainpool_get_lengths(const img_chainpool_t *pool, int64_t *out, int64_t length) {
  return chain_fields(pool, out, length, &img_chain_t::length);
}

int img_chainpool_get_segments(const img_chainpool_t *pool, int64_t index, int64_t *out,
                               int64_t length) {
  if (bad_pool(pool) || (out == nullptr && length != 0)) {
    errno = EFAULT;
    return -1;
  }
  const img_chain_t *chain = chain_at(pool, index);
  if (chain == nullptr) return -1;
  if (length != chain->length) {
    errno = EINVAL;
    return -1;
  }
  const img_segment_t *base = pool->segmentation->segments;
  for (int64_t i = 0; i < length; ++i) out[i] = chain->segments[i] - base;
  return 0;
}

}  // extern "C"
