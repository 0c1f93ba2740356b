// morphology.cpp -- the five morphology built-ins over a disc: erosion,
// dilation, both local extrema into two variables, opening and closing.
// Each routine hands its argument count and an operation code to
// img_morph_operation, which runs the core filter once or twice.
#include "binding.h"
#include "builtin_support.h"

#include <cstdint>

using namespace rastix;

namespace {

enum morph_op { op_erosion = 0, op_dilation = 1, op_lmin_lmax = 2, op_opening = 3, op_closing = 4 };

// The largest radius whose r (r + 1) fits a signed 64-bit integer; the
// table of such a radius is far larger than any memory, but beyond it the
// disc itself is undefined.
constexpr int64_t max_radius = 3037000499;

// Filters SRC into LMIN and/or LMAX, both contiguous images like SRC.
void run_filter(const image_t &src, int64_t radius, int64_t *table, void *lmin, void *lmax) {
  if (img_morph_lmin_lmax(src.type, src.width, src.height, src.data, src.width, radius, table,
                          lmin, src.width, lmax, src.width) != 0)
    raise_core_error(refused_pixel_type, "img_morph_lmin_lmax");
}

// Assigns a copy of IMG (at stack position 0) to the global variable REF.
// The variable must not share the array: the user's image, LMIN and LMAX
// stay three arrays, as `b = a` would make them.
void assign_copy(const image_t &img, long ref) {
  image_t copy = img;
  new_image(&copy);
  if (img_copy(img.width, img.height, img.data, img.type, 0, img.width, copy.data, img.type, 0,
               img.width) != 0)
    internal_error("img_copy");
  yput_global(ref, 0);
  yarg_drop(1);
}

void img_morph_operation(int argc, int op) {
  long lmin_ref = -1, lmax_ref = -1;
  if (op == op_lmin_lmax) {
    check_argc(argc, 4);
    lmax_ref = yget_ref(0);
    lmin_ref = yget_ref(1);
    if (lmin_ref < 0 || lmax_ref < 0) y_error("LMIN and LMAX must be simple variables");
    yarg_drop(2);
  } else {
    check_argc(argc, 2);
  }
  const int64_t radius = ygets_l(0);
  yarg_drop(1);
  image_t img;
  get_image(0, &img);
  if (radius < 0) y_error("radius of structuring element must be non-negative");
  if (radius == 0) {
    // No filter and no type check: the input is the result.
    if (op == op_lmin_lmax) {
      assign_copy(img, lmax_ref);
      assign_copy(img, lmin_ref);
    }
    return;
  }
  if (radius > max_radius) y_error("radius of structuring element is too large");
  ypush_check(3);
  int64_t *table = static_cast<int64_t *>(
      ypush_scratch(static_cast<unsigned long>(2 * radius + 1) * sizeof(int64_t), nullptr));
  image_t a = img;
  switch (op) {
    case op_erosion:
      new_image(&a);
      run_filter(img, radius, table, a.data, nullptr);
      return;
    case op_dilation:
      new_image(&a);
      run_filter(img, radius, table, nullptr, a.data);
      return;
    case op_lmin_lmax: {
      new_image(&a);
      yput_global(lmin_ref, 0);
      image_t b = img;
      new_image(&b);
      yput_global(lmax_ref, 0);
      run_filter(img, radius, table, a.data, b.data);
      yarg_drop(4);
      ypush_nil();
      return;
    }
    default: {
      // Opening: dilation of the erosion; closing: erosion of the
      // dilation.  The intermediate image takes the input's place on the
      // stack, below the table.
      const bool opening = op == op_opening;
      new_image(&a);
      run_filter(img, radius, table, opening ? a.data : nullptr, opening ? nullptr : a.data);
      yarg_swap(0, 2);
      yarg_drop(1);
      image_t result = a;
      new_image(&result);
      run_filter(a, radius, table, opening ? nullptr : result.data, opening ? result.data : nullptr);
      return;
    }
  }
}

}  // namespace

Y_ROUTINE Y_img_morph_erosion(int argc) { img_morph_operation(argc, op_erosion); }
Y_ROUTINE Y_img_morph_dilation(int argc) { img_morph_operation(argc, op_dilation); }
Y_ROUTINE Y_img_morph_lmin_lmax(int argc) { img_morph_operation(argc, op_lmin_lmax); }
Y_ROUTINE Y_img_morph_opening(int argc) { img_morph_operation(argc, op_opening); }
Y_ROUTINE Y_img_morph_closing(int argc) { img_morph_operation(argc, op_closing); }
