// image_read.cpp -- PNG and JPEG files read through libpng and libjpeg, in
// two steps (header, then pixels) so that a caller can allocate the image
// between them.
//
// Both libraries report errors by calling a handler that must not return:
// the handlers here record the reason and jump back to the exported
// function that called into the library (guarded() below), which returns
// -1.  Everything the reader holds lives in the reader itself, freed by
// img_read_close, so a jump leaks nothing.  No C++ object with a
// destructor lives between a guarded() frame and the library call.
#include "alloc.hpp"
#include "image_files.hpp"
#include "pixel.hpp"
#include "rastix.h"

#include <png.h>
// jpeglib.h needs size_t and FILE declared first.
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>

#include <cstring>
#include <sys/stat.h>

using namespace rastix;
using namespace rastix::image_files;

namespace {

// How each decoded row of native samples becomes a row of the result.
enum class row_post {
  none,    // as decoded (widened to 64 bits for IMG_INT64)
  lookup,  // palette indices looked up in the grey table
  luma,    // 3 colour channels made grey
};

constexpr size_t jpeg_buffer_size = 65536;

}  // namespace

struct img_reader {
  FILE *file;
  bool owns_file;
  bool done;  // decoded, or failed: nothing more to do
  int flags;
  img_file_info_t info;
  failure_point failure;
  unsigned char head[8];  // the first bytes, read to tell the format
  size_t head_length;
  int native_channels;  // samples per pixel the library delivers
  row_post post;
  unsigned char grey_table[256];
  // PNG
  png_structp png;
  png_infop png_info;
  bool interlaced;
  // JPEG
  bool jpeg_created;
  bool cmyk, inverted_inks;
  jpeg_decompress_struct jpeg;
  jpeg_error_mgr jpeg_errors;
  jpeg_source_mgr jpeg_source;
  JOCTET *jpeg_buffer;
  // work blocks
  unsigned char *row;     // one row of native samples
  unsigned char *pixels;  // every row of native samples (interlaced PNG)
  unsigned char **rows;   // row addresses for libpng
};

namespace {

[[noreturn]] void raise_failure(img_reader *r, int code, const char *text) {
  image_files::raise_failure(&r->failure, code, text);
}

// The failure of R passed to the caller: errno and the message.
int report(img_reader *r, char *message, size_t size) {
  r->done = true;
  return fail(r->failure.code, r->failure.reason, message, size);
}

// Reads exactly SIZE bytes, or raises: the system's errno, or EBADMSG at
// the end of the file.
void read_exactly(img_reader *r, void *data, size_t size) {
  if (std::fread(data, 1, size, r->file) == size) return;
  if (std::ferror(r->file)) raise_failure(r, errno != 0 ? errno : EIO, nullptr);
  raise_failure(r, EBADMSG, "unexpected end of file");
}

// ------------------------------------------------------------------ PNG

void png_error_handler(png_structp png, png_const_charp text) {
  raise_failure(static_cast<img_reader *>(png_get_error_ptr(png)), EBADMSG, text);
}

// Warnings (an ancillary chunk with a bad checksum, dropped; a known
// colour profile problem) leave the pixels whole: not failures.
void png_warning_handler(png_structp, png_const_charp) {}

void png_read_handler(png_structp png, png_bytep data, size_t size) {
  read_exactly(static_cast<img_reader *>(png_get_io_ptr(png)), data, size);
}

// Chooses libpng's transforms for the layout img_read_open promises.
void png_open(img_reader *r, int64_t max_pixels) {
  r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, r, png_error_handler,
                                  png_warning_handler);
  if (r->png == nullptr) raise_failure(r, ENOMEM, nullptr);
  r->png_info = png_create_info_struct(r->png);
  if (r->png_info == nullptr) raise_failure(r, ENOMEM, nullptr);
  png_set_read_fn(r->png, r, png_read_handler);
  png_set_sig_bytes(r->png, 8);
  // The pixel limit below is the only size limit, the same for every
  // shape (libpng's own stops at a million pixels per row or column).
  png_set_user_limits(r->png, 0x7fffffff, 0x7fffffff);
  png_read_info(r->png, r->png_info);

  png_uint_32 width, height;
  int depth, colour, interlace;
  png_get_IHDR(r->png, r->png_info, &width, &height, &depth, &colour, &interlace, nullptr,
               nullptr);
  if (uint64_t(width) * height > uint64_t(max_pixels)) {
    char text[IMG_FILE_MESSAGE_SIZE];
    std::snprintf(text, sizeof text, "%lu x %lu pixels, more than %lld",
                  static_cast<unsigned long>(width), static_cast<unsigned long>(height),
                  static_cast<long long>(max_pixels));
    raise_failure(r, EFBIG, text);
  }
  const bool grey = (r->flags & IMG_READ_GREY) != 0;
  const bool transparent = png_get_valid(r->png, r->png_info, PNG_INFO_tRNS) != 0;
  int channels = 1;
  r->post = row_post::none;
  switch (colour) {
    case PNG_COLOR_TYPE_PALETTE: {
      png_colorp palette = nullptr;
      int entries = 0;
      png_get_PLTE(r->png, r->png_info, &palette, &entries);
      bool all_grey = true;
      unsigned char rgb[256 * 3] = {};
      for (int i = 0; i < entries && i < 256; ++i) {
        rgb[3 * i] = palette[i].red;
        rgb[3 * i + 1] = palette[i].green;
        rgb[3 * i + 2] = palette[i].blue;
        all_grey = all_grey && palette[i].red == palette[i].green &&
                   palette[i].red == palette[i].blue;
      }
      if (grey || (all_grey && !transparent)) {
        // Indices, one a byte, looked up in a table of grey levels (256
        // entries, so that no index can fall outside it).
        std::memset(r->grey_table, 0, sizeof r->grey_table);
        if (grey)
          img_copy(256, 1, rgb, IMG_RGB, 0, 256, r->grey_table, IMG_UINT8, 0, 256);
        else
          for (int i = 0; i < entries && i < 256; ++i) r->grey_table[i] = rgb[3 * i];
        png_set_packing(r->png);
        r->post = row_post::lookup;
      } else {
        png_set_palette_to_rgb(r->png);
        channels = 3;
        if (transparent) {
          png_set_tRNS_to_alpha(r->png);
          channels = 4;
        }
      }
      depth = 8;
      break;
    }
    case PNG_COLOR_TYPE_GRAY:
      if (depth < 8) png_set_expand_gray_1_2_4_to_8(r->png);
      if (transparent && !grey) {
        png_set_tRNS_to_alpha(r->png);
        png_set_gray_to_rgb(r->png);
        channels = 4;
      }
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      if (grey) {
        png_set_strip_alpha(r->png);
      } else {
        png_set_gray_to_rgb(r->png);
        channels = 4;
      }
      break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_RGB_ALPHA:
      channels = colour == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
      if (grey) {
        if (channels == 4) png_set_strip_alpha(r->png);
        channels = 3;
        r->post = row_post::luma;
      } else if (transparent && channels == 3) {
        png_set_tRNS_to_alpha(r->png);
        channels = 4;
      }
      break;
    default:
      raise_failure(r, EBADMSG, "unknown colour type");
  }
  if (depth < 8) depth = 8;
  if (depth == 16 && little_endian()) png_set_swap(r->png);
  r->interlaced = png_set_interlace_handling(r->png) > 1;
  png_read_update_info(r->png, r->png_info);
  r->native_channels = channels;
  if (png_get_channels(r->png, r->png_info) != channels ||
      png_get_bit_depth(r->png, r->png_info) != depth)
    raise_failure(r, EBADMSG, "unexpected layout");  // cannot happen
  r->info.format = IMG_FILE_PNG;
  r->info.width = width;
  r->info.height = height;
  r->info.depth = depth;
  r->info.channels = r->post == row_post::luma ? 1 : channels;
}

// ------------------------------------------------------------------ JPEG

bool jpeg_unsupported(int code) {
  return code == JERR_BAD_PRECISION || code == JERR_NOT_COMPILED ||
         code == JERR_CONVERSION_NOTIMPL || code == JERR_ARITH_NOTIMPL ||
         code == JERR_SOF_UNSUPPORTED;
}

img_reader *reader_of(j_common_ptr cinfo) { return static_cast<img_reader *>(cinfo->client_data); }

void jpeg_error_handler(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  raise_failure(reader_of(cinfo), jpeg_unsupported(cinfo->err->msg_code) ? ENOTSUP : EBADMSG,
                text);
}

// Warnings (level -1) of corrupt or missing data are failures: libjpeg
// would otherwise fill the rest of the image with grey and succeed.  Those
// about markers outside the pixel data are not.  Trace messages (levels 0
// and up) are ignored.
void jpeg_message_handler(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  const int code = cinfo->err->msg_code;
  if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM || code == JWRN_BOGUS_ICC) return;
  jpeg_error_handler(cinfo);
}

void jpeg_init_source(j_decompress_ptr) {}

// Refills the buffer from the file; the bytes read to tell the format come
// first.  The end of the file before the image's end is a failure.
boolean jpeg_fill_input(j_decompress_ptr cinfo) {
  img_reader *r = reader_of(reinterpret_cast<j_common_ptr>(cinfo));
  size_t n = r->head_length;
  std::memcpy(r->jpeg_buffer, r->head, n);
  r->head_length = 0;
  n += std::fread(r->jpeg_buffer + n, 1, jpeg_buffer_size - n, r->file);
  if (n == 0) {
    if (std::ferror(r->file)) raise_failure(r, errno != 0 ? errno : EIO, nullptr);
    raise_failure(r, EBADMSG, "unexpected end of file");
  }
  r->jpeg_source.next_input_byte = r->jpeg_buffer;
  r->jpeg_source.bytes_in_buffer = n;
  return TRUE;
}

void jpeg_skip_input(j_decompress_ptr cinfo, long count) {
  jpeg_source_mgr *src = cinfo->src;
  while (count > 0) {
    if (size_t(count) <= src->bytes_in_buffer) {
      src->next_input_byte += count;
      src->bytes_in_buffer -= size_t(count);
      return;
    }
    count -= long(src->bytes_in_buffer);
    jpeg_fill_input(cinfo);
  }
}

void jpeg_term_source(j_decompress_ptr) {}

void jpeg_open(img_reader *r, int64_t max_pixels) {
  r->jpeg.err = jpeg_std_error(&r->jpeg_errors);
  r->jpeg_errors.error_exit = jpeg_error_handler;
  r->jpeg_errors.emit_message = jpeg_message_handler;
  r->jpeg.client_data = r;
  jpeg_create_decompress(&r->jpeg);
  r->jpeg_created = true;
  r->jpeg_buffer = static_cast<JOCTET *>(mem_malloc(jpeg_buffer_size));
  if (r->jpeg_buffer == nullptr) raise_failure(r, ENOMEM, nullptr);
  r->jpeg_source.init_source = jpeg_init_source;
  r->jpeg_source.fill_input_buffer = jpeg_fill_input;
  r->jpeg_source.skip_input_data = jpeg_skip_input;
  r->jpeg_source.resync_to_restart = jpeg_resync_to_restart;
  r->jpeg_source.term_source = jpeg_term_source;
  r->jpeg.src = &r->jpeg_source;
  jpeg_read_header(&r->jpeg, TRUE);

  const uint64_t width = r->jpeg.image_width, height = r->jpeg.image_height;
  if (width * height > uint64_t(max_pixels)) {
    char text[IMG_FILE_MESSAGE_SIZE];
    std::snprintf(text, sizeof text, "%llu x %llu pixels, more than %lld",
                  static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
                  static_cast<long long>(max_pixels));
    raise_failure(r, EFBIG, text);
  }
  const bool grey = (r->flags & IMG_READ_GREY) != 0;
  int channels = 3;
  switch (r->jpeg.jpeg_color_space) {
    case JCS_GRAYSCALE:
      r->jpeg.out_color_space = JCS_GRAYSCALE;
      channels = 1;
      break;
    case JCS_YCbCr:
    case JCS_RGB:
      r->jpeg.out_color_space = JCS_RGB;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      r->jpeg.out_color_space = JCS_CMYK;
      r->cmyk = true;
      r->inverted_inks = r->jpeg.saw_Adobe_marker != 0;
      break;
    default: {
      char text[IMG_FILE_MESSAGE_SIZE];
      std::snprintf(text, sizeof text, "a colour space of %d components",
                    r->jpeg.num_components);
      raise_failure(r, ENOTSUP, text);
    }
  }
  r->native_channels = r->cmyk ? 4 : channels;
  r->post = grey && channels == 3 ? row_post::luma : row_post::none;
  r->info.format = IMG_FILE_JPEG;
  r->info.width = int64_t(width);
  r->info.height = int64_t(height);
  r->info.depth = 8;
  r->info.channels = grey ? 1 : channels;
}

// ------------------------------------------------------------------ rows

// Sample size in bytes of result type TYPE.
size_t sample_size(int type) { return type == IMG_UINT8 ? 1 : type == IMG_UINT16 ? 2 : 8; }

// Widens the N 16-bit samples at the start of ROW to 64 bits, in place:
// from the end, so that no sample is overwritten before it is read.
void widen_in_place(unsigned char *row, int64_t n) {
  for (int64_t i = n - 1; i >= 0; --i) {
    uint16_t v;
    std::memcpy(&v, row + 2 * i, 2);
    const int64_t w = v;
    std::memcpy(row + 8 * i, &w, 8);
  }
}

// Stores N 16-bit samples (native order) as TYPE (IMG_UINT16, IMG_INT64).
void store16(const uint16_t *v, int64_t n, int type, unsigned char *dst) {
  if (type == IMG_UINT16) {
    std::memcpy(dst, v, size_t(n) * 2);
    return;
  }
  for (int64_t i = 0; i < n; ++i) {
    const int64_t w = v[i];
    std::memcpy(dst + 8 * i, &w, 8);
  }
}

// Finishes the result row DST from the native row SRC (the same address
// when the post-processing is done in place).
void finish_row(const img_reader *r, const unsigned char *src, unsigned char *dst, int type) {
  const int64_t width = r->info.width;
  const int64_t samples = width * r->info.channels;
  switch (r->post) {
    case row_post::lookup:
      for (int64_t x = 0; x < width; ++x) dst[x] = r->grey_table[src[x]];
      return;
    case row_post::luma:
      if (r->info.depth == 8) {
        img_copy(width, 1, src, IMG_RGB, 0, width, dst, IMG_UINT8, 0, width);
      } else {
        uint16_t grey[256];
        for (int64_t x0 = 0; x0 < width; x0 += 256) {
          const int64_t n = width - x0 < 256 ? width - x0 : 256;
          for (int64_t x = 0; x < n; ++x) {
            uint16_t rgb[3];
            std::memcpy(rgb, src + 6 * (x0 + x), 6);
            grey[x] = luma16(rgb[0], rgb[1], rgb[2]);
          }
          store16(grey, n, type, dst + sample_size(type) * size_t(x0));
        }
      }
      return;
    case row_post::none:
      if (type == IMG_INT64) widen_in_place(dst, samples);
      return;
  }
}

void png_decode(img_reader *r, int type, unsigned char *pixels) {
  const int64_t height = r->info.height;
  const size_t native_bytes = png_get_rowbytes(r->png, r->png_info);
  const size_t row_bytes = size_t(r->info.width) * r->info.channels * sample_size(type);
  if (r->post != row_post::luma || r->interlaced) {
    r->rows = static_cast<unsigned char **>(mem_malloc(size_t(height) * sizeof(unsigned char *)));
    if (r->rows == nullptr) raise_failure(r, ENOMEM, nullptr);
  }
  if (r->post != row_post::luma) {
    // Decoded into the result itself, then finished in place.
    for (int64_t y = 0; y < height; ++y) r->rows[y] = pixels + size_t(y) * row_bytes;
    png_read_image(r->png, r->rows);
    for (int64_t y = 0; y < height; ++y) finish_row(r, r->rows[y], r->rows[y], type);
  } else if (!r->interlaced) {
    r->row = static_cast<unsigned char *>(mem_malloc(native_bytes));
    if (r->row == nullptr) raise_failure(r, ENOMEM, nullptr);
    for (int64_t y = 0; y < height; ++y) {
      png_read_row(r->png, r->row, nullptr);
      finish_row(r, r->row, pixels + size_t(y) * row_bytes, type);
    }
  } else {
    // Every pass adds pixels to every row: the whole image first.
    r->pixels = static_cast<unsigned char *>(mem_malloc(native_bytes * size_t(height)));
    if (r->pixels == nullptr) raise_failure(r, ENOMEM, nullptr);
    for (int64_t y = 0; y < height; ++y) r->rows[y] = r->pixels + size_t(y) * native_bytes;
    png_read_image(r->png, r->rows);
    for (int64_t y = 0; y < height; ++y) finish_row(r, r->rows[y], pixels + size_t(y) * row_bytes, type);
  }
  // The rest of the file up to IEND, checksums included: a file cut after
  // its pixel data is still a truncated file.
  png_read_end(r->png, nullptr);
}

// CMYK (or inverted CMYK) to RGB in place: R = C K / 255 rounded, with
// C = 255 - stored value unless the inks are stored inverted.
void cmyk_to_rgb(unsigned char *row, int64_t width, bool inverted) {
  for (int64_t x = 0; x < width; ++x) {
    unsigned c = row[4 * x], m = row[4 * x + 1], y = row[4 * x + 2], k = row[4 * x + 3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    row[3 * x] = static_cast<unsigned char>((c * k + 127) / 255);
    row[3 * x + 1] = static_cast<unsigned char>((m * k + 127) / 255);
    row[3 * x + 2] = static_cast<unsigned char>((y * k + 127) / 255);
  }
}

void jpeg_decode(img_reader *r, unsigned char *pixels) {
  jpeg_start_decompress(&r->jpeg);
  const int64_t width = r->info.width;
  const size_t row_bytes = size_t(width) * r->info.channels;
  const bool direct = !r->cmyk && r->post == row_post::none;
  if (!direct) {
    r->row = static_cast<unsigned char *>(mem_malloc(size_t(width) * r->native_channels));
    if (r->row == nullptr) raise_failure(r, ENOMEM, nullptr);
  }
  while (r->jpeg.output_scanline < r->jpeg.output_height) {
    unsigned char *dst = pixels + size_t(r->jpeg.output_scanline) * row_bytes;
    JSAMPROW line = direct ? dst : r->row;
    if (jpeg_read_scanlines(&r->jpeg, &line, 1) != 1)
      raise_failure(r, EBADMSG, "unexpected end of file");  // a suspended source: cannot happen
    if (direct) continue;
    if (r->cmyk) cmyk_to_rgb(r->row, width, r->inverted_inks);
    if (r->post == row_post::luma)
      finish_row(r, r->row, dst, IMG_UINT8);
    else
      std::memcpy(dst, r->row, row_bytes);
  }
  jpeg_finish_decompress(&r->jpeg);
}

img_reader *open_reader(FILE *file, bool owns_file, int flags, int64_t max_pixels,
                        img_file_info_t *info, char *message, size_t message_size) {
  img_reader *r = static_cast<img_reader *>(mem_calloc(1, sizeof(img_reader)));
  if (r == nullptr) {
    if (owns_file) std::fclose(file);
    fail(ENOMEM, nullptr, message, message_size);
    return nullptr;
  }
  r->file = file;
  r->owns_file = owns_file;
  r->flags = flags;
  if (max_pixels == 0) max_pixels = IMG_READ_MAX_PIXELS;
  const int rc = guarded(&r->failure, [&] {
    r->head_length = std::fread(r->head, 1, sizeof r->head, file);
    if (r->head_length < sizeof r->head && std::ferror(file))
      raise_failure(r, errno != 0 ? errno : EIO, nullptr);
    static const unsigned char png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (r->head_length == 8 && std::memcmp(r->head, png_signature, 8) == 0) {
      r->head_length = 0;
      png_open(r, max_pixels);
    } else if (r->head_length >= 3 && r->head[0] == 0xff && r->head[1] == 0xd8 &&
               r->head[2] == 0xff) {
      jpeg_open(r, max_pixels);
    } else {
      raise_failure(r, EILSEQ, "not a PNG or JPEG image");
    }
  });
  if (rc != 0) {
    const int code = r->failure.code;
    char reason[sizeof r->failure.reason];
    std::memcpy(reason, r->failure.reason, sizeof reason);
    img_read_close(r);
    fail(code, reason, message, message_size);
    return nullptr;
  }
  *info = r->info;
  return r;
}

// The checks of img_read_open's arguments: EFAULT for a null SOURCE or
// INFO, then EINVAL for an unknown flag or a negative pixel bound.
bool open_arguments_valid(const void *source, int flags, int64_t max_pixels,
                          const img_file_info_t *info, char *message, size_t message_size) {
  if (source == nullptr || info == nullptr) {
    fail(EFAULT, nullptr, message, message_size);
    return false;
  }
  if (max_pixels < 0 || (flags & ~IMG_READ_GREY) != 0) {
    fail(EINVAL, nullptr, message, message_size);
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

RASTIX_API img_reader_t *img_read_open_stream(FILE *stream, int flags, int64_t max_pixels,
                                              img_file_info_t *info, char *message,
                                              size_t message_size) {
  if (!open_arguments_valid(stream, flags, max_pixels, info, message, message_size)) return nullptr;
  fp_trap_guard traps;
  return open_reader(stream, false, flags, max_pixels, info, message, message_size);
}

RASTIX_API img_reader_t *img_read_open(const char *filename, int flags, int64_t max_pixels,
                                       img_file_info_t *info, char *message,
                                       size_t message_size) {
  if (!open_arguments_valid(filename, flags, max_pixels, info, message, message_size))
    return nullptr;
  FILE *file = std::fopen(filename, "rb");
  if (file == nullptr) {
    fail(errno, nullptr, message, message_size);
    return nullptr;
  }
  struct stat status;
  if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
    std::fclose(file);
    fail(EISDIR, nullptr, message, message_size);
    return nullptr;
  }
  fp_trap_guard traps;
  return open_reader(file, true, flags, max_pixels, info, message, message_size);
}

RASTIX_API int img_read_decode(img_reader_t *reader, int type, void *pixels, char *message,
                               size_t message_size) {
  if (reader == nullptr || pixels == nullptr) return fail(EFAULT, nullptr, message, message_size);
  const bool fits = reader->info.depth == 8 ? type == IMG_UINT8
                                            : type == IMG_UINT16 || type == IMG_INT64;
  if (reader->done || !fits) return fail(EINVAL, nullptr, message, message_size);
  fp_trap_guard traps;
  unsigned char *out = static_cast<unsigned char *>(pixels);
  const int rc = guarded(&reader->failure, [&] {
    if (reader->info.format == IMG_FILE_PNG)
      png_decode(reader, type, out);
    else
      jpeg_decode(reader, out);
  });
  if (rc != 0) return report(reader, message, message_size);
  reader->done = true;
  return 0;
}

RASTIX_API void img_read_close(img_reader_t *reader) {
  if (reader == nullptr) return;
  if (reader->png != nullptr) png_destroy_read_struct(&reader->png, &reader->png_info, nullptr);
  if (reader->jpeg_created) jpeg_destroy_decompress(&reader->jpeg);
  mem_free(reader->jpeg_buffer);
  mem_free(reader->row);
  mem_free(reader->pixels);
  mem_free(reader->rows);
  if (reader->owns_file) std::fclose(reader->file);
  mem_free(reader);
}

}  // extern "C"
