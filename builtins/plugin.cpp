// plugin.cpp -- the entry point Yorick calls when it loads rastix.so, the
// table of built-ins, and img_get_version.
#include "binding.h"
#include "builtin_support.h"
#include "pstdlib.h"

#include <array>
#include <cstdio>

namespace {

struct builtin_entry {
  const char *name;
  ybuiltin_t *routine;
};

}  // namespace

// The built-ins of builtins.list, in registration order, which is part of
// the plugin's interface: every routine's declaration, then the table
//   const builtin_entry builtins[] = {{"_img_init", Y__img_init}, ...};
#define RASTIX_BUILTIN(name) Y_ROUTINE Y_##name(int);
#include "builtin_table.inc"
#undef RASTIX_BUILTIN

namespace {

const builtin_entry builtins[] = {
#define RASTIX_BUILTIN(name) {#name, Y_##name},
#include "builtin_table.inc"
#undef RASTIX_BUILTIN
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

// The version comes from the build (the project's version).
Y_ROUTINE Y_img_get_version(int argc) {
  constexpr int major = RASTIX_VERSION_MAJOR, minor = RASTIX_VERSION_MINOR,
                micro = RASTIX_VERSION_PATCH;
  rastix::check_argc(argc, 1);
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
