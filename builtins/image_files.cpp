// image_files.cpp -- img_read and img_write: PNG and JPEG files through
// the core's reader and writer.
//
// The reader is held by a scratch block whose free hook closes it, so an
// interpreter error between its two steps (the result array cannot be
// had, ...) leaves nothing open.
#include "binding.h"
#include "builtin_support.h"
// Yorick's own headers for its file-name rules, which declare no C linkage.
extern "C" {
#include "pstdlib.h"
#include "yio.h"
}

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

using namespace rastix;

namespace {

// Messages are cut at this length by the interpreter.
constexpr size_t message_limit = 139;

// Raises BEFORE NAME AFTER, NAME shortened from the left ("...tail") when
// the whole would not fit the interpreter's message length.
void raise_about_file(const char *before, const char *name, const char *after) {
  static char text[message_limit + 1];
  const size_t fixed = std::strlen(before) + std::strlen(after);
  const size_t room = fixed + 3 < message_limit ? message_limit - fixed - 3 : 0;
  const size_t length = std::strlen(name);
  if (fixed + length <= message_limit)
    std::snprintf(text, sizeof text, "%s%s%s", before, name, after);
  else
    std::snprintf(text, sizeof text, "%s...%s%s", before, name + length - (room < length ? room : length),
                  after);
  y_error(text);
}

// The failure of a read (READING) or write of file NAME, by errno; WHY is
// the core's reason.
void raise_file_errno(const char *who, bool reading, const char *name,
                                   const char *why) {
  const char *verb = "", *state = nullptr;
  bool with_reason = true;
  // The file's own faults are the reader's; every failure of a write is
  // the system's (the writer checks its image before it makes a file).
  switch (errno == ENOMEM || reading ? errno : 0) {
    case ENOMEM: y_error("insufficient memory"); break;
    case EILSEQ: state = " is not a PNG or JPEG image"; with_reason = false; break;
    case EBADMSG: state = " is damaged or truncated"; break;
    case ENOTSUP: state = " is not supported"; break;
    case EFBIG: state = " is too large"; break;
    default: verb = reading ? "cannot open " : "cannot write "; break;
  }
  char before[64], after[IMG_FILE_MESSAGE_SIZE + 64];
  std::snprintf(before, sizeof before, "%s: %s", who, verb);
  std::snprintf(after, sizeof after, "%s%s%s%s", state != nullptr ? state : "",
                with_reason ? " (" : "", with_reason ? why : "", with_reason ? ")" : "");
  raise_about_file(before, name, after);
}

// Fetches the file name at IARG: a scalar string.
const char *file_name(int iarg, const char *who) {
  if (!yarg_string(iarg) || yarg_rank(iarg) != 0) {
    static char text[80];
    std::snprintf(text, sizeof text, "%s: expecting a file name", who);
    y_error(text);
  }
  const char *name = ygets_q(iarg);
  if (name == nullptr || name[0] == '\0') {
    static char text[80];
    std::snprintf(text, sizeof text, "%s: expecting a file name", who);
    y_error(text);
  }
  return name;
}

// NAME as Yorick's own open finds it (~ and $VARIABLE expanded, relative
// to Yorick's working folder), in a scratch block.
const char *expanded_name(const char *name) {
  char *full = YExpandName(name);
  char *native = p_native(full);
  p_free(full);
  const size_t size = std::strlen(native) + 1;
  char *copy = static_cast<char *>(ypush_scratch(size, nullptr));
  std::memcpy(copy, native, size);
  p_free(native);
  return copy;
}

struct reader_slot {
  img_reader_t *reader;
};

void close_reader_slot(void *slot) { img_read_close(static_cast<reader_slot *>(slot)->reader); }

bool keyword_given(int kiarg) { return kiarg >= 0 && !yarg_nil(kiarg); }

// Keyword KIARG as an integer in LO..HI (DEFAULT_VALUE when absent or nil).
long integer_keyword(int kiarg, long default_value, long lo, long hi, const char *message) {
  if (!keyword_given(kiarg)) return default_value;
  const int id = yarg_typeid(kiarg);
  if (yarg_rank(kiarg) != 0 || id < Y_CHAR || id > Y_LONG) y_error(message);
  const long value = ygets_l(kiarg);
  if (value < lo || value > hi) y_error(message);
  return value;
}

// Whether NAME ends with EXTENSION, letter case aside.
bool has_extension(const char *name, const char *extension) {
  const size_t n = std::strlen(name), k = std::strlen(extension);
  return n > k && strcasecmp(name + n - k, extension) == 0;
}

}  // namespace

Y_ROUTINE Y_img_read(int argc) {
  static char *knames[] = {const_cast<char *>("grey"), nullptr};
  static long kglobs[2];
  int kiargs[1];
  yarg_kw_init(knames, kglobs, kiargs);
  int name_arg = -1, positional = 0;
  for (int iarg = argc - 1; iarg >= 0; --iarg) {
    iarg = yarg_kw(iarg, kglobs, kiargs);
    if (iarg < 0) break;
    ++positional;
    name_arg = iarg;
  }
  if (positional != 1) wrong_number_of_arguments();
  const int flags = keyword_given(kiargs[0]) && yarg_true(kiargs[0]) ? IMG_READ_GREY : 0;
  const char *name = file_name(name_arg, "img_read");
  const char *path = expanded_name(name);  // the name stays valid: its argument stays

  reader_slot *slot = static_cast<reader_slot *>(ypush_scratch(sizeof(reader_slot), close_reader_slot));
  img_file_info_t info;
  char why[IMG_FILE_MESSAGE_SIZE];
  slot->reader = img_read_open(path, flags, 0, &info, why, sizeof why);
  if (slot->reader == nullptr) raise_file_errno("img_read", true, name, why);

  long dims[4];
  int rank = 0;
  dims[0] = info.channels == 1 ? 2 : 3;
  if (info.channels != 1) dims[++rank] = info.channels;
  dims[++rank] = long(info.width);
  dims[++rank] = long(info.height);
  void *pixels;
  int type;
  if (info.depth == 8) {
    pixels = ypush_c(dims);
    type = IMG_UINT8;
  } else {
    pixels = ypush_l(dims);  // Yorick has no unsigned short: true values 0..65535
    type = IMG_INT64;
  }
  if (img_read_decode(slot->reader, type, pixels, why, sizeof why) != 0)
    raise_file_errno("img_read", true, name, why);
  img_read_close(slot->reader);
  slot->reader = nullptr;
}

Y_ROUTINE Y_img_write(int argc) {
  static char *knames[] = {const_cast<char *>("level"), const_cast<char *>("quality"), nullptr};
  static long kglobs[3];
  enum { LEVEL, QUALITY };
  int kiargs[2];
  yarg_kw_init(knames, kglobs, kiargs);
  int args[2] = {-1, -1}, positional = 0;
  for (int iarg = argc - 1; iarg >= 0; --iarg) {
    iarg = yarg_kw(iarg, kglobs, kiargs);
    if (iarg < 0) break;
    if (positional < 2) args[positional] = iarg;
    ++positional;
  }
  if (positional != 2) wrong_number_of_arguments();
  const char *name = file_name(args[0], "img_write");
  const bool png = has_extension(name, ".png");
  const bool jpeg = has_extension(name, ".jpg") || has_extension(name, ".jpeg");
  if (!png && !jpeg)
    raise_about_file("img_write: ", name, " is not named .png, .jpg or .jpeg");
  if (png && keyword_given(kiargs[QUALITY])) y_error("img_write: quality= is for JPEG files");
  if (jpeg && keyword_given(kiargs[LEVEL])) y_error("img_write: level= is for PNG files");
  const long level = integer_keyword(kiargs[LEVEL], IMG_PNG_LEVEL, 0, 9, "img_write: bad level (0 to 9)");
  const long quality =
      integer_keyword(kiargs[QUALITY], IMG_JPEG_QUALITY, 1, 100, "img_write: bad quality (1 to 100)");
  image_t img;
  get_image(args[1], &img);
  if (png && img.type != IMG_UINT8 && img.type != IMG_RGB && img.type != IMG_RGBA &&
      img.type != IMG_INT16 && img.type != IMG_INT32 && img.type != IMG_INT64)
    y_error("img_write: a PNG file holds char, short, int, long, RGB or RGBA images");
  if (jpeg && img.type != IMG_UINT8 && img.type != IMG_RGB)
    y_error("img_write: a JPEG file holds char or RGB images");
  if (img.width > 0x7fffffff || img.height > 0x7fffffff || (jpeg && (img.width > 65500 || img.height > 65500)))
    y_error("img_write: image too large for the file format");
  const char *path = expanded_name(name);
  char why[IMG_FILE_MESSAGE_SIZE];
  const int rc = png ? img_write_png(path, img.type, img.data, img.width, img.height, int(level),
                                     why, sizeof why)
                     : img_write_jpeg(path, img.type, img.data, img.width, img.height,
                                      int(quality), why, sizeof why);
  if (rc != 0) {
    if (errno == ERANGE) y_error("img_write: 16-bit grey values must lie in 0..65535");
    raise_file_errno("img_write", false, name, why);
  }
  ypush_nil();
}
