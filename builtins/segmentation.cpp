// segmentation.cpp -- the img_segmentation_* built-ins: segment an image,
// select segments, and query segmentations, one segment or all at once.
// Segment indices count from 1; an index of 0 or less counts back from the
// end (0 is the last), except in img_segmentation_select.
#include "binding.h"
#include "builtin_support.h"
#include "handles.h"

#include <cerrno>
#include <cmath>

using namespace rastix;

namespace {

// One segment's field with an index, every segment's without.  NAME, the
// built-in's, names the accessor in the internal error.
template <class V>
void segment_field(int argc, V (*one)(const img_segmentation_t *, int64_t),
                   int (*all)(const img_segmentation_t *, V *, int64_t), const char *name) {
  one_or_all<img_segmentation_t, V>(argc, yget_img_segmentation, img_segmentation_get_number, one,
                                    all, "out of range index", [name] { internal_error(name); });
}

// The x, y or link bits of every pixel of one segment.
void segment_pixels(int argc, int (*get)(const img_segmentation_t *, int64_t, int64_t *, int64_t),
                    const char *name) {
  check_argc(argc, 2);
  const int64_t i = ygets_l(0);
  const img_segmentation_t *seg = yget_img_segmentation(1);
  const int64_t k = element_index(i, img_segmentation_get_number(seg), "out of bound index");
  const int64_t count = img_segmentation_get_count(seg, k);
  if (get(seg, k, push_vector<int64_t>(count), count) != 0) internal_error(name);
}

// A whole-object value, as a long.
template <class V>
void object_value(int argc, V (*get)(const img_segmentation_t *)) {
  check_argc(argc, 1);
  ypush_long(get(yget_img_segmentation(0)));
}

}  // namespace

Y_ROUTINE Y_img_segmentation_new(int argc) {
  check_argc(argc, 2);
  image_t img;
  get_image(1, &img);
  const double threshold = ygets_d(0);
  img_segmentation_t **slot = ypush_img_segmentation_slot();
  img_segmentation_t *seg = img_segmentation_new(img.data, img.type, 0, img.width, img.height,
                                                 img.width, threshold);
  static const errno_message failures[] = {
      {ENOMEM, "insufficient memory"},
      {EINVAL, "bad pixel type"},
      {EOVERFLOW, "image too large to segment (at most 32767 pixels wide and high)"}};
  if (seg == nullptr) raise_errno(failures, "unexpected error in img_segmentation_new()");
  *slot = img_segmentation_link(seg);
}

Y_ROUTINE Y_img_segmentation_get_number(int argc) {
  object_value(argc, img_segmentation_get_number);
}

Y_ROUTINE Y_img_segmentation_get_nrefs(int argc) {
  object_value(argc, img_segmentation_get_nrefs);
}

Y_ROUTINE Y_img_segmentation_get_image_width(int argc) {
  object_value(argc, img_segmentation_get_image_width);
}

Y_ROUTINE Y_img_segmentation_get_image_height(int argc) {
  object_value(argc, img_segmentation_get_image_height);
}

Y_ROUTINE Y_img_segmentation_select(int argc) {
  check_argc(argc, 2);
  const img_segmentation_t *seg = yget_img_segmentation(1);
  long number = 0;
  // Real indices are truncated by the interpreter's own conversion, which
  // traps on a NaN, an infinity or a value beyond the longs: refuse those
  // first, as indices out of range.
  if (yarg_typeid(0) >= Y_FLOAT && yarg_typeid(0) <= Y_COMPLEX) {
    const double *real = ygeta_d(0, &number, nullptr);
    for (long i = 0; i < number; ++i)
      if (!(std::isfinite(real[i]) && std::fabs(real[i]) < 9.2e18)) y_error("out of range index");
  }
  long *given = ygeta_l(0, &number, nullptr);
  // Indices count from 1 here, without counting back.  The user's own
  // array is never changed: a temporary is shifted in place, a variable
  // is copied into a scratch block.  Every index of 0 or less becomes -1,
  // which the core refuses, so the smallest long cannot overflow.
  auto shifted = [](long i) -> int64_t { return i > 0 ? i - 1 : -1; };
  int64_t single;
  int64_t *index = &single;
  if (number == 1) {
    single = shifted(given[0]);
  } else {
    index = reinterpret_cast<int64_t *>(yarg_scratch(0)
                                            ? given
                                            : ypush_scratch(sizeof(int64_t) * number, nullptr));
    for (long i = 0; i < number; ++i) index[i] = shifted(given[i]);
  }
  img_segmentation_t **slot = ypush_img_segmentation_slot();
  img_segmentation_t *sel = img_segmentation_select(seg, index, number);
  static const errno_message failures[] = {{ENOMEM, "insufficient memory"},
                                            {EINVAL, "out of range index"}};
  if (sel == nullptr) raise_errno(failures, "unexpected error in img_segmentation_select()");
  *slot = img_segmentation_link(sel);
}

Y_ROUTINE Y_img_segmentation_get_count(int argc) {
  segment_field<int64_t>(argc, img_segmentation_get_count, img_segmentation_get_counts,
                         "img_segmentation_get_count");
}

Y_ROUTINE Y_img_segmentation_get_xmin(int argc) {
  segment_field<int64_t>(argc, img_segmentation_get_xmin, img_segmentation_get_xmins,
                         "img_segmentation_get_xmin");
}

Y_ROUTINE Y_img_segmentation_get_xmax(int argc) {
  segment_field<int64_t>(argc, img_segmentation_get_xmax, img_segmentation_get_xmaxs,
                         "img_segmentation_get_xmax");
}

Y_ROUTINE Y_img_segmentation_get_ymin(int argc) {
  segment_field<int64_t>(argc, img_segmentation_get_ymin, img_segmentation_get_ymins,
                         "img_segmentation_get_ymin");
}

Y_ROUTINE Y_img_segmentation_get_ymax(int argc) {
  segment_field<int64_t>(argc, img_segmentation_get_ymax, img_segmentation_get_ymaxs,
                         "img_segmentation_get_ymax");
}

Y_ROUTINE Y_img_segmentation_get_xcen(int argc) {
  segment_field<double>(argc, img_segmentation_get_xcen, img_segmentation_get_xcens,
                        "img_segmentation_get_xcen");
}

Y_ROUTINE Y_img_segmentation_get_ycen(int argc) {
  segment_field<double>(argc, img_segmentation_get_ycen, img_segmentation_get_ycens,
                        "img_segmentation_get_ycen");
}

Y_ROUTINE Y_img_segmentation_get_width(int argc) {
  segment_field<int64_t>(argc, img_segmentation_get_width, img_segmentation_get_widths,
                         "img_segmentation_get_width");
}

Y_ROUTINE Y_img_segmentation_get_height(int argc) {
  segment_field<int64_t>(argc, img_segmentation_get_height, img_segmentation_get_heights,
                         "img_segmentation_get_height");
}

Y_ROUTINE Y_img_segmentation_get_x(int argc) {
  segment_pixels(argc, img_segmentation_get_x, "img_segmentation_get_x");
}

Y_ROUTINE Y_img_segmentation_get_y(int argc) {
  segment_pixels(argc, img_segmentation_get_y, "img_segmentation_get_y");
}

Y_ROUTINE Y_img_segmentation_get_link(int argc) {
  segment_pixels(argc, img_segmentation_get_link, "img_segmentation_get_link");
}
