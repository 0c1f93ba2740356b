// spot.cpp -- img_detect_spot: the flags of the small bright spots of an
// image, as an int array of the image's size.
#include "binding.h"
#include "builtin_support.h"

#include <cstdint>

using namespace rastix;

Y_ROUTINE Y_img_detect_spot(int argc) {
  check_argc(argc, 7);
  image_t img;
  get_image(6, &img);
  if (img.type < IMG_INT8 || img.type > IMG_DOUBLE) y_error("bad image type");
  const double centre_weight = ygets_d(5);
  const double side_weight = ygets_d(4);
  const double corner_weight = ygets_d(3);
  const double threshold = ygets_d(2);
  const double side_margin = ygets_d(1);
  const double corner_margin = ygets_d(0);
  // The detector counts columns and rows in 32 bits: refuse larger images
  // before the work rows and the flag image are allocated.
  if (img.width > INT32_MAX || img.height > INT32_MAX)
    y_error("image too large for spot detection (at most 2147483647 pixels wide and high)");
  // The detector's three rows of smoothed values, freed with the stack.
  void *work = ypush_scratch(24 * static_cast<unsigned long>(img.width), nullptr);
  const void *pixels = img.data;
  const int32_t source_type = img.type;
  img.type = IMG_INT32;
  new_image(&img);
  const int32_t width = static_cast<int32_t>(img.width);
  int64_t count;
  if (img_detect_spot(pixels, source_type, width, img.height, static_cast<int32_t *>(img.data),
                      &count, centre_weight, side_weight, corner_weight, threshold,
                      side_margin, corner_margin, work) != 0)
    y_error("operation failed (bug?)");
}
