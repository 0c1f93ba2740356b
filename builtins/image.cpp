// image.cpp -- the mapping between Yorick's element types and pixel
// types, and the operations that read, create and convert images on the
// interpreter stack.
#include "binding.h"
#include "pixel.hpp"

#include <cstddef>

namespace rastix {
namespace {

// The element types of Yorick's arrays that hold images, by their type ids
// (yapi.h), with the pixel type of each.  Colour images are char arrays
// too (3 or 4 x W x H); the other five pixel types have no Yorick array.
struct element_pixel {
  int typeid_;
  int32_t pixel;
};
constexpr element_pixel image_element_types[] = {
    {Y_CHAR, IMG_UINT8},  {Y_SHORT, IMG_INT16},  {Y_INT, IMG_INT32},
    {Y_LONG, IMG_INT64},  {Y_FLOAT, IMG_FLOAT},  {Y_DOUBLE, IMG_DOUBLE},
    {Y_COMPLEX, IMG_COMPLEX_DOUBLE}};

constexpr int32_t pixel_of_element(int typeid_) {
  for (const element_pixel &e : image_element_types)
    if (e.typeid_ == typeid_) return e.pixel;
  return 0;
}

constexpr int element_of_pixel(int32_t type) {
  if (type == IMG_RGB || type == IMG_RGBA) return Y_CHAR;
  for (const element_pixel &e : image_element_types)
    if (e.pixel == type) return e.typeid_;
  return -1;
}

// The bytes of one element of Yorick's type TYPEID.
constexpr size_t element_size(int typeid_) {
  switch (typeid_) {
    case Y_CHAR: return sizeof(char);
    case Y_SHORT: return sizeof(short);
    case Y_INT: return sizeof(int);
    case Y_LONG: return sizeof(long);
    case Y_FLOAT: return sizeof(float);
    case Y_DOUBLE: return sizeof(double);
    case Y_COMPLEX: return 2 * sizeof(double);
    default: return 0;
  }
}

constexpr bool same_layouts() {
  for (const element_pixel &e : image_element_types)
    if (element_size(e.typeid_) != pixel_size(e.pixel) || element_of_pixel(e.pixel) != e.typeid_)
      return false;
  return true;
}
static_assert(same_layouts(), "a Yorick element and its pixel type differ in size");

// The one state of the plugin frame: whether image.i has called
// _img_init.  Before, no array counts as an image.
bool mapping_on = false;

const char bad_data_type[] =
    "bad data type for an image -- type \"help, is_image;\" for more details";
const char bad_dimensions[] =
    "bad dimensions for an image -- type \"help, is_image;\" for more details";

}  // namespace

int32_t pixel_type_of_typeid(int typeid_) { return mapping_on ? pixel_of_element(typeid_) : 0; }

int typeid_of_pixel_type(int32_t type) { return mapping_on ? element_of_pixel(type) : -1; }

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
  long dims[4] = {2, img->width, img->height, 0};
  switch (typeid_of_pixel_type(img->type)) {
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

// _img_init: turns the type mapping on (see binding.h); any arguments are
// ignored, and a second call changes nothing.
Y_ROUTINE Y__img_init(int argc) {
  (void)argc;
  mapping_on = true;
  ypush_nil();
}
