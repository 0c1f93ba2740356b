// inspect.cpp -- the inspection built-ins: is it an image, of which pixel
// type and size.
#include "binding.h"
#include "builtin_support.h"

using namespace rastix;

namespace {

// img_get_type answers in Yorick's numbering of element types, with two
// numbers of its own for the colour layouts.
constexpr long rgb_type_number = 18;
constexpr long rgba_type_number = 19;

image_t only_image(int argc) {
  check_argc(argc, 1);
  image_t img;
  get_image(0, &img);
  return img;
}

bool is_colour(int32_t type) { return type == IMG_RGB || type == IMG_RGBA; }

}  // namespace

Y_ROUTINE Y_is_image(int argc) {
  check_argc(argc, 1);
  image_t img;
  int answer = 0;
  if (inspect_image(0, &img) == image_shape::image)
    answer = is_colour(img.type) ? 3 : img.type == IMG_COMPLEX_DOUBLE ? 2 : 1;
  ypush_int(answer);
}

Y_ROUTINE Y_img_get_type(int argc) {
  check_argc(argc, 1);
  image_t img;
  const image_shape shape = inspect_image(0, &img);
  if (shape == image_shape::bad_data_type) y_error("bad data type for an image");
  if (shape == image_shape::bad_dimensions) y_error("bad dimensions for an image");
  ypush_long(img.type == IMG_RGB    ? rgb_type_number
             : img.type == IMG_RGBA ? rgba_type_number
                                    : long(yarg_typeid(0)));
}

Y_ROUTINE Y_img_is_color(int argc) { ypush_int(is_colour(only_image(argc).type)); }

Y_ROUTINE Y_img_is_rgb(int argc) { ypush_int(only_image(argc).type == IMG_RGB); }

Y_ROUTINE Y_img_is_rgba(int argc) { ypush_int(only_image(argc).type == IMG_RGBA); }

Y_ROUTINE Y_img_is_complex(int argc) { ypush_int(only_image(argc).type == IMG_COMPLEX_DOUBLE); }

Y_ROUTINE Y_img_get_width(int argc) { ypush_long(only_image(argc).width); }

Y_ROUTINE Y_img_get_height(int argc) { ypush_long(only_image(argc).height); }
