// threshold.hpp -- the local threshold with two levels, which the line
// finder shares with img_local_threshold.  Internal to the core layer.
#ifndef RASTIX_THRESHOLD_HPP
#define RASTIX_THRESHOLD_HPP

#include <cstdint>

namespace rastix {

// img_local_threshold with a second, weaker level: MASK is 2 where the
// pixel stands out from its window's mean by more than CONTRAST, 1 where
// only by more than WEAK_CONTRAST, 0 elsewhere.  For the integers of up to
// 32 bits the test is made without a division, d > CONTRAST * N with d =
// S - v N (dark) or v N - S exact in 64 bits and the product rounded once,
// which may differ from img_local_threshold's v < S / N - CONTRAST in the
// last bit.  A NaN WEAK_CONTRAST gives img_local_threshold's mask (1 and
// 0).  Arguments and errors as there.
int local_threshold_levels(int type, const void *data, int64_t offset, int64_t width,
                           int64_t height, int64_t stride, int64_t radius, double contrast,
                           double weak_contrast, int dark, uint8_t *mask, int64_t mask_stride,
                           void *work);

}  // namespace rastix

#endif  // RASTIX_THRESHOLD_HPP
