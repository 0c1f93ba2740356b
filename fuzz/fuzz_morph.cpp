// fuzz_morph -- img_morph_lmin_lmax and its two shorthands on fuzzed
// images of the ten scalar types, radii and strides, with the traps on.
//
// Both results must match the plain scan of the core tests bit for bit
// (signed zeros and NaN included), on the baseline and the run-time
// selected loops, in every row layout, and when the fast path's work block
// cannot be had (an injected allocation failure: the function falls back
// to the direct scan, memory is no cause of failure).  The table must hold
// the disc's half-widths; pixels between result rows stay untouched;
// refused calls write neither the table nor a result.
#include "fuzz_support.hpp"
#include "morph_reference.hpp"
#include "testing.hpp"

#include <cerrno>

using namespace rastix;

namespace {

template <class T>
void run(FuzzedDataProvider &in, int64_t w, int64_t h, int64_t radius) {
  fuzz::placed_rect s{pixel_code<T>::value, w, h, 0, w + in.ConsumeIntegralInRange<int64_t>(0, 2)};
  fuzz::placed_rect a{s.type, w, h, 0, w + in.ConsumeIntegralInRange<int64_t>(0, 2)};
  fuzz::placed_rect b{s.type, w, h, 0, w + in.ConsumeIntegralInRange<int64_t>(0, 2)};
  fuzz::exact_block src(s.bytes()), lmin(a.bytes()), lmax(b.bytes());
  // Few distinct values, signed zeros and NaN among them, make ties.
  unsigned char palette[4 * sizeof(T)];
  fuzz::fill_pixels(in, s.type, palette, 4);
  fuzz::fill_pixels(in, s.type, src.data(), s.pixels());
  for (size_t p = 0; p < s.pixels(); ++p)
    if (in.ConsumeBool())
      std::memcpy(src.data() + p * sizeof(T),
                  palette + in.ConsumeIntegralInRange<int>(0, 3) * sizeof(T), sizeof(T));
  const int which = in.ConsumeIntegralInRange<int>(0, 2);  // both, lmin only, lmax only
  fuzz::fill_pattern(lmin.data(), lmin.size(), 11);
  fuzz::fill_pattern(lmax.data(), lmax.size(), 13);
  const auto min_before = lmin.snapshot(), max_before = lmax.snapshot();
  T *pmin = which == 2 ? nullptr : reinterpret_cast<T *>(lmin.data());
  T *pmax = which == 1 ? nullptr : reinterpret_cast<T *>(lmax.data());
  std::vector<int64_t> table(size_t(2 * radius + 1), -9);

  const test_hooks::scoped_target forced(test_hooks::baseline_if(in.ConsumeBool()));
  const test_hooks::scoped_morph_layout layout(
      test_hooks::morph_layout(in.ConsumeIntegralInRange<int>(0, 2)));
  const long fail_at = in.ConsumeIntegralInRange<int>(0, 3) == 0 ? 1 : 0;
  const int rc = [&] {
    const test_hooks::scoped_allocation_failure fail(fail_at);
    errno = 0;
    return fuzz::with_traps([&] {
      if (which == 1)
        return img_morph_erosion(s.type, w, h, src.data(), s.stride, radius, table.data(), pmin, a.stride);
      if (which == 2)
        return img_morph_dilation(s.type, w, h, src.data(), s.stride, radius, table.data(), pmax, b.stride);
      return img_morph_lmin_lmax(s.type, w, h, src.data(), s.stride, radius, table.data(), pmin,
                                 a.stride, pmax, b.stride);
    });
  }();
  FUZZ_CHECK(rc == 0);
  FUZZ_CHECK(table == morph_reference::disc_table(radius));

  fuzz::exact_block want_min(a.bytes()), want_max(b.bytes());
  std::memcpy(want_min.data(), min_before.data(), a.bytes());
  std::memcpy(want_max.data(), max_before.data(), b.bytes());
  {
    fp_trap_guard guard;
    morph_reference::lmin_lmax<T>(w, h, reinterpret_cast<const T *>(src.data()), s.stride, radius,
                                  pmin ? reinterpret_cast<T *>(want_min.data()) : nullptr, a.stride,
                                  pmax ? reinterpret_cast<T *>(want_max.data()) : nullptr, b.stride);
  }
  // Bit for bit, gaps between rows included (the reference leaves them).
  FUZZ_CHECK(std::memcmp(lmin.data(), want_min.data(), a.bytes()) == 0);
  FUZZ_CHECK(std::memcmp(lmax.data(), want_max.data(), b.bytes()) == 0);
}

void refusals(FuzzedDataProvider &in) {
  int64_t table[8] = {-9, -9, -9, -9, -9, -9, -9, -9};
  double src[4] = {1, 2, 3, 4}, out[4] = {7, 7, 7, 7};
  const int which = in.ConsumeIntegralInRange<int>(0, 7);
  int type = IMG_DOUBLE;
  int64_t w = 2, h = 2, ss = 2, r = 1, os = 2;
  switch (which) {
    case 0: r = -in.ConsumeIntegralInRange<int64_t>(1, 3); break;
    case 1: r = in.ConsumeIntegralInRange<int64_t>(3037000500, INT64_MAX); break;  // r (r + 1) overflows
    case 2: w = -in.ConsumeIntegralInRange<int64_t>(0, 2); break;
    case 3: h = -in.ConsumeIntegralInRange<int64_t>(0, 2); break;
    case 4: ss = 1; break;
    case 5: os = 1; break;
    case 6: type = in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(11, 14) : in.ConsumeIntegral<int>();
            if (type >= 1 && type <= 10) type = 0;
            break;
    default: break;
  }
  errno = 0;
  const int rc = img_morph_lmin_lmax(type, w, h, which == 7 ? nullptr : src, ss, r,
                                     which == 7 && in.ConsumeBool() ? nullptr : table, out, os,
                                     nullptr, 0);
  FUZZ_CHECK(rc == -1 && errno == (which == 7 ? EFAULT : EINVAL));
  for (int64_t t : table) FUZZ_CHECK(t == -9);
  for (double o : out) FUZZ_CHECK(o == 7);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeIntegralInRange<int>(0, 9) == 0) {
    refusals(in);
    return 0;
  }
  const int32_t type = in.ConsumeIntegralInRange<int32_t>(1, 10);
  const int64_t w = in.ConsumeIntegralInRange<int64_t>(1, in.ConsumeBool() ? 6 : 48);
  const int64_t h = in.ConsumeIntegralInRange<int64_t>(1, in.ConsumeBool() ? 6 : 24);
  const int64_t radius = in.ConsumeBool() ? in.ConsumeIntegralInRange<int64_t>(0, 3)
                                          : in.ConsumeIntegralInRange<int64_t>(0, 40);
  dispatch_scalar(type, [&](auto tag) {
    using T = typename decltype(tag)::type;
    run<T>(in, w, h, radius);
  });
  return 0;
}
