// threads.cpp -- img_threads: the number of threads the core functions use.
#include "binding.h"

#include <cstdint>

Y_ROUTINE Y_img_threads(int argc) {
  if (argc > 1) y_error("wrong number of arguments");
  if (argc == 1 && !yarg_nil(0)) {
    const long count = ygets_l(0);
    if (img_set_threads(count) != 0) y_error("number of threads must be from 0 to 1024");
  }
  ypush_long(img_get_threads());
}
