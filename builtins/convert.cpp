// convert.cpp -- img_convert: an image converted to another pixel type by
// the conversion rules of img_copy (colour to grey through the luma).
#include "binding.h"
#include "builtin_support.h"

using namespace rastix;

Y_ROUTINE Y_img_convert(int argc) {
  check_argc(argc, 2);
  const long type = ygets_l(0);
  image_t src;
  get_image(1, &src);
  // Codes outside 1..14 are refused like the types no Yorick array holds,
  // by new_image; checked here first so that no long is cut to 32 bits.
  image_t dst = {nullptr, src.width, src.height, type >= IMG_INT8 && type <= IMG_RGBA ? int32_t(type) : 0};
  new_image(&dst);
  if (img_copy(src.width, src.height, src.data, src.type, 0, src.width, dst.data, dst.type, 0,
               dst.width) != 0)
    y_error("incompatible pixel types");
}
