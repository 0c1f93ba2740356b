// image_files.hpp -- what the PNG and JPEG reader and writer share: the
// reason given to the caller with a failure, the luma of 16-bit colour.
#ifndef RASTIX_IMAGE_FILES_HPP
#define RASTIX_IMAGE_FILES_HPP

#include "rastix.h"

#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace rastix::image_files {

// Copies TEXT into the caller's MESSAGE buffer (cut to fit, terminated).
inline void set_message(char *message, size_t size, const char *text) {
  if (message == nullptr || size == 0) return;
  std::snprintf(message, size, "%s", text);
}

// Sets errno to CODE and the message to TEXT (strerror's text when TEXT is
// null); returns -1.
inline int fail(int code, const char *text, char *message, size_t size) {
  set_message(message, size, text != nullptr ? text : std::strerror(code));
  errno = code;
  return -1;
}

// The luma of img_copy's colour-to-grey rule, truncated: a 16-bit sample.
inline uint16_t luma16(unsigned r, unsigned g, unsigned b) {
  return uint16_t((r * 0.2126 + g * 0.7152) + b * 0.0722);
}

// Where a failure inside libpng or libjpeg (whose error handlers must not
// return) jumps to: the reason is recorded, then guarded() returns -1.
struct failure_point {
  std::jmp_buf jump;
  int code;
  char reason[IMG_FILE_MESSAGE_SIZE];
};

// Records the failure CODE and its reason TEXT (strerror's text when null)
// and jumps back to guarded().
[[noreturn]] inline void raise_failure(failure_point *f, int code, const char *text) {
  f->code = code;
  std::snprintf(f->reason, sizeof f->reason, "%s", text != nullptr ? text : std::strerror(code));
  std::longjmp(f->jump, 1);
}

// Runs BODY; a failure raised inside it makes this return -1.  Never
// inlined (it calls setjmp), so its frame is the jump's target.  Nothing
// between this frame and the raise may own a resource or have a
// destructor: what needs freeing lives in a record the caller frees.
template <class F>
__attribute__((noinline)) int guarded(failure_point *f, F &&body) {
  if (setjmp(f->jump) != 0) return -1;
  body();
  return 0;
}

inline bool little_endian() {
  const uint16_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

}  // namespace rastix::image_files

#endif  // RASTIX_IMAGE_FILES_HPP
