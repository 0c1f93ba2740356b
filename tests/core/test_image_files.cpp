// test_image_files.cpp -- PNG and JPEG files: img_read_open/decode against
// fixtures made here with libpng and libjpeg directly (every PNG colour
// type and bit depth, tRNS, palettes, interlacing; grey, colour,
// progressive and CMYK JPEG), the values expected worked out from what was
// written; damaged, truncated and lying files; the writers' round trips,
// refusals and failed writes.
#include "alloc_sweep.hpp"
#include "image_fixtures.hpp"
#include "rastix.h"
#include "traps.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <cstdio>
#include <jpeglib.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <random>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace image_fixtures;

// ------------------------------------------------------------ decoding

struct decoded {
  // Stays -1 when the file could not even be opened as an image, so one check of rc covers both a
  // refused header and a failed decode.
  int rc = -1;
  // The errno of the step that failed: of the open if there is no reader, otherwise of the decode.
  int error = 0;
  std::string reason;
  img_file_info_t info{};
  // Filled after a successful decode and empty otherwise. Bytes, 16-bit and 64-bit samples are all
  // widened to one type, so results of different pixel types compare directly.
  std::vector<int64_t> values;  // every sample, as a number
};

// Decodes FILE (a memory image of a file) through a stream, as TYPE (0:
// the natural type of the layout).
decoded decode(const bytes &file, int flags = 0, int type = 0, int64_t max_pixels = 0) {
  // Runs the whole life of a reader: open on the stream, allocate from the header's size, decode,
  // close. The stream stays ours, so both ways out close it here.
  decoded d;
  bytes copy = file;
  if (copy.empty()) copy.push_back(0);  // fmemopen refuses a size of 0
  FILE *stream = fmemopen(copy.data(), file.size() == 0 ? 0 : copy.size(), "rb");
  // If no memory stream can be made for an empty file, the null device gives the same thing: a
  // stream that ends at once.
  if (stream == nullptr && file.empty()) stream = fopen("/dev/null", "rb");
  char why[IMG_FILE_MESSAGE_SIZE] = "";
  errno = 0;
  img_reader_t *r = img_read_open_stream(stream, flags, max_pixels, &d.info, why, sizeof why);
  if (r == nullptr) {
    d.error = errno;
    d.reason = why;
    fclose(stream);
    return d;
  }
  // The layout is known once the header has been read, so the natural type is chosen here: bytes
  // for depth 8, 64-bit integers for depth 16.
  if (type == 0) type = d.info.depth == 8 ? IMG_UINT8 : IMG_INT64;
  const size_t n = size_t(d.info.width * d.info.height * d.info.channels);
  const size_t size = type == IMG_UINT8 ? 1 : type == IMG_UINT16 ? 2 : 8;
  // One byte more than the image needs, preset to 0xa5: a decoder that writes past the last sample
  // changes it. A 13 x 7 RGB image of bytes has 273 samples, so the guard is pixels[273].
  std::vector<unsigned char> pixels(n * size + 1, 0xa5);
  errno = 0;
  d.rc = img_read_decode(r, type, pixels.data(), why, sizeof why);
  d.error = errno;
  d.reason = why;
  // The reader works on the stream, so it is closed first.
  img_read_close(r);
  fclose(stream);
  if (d.rc == 0) {
    EXPECT_EQ(pixels[n * size], 0xa5) << "written beyond the image";
    d.values.resize(n);
    for (size_t i = 0; i < n; ++i) {
      if (size == 1) d.values[i] = pixels[i];
      // The wider samples are copied out of the byte buffer with memcpy, which needs no alignment
      // and takes them in the machine's own byte order.
      if (size == 2) {
        uint16_t v;
        std::memcpy(&v, &pixels[2 * i], 2);
        d.values[i] = v;
      }
      if (size == 8) std::memcpy(&d.values[i], &pixels[8 * i], 8);
    }
  }
  return d;
}

// Truncates instead of rounding: pure red 255 gives 54.213 and so 54. The grouping of the sum
// matters, because another order can round differently in the last bit and truncation then turns
// that into a difference of one. The tests compare these values exactly.
int64_t luma(int64_t r, int64_t g, int64_t b) {
  return int64_t((double(r) * 0.2126 + double(g) * 0.7152) + double(b) * 0.0722);
}

// ------------------------------------------------------------ PNG fixtures

// What img_read_open promises for IMG: channels, depth and every sample.
struct expectation {
  // The depth is the one reported, 8 or 16, not the file's: samples of 1, 2 and 4 bits count as 8.
  int channels, depth;
  std::vector<int64_t> values;
};

// Works the layout out while it goes over the pixels: it starts at one channel, and each branch
// that pushes more samples sets the channel count to match. Asking for grey keeps it at one and
// drops any transparency without blending.
expectation expected_png(const png_picture &img, bool grey) {
  expectation e{1, img.depth == 16 ? 16 : 8, {}};
  // The alpha of an opaque pixel at the reported depth.
  const int64_t top = img.depth == 16 ? 65535 : 255;
  const int channels = file_channels(img.colour);
  // A palette counts as grey when each entry has equal red, green and blue and no alpha is given.
  // One coloured entry is enough to make the image RGB, even if no pixel uses it.
  const bool palette_grey = [&] {
    for (const png_color &c : img.palette)
      if (c.red != c.green || c.red != c.blue) return false;
    return img.palette_alpha.empty();
  }();
  auto push = [&](std::initializer_list<int64_t> v) { e.values.insert(e.values.end(), v); };
  for (int i = 0; i < img.width * img.height; ++i) {
    // The samples are stored pixel after pixel with the file's own channel count, which can differ
    // from the count reported: a palette image has one index here but may give four samples.
    const uint16_t *s = &img.samples[size_t(i) * channels];
    switch (img.colour) {
      case PNG_COLOR_TYPE_GRAY: {
        // Stretches narrow samples to the full 0 to 255. At 2 bits the value 2 gives 2 * 255 / 3 =
        // 170, at 4 bits the value 5 gives 5 * 255 / 15 = 85. The division is exact, as 1, 3 and
        // 15 all divide 255.
        const int64_t v = img.depth < 8 ? s[0] * 255 / ((1 << img.depth) - 1) : s[0];
        if (grey || !img.transparent_value) {
          push({v});
        } else {
          e.channels = 4;
          // The transparent value is compared with the sample as stored, before stretching: at 2
          // bits a transparent 1 has to match 1, not 85.
          push({v, v, v, s[0] == img.transparent.gray ? 0 : top});
        }
        break;
      }
      case PNG_COLOR_TYPE_GRAY_ALPHA:
        if (grey) {
          push({s[0]});
        } else {
          e.channels = 4;
          push({s[0], s[0], s[0], s[1]});
        }
        break;
      case PNG_COLOR_TYPE_PALETTE: {
        const png_color &c = img.palette[s[0]];
        // Palette entries are 8 bits wide whatever the width of the indices.
        e.depth = 8;
        if (grey) {
          push({luma(c.red, c.green, c.blue)});
        } else if (palette_grey) {
          push({c.red});
        } else if (img.palette_alpha.empty()) {
          e.channels = 3;
          push({c.red, c.green, c.blue});
        } else {
          e.channels = 4;
          // The alpha list may be shorter than the palette, and entries beyond its end are opaque.
          // With three alphas, index 2 takes the last of them and index 5 gets 255.
          push({c.red, c.green, c.blue,
                s[0] < img.palette_alpha.size() ? img.palette_alpha[s[0]] : 255});
        }
        break;
      }
      case PNG_COLOR_TYPE_RGB:
      case PNG_COLOR_TYPE_RGB_ALPHA:
        if (grey) {
          push({luma(s[0], s[1], s[2])});
        } else if (channels == 4) {
          e.channels = 4;
          push({s[0], s[1], s[2], s[3]});
        } else if (img.transparent_value) {
          e.channels = 4;
          // All three samples must match at once; a pixel that shares only its red with the
          // transparent colour stays opaque.
          const bool hit = s[0] == img.transparent.red && s[1] == img.transparent.green &&
                           s[2] == img.transparent.blue;
          push({s[0], s[1], s[2], hit ? 0 : top});
        } else {
          e.channels = 3;
          push({s[0], s[1], s[2]});
        }
        break;
    }
  }
  return e;
}

TEST(ImageRead, EveryPngKindGivesItsValues) {
  // The sizes bring out edge cases: 13 pixels of 1 bit leave unused bits in the last byte of a
  // row, and an image of 1 or 2 columns has interlacing passes with no pixels at all.
  const int sizes[][2] = {{13, 7}, {1, 1}, {2, 9}, {40, 3}};
  unsigned seed = 1;
  for (const png_kind &kind : png_kinds)
    for (const auto &size : sizes)
      for (bool interlaced : {false, true}) {
        // The seed moves on with each picture, so no two use the same one and a failure repeats on
        // the next run.
        const png_picture img = make_png(kind, size[0], size[1], interlaced, seed++);
        const bytes file = encode_png(img);
        for (bool grey : {false, true}) {
          const expectation want = expected_png(img, grey);
          std::vector<int> types = {want.depth == 8 ? IMG_UINT8 : IMG_INT64};
          // 16-bit images are read twice, as 64-bit and as 16-bit integers, and both must give the
          // same numbers.
          if (want.depth == 16) types.push_back(IMG_UINT16);
          for (int type : types) {
            SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(size[0]) + "x" +
                         std::to_string(size[1]) + (interlaced ? " interlaced" : "") +
                         (grey ? " grey" : "") + " type " + std::to_string(type));
            const decoded got = decode(file, grey ? IMG_READ_GREY : 0, type);
            ASSERT_EQ(got.rc, 0) << got.reason;
            EXPECT_EQ(got.info.format, IMG_FILE_PNG);
            EXPECT_EQ(got.info.width, size[0]);
            EXPECT_EQ(got.info.height, size[1]);
            EXPECT_EQ(got.info.channels, want.channels);
            EXPECT_EQ(got.info.depth, want.depth);
            EXPECT_EQ(got.values, want.values);
          }
        }
      }
}

// ------------------------------------------------------------ JPEG fixtures

struct jpeg_fixture {
  const char *name;
  jpeg_kind kind;
};

const jpeg_fixture jpeg_kinds[] = {
    {"grey", jpeg_kind::grey},           {"colour 4:2:0", jpeg_kind::colour_420},
    {"colour 4:4:4", jpeg_kind::colour_444}, {"progressive", jpeg_kind::progressive},
    {"CMYK, Adobe", jpeg_kind::cmyk_adobe}, {"CMYK, no Adobe marker", jpeg_kind::cmyk_plain},
    {"YCCK", jpeg_kind::ycck},
};

// libjpeg's own decoding of FILE: grey, RGB or CMYK samples.
bytes libjpeg_decode(const bytes &file, jpeg_kind kind) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  // The standard error handler ends the process on a fatal error, so this function is for intact
  // files fresh from the encoder, not for damaged ones.
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  // The source reads straight from FILE's memory and makes no copy, so FILE has to outlive the
  // decoding.
  jpeg_mem_src(&d, file.data(), file.size());
  jpeg_read_header(&d, TRUE);
  // Has to be set after the header is read, which fills in a default, and before decompression
  // starts. Libjpeg turns YCCK into CMYK but does not go from CMYK to RGB, so expected_jpeg does
  // that step itself.
  d.out_color_space = kind == jpeg_kind::grey ? JCS_GRAYSCALE : is_cmyk(kind) ? JCS_CMYK : JCS_RGB;
  jpeg_start_decompress(&d);
  const size_t row = size_t(d.output_width) * d.output_components;
  bytes out(row * d.output_height);
  while (d.output_scanline < d.output_height) {
    // One row per call: output_scanline moves on as rows are read, so it gives both the place of
    // the next row and the end of the loop.
    JSAMPROW p = &out[d.output_scanline * row];
    jpeg_read_scanlines(&d, &p, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return out;
}

// JPEG loses detail, so the samples that were encoded cannot be the expected values. They come
// from libjpeg's decoding of the same file, with CMYK and grey worked out on top.
expectation expected_jpeg(const bytes &file, jpeg_kind kind, bool grey) {
  const bytes raw = libjpeg_decode(file, kind);
  expectation e{kind == jpeg_kind::grey || grey ? 1 : 3, 8, {}};
  const int in = jpeg_channels(kind);
  // Goes pixel by pixel, IN samples at a time: 1 for grey, 3 for colour, 4 for CMYK.
  for (size_t i = 0; i < raw.size(); i += in) {
    int64_t rgb[3];
    if (kind == jpeg_kind::grey) {
      e.values.push_back(raw[i]);
      continue;
    }
    for (int c = 0; c < 3; ++c) {
      if (!is_cmyk(kind)) {
        rgb[c] = raw[i + c];
      } else {
        // libjpeg writes an Adobe marker (inverted inks) unless told not to.
        const bool inverted = kind != jpeg_kind::cmyk_plain;
        // After this both conventions mean the same: 255 is no ink, 0 is full ink. The value can
        // then be used directly as the light that is left.
        const int64_t ink = inverted ? raw[i + c] : 255 - raw[i + c];
        const int64_t k = inverted ? raw[i + 3] : 255 - raw[i + 3];
        // The product over 255, rounded to nearest by the added 127: ink 201 with k 100 is 20100 /
        // 255 = 78.8, and (20100 + 127) / 255 gives 79.
        rgb[c] = (ink * k + 127) / 255;
      }
    }
    // The luma is taken from the already rounded RGB values, so rounding happens twice and in this
    // order.
    if (grey)
      e.values.push_back(luma(rgb[0], rgb[1], rgb[2]));
    else
      e.values.insert(e.values.end(), rgb, rgb + 3);
  }
  return e;
}

TEST(ImageRead, EveryJpegKindGivesLibjpegsValues) {
  unsigned seed = 7;
  // The sizes are chosen around JPEG's blocks: 16 x 16 fills whole blocks even with 4:2:0
  // sampling, while 37 x 21, 9 x 70 and 1 x 1 leave partly used ones at the edges.
  for (const jpeg_fixture &f : jpeg_kinds)
    for (const auto &size : {std::pair<int, int>{37, 21}, {1, 1}, {16, 16}, {9, 70}}) {
      const bytes file = encode_jpeg(f.kind, size.first, size.second,
                                     jpeg_samples(size.first, size.second, jpeg_channels(f.kind), seed++));
      for (bool grey : {false, true}) {
        SCOPED_TRACE(std::string(f.name) + " " + std::to_string(size.first) + "x" +
                     std::to_string(size.second) + (grey ? " grey" : ""));
        const expectation want = expected_jpeg(file, f.kind, grey);
        const decoded got = decode(file, grey ? IMG_READ_GREY : 0);
        ASSERT_EQ(got.rc, 0) << got.reason;
        EXPECT_EQ(got.info.format, IMG_FILE_JPEG);
        EXPECT_EQ(got.info.width, size.first);
        EXPECT_EQ(got.info.height, size.second);
        EXPECT_EQ(got.info.channels, want.channels);
        EXPECT_EQ(got.info.depth, 8);
        // Equality without tolerance is possible because both sides decode the same bytes.
        EXPECT_EQ(got.values, want.values);
      }
    }
}

// The ink conventions on a flat colour: both give red.
TEST(ImageRead, CmykInksOfBothConventionsGiveTheirColour) {
  const int w = 16, h = 8;
  bytes inverted, plain;
  for (int i = 0; i < w * h; ++i) {
    inverted.insert(inverted.end(), {255, 0, 0, 255});  // Adobe: 255 = no ink
    plain.insert(plain.end(), {0, 255, 255, 0});        // 255 = full ink
  }
  // Inverted red is 255 * 255 / 255 = 255 with green and blue at 0. The plain samples turn into
  // the same numbers once each is taken from 255.
  for (const auto &[kind, samples] :
       {std::pair{jpeg_kind::cmyk_adobe, inverted}, std::pair{jpeg_kind::cmyk_plain, plain}}) {
    const decoded got = decode(encode_jpeg(kind, w, h, samples, 100));
    ASSERT_EQ(got.rc, 0) << got.reason;
    for (size_t i = 0; i < got.values.size(); i += 3) {
      // Even a flat colour may shift slightly in lossy coding, so three levels are allowed. Inks
      // read by the wrong convention would be off by far more.
      EXPECT_NEAR(got.values[i], 255, 3);
      EXPECT_NEAR(got.values[i + 1], 0, 3);
      EXPECT_NEAR(got.values[i + 2], 0, 3);
    }
  }
}

TEST(ImageRead, GreyOfColourIsTheLumaOfImgCopy) {
  const png_picture img = make_png(png_kinds[19], 61, 17, false, 99);  // RGB 8
  const decoded rgb = decode(encode_png(img));
  const decoded grey = decode(encode_png(img), IMG_READ_GREY);
  ASSERT_EQ(rgb.rc, 0);
  ASSERT_EQ(grey.rc, 0);
  // The RGB result is narrowed back to bytes to serve as input for img_copy. The expected grey
  // thus comes from the library's own conversion and not from luma() above.
  std::vector<unsigned char> colour(rgb.values.begin(), rgb.values.end()), want(61 * 17);
  ASSERT_EQ(img_copy(61, 17, colour.data(), IMG_RGB, 0, 61, want.data(), IMG_UINT8, 0, 61), 0);
  EXPECT_EQ(grey.values, std::vector<int64_t>(want.begin(), want.end()));
}

TEST(ImageRead, DecodesWithTheTrapsOn) {
  RASTIX_SKIP_WITHOUT_TRAPS(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
  // The files are made before the traps go on, so that only decoding runs under them and not the
  // encoders' arithmetic.
  const bytes jpeg = encode_jpeg(jpeg_kind::progressive, 33, 20, jpeg_samples(33, 20, 3, 5));
  const bytes png = encode_png(make_png(png_kinds[20], 9, 9, true, 3));  // RGB 16
  feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
  const decoded a = decode(jpeg, IMG_READ_GREY), b = decode(png, IMG_READ_GREY);
  // Read before the traps are switched off, as it is the evidence that both decodes left the
  // caller's setting alone. The checks wait until after that, so they run without traps.
  const int traps = fegetexcept();
  fedisableexcept(FE_ALL_EXCEPT);
  EXPECT_EQ(a.rc, 0);
  EXPECT_EQ(b.rc, 0);
  EXPECT_EQ(traps, FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW) << "the caller's traps restored";
}

// ------------------------------------------------------------ bad files

// Fixtures for the damage tests: small, of every structure.
std::vector<std::pair<std::string, bytes>> damage_fixtures() {
  // Kept small because the damage tests decode each file once for every byte, or three times for
  // every byte.
  return {
      {"PNG RGB", encode_png(make_png(png_kinds[19], 11, 6, false, 11))},
      {"PNG grey 16 interlaced", encode_png(make_png(png_kinds[4], 10, 10, true, 12))},
      {"PNG palette 4", encode_png(make_png(png_kinds[12], 9, 5, false, 13))},
      {"JPEG colour", encode_jpeg(jpeg_kind::colour_420, 19, 11, jpeg_samples(19, 11, 3, 1))},
      {"JPEG grey", encode_jpeg(jpeg_kind::grey, 17, 9, jpeg_samples(17, 9, 1, 2))},
      {"JPEG progressive", encode_jpeg(jpeg_kind::progressive, 21, 13, jpeg_samples(21, 13, 3, 3))},
      {"JPEG CMYK", encode_jpeg(jpeg_kind::cmyk_adobe, 9, 9, jpeg_samples(9, 9, 4, 4))},
  };
}

// The first byte is enough to tell the fixtures apart, since a JPEG starts with 0xff. FILE must
// not be empty.
bool is_png(const bytes &file) { return file[0] == 0x89; }

TEST(ImageRead, EveryTruncationFails) {
  for (const auto &[name, file] : damage_fixtures())
    for (size_t n = 0; n < file.size(); ++n) {
      SCOPED_TRACE(name + " cut to " + std::to_string(n) + " bytes");
      const decoded got = decode(bytes(file.begin(), file.begin() + n));
      ASSERT_NE(got.rc, 0);
      // A cut inside the signature leaves a file of unknown kind, and a later one a known but
      // broken file. For a PNG, 7 bytes give EILSEQ and 8 give EBADMSG. The longest cut lacks just
      // one byte, so the decoder has to notice a missing end even when all pixels have arrived.
      const size_t signature = is_png(file) ? 8 : 3;
      EXPECT_EQ(got.error, n < signature ? EILSEQ : EBADMSG) << got.reason;
    }
}

TEST(ImageRead, FlippedBytesFailOrDecodeButNeverCrash) {
  for (const auto &[name, file] : damage_fixtures())
    for (size_t i = 0; i < file.size(); ++i)
      for (unsigned char mask : {0x01, 0x80, 0xff}) {
        SCOPED_TRACE(name + " byte " + std::to_string(i) + " ^ " + std::to_string(mask));
        bytes damaged = file;
        damaged[i] ^= mask;
        // The limit of 65536 pixels keeps a flipped size byte in a JPEG header from leading to a
        // huge decode; it ends in EFBIG, which is accepted below.
        const decoded got = decode(damaged, 0, 0, 1 << 16);
        if (got.rc == 0) {
          // Every PNG byte is covered by the signature or a checksum (these
          // fixtures have no ancillary chunk but tRNS-free palettes).
          EXPECT_FALSE(is_png(file)) << "a damaged PNG was decoded";
          // JPEG data has no checksum, so a damaged file may well decode to a different picture.
          continue;
        }
        EXPECT_TRUE(got.error == EBADMSG || got.error == EILSEQ || got.error == ENOTSUP ||
                    got.error == EFBIG)
            << got.error << " " << got.reason;
      }
}

uint32_t crc_of(const unsigned char *p, size_t n) {
  return uint32_t(crc32(0, p, unsigned(n)));
}

void put32(unsigned char *p, uint32_t v) {
  // Most significant byte first, the order PNG uses for its numbers.
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// FILE (a PNG) with the size in its IHDR changed, the checksum made right.
bytes png_claiming(bytes file, uint32_t width, uint32_t height) {
  put32(&file[16], width);
  put32(&file[20], height);
  // The checksum goes last, since it covers the two sizes just written. It runs over the 4-byte
  // chunk name at 12 and the 13 bytes of data after it, 17 in all, but not over the length before
  // them. Without it the file would be refused for its checksum and the size would never be
  // tested.
  put32(&file[29], crc_of(&file[12], 17));
  return file;
}

// FILE (a JPEG) with the size in its SOF changed.
bytes jpeg_claiming(bytes file, uint16_t width, uint16_t height) {
  // Starts after the two bytes of the start marker. 0xc0 is a baseline frame and 0xc2 a
  // progressive one.
  for (size_t i = 2; i + 9 < file.size(); ++i)
    if (file[i] == 0xff && (file[i + 1] == 0xc0 || file[i + 1] == 0xc2)) {
      // The marker is followed by two bytes of length and one of precision, so the height is at 5
      // and the width at 7: height comes first, unlike in PNG.
      file[i + 5] = uint8_t(height >> 8);
      file[i + 6] = uint8_t(height);
      file[i + 7] = uint8_t(width >> 8);
      file[i + 8] = uint8_t(width);
      return file;
    }
  ADD_FAILURE() << "no SOF marker";
  return file;
}

TEST(ImageRead, LyingHeadersAreRefused) {
  const bytes png = encode_png(make_png(png_kinds[3], 13, 7, false, 5));
  const bytes jpeg = encode_jpeg(jpeg_kind::colour_420, 19, 11, jpeg_samples(19, 11, 3, 1));
  struct {
    const char *name;
    bytes file;
    int error;
    // Null where only the error code is checked.
    const char *reason;
  } cases[] = {
      {"PNG of 100000 x 100000", png_claiming(png, 100000, 100000), EFBIG,
       "100000 x 100000 pixels, more than 1073741824"},
      {"PNG of 2^31-1 x 1", png_claiming(png, 0x7fffffff, 1), EFBIG, nullptr},
      {"PNG larger than its data", png_claiming(png, 64, 64), EBADMSG, nullptr},
      {"PNG of width 0", png_claiming(png, 0, 7), EBADMSG, nullptr},
      {"JPEG of 60000 x 60000", jpeg_claiming(jpeg, 60000, 60000), EFBIG,
       "60000 x 60000 pixels, more than 1073741824"},
      {"JPEG larger than its data", jpeg_claiming(jpeg, 400, 300), EBADMSG, nullptr},
      {"JPEG of height 0", jpeg_claiming(jpeg, 19, 0), EBADMSG, nullptr},
      {"text", bytes{'h', 'e', 'l', 'l', 'o', '\n'}, EILSEQ, "not a PNG or JPEG image"},
      {"empty", bytes{}, EILSEQ, nullptr},
      {"JPEG start alone", bytes{0xff, 0xd8, 0xff}, EBADMSG, "unexpected end of file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // No limit is passed, so the default of 2^30 pixels applies. 2^31-1 x 1 exceeds it with a
    // single row, while 64 x 64 is well within it and fails later, when the data of a 13 x 7 image
    // runs out.
    const decoded got = decode(c.file);
    EXPECT_NE(got.rc, 0);
    EXPECT_EQ(got.error, c.error) << got.reason;
    if (c.reason != nullptr) {
      EXPECT_EQ(got.reason, c.reason);
    }
  }
}

TEST(ImageRead, PixelLimitIsCheckedOnTheHeader) {
  const bytes png = encode_png(make_png(png_kinds[3], 8, 8, false, 5));
  const bytes jpeg = encode_jpeg(jpeg_kind::grey, 8, 8, jpeg_samples(8, 8, 1, 1));
  for (const bytes &file : {png, jpeg}) {
    // The limit is inclusive: 8 x 8 is exactly 64 pixels and passes, and a limit of 63 refuses it.
    EXPECT_EQ(decode(file, 0, 0, 64).rc, 0);
    const decoded refused = decode(file, 0, 0, 63);
    EXPECT_EQ(refused.error, EFBIG);
    EXPECT_EQ(refused.reason, "8 x 8 pixels, more than 63");
  }
}

TEST(ImageRead, UnsupportedJpegIsSaidSo) {
  // A 12-bit baseline frame header (SOF1 precision 12) on an 8-bit file.
  bytes file = encode_jpeg(jpeg_kind::grey, 8, 8, jpeg_samples(8, 8, 1, 1));
  for (size_t i = 2; i + 4 < file.size(); ++i)
    if (file[i] == 0xff && file[i + 1] == 0xc0) {
      // Baseline frames allow only 8 bits, so the marker changes along with the precision, which
      // sits behind the two length bytes.
      file[i + 1] = 0xc1;
      file[i + 4] = 12;
      break;
    }
  const decoded got = decode(file);
  EXPECT_EQ(got.error, ENOTSUP) << got.reason;
}

// ------------------------------------------------------------ API rules

std::string scratch_folder() {
  const std::string dir = "image-files-test";
  // The result is ignored because the folder may be there already. It is shared by the tests and
  // kept between runs, so a test that needs a file to be absent removes it first.
  mkdir(dir.c_str(), 0777);
  return dir;
}

std::vector<std::string> folder_entries(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    // Hidden names are left out, except those starting with ".rastix-": these are the writers'
    // temporary files, which the tests look for. A folder that cannot be opened gives an empty
    // list.
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.' || std::strncmp(e->d_name, ".rastix-", 8) == 0)
        names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

TEST(ImageRead, ArgumentsAndFilesOfTheSystem) {
  img_file_info_t info;
  char why[IMG_FILE_MESSAGE_SIZE];
  errno = 0;
  // The name "x" in the next calls is not meant to be reached: bad arguments must be reported as
  // such, not as a missing file.
  EXPECT_EQ(img_read_open(nullptr, 0, 0, &info, why, sizeof why), nullptr);
  EXPECT_EQ(errno, EFAULT);
  EXPECT_EQ(img_read_open("x", 0, 0, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(errno, EFAULT);
  EXPECT_EQ(img_read_open("x", 2, 0, &info, why, sizeof why), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(img_read_open("x", 0, -1, &info, why, sizeof why), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(img_read_open("no-such-file.png", 0, 0, &info, why, sizeof why), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_STREQ(why, "No such file or directory");
  const std::string dir = scratch_folder();
  EXPECT_EQ(img_read_open(dir.c_str(), 0, 0, &info, why, sizeof why), nullptr);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_STREQ(why, "Is a directory");
  // A short buffer gets a cut, terminated reason.
  char small[5];
  EXPECT_EQ(img_read_open("no-such-file.png", 0, 0, &info, small, sizeof small), nullptr);
  EXPECT_STREQ(small, "No s");
  EXPECT_EQ(img_read_decode(nullptr, IMG_UINT8, small, nullptr, 0), -1);
  EXPECT_EQ(errno, EFAULT);
  img_read_close(nullptr);

  // One decode per reader, of a type that fits the layout.
  const std::string name = dir + "/grey16.png";
  // 40000 and 65535 do not fit a signed 16-bit type, and 1 would come back as 256 if the bytes
  // were swapped.
  const uint16_t values[4] = {0, 1, 40000, 65535};
  ASSERT_EQ(img_write_png(name.c_str(), IMG_UINT16, values, 2, 2, 1, why, sizeof why), 0);
  img_reader_t *r = img_read_open(name.c_str(), 0, 0, &info, why, sizeof why);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(info.depth, 16);
  uint16_t got[4];
  // A call refused for its type or its null buffer does not use up the reader, as the decode after
  // these two still succeeds. A successful one does, and the next is refused with EINVAL.
  EXPECT_EQ(img_read_decode(r, IMG_UINT8, got, why, sizeof why), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(img_read_decode(r, IMG_UINT16, nullptr, why, sizeof why), -1);
  EXPECT_EQ(errno, EFAULT);
  ASSERT_EQ(img_read_decode(r, IMG_UINT16, got, why, sizeof why), 0);
  EXPECT_EQ(std::vector<uint16_t>(got, got + 4), std::vector<uint16_t>(values, values + 4));
  EXPECT_EQ(img_read_decode(r, IMG_UINT16, got, why, sizeof why), -1);
  EXPECT_EQ(errno, EINVAL);
  img_read_close(r);
}

TEST(ImageRead, FailedAllocationsLeaveNothing) {
  const bytes png = encode_png(make_png(png_kinds[19], 9, 4, true, 3));
  const bytes jpeg = encode_jpeg(jpeg_kind::cmyk_adobe, 9, 4, jpeg_samples(9, 4, 4, 4));
  // Decoding is reduced to 0 or -1 for the sweep, whose second function takes anything but 0 as a
  // failure. decode() closes what it opened on either way out, so a failed run leaves no reader or
  // stream of its own behind.
  for (const bytes &file : {png, jpeg})
    EXPECT_GT(alloc_sweep::sweep_allocations(
                  [&] { return decode(file, IMG_READ_GREY).rc == 0 ? 0 : -1; },
                  [](int rc) { return rc != 0; }, [](int) {}, [] {}),
              2);
}

// ------------------------------------------------------------ writing

decoded read_file(const std::string &name, int flags = 0) {
  // A file that cannot be opened is decoded as an empty one, so the caller sees a failed rc
  // instead of a crash.
  FILE *f = fopen(name.c_str(), "rb");
  bytes file;
  if (f != nullptr) {
    int c;
    while ((c = fgetc(f)) != EOF) file.push_back(uint8_t(c));
    fclose(f);
  }
  return decode(file, flags);
}

TEST(ImageWrite, PngRoundTripsEveryType) {
  const std::string dir = scratch_folder();
  std::mt19937 random(3);
  const int w = 37, h = 11;
  bytes grey(w * h), rgb(3 * w * h), rgba(4 * w * h);
  for (auto *v : {&grey, &rgb, &rgba})
    for (auto &b : *v) b = uint8_t(random());
  std::vector<int64_t> wide(w * h);
  for (auto &v : wide) v = std::uniform_int_distribution<int64_t>(0, 65535)(random);
  // The largest 16-bit value and the first one beyond the signed range are put in by hand, so that
  // they do not depend on the random numbers.
  wide[0] = 65535;
  wide[1] = 32768;
  std::vector<int32_t> ints(wide.begin(), wide.end());
  std::vector<uint16_t> shorts(wide.begin(), wide.end());
  std::vector<int16_t> signed_shorts(w * h);
  // Dropping the top bit keeps the values from 0 to 32767, so none turns negative: 65535 becomes
  // 32767 and 32768 becomes 0.
  for (int i = 0; i < w * h; ++i) signed_shorts[i] = int16_t(wide[i] & 0x7fff);
  struct {
    int type;
    // Points into the vectors above, which must not be resized or destroyed while the cases are in
    // use.
    const void *data;
    int channels;
    std::vector<int64_t> values;
  } cases[] = {
      {IMG_UINT8, grey.data(), 1, {grey.begin(), grey.end()}},
      {IMG_RGB, rgb.data(), 3, {rgb.begin(), rgb.end()}},
      {IMG_RGBA, rgba.data(), 4, {rgba.begin(), rgba.end()}},
      {IMG_INT64, wide.data(), 1, wide},
      {IMG_INT32, ints.data(), 1, wide},
      {IMG_UINT16, shorts.data(), 1, wide},
      {IMG_INT16, signed_shorts.data(), 1, {signed_shorts.begin(), signed_shorts.end()}},
  };
  char why[IMG_FILE_MESSAGE_SIZE];
  for (const auto &c : cases)
    for (int level = 0; level <= 9; ++level) {
      SCOPED_TRACE("type " + std::to_string(c.type) + " level " + std::to_string(level));
      // The same name every time, so each write but the first of a run also has to replace an
      // existing file.
      const std::string name = dir + "/round.png";
      ASSERT_EQ(img_write_png(name.c_str(), c.type, c.data, w, h, level, why, sizeof why), 0) << why;
      const decoded got = read_file(name);
      ASSERT_EQ(got.rc, 0) << got.reason;
      EXPECT_EQ(got.info.channels, c.channels);
      EXPECT_EQ(got.values, c.values);
    }
  EXPECT_EQ(folder_entries(dir).size(), folder_entries(dir).size());
  for (const std::string &entry : folder_entries(dir))
    EXPECT_NE(entry.rfind(".rastix-", 0), 0u) << "temporary file left: " << entry;
}

TEST(ImageWrite, JpegRoundTripsCloseToTheImage) {
  const std::string dir = scratch_folder();
  const int w = 40, h = 24;
  // Smooth pictures, what JPEG is made for.
  bytes rgb, grey;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The values stay between 38 and 218, and those of the colour picture between 48 and 208, so
      // none wraps around in a byte. The shift by 9 * c makes the three channels differ.
      grey.push_back(uint8_t(128 + 90 * std::sin(x / 6.0) * std::cos(y / 5.0)));
      for (int c = 0; c < 3; ++c) rgb.push_back(uint8_t(128 + 80 * std::sin((x + 9 * c) / 7.0 + y / 9.0)));
    }
  char why[IMG_FILE_MESSAGE_SIZE];
  for (int quality : {75, 90, 100})
    for (const auto &[type, image] : {std::pair{IMG_RGB, rgb}, std::pair{IMG_UINT8, grey}}) {
      SCOPED_TRACE("quality " + std::to_string(quality) + " type " + std::to_string(type));
      const std::string name = dir + "/round.jpg";
      ASSERT_EQ(img_write_jpeg(name.c_str(), type, image.data(), w, h, quality, why, sizeof why), 0);
      const decoded got = read_file(name);
      ASSERT_EQ(got.rc, 0) << got.reason;
      // Must hold before the loop below, which indexes both with the same i.
      ASSERT_EQ(got.values.size(), image.size());
      double error = 0;
      for (size_t i = 0; i < image.size(); ++i)
        error += std::abs(double(got.values[i]) - image[i]);
      // The mean difference per sample: at most a few levels at quality 75 and 90, less than one
      // at 100.
      EXPECT_LT(error / double(image.size()), quality == 100 ? 1.0 : 3.0);
    }
}

TEST(ImageWrite, RefusalsMakeNoFile) {
  const std::string dir = scratch_folder();
  const std::string name = dir + "/refused.png";
  // A file left by an earlier run would look like one made by a refused write.
  remove(name.c_str());
  // The bad sample is the last one here and the first one in the next array, so a check of just
  // one end would miss a case.
  const int64_t out_of_range[2] = {3, 65536};
  const int32_t negative[2] = {-1, 3};
  // Eight bytes are enough even for the case 65501 wide, because the size must be refused before
  // any pixel is read.
  const unsigned char pixels[8] = {};
  char why[IMG_FILE_MESSAGE_SIZE];
  struct {
    // Values in braces are evaluated from left to right, so errno is read right after its own call
    // and before the next one.
    int rc, error;
  } got[] = {
      {img_write_png(name.c_str(), IMG_INT64, out_of_range, 2, 1, 1, why, sizeof why), errno},
      {img_write_png(name.c_str(), IMG_INT32, negative, 2, 1, 1, why, sizeof why), errno},
      {img_write_png(name.c_str(), IMG_DOUBLE, pixels, 1, 1, 1, why, sizeof why), errno},
      {img_write_png(name.c_str(), IMG_UINT8, pixels, 0, 1, 1, why, sizeof why), errno},
      {img_write_png(name.c_str(), IMG_UINT8, pixels, 1, 1, 10, why, sizeof why), errno},
      {img_write_png(nullptr, IMG_UINT8, pixels, 1, 1, 1, why, sizeof why), errno},
      {img_write_png(name.c_str(), IMG_UINT8, nullptr, 1, 1, 1, why, sizeof why), errno},
      {img_write_jpeg(name.c_str(), IMG_RGBA, pixels, 1, 1, 90, why, sizeof why), errno},
      {img_write_jpeg(name.c_str(), IMG_INT16, pixels, 1, 1, 90, why, sizeof why), errno},
      {img_write_jpeg(name.c_str(), IMG_UINT8, pixels, 65501, 1, 90, why, sizeof why), errno},
      {img_write_jpeg(name.c_str(), IMG_UINT8, pixels, 1, 1, 0, why, sizeof why), errno},
  };
  // In the order of the calls above; the two lists have to change together.
  const int want[] = {ERANGE, ERANGE, EINVAL, EINVAL, EINVAL, EFAULT, EFAULT,
                      EINVAL, EINVAL, EINVAL, EINVAL};
  for (size_t i = 0; i < sizeof want / sizeof want[0]; ++i) {
    EXPECT_EQ(got[i].rc, -1) << i;
    EXPECT_EQ(got[i].error, want[i]) << i;
  }
  struct stat status;
  EXPECT_NE(stat(name.c_str(), &status), 0) << "a refused write made a file";
}

TEST(ImageWrite, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  const std::string dir = scratch_folder();
  const std::string name = dir + "/kept.png";
  char why[IMG_FILE_MESSAGE_SIZE];
  const unsigned char old_pixels[4] = {1, 2, 3, 4};
  ASSERT_EQ(img_write_png(name.c_str(), IMG_UINT8, old_pixels, 2, 2, 1, why, sizeof why), 0);
  // A file size limit stands for a full disk: writes beyond it fail
  // (EFBIG, SIGXFSZ ignored) as they would with ENOSPC.
  std::vector<unsigned char> noise(512 * 512);
  std::mt19937 random(1);
  for (auto &b : noise) b = uint8_t(random());
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  struct sigaction ignore = {}, previous;
  ignore.sa_handler = SIG_IGN;
  // By default this signal would end the process at the first write over the limit.
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit limit = saved;
  // Only the soft limit is lowered, because a process without privileges could not raise the hard
  // one again.
  limit.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &limit);
  errno = 0;
  const int png_rc = img_write_png(name.c_str(), IMG_UINT8, noise.data(), 512, 512, 0, why, sizeof why);
  // Error and reason are saved at once, since the JPEG write uses the same errno and the same
  // buffer.
  const int png_error = errno;
  const std::string png_why = why;
  const int jpeg_rc = img_write_jpeg((dir + "/kept.jpg").c_str(), IMG_UINT8, noise.data(), 512, 512,
                                     100, why, sizeof why);
  const int jpeg_error = errno;
  // Restored before any check, because test output written to a file falls under the limit too.
  // The limit goes first, so the signal never has its old action while the limit is still low.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(png_rc, -1);
  EXPECT_EQ(png_error, EFBIG);
  EXPECT_EQ(png_why, std::strerror(EFBIG));
  EXPECT_EQ(jpeg_rc, -1);
  EXPECT_EQ(jpeg_error, EFBIG);
  const decoded kept = read_file(name);
  ASSERT_EQ(kept.rc, 0);
  EXPECT_EQ(kept.values, (std::vector<int64_t>{1, 2, 3, 4}));
  for (const std::string &entry : folder_entries(dir)) {
    EXPECT_NE(entry.rfind(".rastix-", 0), 0u) << "temporary file left: " << entry;
    // This name had no file before, so the failed write must not leave a partial one under it.
    EXPECT_NE(entry, "kept.jpg");
  }
}

TEST(ImageWrite, SystemFailuresAreReported) {
  const std::string dir = scratch_folder();
  const unsigned char pixel[3] = {};
  char why[IMG_FILE_MESSAGE_SIZE];
  errno = 0;
  EXPECT_EQ(img_write_png("no-such-folder/x.png", IMG_UINT8, pixel, 1, 1, 1, why, sizeof why), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_STREQ(why, "No such file or directory");
  // Over a folder: the rename fails, the temporary is removed.
  const std::string sub = dir + "/a-folder.png";
  mkdir(sub.c_str(), 0777);
  // The data itself can be written here, so the failure comes at the last step, when the temporary
  // file should take the final name.
  EXPECT_EQ(img_write_png(sub.c_str(), IMG_UINT8, pixel, 1, 1, 1, why, sizeof why), -1);
  EXPECT_EQ(errno, EISDIR);
  for (const std::string &entry : folder_entries(dir))
    EXPECT_NE(entry.rfind(".rastix-", 0), 0u) << "temporary file left: " << entry;
}

TEST(ImageWrite, NewFilesHaveTheUsualPermissions) {
  const std::string dir = scratch_folder();
  const std::string name = dir + "/mode.png";
  remove(name.c_str());
  // A known mask makes the result predictable whatever the environment: 0666 without 022 is 0644.
  // A file left with the 0600 usual for temporary files would fail the check.
  const mode_t mask = umask(022);
  const unsigned char pixel[1] = {7};
  char why[IMG_FILE_MESSAGE_SIZE];
  ASSERT_EQ(img_write_png(name.c_str(), IMG_UINT8, pixel, 1, 1, 1, why, sizeof why), 0);
  umask(mask);
  struct stat status;
  ASSERT_EQ(stat(name.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
}

}  // namespace
