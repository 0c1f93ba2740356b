// extract.hpp -- the entry point of the extraction kernels.  Internal to
// the core layer.
#ifndef RASTIX_KERNELS_EXTRACT_HPP
#define RASTIX_KERNELS_EXTRACT_HPP

#include "target.hpp"

#include <cstdint>

namespace rastix::extract {

// What one extraction works on; the coefficients map destination
// positions to source positions, and SRC and DST point at the first pixel
// of their rectangles.
struct extract_job {
  const void *src;
  int64_t src_width, src_height, src_stride;
  void *dst;
  int64_t dst_width, dst_height, dst_stride;
  double c[6];
  int64_t row_begin, row_end;  // the destination rows to fill
};

// Fills the rows ROW_BEGIN .. ROW_END - 1 of the destination rectangle of
// JOB; each row is computed from its own index, whatever the range.
using extract_fn = void (*)(const extract_job &job);

// The build for target TARGET of the extraction of pixel type code TYPE
// (1..10).
template <simd::target Target>
RASTIX_KERNEL_ENTRY extract_fn kernel_for(int32_t type);

}  // namespace rastix::extract

#endif  // RASTIX_KERNELS_EXTRACT_HPP
