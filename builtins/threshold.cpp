// threshold.cpp -- img_local_threshold: the pixels darker (or lighter) than
// the mean of their window by more than a contrast, as a char image.
#include "binding.h"
#include "builtin_support.h"

#include <cerrno>
#include <cmath>

using namespace rastix;

Y_ROUTINE Y_img_local_threshold(int argc) {
  check_argc(argc, 3, 4);
  const long dark = argc == 4 ? ygets_l(0) : 1;
  const double contrast = ygets_d(argc - 3);
  const long radius = ygets_l(argc - 2);
  image_t img;
  get_image(argc - 1, &img);
  if (img.type < IMG_INT8 || img.type > IMG_DOUBLE) y_error("bad pixel type");
  if (radius < 0) y_error("bad radius");
  if (std::isnan(contrast)) y_error("bad contrast");
  void *work = ypush_scratch(size_t(img.width) * 16, nullptr);
  image_t mask = {nullptr, img.width, img.height, IMG_UINT8};
  new_image(&mask);
  static const errno_message failures[] = {{ENOMEM, "insufficient memory"}};
  if (img_local_threshold(img.type, img.data, 0, img.width, img.height, img.width, radius,
                          contrast, int(dark != 0), static_cast<uint8_t *>(mask.data),
                          img.width, work) != 0)
    raise_errno(failures, "unexpected failure");
}
