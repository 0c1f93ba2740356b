// inspect.cpp -- the inspection built-ins: is it an image, of which pixel
// type and size.
#include "binding.h"

using namespace rastix;

static void check_one_argument(int argc) {
  if (argc != 1) y_error("wrong number of arguments");
}

Y_ROUTINE Y_is_image(int argc) {
  check_one_argument(argc);
  const int typeid_ = yarg_typeid(0);
  int answer = 0;
  if (pixel_type_of_typeid(typeid_) != 0) {
    long dims[Y_DIMSIZE];
    const int rank = yarg_rank(0);
    if (rank == 2) {
      answer = typeid_ == Y_COMPLEX ? 2 : 1;
    } else if (rank == 3 && typeid_ == Y_CHAR) {
      ygeta_any(0, nullptr, dims, nullptr);
      if (dims[1] == 3 || dims[1] == 4) answer = 3;
    }
  }
  ypush_int(answer);
}

Y_ROUTINE Y_img_get_type(int argc) {
  check_one_argument(argc);
  const int typeid_ = yarg_typeid(0);
  if (pixel_type_of_typeid(typeid_) == 0) y_error("bad data type for an image");
  const int rank = yarg_rank(0);
  if (rank == 2) {
    ypush_long(typeid_);
    return;
  }
  if (rank == 3 && typeid_ == Y_CHAR) {
    long dims[Y_DIMSIZE];
    ygeta_any(0, nullptr, dims, nullptr);
    if (dims[1] == 3 || dims[1] == 4) {
      ypush_long(dims[1] == 3 ? 18 : 19);
      return;
    }
  }
  y_error("bad dimensions for an image");
}

static image_t only_image(int argc) {
  check_one_argument(argc);
  image_t img;
  get_image(0, &img);
  return img;
}

Y_ROUTINE Y_img_is_color(int argc) {
  const image_t img = only_image(argc);
  ypush_int(img.type == IMG_RGB || img.type == IMG_RGBA);
}

Y_ROUTINE Y_img_is_rgb(int argc) { ypush_int(only_image(argc).type == IMG_RGB); }

Y_ROUTINE Y_img_is_rgba(int argc) { ypush_int(only_image(argc).type == IMG_RGBA); }

Y_ROUTINE Y_img_is_complex(int argc) { ypush_int(only_image(argc).type == IMG_COMPLEX_DOUBLE); }

Y_ROUTINE Y_img_get_width(int argc) { ypush_long(only_image(argc).width); }

Y_ROUTINE Y_img_get_height(int argc) { ypush_long(only_image(argc).height); }
