// image.cpp -- the type tables and the operations that read, create and
// convert images on the interpreter stack.
#include "binding.h"

#include <cstdlib>

namespace rastix {

int32_t yor_type_min = 0, yor_type_max = 0;
int32_t img_type_min = 0, img_type_max = 0;
int32_t *yor_type_to_img_type = nullptr;
int32_t *img_type_to_yor_type = nullptr;

static const char bad_data_type[] =
    "bad data type for an image -- type \"help, is_image;\" for more details";
static const char bad_dimensions[] =
    "bad dimensions for an image -- type \"help, is_image;\" for more details";

int32_t pixel_type_of_typeid(int typeid_) {
  if (yor_type_to_img_type == nullptr || typeid_ < yor_type_min || typeid_ > yor_type_max) return 0;
  return yor_type_to_img_type[typeid_];
}

image_shape inspect_image(int iarg, image_t *img) {
  // The element type and the rank are asked first: ygeta_any would refuse
  // a nil, a range or a handle with its own message, and writes rank + 1
  // dimension entries.
  const int32_t type = pixel_type_of_typeid(yarg_typeid(iarg));
  if (type == 0) return image_shape::bad_data_type;
  const int rank = yarg_rank(iarg);
  if (rank != 2 && rank != 3) return image_shape::bad_dimensions;
  long dims[Y_DIMSIZE];
  void *data = ygeta_any(iarg, nullptr, dims, nullptr);
  if (rank == 2) {
    *img = {data, dims[1], dims[2], type};
    return image_shape::image;
  }
  if (type == IMG_UINT8 && (dims[1] == 3 || dims[1] == 4)) {
    *img = {data, dims[2], dims[3], dims[1] == 3 ? IMG_RGB : IMG_RGBA};
    return image_shape::image;
  }
  return image_shape::bad_dimensions;
}

void get_image(int iarg, image_t *img) {
  const image_shape shape = inspect_image(iarg, img);
  if (shape == image_shape::bad_data_type) y_error(bad_data_type);
  if (shape == image_shape::bad_dimensions) y_error(bad_dimensions);
}

void new_image(image_t *img) {
  int typeid_ = -1;
  if (img_type_to_yor_type != nullptr && img->type >= img_type_min && img->type <= img_type_max)
    typeid_ = img_type_to_yor_type[img->type];
  long dims[4] = {2, img->width, img->height, 0};
  switch (typeid_) {
    case Y_CHAR:
      if (img->type == IMG_RGB || img->type == IMG_RGBA) {
        dims[0] = 3;
        dims[1] = img->type == IMG_RGB ? 3 : 4;
        dims[2] = img->width;
        dims[3] = img->height;
      }
      img->data = ypush_c(dims);
      return;
    case Y_SHORT: img->data = ypush_s(dims); return;
    case Y_INT: img->data = ypush_i(dims); return;
    case Y_LONG: img->data = ypush_l(dims); return;
    case Y_FLOAT: img->data = ypush_f(dims); return;
    case Y_DOUBLE: img->data = ypush_d(dims); return;
    case Y_COMPLEX: img->data = ypush_z(dims); return;
    default: y_error("bad pixel type");
  }
}

void convert_image(int iarg, image_t *img, int32_t type) {
  const void *src = img->data;
  const int32_t src_type = img->type;
  img->type = type;
  new_image(img);
  if (img_copy(img->width, img->height, src, src_type, 0, img->width, img->data, type, 0,
               img->width) != 0)
    y_error("incompatible pixel types");
  yarg_swap(iarg + 1, 0);
  yarg_drop(1);
}

}  // namespace rastix

using namespace rastix;

// _img_init: (re)builds the two type tables in one block of 20 entries,
// codes 2..14 first, then interpreter ids 0..6.
Y_ROUTINE Y__img_init(int argc) {
  (void)argc;
  static int32_t *type_convert_table = nullptr;
  int32_t *previous = type_convert_table;
  img_type_to_yor_type = nullptr;
  type_convert_table = nullptr;
  yor_type_to_img_type = nullptr;
  free(previous);
  yor_type_min = 0;
  yor_type_max = 6;
  img_type_min = 2;
  img_type_max = 14;
  int32_t *block = static_cast<int32_t *>(malloc(20 * sizeof(int32_t)));
  if (block == nullptr) y_error("insufficient memory for image type conversion table");
  for (int i = 0; i < 13; ++i) block[i] = -1;
  for (int i = 13; i < 20; ++i) block[i] = 0;
  int32_t *to_yor = block - 2;   // indexed by pixel code 2..14
  int32_t *to_img = block + 13;  // indexed by interpreter id 0..6
  const struct { int32_t yor, img; } pairs[] = {
      {Y_CHAR, IMG_UINT8}, {Y_SHORT, IMG_INT16},  {Y_INT, IMG_INT32},
      {Y_LONG, IMG_INT64}, {Y_FLOAT, IMG_FLOAT},  {Y_DOUBLE, IMG_DOUBLE},
      {Y_COMPLEX, IMG_COMPLEX_DOUBLE}};
  for (const auto &p : pairs) {
    to_img[p.yor] = p.img;
    to_yor[p.img] = p.yor;
  }
  to_yor[IMG_RGB] = Y_CHAR;
  to_yor[IMG_RGBA] = Y_CHAR;
  type_convert_table = block;
  img_type_to_yor_type = to_yor;
  yor_type_to_img_type = to_img;
  ypush_nil();
}
