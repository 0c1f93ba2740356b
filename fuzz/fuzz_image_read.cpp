// fuzz_image_read -- img_read_open and img_read_decode on damaged files,
// with the floating-point traps on.  The first input byte picks the flags
// and the sample type, the rest is the file (read from memory through a
// stream).  The seeds (image_seeds.cpp, made at build time) are small
// files of every PNG and JPEG kind.
//
// Every input either decodes, with a layout img_read_open promised and
// exactly the promised bytes written, or fails with one of the errno
// values of a bad file and a reason; the grey decoding of an 8-bit colour
// image is the luma img_copy gives of it.
#include "fuzz_support.hpp"
#include "rastix.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Pixels allowed: small, so that a lying header cannot ask for much.
constexpr int64_t max_pixels = int64_t(1) << 18;

struct result {
  int rc = -1;
  img_file_info_t info{};
  std::vector<unsigned char> pixels;
};

result decode(const uint8_t *data, size_t size, int flags, bool wide) {
  result out;
  std::vector<unsigned char> copy(data, data + size);
  copy.push_back(0);  // fmemopen refuses a size of 0
  FILE *stream = fmemopen(copy.data(), size > 0 ? size : 1, "rb");
  FUZZ_CHECK(stream != nullptr);
  if (size == 0) std::fgetc(stream);  // an empty file: at its end
  char why[IMG_FILE_MESSAGE_SIZE];
  std::memset(why, 'x', sizeof why);
  errno = 0;
  img_reader_t *r = fuzz::with_traps(
      [&] { return img_read_open_stream(stream, flags, max_pixels, &out.info, why, sizeof why); });
  if (r == nullptr) {
    FUZZ_CHECK(errno == EBADMSG || errno == EILSEQ || errno == ENOTSUP || errno == EFBIG);
    FUZZ_CHECK(std::memchr(why, 0, sizeof why) != nullptr && why[0] != 0);
    std::fclose(stream);
    return out;
  }
  const img_file_info_t &info = out.info;
  FUZZ_CHECK(info.format == IMG_FILE_PNG || info.format == IMG_FILE_JPEG);
  FUZZ_CHECK(info.channels == 1 || info.channels == 3 || info.channels == 4);
  FUZZ_CHECK((flags & IMG_READ_GREY) == 0 || info.channels == 1);
  FUZZ_CHECK(info.depth == 8 || (info.depth == 16 && info.format == IMG_FILE_PNG));
  FUZZ_CHECK(info.width >= 1 && info.height >= 1 && info.width * info.height <= max_pixels);
  const int type = info.depth == 8 ? IMG_UINT8 : wide ? IMG_INT64 : IMG_UINT16;
  const size_t sample = type == IMG_UINT8 ? 1 : type == IMG_UINT16 ? 2 : 8;
  const size_t n = size_t(info.width * info.height * info.channels) * sample;
  fuzz::exact_block block(n);
  errno = 0;
  out.rc = fuzz::with_traps([&] { return img_read_decode(r, type, block.data(), why, sizeof why); });
  if (out.rc != 0) {
    FUZZ_CHECK(out.rc == -1);
    FUZZ_CHECK(errno == EBADMSG || errno == ENOTSUP);
    FUZZ_CHECK(std::memchr(why, 0, sizeof why) != nullptr && why[0] != 0);
  } else {
    out.pixels = block.snapshot();
    if (type == IMG_INT64)
      for (size_t i = 0; i < n; i += 8) {
        int64_t v;
        std::memcpy(&v, block.data() + i, 8);
        FUZZ_CHECK(v >= 0 && v <= 65535);
      }
  }
  // A reader decodes once.
  FUZZ_CHECK(img_read_decode(r, type, block.data(), nullptr, 0) == -1 && errno == EINVAL);
  img_read_close(r);
  std::fclose(stream);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const int flags = data[0] & 1 ? IMG_READ_GREY : 0;
  const bool wide = (data[0] & 2) != 0;
  const result colour = decode(data + 1, size - 1, flags, wide);
  if (flags == 0 && colour.rc == 0 && colour.info.depth == 8 && colour.info.channels == 3) {
    const result grey = decode(data + 1, size - 1, IMG_READ_GREY, wide);
    FUZZ_CHECK(grey.rc == 0);
    const int64_t w = colour.info.width, h = colour.info.height;
    std::vector<unsigned char> luma(size_t(w * h));
    FUZZ_CHECK(img_copy(w, h, colour.pixels.data(), IMG_RGB, 0, w, luma.data(), IMG_UINT8, 0, w) == 0);
    FUZZ_CHECK(grey.pixels == luma);
  }
  return 0;
}
