// plugin.cpp -- the entry point Yorick calls when it loads rastix.so, the
// table of built-ins, and img_get_version.
#include "binding.h"
#include "pstdlib.h"

#include <array>
#include <cstdio>

// The built-ins, grouped as in the registration table below.
Y_ROUTINE Y__img_init(int);
Y_ROUTINE Y_img_get_version(int);
Y_ROUTINE Y_is_image(int);
Y_ROUTINE Y_img_is_complex(int);
Y_ROUTINE Y_img_is_color(int);
Y_ROUTINE Y_img_is_rgb(int);
Y_ROUTINE Y_img_is_rgba(int);
Y_ROUTINE Y_img_get_width(int);
Y_ROUTINE Y_img_get_height(int);
Y_ROUTINE Y_img_get_type(int);
Y_ROUTINE Y_img_get_channel(int);
Y_ROUTINE Y_img_get_red(int);
Y_ROUTINE Y_img_get_green(int);
Y_ROUTINE Y_img_get_blue(int);
Y_ROUTINE Y_img_get_alpha(int);

// comparison and resampling
Y_ROUTINE Y_img_extract_rectangle(int);
Y_ROUTINE Y_img_estimate_noise(int);
Y_ROUTINE Y_img_cost_l2(int);

// morphology
Y_ROUTINE Y_img_morph_erosion(int);
Y_ROUTINE Y_img_morph_dilation(int);
Y_ROUTINE Y_img_morph_lmin_lmax(int);
Y_ROUTINE Y_img_morph_closing(int);
Y_ROUTINE Y_img_morph_opening(int);

// segmentation
Y_ROUTINE Y_img_segmentation_new(int);
Y_ROUTINE Y_img_segmentation_get_number(int);
Y_ROUTINE Y_img_segmentation_get_nrefs(int);
Y_ROUTINE Y_img_segmentation_get_image_width(int);
Y_ROUTINE Y_img_segmentation_get_image_height(int);
Y_ROUTINE Y_img_segmentation_select(int);
Y_ROUTINE Y_img_segmentation_get_count(int);
Y_ROUTINE Y_img_segmentation_get_xmin(int);
Y_ROUTINE Y_img_segmentation_get_xmax(int);
Y_ROUTINE Y_img_segmentation_get_ymin(int);
Y_ROUTINE Y_img_segmentation_get_ymax(int);
Y_ROUTINE Y_img_segmentation_get_xcen(int);
Y_ROUTINE Y_img_segmentation_get_ycen(int);
Y_ROUTINE Y_img_segmentation_get_width(int);
Y_ROUTINE Y_img_segmentation_get_height(int);
Y_ROUTINE Y_img_segmentation_get_x(int);
Y_ROUTINE Y_img_segmentation_get_y(int);
Y_ROUTINE Y_img_segmentation_get_link(int);

// character chains
Y_ROUTINE Y_img_chainpool_new(int);
Y_ROUTINE Y_img_chainpool_get_number(int);
Y_ROUTINE Y_img_chainpool_get_image_width(int);
Y_ROUTINE Y_img_chainpool_get_image_height(int);
Y_ROUTINE Y_img_chainpool_get_segmentation(int);
Y_ROUTINE Y_img_chainpool_get_segments(int);
Y_ROUTINE Y_img_chainpool_get_vertical_shear(int);
Y_ROUTINE Y_img_chainpool_get_horizontal_shear(int);
Y_ROUTINE Y_img_chainpool_get_xmin(int);
Y_ROUTINE Y_img_chainpool_get_xmax(int);
Y_ROUTINE Y_img_chainpool_get_ymin(int);
Y_ROUTINE Y_img_chainpool_get_ymax(int);
Y_ROUTINE Y_img_chainpool_get_length(int);

// spot detection
Y_ROUTINE Y_img_detect_spot(int);

// threads
Y_ROUTINE Y_img_threads(int);

namespace {

struct builtin_entry {
  const char *name;
  ybuiltin_t *routine;
};

// The registration order is part of the plugin's interface.
const builtin_entry builtins[] = {
    {"_img_init", Y__img_init},
    {"img_get_version", Y_img_get_version},
    {"is_image", Y_is_image},
    {"img_is_complex", Y_img_is_complex},
    {"img_is_color", Y_img_is_color},
    {"img_is_rgb", Y_img_is_rgb},
    {"img_is_rgba", Y_img_is_rgba},
    {"img_get_width", Y_img_get_width},
    {"img_get_height", Y_img_get_height},
    {"img_get_type", Y_img_get_type},
    {"img_get_channel", Y_img_get_channel},
    {"img_get_red", Y_img_get_red},
    {"img_get_green", Y_img_get_green},
    {"img_get_blue", Y_img_get_blue},
    {"img_get_alpha", Y_img_get_alpha},

    // comparison and resampling
    {"img_extract_rectangle", Y_img_extract_rectangle},
    {"img_estimate_noise", Y_img_estimate_noise},
    {"img_cost_l2", Y_img_cost_l2},

    // morphology
    {"img_morph_erosion", Y_img_morph_erosion},
    {"img_morph_dilation", Y_img_morph_dilation},
    {"img_morph_lmin_lmax", Y_img_morph_lmin_lmax},
    {"img_morph_closing", Y_img_morph_closing},
    {"img_morph_opening", Y_img_morph_opening},

    // segmentation
    {"img_segmentation_new", Y_img_segmentation_new},
    {"img_segmentation_get_number", Y_img_segmentation_get_number},
    {"img_segmentation_get_nrefs", Y_img_segmentation_get_nrefs},
    {"img_segmentation_get_image_width", Y_img_segmentation_get_image_width},
    {"img_segmentation_get_image_height", Y_img_segmentation_get_image_height},
    {"img_segmentation_select", Y_img_segmentation_select},
    {"img_segmentation_get_count", Y_img_segmentation_get_count},
    {"img_segmentation_get_xmin", Y_img_segmentation_get_xmin},
    {"img_segmentation_get_xmax", Y_img_segmentation_get_xmax},
    {"img_segmentation_get_ymin", Y_img_segmentation_get_ymin},
    {"img_segmentation_get_ymax", Y_img_segmentation_get_ymax},
    {"img_segmentation_get_xcen", Y_img_segmentation_get_xcen},
    {"img_segmentation_get_ycen", Y_img_segmentation_get_ycen},
    {"img_segmentation_get_width", Y_img_segmentation_get_width},
    {"img_segmentation_get_height", Y_img_segmentation_get_height},
    {"img_segmentation_get_x", Y_img_segmentation_get_x},
    {"img_segmentation_get_y", Y_img_segmentation_get_y},
    {"img_segmentation_get_link", Y_img_segmentation_get_link},

    // character chains
    {"img_chainpool_new", Y_img_chainpool_new},
    {"img_chainpool_get_number", Y_img_chainpool_get_number},
    {"img_chainpool_get_image_width", Y_img_chainpool_get_image_width},
    {"img_chainpool_get_image_height", Y_img_chainpool_get_image_height},
    {"img_chainpool_get_segmentation", Y_img_chainpool_get_segmentation},
    {"img_chainpool_get_segments", Y_img_chainpool_get_segments},
    {"img_chainpool_get_vertical_shear", Y_img_chainpool_get_vertical_shear},
    {"img_chainpool_get_horizontal_shear", Y_img_chainpool_get_horizontal_shear},
    {"img_chainpool_get_xmin", Y_img_chainpool_get_xmin},
    {"img_chainpool_get_xmax", Y_img_chainpool_get_xmax},
    {"img_chainpool_get_ymin", Y_img_chainpool_get_ymin},
    {"img_chainpool_get_ymax", Y_img_chainpool_get_ymax},
    {"img_chainpool_get_length", Y_img_chainpool_get_length},

    // spot detection
    {"img_detect_spot", Y_img_detect_spot},

    // threads
    {"img_threads", Y_img_threads},

};

constexpr size_t builtin_count = sizeof(builtins) / sizeof(builtins[0]);

// The four lists handed to Yorick, each ending with a null entry; the names
// and routines are laid out from the table above when the plugin is loaded.
template <class T, class Field>
std::array<T, builtin_count + 1> list_of(Field field) {
  std::array<T, builtin_count + 1> list{};
  for (size_t i = 0; i < builtin_count; ++i) list[i] = field(builtins[i]);
  return list;
}

char *y0_includes[] = {const_cast<char *>("image.i"), nullptr};
std::array<char *, builtin_count + 1> y0_names =
    list_of<char *>([](const builtin_entry &e) { return const_cast<char *>(e.name); });
std::array<ybuiltin_t *, builtin_count + 1> y0_routines =
    list_of<ybuiltin_t *>([](const builtin_entry &e) { return e.routine; });
void *y0_values[] = {nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) char *yk_rastix(char ***ifiles, ybuiltin_t ***code,
                                                                   void ***data, char ***varname) {
  *ifiles = y0_includes;
  *code = y0_routines.data();
  *data = y0_values;
  *varname = y0_names.data();
  return const_cast<char *>("rastix");
}

Y_ROUTINE Y_img_get_version(int argc) {
  constexpr int major = 0, minor = 0, micro = 4;
  if (argc != 1) y_error("wrong number of arguments");
  if (yarg_nil(0)) {
    char text[80];
    snprintf(text, sizeof(text), "%d.%d.%d", major, minor, micro);
    ypush_q(nullptr)[0] = p_strcpy(text);
    return;
  }
  switch (ygets_l(0)) {
    case 0: ypush_long(major); return;
    case 1: ypush_long(minor); return;
    case 2: ypush_long(micro); return;
    default: y_error("argument must be: nil, 0, 1 or 2");
  }
}
