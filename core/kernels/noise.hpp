// noise.hpp -- the entry point of the noise estimate kernels.  Internal to
// the core layer.
#ifndef RASTIX_KERNELS_NOISE_HPP
#define RASTIX_KERNELS_NOISE_HPP

#include "target.hpp"

#include <cstdint>

namespace rastix::noise {

// The sum of the squared mixed second differences h^2 over the 2 x 2
// blocks of the WIDTH x HEIGHT rectangle at DATA (row stride STRIDE).
using noise_fn = double (*)(const void *data, int64_t width, int64_t height, int64_t stride);

// The build for target TARGET of the sum of pixel type code TYPE (1..10).
template <simd::target Target>
RASTIX_KERNEL_ENTRY noise_fn kernel_for(int32_t type);

}  // namespace rastix::noise

#endif  // RASTIX_KERNELS_NOISE_HPP
