// cost.hpp -- the entry point of the L2 cost kernels.  Internal to the core
// layer.
#ifndef RASTIX_KERNELS_COST_HPP
#define RASTIX_KERNELS_COST_HPP

#include "target.hpp"

#include <cstdint>

namespace rastix::cost {

// The L2 cost of img_cost_l2 for checked arguments (see rastix.h).
using cost_fn = double (*)(const void *a, int64_t a_offset, int64_t a_width, int64_t a_height,
                           int64_t a_stride, const void *b, int64_t b_offset, int64_t b_width,
                           int64_t b_height, int64_t b_stride, int64_t xoff, int64_t yoff,
                           double background, double scale);

// The build for target TARGET of the cost of pixel type code TYPE (1..10).
template <simd::target Target>
RASTIX_KERNEL_ENTRY cost_fn kernel_for(int32_t type);

}  // namespace rastix::cost

#endif  // RASTIX_KERNELS_COST_HPP
