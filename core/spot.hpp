// spot.hpp -- test hooks of the spot detector (internal, not installed).
#ifndef RASTIX_SPOT_HPP
#define RASTIX_SPOT_HPP

namespace rastix {
namespace spot_testing {
// With YES, img_detect_spot runs its baseline (SSE2) loops even where the
// processor offers the wider ones, so the tests can check both; not
// thread-safe, for the tests only.
void use_baseline(bool yes);
// Whether this processor runs the wider (AVX2) loops.
bool wide_path_available();
}  // namespace spot_testing
}  // namespace rastix

#endif  // RASTIX_SPOT_HPP
