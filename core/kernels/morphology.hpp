// morphology.hpp -- what the morphology driver and its vector kernels
// share: the request, the plan of the fast path, and the kernels' entry
// point.  Internal to the core layer.
#ifndef RASTIX_KERNELS_MORPHOLOGY_HPP
#define RASTIX_KERNELS_MORPHOLOGY_HPP

#include "target.hpp"

#include <cstddef>
#include <cstdint>

namespace rastix::morphology {

struct request {
  int64_t width, height;
  const void *src;
  int64_t src_stride;
  int64_t radius;
  const int64_t *table;
  void *lmin;
  int64_t lmin_stride;
  void *lmax;
  int64_t lmax_stride;
};

// ----------------------------------------------------------- the fast path

// Lanes are counted for the widest vector (64 bytes), so one plan serves
// every instruction set.
constexpr int64_t max_vector_bytes = 64;

// The layout of the fast path and the sizes of its buffers, in elements;
// decided once, outside the typed code.  The buffers of the two results
// are laid out one after the other.
struct plan {
  int64_t rv, rc;        // radius clipped to the rows and to the columns
  int64_t band;          // output rows per band
  int64_t tile;          // output columns per tile
  int64_t row_len;       // elements per buffer row, slack included
  int64_t buf_rows;      // source rows held per band
  int64_t acc_len;       // elements per accumulator row
  size_t buf_elems;      // elements of one result's buffers (rows + accumulators)
  size_t bytes;          // the whole work block
  bool ring;             // streaming rows through a ring instead of bands
  int64_t levels;        // ring: distinct chord half-widths
  int64_t ring_rows;     // ring: source rows held
};

inline int64_t round_up(int64_t n, int64_t m) { return (n + m - 1) / m * m; }

// The work block starts with the pointers to the rows of one fold and the
// marks of the accumulator rows already started (bands), or the level of
// every disc row and the half-width of every level (ring); then the
// buffers.
inline size_t fold_header_bytes(const plan &p) {
  const int64_t marks = p.ring ? (p.rv + 1 + p.levels) * int64_t(sizeof(int64_t)) : p.band;
  return size_t(round_up((2 * p.rv + 1) * int64_t(sizeof(void *)) + marks, max_vector_bytes));
}

// The fast path of one pixel type for the results wanted: fills LMIN and
// LMAX of Q by plan P in the zeroed work block WORK, and sets *ZEROS when
// both +0 and -0 occur in the image (their signs are then settled by the
// caller).
using fast_fn = void (*)(const request &q, const plan &p, void *work, bool *zeros);

// The build of the fast path for target TARGET: type code TYPE (1..10),
// MN for LMIN, MX for LMAX (at least one).
template <simd::target Target>
RASTIX_KERNEL_ENTRY fast_fn kernel_for(int32_t type, bool mn, bool mx);

}  // namespace rastix::morphology

#endif  // RASTIX_KERNELS_MORPHOLOGY_HPP
