// fuzz_chainpool -- img_chainpool_new on segmentations of fuzzed text-like
// and random images, with fuzzed parameters (NaN, negative and extreme
// ones included: the core takes them unchecked), the traps on, and an
// allocation failure injected at a fuzzed point.
//
// A pool holds one reference on its segmentation and gives it back when
// destroyed; every chain has at least two segments (and LMIN), its
// segments belong to the segmentation and come in increasing centre
// order, its transform is (1, -horizontal shear, -vertical shear, 1);
// the accessors agree with the records and follow their errno rules; the
// segments' chain bookkeeping is reset and the scratch stack is empty after
// every call, failed or not.
#include "fuzz_support.hpp"
#include "scratch_stack.hpp"
#include "testing.hpp"

#include <cerrno>
#include <vector>

using namespace rastix;

namespace {

double parameter(FuzzedDataProvider &in, double usual) {
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return fuzz::special_real(in.ConsumeIntegral<uint8_t>());
    case 1: return in.ConsumeFloatingPointInRange<double>(-1.0, 4.0);
    default: return usual;
  }
}

void check_bookkeeping(const img_segmentation_t *seg) {
  for (int64_t k = 0; k < seg->number; ++k)
    FUZZ_CHECK(seg->segments[k].users == 0 && seg->segments[k].outgoing == nullptr);
  FUZZ_CHECK(itemstack_get_number(stack) == 0);
}

void check_pool(FuzzedDataProvider &in, const img_chainpool_t *pool, img_segmentation_t *seg,
                int64_t lmin) {
  const int64_t n = img_chainpool_get_number(pool);
  FUZZ_CHECK(n >= 0 && n == pool->number);
  FUZZ_CHECK(img_chainpool_get_segmentation(pool) == seg);
  FUZZ_CHECK(img_chainpool_get_image_width(pool) == seg->image_width);
  FUZZ_CHECK(img_chainpool_get_image_height(pool) == seg->image_height);
  std::vector<double> v(size_t(n) + 1, -3.0);
  std::vector<int64_t> lengths(size_t(n) + 1, -3);
  FUZZ_CHECK(img_chainpool_get_lengths(pool, lengths.data(), n) == 0);
  FUZZ_CHECK(lengths[size_t(n)] == -3);
  for (int64_t c = 0; c < n; ++c) {
    const img_chain_t *chain = pool->chains[c];
    FUZZ_CHECK(chain->length >= 2 && chain->length >= lmin);
    FUZZ_CHECK(img_chainpool_get_length(pool, c) == chain->length && lengths[size_t(c)] == chain->length);
    FUZZ_CHECK(chain->transform[0] == 1.0 && chain->transform[3] == 1.0);
    const double b = -chain->horizontal_shear, c2 = -chain->vertical_shear;
    FUZZ_CHECK(std::memcmp(&chain->transform[1], &b, sizeof b) == 0);
    FUZZ_CHECK(std::memcmp(&chain->transform[2], &c2, sizeof c2) == 0);
    std::vector<int64_t> segments(size_t(chain->length));
    FUZZ_CHECK(img_chainpool_get_segments(pool, c, segments.data(), chain->length) == 0);
    for (int64_t i = 0; i < chain->length; ++i) {
      const int64_t k = segments[size_t(i)];
      FUZZ_CHECK(k >= 0 && k < seg->number && chain->segments[i] == &seg->segments[k]);
      if (i > 0) FUZZ_CHECK(chain->segments[i - 1]->xcen <= chain->segments[i]->xcen);
    }
    errno = 0;
    FUZZ_CHECK(img_chainpool_get_segments(pool, c, segments.data(), chain->length - 1) == -1 &&
               errno == EINVAL);
    FUZZ_CHECK(img_chainpool_get_xmin(pool, c) == chain->xmin);
    FUZZ_CHECK(img_chainpool_get_ymax(pool, c) == chain->ymax);
  }
  using many_fn = int (*)(const img_chainpool_t *, double *, int64_t);
  using one_fn = double (*)(const img_chainpool_t *, int64_t);
  const struct { one_fn one; many_fn many; } fields[] = {
      {img_chainpool_get_vertical_shear, img_chainpool_get_vertical_shears},
      {img_chainpool_get_horizontal_shear, img_chainpool_get_horizontal_shears},
      {img_chainpool_get_xmin, img_chainpool_get_xmins},
      {img_chainpool_get_xmax, img_chainpool_get_xmaxs},
      {img_chainpool_get_ymin, img_chainpool_get_ymins},
      {img_chainpool_get_ymax, img_chainpool_get_ymaxs}};
  for (const auto &f : fields) {
    FUZZ_CHECK(f.many(pool, v.data(), n) == 0);
    for (int64_t c = 0; c < n; ++c) {
      const double one = f.one(pool, c);
      FUZZ_CHECK(std::memcmp(&one, &v[size_t(c)], sizeof one) == 0);
    }
    errno = 0;
    FUZZ_CHECK(f.one(pool, n) == 0.0 && errno == EINVAL);
    errno = 0;
    FUZZ_CHECK(f.one(nullptr, 0) == 0.0 && errno == EFAULT);
    errno = 0;
    FUZZ_CHECK(f.many(pool, v.data(), n + 1) == -1 && errno == EINVAL);
    errno = 0;
    FUZZ_CHECK(f.many(pool, nullptr, n) == (n == 0 ? 0 : -1));
  }
  errno = 0;
  FUZZ_CHECK(img_chainpool_get_length(pool, -1) == 0 && errno == EINVAL);
  (void)in;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int64_t w = in.ConsumeIntegralInRange<int64_t>(1, 64);
  const int64_t h = in.ConsumeIntegralInRange<int64_t>(1, 20);
  std::vector<uint8_t> image(size_t(w * h), 0);
  if (in.ConsumeBool()) {
    // A line of blobs of similar size, on a slope, sometimes slanted.
    const int64_t bw = in.ConsumeIntegralInRange<int64_t>(1, 5);
    const int64_t bh = in.ConsumeIntegralInRange<int64_t>(1, 9);
    const int64_t gap = in.ConsumeIntegralInRange<int64_t>(1, 5);
    const int slope = in.ConsumeIntegralInRange<int>(-3, 3), slant = in.ConsumeIntegralInRange<int>(-2, 2);
    const int64_t y0 = in.ConsumeIntegralInRange<int64_t>(0, h - 1);
    for (int64_t x0 = in.ConsumeIntegralInRange<int64_t>(0, 3); x0 < w; x0 += bw + gap) {
      const int64_t dh = in.ConsumeIntegralInRange<int64_t>(-1, 1);
      for (int64_t y = 0; y < bh + dh; ++y)
        for (int64_t x = 0; x < bw; ++x) {
          const int64_t px = x0 + x + (slant * y) / 4, py = y0 + y + (slope * x0) / 8;
          if (px >= 0 && px < w && py >= 0 && py < h) image[size_t(py * w + px)] = 200;
        }
    }
  } else {
    for (auto &p : image) p = in.ConsumeBool() ? 200 : 0;
  }
  img_segmentation_t *seg = img_segmentation_new(image.data(), IMG_UINT8, 0, w, h, w, 0.0);
  FUZZ_CHECK(seg != nullptr);
  img_segmentation_link(seg);  // the fuzzer's own reference

  const int64_t lmin = in.ConsumeIntegralInRange<int64_t>(-1, 6);
  const int64_t lmax = in.ConsumeIntegralInRange<int64_t>(-1, 12);
  double satol = parameter(in, IMG_CHAINPOOL_SATOL), srtol = parameter(in, IMG_CHAINPOOL_SRTOL),
         drmin = parameter(in, IMG_CHAINPOOL_DRMIN), drmax = parameter(in, IMG_CHAINPOOL_DRMAX),
         slope = parameter(in, IMG_CHAINPOOL_SLOPE), aatol = parameter(in, IMG_CHAINPOOL_AATOL),
         artol = parameter(in, IMG_CHAINPOOL_ARTOL), prec = parameter(in, IMG_CHAINPOOL_PREC);
  // Wide distances on a long dotted line make the number of candidate
  // chains grow exponentially with the number of dots (20 million chains
  // and three minutes for 121 dots with drmax 10): keep such cases small.
  if (!(drmax <= IMG_CHAINPOOL_DRMAX) && seg->number > 40) drmax = IMG_CHAINPOOL_DRMAX;
  if (const char *dump = std::getenv("RASTIX_FUZZ_DUMP")) {  // the image as rows of 0 and 1
    if (FILE *f = std::fopen(dump, "w")) {
      for (int64_t y = 0; y < h; ++y, std::fputc('\n', f))
        for (int64_t x = 0; x < w; ++x) std::fputc(image[size_t(y * w + x)] ? '1' : '0', f);
      std::fclose(f);
    }
  }
  if (std::getenv("RASTIX_FUZZ_VERBOSE") != nullptr)
    std::fprintf(stderr, "%ldx%ld image, %ld segments; lmin %ld lmax %ld satol %g srtol %g drmin %g "
                 "drmax %g slope %g aatol %g artol %g prec %g\n", long(w), long(h),
                 long(seg->number), long(lmin), long(lmax), satol, srtol, drmin, drmax, slope,
                 aatol, artol, prec);
  const long fail_at = in.ConsumeIntegralInRange<int>(0, 3) == 0 ? in.ConsumeIntegralInRange<long>(1, 12) : 0;
  img_chainpool_t *pool;
  int error;
  long made;
  {
    const test_hooks::scoped_allocation_failure fail(fail_at);
    errno = 12345;
    pool = fuzz::with_traps([&] {
      return img_chainpool_new(seg, lmin, lmax, satol, srtol, drmin, drmax, slope, aatol, artol,
                               prec);
    });
    error = errno;
    made = fail.allocations_made();
  }
  if (std::getenv("RASTIX_FUZZ_VERBOSE") != nullptr)
    std::fprintf(stderr, "%ld chains\n", pool ? long(pool->number) : -1L);
  check_bookkeeping(seg);
  if (pool == nullptr) {
    FUZZ_CHECK(img_segmentation_get_nrefs(seg) == 1);
    if (fail_at != 0 && made >= fail_at) FUZZ_CHECK(error == ENOMEM);
    else FUZZ_CHECK(error == 12345);  // no chain: errno unchanged
  } else {
    FUZZ_CHECK(img_segmentation_get_nrefs(seg) == 2);
    check_pool(in, pool, seg, lmin);
    img_chainpool_destroy(pool);
    FUZZ_CHECK(img_segmentation_get_nrefs(seg) == 1);
  }
  errno = 0;
  FUZZ_CHECK(img_chainpool_new(nullptr, 3, 10, 2, 0.05, 0.4, 2.5, 0.3, 2, 0.05, 0.05) == nullptr &&
             errno == EFAULT);
  img_chainpool_destroy(nullptr);
  img_segmentation_unlink(seg);
  return 0;
}
