// segmentation.cpp -- the img_segmentation_* built-ins: segment an image,
// select segments, and query segmentations, one segment or all at once.
// Segment indices count from 1; an index of 0 or less counts back from the
// end (0 is the last), except in img_segmentation_select.
#include "binding.h"
#include "handles.h"

#include <cerrno>

using namespace rastix;

namespace {

void check_count(bool ok) {
  if (!ok) y_error("wrong number of arguments");
}

// The 0-based segment of the interpreter index at stack position IARG;
// MESSAGE when it lies outside 1 .. n once counted back.
int64_t segment_index(int iarg, int64_t n, const char *message) {
  int64_t i = ygets_l(iarg);
  if (i <= 0) i += n;
  if (i < 1 || i > n) y_error(message);
  return i - 1;
}

void push_value(int64_t v) { ypush_long(v); }
void push_value(double v) { ypush_double(v); }

int64_t *push_vector(int64_t n, int64_t *) {
  long dims[2] = {1, long(n)};
  return reinterpret_cast<int64_t *>(ypush_l(dims));
}
double *push_vector(int64_t n, double *) {
  long dims[2] = {1, long(n)};
  return ypush_d(dims);
}

static_assert(sizeof(long) == sizeof(int64_t), "Yorick longs are 64-bit here");

// One segment's field with an index, every segment's without.
template <class V>
void segment_field(int argc, V (*one)(const img_segmentation_t *, int64_t),
                   int (*all)(const img_segmentation_t *, V *, int64_t), const char *bug) {
  check_count(argc == 1 || argc == 2);
  const img_segmentation_t *seg = yget_img_segmentation(argc - 1);
  const int64_t n = img_segmentation_get_number(seg);
  if (argc == 2) {
    push_value(one(seg, segment_index(0, n, "out of range index")));
    return;
  }
  if (n < 1) {
    ypush_nil();
    return;
  }
  V *out = push_vector(n, static_cast<V *>(nullptr));
  if (all(seg, out, n) != 0) y_error(bug);
}

// The x, y or link bits of every pixel of one segment.
void segment_pixels(int argc, int (*get)(const img_segmentation_t *, int64_t, int64_t *, int64_t),
                    const char *bug) {
  check_count(argc == 2);
  const int64_t i = ygets_l(0);
  const img_segmentation_t *seg = yget_img_segmentation(1);
  const int64_t n = img_segmentation_get_number(seg);
  int64_t k = i <= 0 ? i + n : i;
  if (k < 1 || k > n) y_error("out of bound index");
  --k;
  const int64_t count = img_segmentation_get_count(seg, k);
  int64_t *out = push_vector(count, static_cast<int64_t *>(nullptr));
  if (get(seg, k, out, count) != 0) y_error(bug);
}

// A whole-object value.
void object_value(int argc, int64_t (*get)(const img_segmentation_t *)) {
  check_count(argc == 1);
  ypush_long(get(yget_img_segmentation(0)));
}

}  // namespace

Y_ROUTINE Y_img_segmentation_new(int argc) {
  check_count(argc == 2);
  image_t img;
  get_image(1, &img);
  const double threshold = ygets_d(0);
  img_segmentation_t **slot = ypush_img_segmentation_slot();
  img_segmentation_t *seg = img_segmentation_new(img.data, img.type, 0, img.width, img.height,
                                                 img.width, threshold);
  if (seg == nullptr) {
    y_error(errno == ENOMEM      ? "insufficient memory"
            : errno == EINVAL    ? "bad pixel type"
            : errno == EOVERFLOW ? "image too large to segment (at most 32767 pixels wide and high)"
                                 : "unexpected error in img_segmentation_new()");
  }
  *slot = img_segmentation_link(seg);
}

Y_ROUTINE Y_img_segmentation_get_number(int argc) {
  object_value(argc, img_segmentation_get_number);
}

Y_ROUTINE Y_img_segmentation_get_nrefs(int argc) {
  check_count(argc == 1);
  ypush_long(img_segmentation_get_nrefs(yget_img_segmentation(0)));
}

Y_ROUTINE Y_img_segmentation_get_image_width(int argc) {
  object_value(argc, img_segmentation_get_image_width);
}

Y_ROUTINE Y_img_segmentation_get_image_height(int argc) {
  object_value(argc, img_segmentation_get_image_height);
}

Y_ROUTINE Y_img_segmentation_select(int argc) {
  check_count(argc == 2);
  const img_segmentation_t *seg = yget_img_segmentation(1);
  long number = 0;
  long *given = ygeta_l(0, &number, nullptr);
  // Indices count from 1 here, without counting back.  The user's own
  // array is never changed: a temporary is shifted in place, a variable
  // is copied into a scratch block.
  int64_t single;
  int64_t *index = &single;
  if (number == 1) {
    single = given[0] - 1;
  } else {
    index = reinterpret_cast<int64_t *>(yarg_scratch(0)
                                            ? given
                                            : ypush_scratch(sizeof(int64_t) * number, nullptr));
    for (long i = 0; i < number; ++i) index[i] = given[i] - 1;
  }
  img_segmentation_t **slot = ypush_img_segmentation_slot();
  img_segmentation_t *sel = img_segmentation_select(seg, index, number);
  if (sel == nullptr) {
    y_error(errno == ENOMEM   ? "insufficient memory"
            : errno == EINVAL ? "out of range index"
                              : "unexpected error in img_segmentation_select()");
  }
  *slot = img_segmentation_link(sel);
}

Y_ROUTINE Y_img_segmentation_get_count(int argc) {
  segment_field<int64_t>(argc, img_segmentation_get_count, img_segmentation_get_counts,
                         "bug in img_segmentation_get_count()");
}

Y_ROUTINE Y_img_segmentation_get_xmin(int argc) {
  segment_field<int64_t>(argc, img_segmentation_get_xmin, img_segmentation_get_xmins,
                         "bug in img_segmentation_get_xmin()");
}

Y_ROUTINE Y_img_segmentation_get_xmax(int argc) {
  segment_field<int64_t>(argc, img_segmentation_get_xmax, img_segmentation_get_xmaxs,
                         "bug in img_segmentation_get_xmax()");
}

Y_ROUTINE Y_img_segmentation_get_ymin(int argc) {
  segment_field<int64_t>(argc, img_segmentation_get_ymin, img_segmentation_get_ymins,
                         "bug in img_segmentation_get_ymin()");
}

Y_ROUTINE Y_img_segmentation_get_ymax(int argc) {
  segment_field<int64_t>(argc, img_segmentation_get_ymax, img_segmentation_get_ymaxs,
                         "bug in img_segmentation_get_ymax()");
}

Y_ROUTINE Y_img_segmentation_get_xcen(int argc) {
  segment_field<double>(argc, img_segmentation_get_xcen, img_segmentation_get_xcens,
                        "bug in img_segmentation_get_xcen()");
}

Y_ROUTINE Y_img_segmentation_get_ycen(int argc) {
  segment_field<double>(argc, img_segmentation_get_ycen, img_segmentation_get_ycens,
                        "bug in img_segmentation_get_ycen()");
}

Y_ROUTINE Y_img_segmentation_get_width(int argc) {
  segment_field<int64_t>(argc, img_segmentation_get_width, img_segmentation_get_widths,
                         "bug in img_segmentation_get_width()");
}

Y_ROUTINE Y_img_segmentation_get_height(int argc) {
  segment_field<int64_t>(argc, img_segmentation_get_height, img_segmentation_get_heights,
                         "bug in img_segmentation_get_height()");
}

Y_ROUTINE Y_img_segmentation_get_x(int argc) {
  segment_pixels(argc, img_segmentation_get_x, "bug in img_segmentation_get_x()");
}

Y_ROUTINE Y_img_segmentation_get_y(int argc) {
  segment_pixels(argc, img_segmentation_get_y, "bug in img_segmentation_get_y()");
}

Y_ROUTINE Y_img_segmentation_get_link(int argc) {
  segment_pixels(argc, img_segmentation_get_link, "bug in img_segmentation_get_link()");
}
