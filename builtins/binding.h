// binding.h -- what the built-ins share: the image descriptor, the type
// tables built by _img_init, and the operations that read and create images
// on the interpreter stack.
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

// Type-mapping state, written only by _img_init.  Until it has run the
// ranges are 0 and the tables null, and nothing counts as an image.
extern int32_t yor_type_min, yor_type_max;
extern int32_t img_type_min, img_type_max;
extern int32_t *yor_type_to_img_type;  // interpreter type id -> pixel code (0: none)
extern int32_t *img_type_to_yor_type;  // pixel code -> interpreter type id (-1: none)

// The pixel code of interpreter type id TYPEID, or 0 when arrays of that
// type are not images (or the tables are absent).
int32_t pixel_type_of_typeid(int typeid_);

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
