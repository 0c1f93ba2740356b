// binding.h -- what the built-ins share: the image descriptor, the mapping
// between Yorick's element types and pixel types, and the operations that
// read and create images on the interpreter stack.
//
// Every operation here that can fail raises an interpreter error, which
// leaves by a non-local jump: callers keep no C++ object with a destructor
// alive across these calls, and take temporary memory from ypush_scratch.
#ifndef RASTIX_BINDING_H
#define RASTIX_BINDING_H

#include "rastix.h"
#include "yapi.h"

#include <cstdint>

// A routine behind a built-in: exported with C linkage under Y_<name>.
#define Y_ROUTINE extern "C" __attribute__((visibility("default"))) void

namespace rastix {

// An image taken from or created on the interpreter stack.  DATA points
// into the interpreter array; the plugin never frees it.
struct image_t {
  void *data;
  int64_t width;
  int64_t height;
  int32_t type;
};

// The mapping is fixed (see image.cpp), but until _img_init has run no
// element type maps to a pixel type and no pixel type to an element type:
// nothing counts as an image and no image can be created.

// The pixel code of interpreter type id TYPEID, or 0 when arrays of that
// type are not images (or _img_init has not run).
int32_t pixel_type_of_typeid(int typeid_);

// The interpreter type id of the arrays that hold pixels of code TYPE, or
// -1 when no interpreter array holds them (or _img_init has not run).
int typeid_of_pixel_type(int32_t type);

// What the argument at stack position IARG is, as an image.
enum class image_shape { image, bad_data_type, bad_dimensions };

// The one test of what is an image: an array of an image element type
// (see pixel_type_of_typeid) of rank 2, or a char array 3 x W x H (RGB) or
// 4 x W x H (RGBA).  For an image, fills IMG without copying; otherwise
// says why it is not one, raising nothing.
image_shape inspect_image(int iarg, image_t *img);

// Reads the argument at stack position IARG as an image, without copying.
// Raises "bad data type for an image -- ..." or "bad dimensions for an
// image -- ..." otherwise.
void get_image(int iarg, image_t *img);

// Pushes a new array for an image of IMG's width, height and type, and
// stores its data address in IMG->data.  Raises "bad pixel type" for a type
// that no interpreter array holds.
void new_image(image_t *img);

// Replaces the image argument at stack position IARG, described by IMG, by
// a copy converted to pixel type TYPE; IMG then describes the copy and the
// stack depth is unchanged.
void convert_image(int iarg, image_t *img, int32_t type);

}  // namespace rastix

#endif  // RASTIX_BINDING_H
