// image_fixtures.hpp -- PNG and JPEG files of every kind, written with
// libpng and libjpeg directly, for the image-file tests and the fuzz
// seeds: a PNG of each colour type and bit depth (tRNS, palettes of
// colours and of greys, Adam7), a JPEG of each kind (grey, 4:2:0, 4:4:4,
// progressive, CMYK with and without Adobe's marker, YCCK).
#ifndef RASTIX_TESTS_IMAGE_FIXTURES_HPP
#define RASTIX_TESTS_IMAGE_FIXTURES_HPP

#include <png.h>
#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace image_fixtures {

using bytes = std::vector<unsigned char>;

// A PNG image before encoding: samples unpacked, one per channel.
struct png_picture {
  int width = 0, height = 0, colour = PNG_COLOR_TYPE_GRAY, depth = 8;
  bool interlaced = false;
  // Row by row from the top, the channels of a pixel side by side: width * height * channels
  // values, each from 0 to 2^depth - 1. For a palette image they are indices into the palette.
  std::vector<uint16_t> samples;
  std::vector<png_color> palette;
  // One alpha per palette entry from entry 0 on; it may be shorter than the palette, and the
  // entries past its end are then opaque.
  std::vector<unsigned char> palette_alpha;  // tRNS of a palette
  bool transparent_value = false;            // tRNS of grey or RGB
  png_color_16 transparent{};
};

// Samples per pixel as the file stores them: a palette pixel counts as one, its index, though it
// stands for three colour values.
inline int file_channels(int colour) {
  switch (colour) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
  }
}

// libpng's write callback. It is called many times per file, so it appends to the vector that
// encode_png registered as the io pointer.
inline void append_bytes(png_structp png, png_bytep data, size_t size) {
  bytes *out = static_cast<bytes *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

inline bytes encode_png(const png_picture &img) {
  bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to here from whichever later call failed. Aborting at
  // once means that nothing runs on after the jump, which would skip the destructors of the row
  // vectors.
  if (setjmp(png_jmpbuf(png))) std::abort();  // a fixture libpng refuses: a bug here
  png_set_write_fn(png, &out, append_bytes, nullptr);
  png_set_IHDR(png, info, img.width, img.height, img.depth, img.colour,
               img.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!img.palette.empty())
    png_set_PLTE(png, info, img.palette.data(), int(img.palette.size()));
  if (!img.palette_alpha.empty())
    png_set_tRNS(png, info, img.palette_alpha.data(), int(img.palette_alpha.size()), nullptr);
  if (img.transparent_value) {
    png_color_16 t = img.transparent;
    png_set_tRNS(png, info, nullptr, 0, &t);
  }
  png_write_info(png, info);
  // The rows below hold one sample per byte even at depths 1, 2 and 4; this makes libpng pack
  // them. It comes after png_write_info, which gives the writer the bit depth that the call looks
  // at.
  if (img.depth < 8) png_set_packing(png);
  const int channels = file_channels(img.colour);
  const size_t row_samples = size_t(img.width) * channels;
  std::vector<std::vector<unsigned char>> rows(img.height);
  std::vector<png_bytep> pointers(img.height);
  for (int y = 0; y < img.height; ++y) {
    for (size_t i = 0; i < row_samples; ++i) {
      const uint16_t v = img.samples[y * row_samples + i];
      // PNG stores 16-bit samples high byte first: 0x1234 becomes 0x12, 0x34 on any host.
      if (img.depth == 16) {
        rows[y].push_back(uint8_t(v >> 8));
        rows[y].push_back(uint8_t(v));
      } else {
        rows[y].push_back(uint8_t(v));
      }
    }
    // Taken only once the row is complete, since push_back may move its storage.
    pointers[y] = rows[y].data();
  }
  // Adam7 goes over the image in several passes, so all rows must be in memory before this call,
  // which makes the passes itself.
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The kinds of PNG file, each filled with random samples.
struct png_kind {
  const char *name;
  int colour, depth;
  // Never set for the kinds with an alpha channel, where PNG forbids tRNS.
  bool transparency;  // a tRNS chunk
  bool grey_palette;
};

const png_kind png_kinds[] = {
    {"grey 1", PNG_COLOR_TYPE_GRAY, 1, false, false},
    {"grey 2", PNG_COLOR_TYPE_GRAY, 2, false, false},
    {"grey 4", PNG_COLOR_TYPE_GRAY, 4, false, false},
    {"grey 8", PNG_COLOR_TYPE_GRAY, 8, false, false},
    {"grey 16", PNG_COLOR_TYPE_GRAY, 16, false, false},
    {"grey 2 tRNS", PNG_COLOR_TYPE_GRAY, 2, true, false},
    {"grey 8 tRNS", PNG_COLOR_TYPE_GRAY, 8, true, false},
    {"grey 16 tRNS", PNG_COLOR_TYPE_GRAY, 16, true, false},
    {"grey+alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
    {"grey+alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
    {"palette 1", PNG_COLOR_TYPE_PALETTE, 1, false, false},
    {"palette 2", PNG_COLOR_TYPE_PALETTE, 2, false, false},
    {"palette 4", PNG_COLOR_TYPE_PALETTE, 4, false, false},
    {"palette 8", PNG_COLOR_TYPE_PALETTE, 8, false, false},
    {"palette 8 tRNS", PNG_COLOR_TYPE_PALETTE, 8, true, false},
    {"palette 4 tRNS", PNG_COLOR_TYPE_PALETTE, 4, true, false},
    {"grey palette 8", PNG_COLOR_TYPE_PALETTE, 8, false, true},
    {"grey palette 2", PNG_COLOR_TYPE_PALETTE, 2, false, true},
    {"grey palette 8 tRNS", PNG_COLOR_TYPE_PALETTE, 8, true, true},
    {"RGB 8", PNG_COLOR_TYPE_RGB, 8, false, false},
    {"RGB 16", PNG_COLOR_TYPE_RGB, 16, false, false},
    {"RGB 8 tRNS", PNG_COLOR_TYPE_RGB, 8, true, false},
    {"RGB 16 tRNS", PNG_COLOR_TYPE_RGB, 16, true, false},
    {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
    {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
};

// Builds a picture that encode_png accepts for the given kind. Everything random comes from one
// generator seeded with SEED, so adding or reordering draws changes all the samples that follow.
inline png_picture make_png(const png_kind &kind, int width, int height, bool interlaced, unsigned seed) {
  std::mt19937 random(seed);
  png_picture img;
  img.width = width;
  img.height = height;
  img.colour = kind.colour;
  img.depth = kind.depth;
  img.interlaced = interlaced;
  const int channels = file_channels(kind.colour);
  int top = (1 << kind.depth) - 1;
  if (kind.colour == PNG_COLOR_TYPE_PALETTE) {
    // Fewer entries than indices can name at 8 bits.
    const int entries = kind.depth == 8 ? 200 : 1 << kind.depth;
    for (int i = 0; i < entries; ++i) {
      const uint8_t r = uint8_t(random()), g = kind.grey_palette ? r : uint8_t(random()),
                    b = kind.grey_palette ? r : uint8_t(random());
      img.palette.push_back(png_color{r, g, b});
    }
    // Alpha for the first half of the entries only: 100 of 200 at 8 bits, 8 of 16 at 4 bits. The
    // rest exercise the implied opaque alpha.
    if (kind.transparency)
      for (int i = 0; i < entries / 2; ++i) img.palette_alpha.push_back(uint8_t(random()));
    // Keeps every index inside the palette: 0 to 199 at 8 bits, not 0 to 255.
    top = entries - 1;
  }
  for (int i = 0; i < width * height * channels; ++i)
    img.samples.push_back(uint16_t(std::uniform_int_distribution<int>(0, top)(random)));
  // The transparent colour is that of the first pixel, so at least one pixel matches it. The
  // remainders keep the indices valid for a grey image of one or two samples; grey uses only the
  // gray field.
  if (kind.transparency && kind.colour != PNG_COLOR_TYPE_PALETTE) {
    img.transparent_value = true;
    img.transparent.gray = img.samples[0];
    img.transparent.red = img.samples[0];
    img.transparent.green = img.samples[1 % img.samples.size()];
    img.transparent.blue = img.samples[2 % img.samples.size()];
    if (kind.colour == PNG_COLOR_TYPE_RGB && img.samples.size() >= 6) {
      // A second pixel of the transparent colour.
      for (int c = 0; c < 3; ++c) img.samples[img.samples.size() - 3 + c] = img.samples[c];
    }
  }
  return img;
}

enum class jpeg_kind { grey, colour_420, colour_444, progressive, cmyk_adobe, cmyk_plain, ycck };

inline bool is_cmyk(jpeg_kind k) {
  return k == jpeg_kind::cmyk_adobe || k == jpeg_kind::cmyk_plain || k == jpeg_kind::ycck;
}

inline int jpeg_channels(jpeg_kind k) { return k == jpeg_kind::grey ? 1 : is_cmyk(k) ? 4 : 3; }

// Smooth samples (JPEG's kind of picture) with a few sharp edges.
inline bytes jpeg_samples(int width, int height, int channels, unsigned seed) {
  std::mt19937 random(seed);
  bytes s;
  // A ramp modulo 256, with bit 0x40 flipped on alternate 8x8 squares and the two low bits
  // disturbed by noise. At x = 8, y = 0, c = 0 the ramp gives 56, the flip 120, and the noise a
  // result from 120 to 123.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c)
        s.push_back(uint8_t((x * 7 + y * 3 + c * 50) % 256 ^ ((x / 8 + y / 8) % 2 ? 0x40 : 0) ^
                            (random() % 4)));
  return s;
}

// SAMPLES holds width * height * jpeg_channels(kind) bytes, rows without padding. The default
// error manager ends the process on a libjpeg error, so no failure is returned.
inline bytes encode_jpeg(jpeg_kind kind, int width, int height, const bytes &samples, int quality = 92) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // Set before jpeg_create_compress, which may already report an error through it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // Null and zero make jpeg_mem_dest allocate the output itself and grow it as needed; the caller
  // then owns it.
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = jpeg_channels(kind);
  c.in_color_space = kind == jpeg_kind::grey ? JCS_GRAYSCALE : is_cmyk(kind) ? JCS_CMYK : JCS_RGB;
  // Reads in_color_space to choose the file's colour space and sampling, so the input fields come
  // before it and the adjustments for each kind after it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  // The default samples luma 2x2 against chroma 1x1, which is 4:2:0; with luma at 1x1 all
  // components have full resolution.
  if (kind == jpeg_kind::colour_444) c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
  if (kind == jpeg_kind::progressive) jpeg_simple_progression(&c);
  if (kind == jpeg_kind::ycck) jpeg_set_colorspace(&c, JCS_YCCK);
  // The defaults for CMYK turn the marker on, so it has to be cleared after them.
  if (kind == jpeg_kind::cmyk_plain) c.write_Adobe_marker = FALSE;
  jpeg_start_compress(&c, TRUE);
  const size_t row = size_t(width) * c.input_components;
  // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
  while (c.next_scanline < c.image_height) {
    JSAMPROW p = const_cast<JSAMPROW>(&samples[c.next_scanline * row]);
    jpeg_write_scanlines(&c, &p, 1);
  }
  // Flushes the last data and sets buffer and size to their final values, so the copy must come
  // after it. Destroying the compressor leaves the buffer allocated, hence the free below.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  bytes out(buffer, buffer + size);
  free(buffer);
  return out;
}

}  // namespace image_fixtures

#endif  // RASTIX_TESTS_IMAGE_FIXTURES_HPP
