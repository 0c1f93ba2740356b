// compare.cpp -- the comparison and resampling built-ins: rectangle
// extraction under an affine transform, the L2 cost of two placed
// sub-images, and the noise estimate.
#include "binding.h"
#include "builtin_support.h"
#include "pixel.hpp"

#include <cmath>
#include <cstdio>

namespace rastix {

// The pixel type two images are both converted to before they are
// compared, indexed by their type codes; 0: they cannot be combined.
// Two colour types give RGBA if either is RGBA; colour and non-colour, 0;
// complex with double (real or complex) gives double complex, else any
// complex gives single complex; otherwise double, then float, win; two
// integer types give the wider width, unsigned only if both are.
extern const int32_t binop_type_table[15][15] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, 1, 3, 3, 5, 5, 7, 7, 9, 10, 11, 12, 0, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0},
    {0, 3, 3, 3, 3, 5, 5, 7, 7, 9, 10, 11, 12, 0, 0},
    {0, 3, 4, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0},
    {0, 5, 5, 5, 5, 5, 5, 7, 7, 9, 10, 11, 12, 0, 0},
    {0, 5, 6, 5, 6, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0},
    {0, 7, 7, 7, 7, 7, 7, 7, 7, 9, 10, 11, 12, 0, 0},
    {0, 7, 8, 7, 8, 7, 8, 7, 8, 9, 10, 11, 12, 0, 0},
    {0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 10, 11, 12, 0, 0},
    {0, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 12, 12, 0, 0},
    {0, 11, 11, 11, 11, 11, 11, 11, 11, 11, 12, 11, 12, 0, 0},
    {0, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 13, 14},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 14, 14}};

// Reads the output dimension at stack position IARG: a length N (an
// integer scalar, N >= 1: start 1, stop N, step 1) or a range start:stop
// or start:stop:step with both ends given.  Fills all four outputs or
// raises an error.
void get_range_or_length(int iarg, int64_t *start, int64_t *stop, int64_t *step, int64_t *length) {
  static const char expecting[] = "expecting a dimension length or a range";
  const int typeid_ = yarg_typeid(iarg);
  if (typeid_ < 0) y_error(expecting);
  if (typeid_ <= Y_LONG) {
    if (yarg_rank(iarg) != 0) y_error(expecting);
    const long n = ygets_l(iarg);
    if (n < 1) y_error("invalid dimension length");
    *start = 1;
    *stop = n;
    *step = 1;
    *length = n;
    return;
  }
  if (typeid_ != Y_RANGE) y_error(expecting);
  long mms[3];
  // An ordinary range with both ends given is the kind 1 with neither of
  // the defaulted-start (16) and defaulted-stop (32) marks.
  if ((yget_range(iarg, mms) & 0x37) != 1) y_error("range must be in the form start:stop[:step]");
  const long first = mms[0], last = mms[1], inc = mms[2];
  if (!((inc > 0 && first <= last) || (inc < 0 && first >= last)))
    y_error("index range step has wrong sign");
  // The span of two extreme ends does not fit 64 bits.
  const __int128 n = (__int128(last) - __int128(first)) / inc + 1;
  if (n > INT64_MAX) y_error("result image is too large");
  *start = first;
  *stop = last;
  *step = inc;
  *length = int64_t(n);
}

}  // namespace rastix

using namespace rastix;

namespace {

constexpr bool is_complex_or_colour(int32_t type) { return type >= IMG_COMPLEX_FLOAT; }

inline bool bounds_inside(long first, long last, int64_t size) {
  return 1 <= first && first <= last && last <= size;
}

}  // namespace

Y_ROUTINE Y_img_extract_rectangle(int argc) {
  double c[6] = {0, 1, 0, 0, 0, 1};
  bool supplied = true;
  if (argc == 9) {
    for (int k = 0; k < 6; ++k) c[k] = ygets_d(5 - k);
    yarg_drop(6);
  } else if (argc == 4) {
    long n = 0;
    const double *coefs = ygeta_d(0, &n, nullptr);
    if (n != 6) y_error("coefficients must be a 6-element array");
    for (int k = 0; k < 6; ++k) c[k] = coefs[k];
    yarg_drop(1);
  } else if (argc == 3) {
    supplied = false;
  } else {
    wrong_number_of_arguments();
  }
  image_t src;
  get_image(2, &src);
  if (is_complex_or_colour(src.type))
    y_error("operations not yet implemented for color or complex images");
  int64_t xs, xstop, xstep, xlen, ys, ystop, ystep, ylen;
  get_range_or_length(1, &xs, &xstop, &xstep, &xlen);
  get_range_or_length(0, &ys, &ystop, &ystep, &ylen);
  if (xstep != 1 || ystep != 1) y_error("step != 1 not yet implemented");
  if (supplied && img_inverse_linear_transform(c, 6, c) != 0)
    y_error("coordinate transform is singular");
  {
    // Coefficients that are not numbers or infinite must not trap here.
    fp_trap_guard guard;
    const double x0 = double(xs), y0 = double(ys);
    c[0] = ((c[1] * x0 + c[2] * y0) - 1.0) + c[0];
    c[3] = ((c[4] * x0 + c[5] * y0) - 1.0) + c[3];
  }
  // Refused before anything is allocated: a pixel count, or a byte count,
  // beyond what any array can hold.
  if (ylen > INT64_MAX / xlen || xlen * ylen > INT64_MAX / int64_t(pixel_size(src.type)))
    y_error("result image is too large");
  image_t dst = {nullptr, xlen, ylen, src.type};
  new_image(&dst);
  if (img_extract_rectangle(src.data, src.type, 0, src.width, src.height, src.width, dst.data,
                            dst.type, 0, xlen, ylen, xlen, c, 1) != 0)
    y_error("unexpected failure");
}

Y_ROUTINE Y_img_cost_l2(int argc) {
  check_argc(argc, 14);
  // Read from the last argument to the first.
  const double scale = ygets_d(0);
  const double background = ygets_d(1);
  const long xoff = ygets_l(2);
  const long yoff = ygets_l(3);
  long b_last_row = ygets_l(4), b_first_row = ygets_l(5);
  long b_last_col = ygets_l(6), b_first_col = ygets_l(7);
  image_t b;
  get_image(8, &b);
  long a_last_row = ygets_l(9), a_first_row = ygets_l(10);
  long a_last_col = ygets_l(11), a_first_col = ygets_l(12);
  image_t a;
  get_image(13, &a);
  const int32_t t = a.type >= 0 && a.type <= 14 && b.type >= 0 && b.type <= 14
                        ? binop_type_table[a.type][b.type]
                        : 0;
  if (t == 0) y_error("incompatible image types");
  if (is_complex_or_colour(t)) y_error("operation not yet implemented for complex or color images");
  if (std::isless(scale, 0.0)) y_error("scale factor must be non-negative");  // NaN passes
  a_first_col = count_back(a_first_col, a.width);
  a_last_col = count_back(a_last_col, a.width);
  a_first_row = count_back(a_first_row, a.height);
  a_last_row = count_back(a_last_row, a.height);
  b_first_col = count_back(b_first_col, b.width);
  b_last_col = count_back(b_last_col, b.width);
  b_first_row = count_back(b_first_row, b.height);
  b_last_row = count_back(b_last_row, b.height);
  fprintf(stderr, "a(%ld:%ld, %ld:%ld) - b(%ld:%ld, %ld:%ld)\n", a_first_col, a_last_col,
          a_first_row, a_last_row, b_first_col, b_last_col, b_first_row, b_last_row);
  if (!bounds_inside(a_first_col, a_last_col, a.width) ||
      !bounds_inside(a_first_row, a_last_row, a.height) ||
      !bounds_inside(b_first_col, b_last_col, b.width) ||
      !bounds_inside(b_first_row, b_last_row, b.height))
    y_error("out of range sub-image bound(s)");
  if (a.type != t) convert_image(13, &a, t);
  if (b.type != t) convert_image(8, &b, t);
  const double cost =
      img_cost_l2(t, a.data, (a_first_row - 1) * a.width + (a_first_col - 1),
                  a_last_col - a_first_col + 1, a_last_row - a_first_row + 1, a.width, b.data,
                  (b_first_row - 1) * b.width + (b_first_col - 1), b_last_col - b_first_col + 1,
                  b_last_row - b_first_row + 1, b.width, xoff, yoff, background, scale);
  if (std::isless(cost, 0.0)) raise_core_error(refused_pixel_type, "img_cost_l2");
  ypush_double(cost);
}

Y_ROUTINE Y_img_estimate_noise(int argc) {
  if (argc != 1 && argc != 2 && argc != 5 && argc != 6) wrong_number_of_arguments();
  image_t img;
  get_image(argc - 1, &img);
  if (argc == 2 || argc == 6) (void)ygets_l(0);  // accepted for compatibility, no effect
  int64_t offset = 0, width = img.width, height = img.height;
  if (argc >= 5) {
    const long first_col = count_back(ygets_l(argc - 2), img.width);
    const long last_col = count_back(ygets_l(argc - 3), img.width);
    const long first_row = count_back(ygets_l(argc - 4), img.height);
    const long last_row = count_back(ygets_l(argc - 5), img.height);
    if (!bounds_inside(first_col, last_col, img.width) ||
        !bounds_inside(first_row, last_row, img.height))
      y_error("out of range sub-image bound(s)");
    offset = (first_row - 1) * img.width + (first_col - 1);
    width = last_col - first_col + 1;
    height = last_row - first_row + 1;
  }
  const double noise = img_estimate_noise(img.type, img.data, offset, width, height, img.width);
  if (std::isless(noise, 0.0)) raise_core_error(refused_pixel_type, "img_estimate_noise");
  ypush_double(noise);
}
