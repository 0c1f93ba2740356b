// image_write.cpp -- PNG and JPEG files written through libpng and libjpeg,
// into a temporary file of the same folder renamed over the target only
// once complete.
//
// As in image_read.cpp, the libraries' error handlers jump back to
// guarded(); everything to free lives in the writer record.
#include "alloc.hpp"
#include "image_files.hpp"
#include "pixel.hpp"
#include "rastix.h"

#include <png.h>
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <type_traits>
#include <unistd.h>

using namespace rastix;
using namespace rastix::image_files;

namespace {

constexpr size_t jpeg_buffer_size = 65536;
constexpr size_t path_size = 4096 + 64;

struct writer {
  failure_point failure;
  FILE *file;
  bool temp_made;
  char temp[path_size];
  png_structp png;
  png_infop png_info;
  bool jpeg_created;
  jpeg_compress_struct jpeg;
  jpeg_error_mgr jpeg_errors;
  jpeg_destination_mgr jpeg_destination;
  JOCTET *jpeg_buffer;
  uint16_t *row;  // one row of 16-bit samples
};

[[noreturn]] void raise_failure(writer *w, int code, const char *text) {
  image_files::raise_failure(&w->failure, code, text);
}

// The system's errno after a failed call (EIO if it left none).
int system_error() { return errno != 0 ? errno : EIO; }

// Creates the temporary file beside FILENAME: ".rastix-PID-N.tmp" in its
// folder, made with O_EXCL (never an existing file) and mode 0666, which
// the umask reduces as for any new file.
void open_output(writer *w, const char *filename) {
  static std::atomic<unsigned long> counter{0};
  const char *slash = std::strrchr(filename, '/');
  const size_t folder = slash != nullptr ? size_t(slash - filename) + 1 : 0;
  if (folder + 64 > path_size) raise_failure(w, ENAMETOOLONG, nullptr);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::memcpy(w->temp, filename, folder);
    std::snprintf(w->temp + folder, path_size - folder, ".rastix-%ld-%lu.tmp", long(getpid()),
                  counter.fetch_add(1));
    const int fd = open(w->temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      raise_failure(w, system_error(), nullptr);
    }
    w->temp_made = true;
    w->file = fdopen(fd, "wb");
    if (w->file == nullptr) {
      const int code = system_error();
      close(fd);
      raise_failure(w, code, nullptr);
    }
    return;
  }
  raise_failure(w, EEXIST, nullptr);
}

void write_exactly(writer *w, const void *data, size_t size) {
  if (std::fwrite(data, 1, size, w->file) != size) raise_failure(w, system_error(), nullptr);
}

// Flushes and closes the temporary file, then renames it over FILENAME.
void commit_output(writer *w, const char *filename) {
  if (std::fflush(w->file) != 0 || std::ferror(w->file)) raise_failure(w, system_error(), nullptr);
  FILE *file = w->file;
  w->file = nullptr;
  if (std::fclose(file) != 0) raise_failure(w, system_error(), nullptr);
  if (std::rename(w->temp, filename) != 0) raise_failure(w, system_error(), nullptr);
  w->temp_made = false;
}

// Frees W; a temporary file left by a failure is removed.
void destroy_writer(writer *w) {
  if (w->png != nullptr) png_destroy_write_struct(&w->png, &w->png_info);
  if (w->jpeg_created) jpeg_destroy_compress(&w->jpeg);
  if (w->file != nullptr) std::fclose(w->file);
  if (w->temp_made) unlink(w->temp);
  mem_free(w->jpeg_buffer);
  mem_free(w->row);
  mem_free(w);
}

// Runs the writing BODY (which opens the output and writes into it) and
// commits the file; returns 0, or -1 with errno and the message.
template <class F>
int write_file(const char *filename, F &&body, char *message, size_t message_size) {
  writer *w = static_cast<writer *>(mem_calloc(1, sizeof(writer)));
  if (w == nullptr) return fail(ENOMEM, nullptr, message, message_size);
  fp_trap_guard traps;
  const int rc = guarded(&w->failure, [&] {
    open_output(w, filename);
    body(w);
    commit_output(w, filename);
  });
  const int code = w->failure.code;
  char reason[sizeof w->failure.reason];
  std::memcpy(reason, w->failure.reason, sizeof reason);
  destroy_writer(w);
  if (rc != 0) return fail(code, reason, message, message_size);
  return 0;
}

// ------------------------------------------------------------------ PNG

void png_error_handler(png_structp png, png_const_charp text) {
  raise_failure(static_cast<writer *>(png_get_error_ptr(png)),
                std::strstr(text, "memory") != nullptr ? ENOMEM : EIO, text);
}

void png_warning_handler(png_structp, png_const_charp) {}

void png_write_handler(png_structp png, png_bytep data, size_t size) {
  write_exactly(static_cast<writer *>(png_get_io_ptr(png)), data, size);
}

void png_flush_handler(png_structp) {}

bool is_grey16(int type) {
  return type == IMG_UINT16 || type == IMG_INT16 || type == IMG_INT32 || type == IMG_INT64;
}

// Whether all N values of the 16-bit grey image DATA of TYPE lie in 0..65535.
bool fits_16_bits(int type, const void *data, int64_t n) {
  return dispatch_scalar(type, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T *v = static_cast<const T *>(data);
    bool fits = true;
    if constexpr (std::is_integral_v<T> && std::is_signed_v<T>)
      for (int64_t i = 0; i < n; ++i) fits &= uint64_t(int64_t(v[i])) <= 65535;
    return fits;
  });
}

// Row Y of the 16-bit grey image DATA of TYPE, as native uint16_t in ROW.
void grey16_row(int type, const void *data, int64_t width, int64_t y, uint16_t *row) {
  dispatch_scalar(type, [&](auto tag) {
    using T = typename decltype(tag)::type;
    const T *v = static_cast<const T *>(data) + y * width;
    for (int64_t x = 0; x < width; ++x) row[x] = uint16_t(v[x]);
  });
}

void write_png_body(writer *w, int type, const void *data, int64_t width, int64_t height,
                    int level) {
  w->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, w, png_error_handler,
                                   png_warning_handler);
  if (w->png == nullptr) raise_failure(w, ENOMEM, nullptr);
  w->png_info = png_create_info_struct(w->png);
  if (w->png_info == nullptr) raise_failure(w, ENOMEM, nullptr);
  png_set_write_fn(w->png, w, png_write_handler, png_flush_handler);
  const bool grey16 = is_grey16(type);
  const int colour = type == IMG_RGB    ? PNG_COLOR_TYPE_RGB
                     : type == IMG_RGBA ? PNG_COLOR_TYPE_RGB_ALPHA
                                        : PNG_COLOR_TYPE_GRAY;
  png_set_IHDR(w->png, w->png_info, png_uint_32(width), png_uint_32(height), grey16 ? 16 : 8,
               colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(w->png, level);
  // At the fast levels no filter: on pages (large flat paper, sharp ink)
  // it is both faster and smaller than "Sub" or the per-row choice, and on
  // photographs within a few percent of them (measured by
  // bench/bench_image_files.i).  The slow levels choose per row.
  png_set_filter(w->png, PNG_FILTER_TYPE_BASE, level <= 3 ? PNG_FILTER_NONE : PNG_ALL_FILTERS);
  png_set_compression_buffer_size(w->png, 1 << 17);
  png_write_info(w->png, w->png_info);
  if (grey16 && little_endian()) png_set_swap(w->png);
  const size_t channels = type == IMG_RGB ? 3 : type == IMG_RGBA ? 4 : 1;
  if (grey16) {
    w->row = static_cast<uint16_t *>(mem_malloc(size_t(width) * sizeof(uint16_t)));
    if (w->row == nullptr) raise_failure(w, ENOMEM, nullptr);
  }
  const unsigned char *bytes = static_cast<const unsigned char *>(data);
  for (int64_t y = 0; y < height; ++y) {
    if (grey16 && type != IMG_UINT16) {
      grey16_row(type, data, width, y, w->row);
      png_write_row(w->png, reinterpret_cast<png_const_bytep>(w->row));
    } else {
      const size_t sample = type == IMG_UINT16 ? 2 : 1;
      png_write_row(w->png, bytes + size_t(y) * size_t(width) * channels * sample);
    }
  }
  png_write_end(w->png, nullptr);
}

// ------------------------------------------------------------------ JPEG

writer *writer_of(j_common_ptr cinfo) { return static_cast<writer *>(cinfo->client_data); }

void jpeg_error_handler(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  raise_failure(writer_of(cinfo), cinfo->err->msg_code == JERR_OUT_OF_MEMORY ? ENOMEM : EIO,
                text);
}

void jpeg_message_handler(j_common_ptr, int) {}

void jpeg_init_destination(j_compress_ptr cinfo) {
  writer *w = writer_of(reinterpret_cast<j_common_ptr>(cinfo));
  w->jpeg_destination.next_output_byte = w->jpeg_buffer;
  w->jpeg_destination.free_in_buffer = jpeg_buffer_size;
}

boolean jpeg_empty_buffer(j_compress_ptr cinfo) {
  writer *w = writer_of(reinterpret_cast<j_common_ptr>(cinfo));
  write_exactly(w, w->jpeg_buffer, jpeg_buffer_size);
  jpeg_init_destination(cinfo);
  return TRUE;
}

void jpeg_term_destination(j_compress_ptr cinfo) {
  writer *w = writer_of(reinterpret_cast<j_common_ptr>(cinfo));
  write_exactly(w, w->jpeg_buffer, jpeg_buffer_size - w->jpeg_destination.free_in_buffer);
}

void write_jpeg_body(writer *w, int type, const void *data, int64_t width, int64_t height,
                     int quality) {
  w->jpeg.err = jpeg_std_error(&w->jpeg_errors);
  w->jpeg_errors.error_exit = jpeg_error_handler;
  w->jpeg_errors.emit_message = jpeg_message_handler;
  w->jpeg.client_data = w;
  jpeg_create_compress(&w->jpeg);
  w->jpeg_created = true;
  w->jpeg_buffer = static_cast<JOCTET *>(mem_malloc(jpeg_buffer_size));
  if (w->jpeg_buffer == nullptr) raise_failure(w, ENOMEM, nullptr);
  w->jpeg_destination.init_destination = jpeg_init_destination;
  w->jpeg_destination.empty_output_buffer = jpeg_empty_buffer;
  w->jpeg_destination.term_destination = jpeg_term_destination;
  w->jpeg.dest = &w->jpeg_destination;
  const int channels = type == IMG_RGB ? 3 : 1;
  w->jpeg.image_width = JDIMENSION(width);
  w->jpeg.image_height = JDIMENSION(height);
  w->jpeg.input_components = channels;
  w->jpeg.in_color_space = channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&w->jpeg);
  jpeg_set_quality(&w->jpeg, quality, TRUE);
  w->jpeg.dct_method = JDCT_ISLOW;
  if (channels == 3 && quality >= 90) {
    // Full colour resolution at high quality: coloured strokes and boxes
    // keep their edges.
    w->jpeg.comp_info[0].h_samp_factor = 1;
    w->jpeg.comp_info[0].v_samp_factor = 1;
  }
  jpeg_start_compress(&w->jpeg, TRUE);
  const unsigned char *bytes = static_cast<const unsigned char *>(data);
  while (w->jpeg.next_scanline < w->jpeg.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(bytes + size_t(w->jpeg.next_scanline) * size_t(width) *
                                                    size_t(channels));
    jpeg_write_scanlines(&w->jpeg, &row, 1);
  }
  jpeg_finish_compress(&w->jpeg);
}

}  // namespace

extern "C" {

RASTIX_API int img_write_png(const char *filename, int type, const void *data, int64_t width,
                             int64_t height, int level, char *message, size_t message_size) {
  if (filename == nullptr || data == nullptr) return fail(EFAULT, nullptr, message, message_size);
  const bool known = type == IMG_UINT8 || type == IMG_RGB || type == IMG_RGBA || is_grey16(type);
  if (width < 1 || width > 0x7fffffff || height < 1 || height > 0x7fffffff || !known ||
      level < 0 || level > 9)
    return fail(EINVAL, nullptr, message, message_size);
  if (is_grey16(type) && !fits_16_bits(type, data, width * height))
    return fail(ERANGE, "values outside 0..65535", message, message_size);
  return write_file(filename, [&](writer *w) { write_png_body(w, type, data, width, height, level); },
                    message, message_size);
}

RASTIX_API int img_write_jpeg(const char *filename, int type, const void *data, int64_t width,
                              int64_t height, int quality, char *message, size_t message_size) {
  if (filename == nullptr || data == nullptr) return fail(EFAULT, nullptr, message, message_size);
  if (width < 1 || width > JPEG_MAX_DIMENSION || height < 1 || height > JPEG_MAX_DIMENSION ||
      (type != IMG_UINT8 && type != IMG_RGB) || quality < 1 || quality > 100)
    return fail(EINVAL, nullptr, message, message_size);
  return write_file(filename,
                    [&](writer *w) { write_jpeg_body(w, type, data, width, height, quality); },
                    message, message_size);
}

}  // extern "C"
