// lines.cpp -- img_text_lines: the lines of text of a grey page, their
// characters' boxes and, on request, which line owns each pixel.
#include "binding.h"
#include "builtin_support.h"

#include <cerrno>
#include <climits>
#include <cmath>

using namespace rastix;

namespace {

// The core's result, held by a scratch block so that an interpreter error
// raised while the results are copied out still releases it.
struct held_lines {
  img_text_lines_t *lines;
};

void release_lines(void *block) {
  auto *held = static_cast<held_lines *>(block);
  img_text_lines_destroy(held->lines);
  held->lines = nullptr;
}

// The variable named by the optional output argument at IARG (-1: none).
long output_variable(int iarg) { return iarg < 0 ? -1 : yget_ref(iarg); }

}  // namespace

Y_ROUTINE Y_img_text_lines(int argc) {
  static char *knames[] = {const_cast<char *>("dark"),     const_cast<char *>("radius"),
                           const_cast<char *>("contrast"), const_cast<char *>("hmin"),
                           const_cast<char *>("hmax"),     nullptr};
  static long kglobs[6];
  enum { DARK, RADIUS, CONTRAST, HMIN, HMAX };
  int kiargs[5];
  yarg_kw_init(knames, kglobs, kiargs);
  int positions[3];
  int npos = 0;
  for (int iarg = argc - 1; iarg >= 0; --iarg) {
    iarg = yarg_kw(iarg, kglobs, kiargs);
    if (iarg < 0) break;
    if (npos == 3) wrong_number_of_arguments();
    positions[npos++] = iarg;
  }
  if (npos < 1) wrong_number_of_arguments();
  // output variables first: yget_ref precedes any fetch
  const long boxes_var = output_variable(npos > 1 ? positions[1] : -1);
  const long owners_var = output_variable(npos > 2 ? positions[2] : -1);
  int dark = -1;
  if (given(kiargs[DARK])) dark = integer_keyword(kiargs[DARK], 0, LONG_MIN, "bad dark") != 0;
  const long radius = integer_keyword(kiargs[RADIUS], 15, 0, "bad radius");
  double contrast = -1.0;
  if (given(kiargs[CONTRAST]))
    contrast = real_keyword(kiargs[CONTRAST], 0, 0, false, HUGE_VAL, "bad contrast");
  const double hmin = real_keyword(kiargs[HMIN], 4, 0, false, 1e9, "bad hmin");
  const double hmax = real_keyword(kiargs[HMAX], 100, hmin, false, 1e9, "bad hmax");
  image_t img;
  get_image(positions[0], &img);
  if (img.type < IMG_INT8 || img.type > IMG_DOUBLE) y_error("bad pixel type");

  auto *held = static_cast<held_lines *>(ypush_scratch(sizeof(held_lines), release_lines));
  held->lines = nullptr;
  int64_t *owners = nullptr;
  if (owners_var >= 0) {
    long dims[3] = {2, long(img.width), long(img.height)};
    owners = reinterpret_cast<int64_t *>(ypush_l(dims));
  }
  held->lines = img_text_lines_new(img.type, img.data, 0, img.width, img.height, img.width, dark,
                                   radius, contrast, hmin, hmax, owners);
  if (held->lines == nullptr) {
    // the arguments are checked above, but for a side beyond 32 bits
    static const errno_message failures[] = {
        {ENOMEM, "insufficient memory"},
        {EINVAL, "image too large for img_text_lines (at most 2147483647 pixels wide and high)"}};
    raise_core_error(failures, "img_text_lines_new");
  }
  const img_text_lines_t *found = held->lines;
  if (owners_var >= 0) {
    yput_global(owners_var, 0);
    yarg_drop(1);
  }
  if (boxes_var >= 0) {
    if (found->characters > 0) {
      long dims[3] = {2, 4, long(found->characters)};
      long *boxes = ypush_l(dims);
      for (int64_t i = 0; i < 4 * found->characters; ++i) boxes[i] = found->boxes[i] + 1;
    } else {
      ypush_nil();
    }
    yput_global(boxes_var, 0);
    yarg_drop(1);
  }
  if (found->count < 1) {
    ypush_nil();
    return;
  }
  long dims[3] = {2, 7, long(found->count)};
  double *out = ypush_d(dims);
  for (int64_t k = 0; k < found->count; ++k) {
    const img_text_line &l = found->lines[k];
    double *o = out + 7 * k;
    o[0] = double(l.count);
    o[1] = double(l.xmin + 1);
    o[2] = double(l.xmax + 1);
    o[3] = double(l.ymin + 1);
    o[4] = double(l.ymax + 1);
    o[5] = l.slope;
    o[6] = l.height;
  }
}
