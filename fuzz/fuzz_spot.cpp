// fuzz_spot -- img_detect_spot on fuzzed images, weights, thresholds and
// margins, with the floating-point traps on.
//
// The flag image and the count must match the plain detector of the core
// tests bit for bit, on the baseline loops and on the wider ones picked at
// run time; the scratch area is an exact fit of three rows of doubles;
// refused calls leave the flags untouched (or cleared, for a bad type) and
// the count at -1, and a height of 2^31 rows or more is refused before
// anything is written.
#include "fuzz_support.hpp"
#include "spot_reference.hpp"
#include "testing.hpp"

#include <cerrno>

using namespace rastix;

namespace {

double fuzzed_parameter(FuzzedDataProvider &in, double usual) {
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: return fuzz::special_real(in.ConsumeIntegral<uint8_t>());
    case 1: return in.ConsumeFloatingPointInRange<double>(-2.0, 12.0);
    default: return usual;
  }
}

void refusals(FuzzedDataProvider &in) {
  int32_t flags[4] = {7, 7, 7, 7};
  double work[24];
  const uint8_t pixels[4] = {};
  int64_t count = 5;
  const int which = in.ConsumeIntegralInRange<int>(0, 4);
  const int64_t height = which == 3 ? int64_t(INT32_MAX) + in.ConsumeIntegralInRange<int64_t>(1, 3)
                                    : which == 4 ? -in.ConsumeIntegralInRange<int64_t>(0, 2) : 1;
  errno = 0;
  const int rc = img_detect_spot(which == 1 ? nullptr : pixels, IMG_UINT8, 1, height,
                                 which == 0 ? nullptr : flags, &count, 1, 0.5, 0.25, 1, 0, 0,
                                 which == 2 ? nullptr : work);
  FUZZ_CHECK(rc == -1 && count == -1);
  FUZZ_CHECK(errno == (which <= 2 ? EFAULT : EINVAL));
  for (int32_t f : flags) FUZZ_CHECK(f == 7);
  // A bad pixel type with a valid size clears the flags.
  const int32_t bad = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(11, 14)
                                       : in.ConsumeIntegral<int32_t>();
  if (bad < 1 || bad > 10) {
    count = 5;
    errno = 0;
    FUZZ_CHECK(img_detect_spot(pixels, bad, 2, 2, flags, &count, 1, 0.5, 0.25, 1, 0, 0, work) == -1);
    FUZZ_CHECK(errno == EINVAL && count == -1);
    for (int32_t f : flags) FUZZ_CHECK(f == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeIntegralInRange<int>(0, 9) == 0) {
    refusals(in);
    return 0;
  }
  const int32_t type = in.ConsumeIntegralInRange<int32_t>(1, 10);
  const int32_t width = in.ConsumeIntegralInRange<int32_t>(1, in.ConsumeBool() ? 5 : 40);
  const int32_t height = in.ConsumeIntegralInRange<int32_t>(1, 8);
  const test::spot_params q{fuzzed_parameter(in, 1.0),  fuzzed_parameter(in, 0.5),
                            fuzzed_parameter(in, 0.25), fuzzed_parameter(in, 1.0),
                            fuzzed_parameter(in, 0.0),  fuzzed_parameter(in, 0.0)};
  const size_t npixels = size_t(width) * size_t(height);
  fuzz::exact_block src(npixels * pixel_size(type));
  fuzz::fill_pixels(in, type, src.data(), npixels);
  // Bright isolated pixels now and then, so spots are found.
  for (int k = in.ConsumeIntegralInRange<int>(0, 3); k > 0; --k) {
    const size_t p = in.ConsumeIntegralInRange<size_t>(0, npixels - 1);
    std::memset(src.data() + p * pixel_size(type), 0x7f, pixel_size(type));
  }
  fuzz::exact_block flags(npixels * sizeof(int32_t)), work(24 * size_t(width));
  fuzz::fill_pattern(flags.data(), flags.size(), 3);
  const test_hooks::scoped_target forced(test_hooks::baseline_if(in.ConsumeBool()));
  const bool want_count = in.ConsumeBool();
  int64_t count = -5;
  errno = 0;
  const int rc = fuzz::with_traps([&] {
    return img_detect_spot(src.data(), type, width, height, reinterpret_cast<int32_t *>(flags.data()),
                           want_count ? &count : nullptr, q.centre, q.side, q.corner, q.threshold,
                           q.side_margin, q.corner_margin, work.data());
  });
  FUZZ_CHECK(rc == 0);
  std::vector<int32_t> want(npixels);
  const int64_t want_n = dispatch_scalar(type, [&](auto tag) {
    using T = typename decltype(tag)::type;
    fp_trap_guard guard;
    return test::reference_detect<T>(reinterpret_cast<const T *>(src.data()), width, height,
                                     want.data(), q);
  });
  FUZZ_CHECK(std::memcmp(flags.data(), want.data(), flags.size()) == 0);
  if (want_count) FUZZ_CHECK(count == want_n);
  return 0;
}
