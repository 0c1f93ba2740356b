// channels.cpp -- one colour channel of an RGB or RGBA image as a grey
// image of unsigned bytes.
#include "binding.h"
#include "builtin_support.h"

#include <cstdint>

using namespace rastix;

// Leaves the channel CHANNEL (1 red .. 4 alpha) of the image at stack
// position IARG on top of the stack.
static void get_channel(int iarg, int64_t channel) {
  image_t src;
  get_image(iarg, &src);
  const int64_t nchannels = src.type == IMG_RGB ? 3 : src.type == IMG_RGBA ? 4 : 0;
  if (channel < 1 || channel > 4) y_error("bad color channel");
  if (channel > nchannels) {
    static const char *const missing[] = {
        "image has no red channel", "image has no green channel",
        "image has no blue channel", "image has no alpha channel"};
    y_error(missing[channel - 1]);
  }
  image_t dst = {nullptr, src.width, src.height, IMG_UINT8};
  new_image(&dst);
  const uint8_t *in = static_cast<const uint8_t *>(src.data) + (channel - 1);
  uint8_t *out = static_cast<uint8_t *>(dst.data);
  const int64_t npixels = src.width * src.height;
  for (int64_t k = 0; k < npixels; ++k) out[k] = in[k * nchannels];
}

Y_ROUTINE Y_img_get_channel(int argc) {
  check_argc(argc, 2);
  const int64_t channel = ygets_l(0);
  get_channel(1, channel);
}

static void named_channel(int argc, int64_t channel) {
  check_argc(argc, 1);
  get_channel(0, channel);
}

Y_ROUTINE Y_img_get_red(int argc) { named_channel(argc, 1); }
Y_ROUTINE Y_img_get_green(int argc) { named_channel(argc, 2); }
Y_ROUTINE Y_img_get_blue(int argc) { named_channel(argc, 3); }
Y_ROUTINE Y_img_get_alpha(int argc) { named_channel(argc, 4); }
