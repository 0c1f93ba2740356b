// spot.hpp -- the entry point of the spot detection kernels.  Internal to
// the core layer.
#ifndef RASTIX_KERNELS_SPOT_HPP
#define RASTIX_KERNELS_SPOT_HPP

#include "target.hpp"

#include <cstdint>

namespace rastix::spot {

// Detects the spots of the rows Y_BEGIN .. Y_END - 1 of the WIDTH x HEIGHT
// image SRC (both at least 3; 1 <= Y_BEGIN < Y_END <= HEIGHT - 1) into
// FLAGS, with the border rows next to the range, and returns their count;
// Q holds the weights, the threshold and the margins, WORK three rows of
// the working precision.  Ranges are independent of each other.
using detect_fn = int64_t (*)(const void *src, int64_t width, int32_t height, int32_t y_begin,
                              int32_t y_end, int32_t *flags, const double *q, void *work);

// The build for target TARGET of the detector of pixel type code TYPE (1..10).
template <simd::target Target>
RASTIX_KERNEL_ENTRY detect_fn kernel_for(int32_t type);

}  // namespace rastix::spot

#endif  // RASTIX_KERNELS_SPOT_HPP
