// image_seeds -- writes the seed files of fuzz_image_read into a folder:
// one small PNG of every colour type and bit depth (with tRNS, a palette,
// Adam7 interlacing) and one small JPEG of every kind (grey, 4:2:0,
// progressive, CMYK), each prefixed by the target's option byte.
//   image_seeds FOLDER
#include <png.h>
#include <cstdio>
#include <jpeglib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

void append(png_structp png, png_bytep data, size_t size) {
  bytes *out = static_cast<bytes *>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

bytes png_file(int width, int height, int depth, int colour, bool interlaced, bool transparency) {
  bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_write_fn(png, &out, append, nullptr);
  png_set_IHDR(png, info, width, height, depth, colour,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  const int entries = colour == PNG_COLOR_TYPE_PALETTE ? 1 << (depth < 8 ? depth : 4) : 0;
  png_color palette[16];
  png_byte alpha[16];
  for (int i = 0; i < entries; ++i) {
    palette[i] = png_color{png_byte(i * 16), png_byte(255 - i * 9), png_byte(i * 5)};
    alpha[i] = png_byte(i * 17);
  }
  if (entries) png_set_PLTE(png, info, palette, entries);
  if (transparency) {
    png_color_16 t{};
    t.gray = t.red = 1;
    if (entries)
      png_set_tRNS(png, info, alpha, entries / 2, nullptr);
    else
      png_set_tRNS(png, info, nullptr, 0, &t);
  }
  png_write_info(png, info);
  const int channels = colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                       : colour == PNG_COLOR_TYPE_RGB      ? 3
                       : colour == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                                                            : 1;
  const size_t row_bytes = (size_t(width) * channels * depth + 7) / 8;
  bytes row(row_bytes);
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < height; ++y) {
      for (size_t i = 0; i < row_bytes; ++i) row[i] = uint8_t((i * 37 + y * 11) % (entries ? 8 : 256));
      png_write_row(png, row.data());
    }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

bytes jpeg_file(int width, int height, int components, J_COLOR_SPACE space, bool progressive) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = components;
  c.in_color_space = space;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 50, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  bytes row(size_t(width) * components);
  while (c.next_scanline < c.image_height) {
    for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 13 + c.next_scanline * 7);
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  bytes out(buffer, buffer + size);
  free(buffer);
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: image_seeds FOLDER\n");
    return 2;
  }
  struct seed {
    const char *name;
    bytes file;
  } seeds[] = {
      {"grey1.png", png_file(9, 5, 1, PNG_COLOR_TYPE_GRAY, false, false)},
      {"grey4-trns.png", png_file(7, 3, 4, PNG_COLOR_TYPE_GRAY, true, true)},
      {"grey16.png", png_file(6, 4, 16, PNG_COLOR_TYPE_GRAY, false, false)},
      {"grey-alpha.png", png_file(5, 5, 8, PNG_COLOR_TYPE_GRAY_ALPHA, true, false)},
      {"palette2.png", png_file(11, 3, 2, PNG_COLOR_TYPE_PALETTE, false, true)},
      {"palette8.png", png_file(6, 6, 8, PNG_COLOR_TYPE_PALETTE, true, false)},
      {"rgb8.png", png_file(8, 6, 8, PNG_COLOR_TYPE_RGB, false, false)},
      {"rgb16-trns.png", png_file(4, 3, 16, PNG_COLOR_TYPE_RGB, true, true)},
      {"rgba16.png", png_file(3, 7, 16, PNG_COLOR_TYPE_RGB_ALPHA, false, false)},
      {"grey.jpg", jpeg_file(9, 9, 1, JCS_GRAYSCALE, false)},
      {"colour.jpg", jpeg_file(17, 10, 3, JCS_RGB, false)},
      {"progressive.jpg", jpeg_file(16, 9, 3, JCS_RGB, true)},
      {"cmyk.jpg", jpeg_file(8, 8, 4, JCS_CMYK, false)},
  };
  for (const seed &s : seeds)
    for (unsigned char option : {0, 1, 2}) {
      const std::string path = std::string(argv[1]) + "/" + std::to_string(option) + "-" + s.name;
      FILE *f = std::fopen(path.c_str(), "wb");
      if (f == nullptr || std::fputc(option, f) == EOF ||
          std::fwrite(s.file.data(), 1, s.file.size(), f) != s.file.size() || std::fclose(f) != 0) {
        std::perror(path.c_str());
        return 1;
      }
    }
  return 0;
}
