/*
 * rastix.h -- the public C interface of the rastix core layer.
 *
 * The core layer does the work behind the Yorick built-ins of rastix, and
 * it never calls the interpreter, so any compiled program can use it.  It
 * compiles as C (C99) and as C++.
 *
 * Conventions shared by every function below:
 *
 *   - An image or sub-image is passed as a pixel rectangle: a data address,
 *     a pixel type code, the offset of the first pixel, a width, a height
 *     and a row stride.  Offsets and strides count pixels, not bytes:
 *     pixel (x, y) is element  offset + y*stride + x  of the buffer, where
 *     an element is one whole pixel (a complex value, an RGB triple, ...).
 *     A stride smaller than the width is refused.
 *
 *   - Failures set errno and return -1 (int results), -1.0 (real results)
 *     or a null pointer.  Pointer arguments are checked first (EFAULT),
 *     then sizes, strides, indices and type codes (EINVAL); exhausted
 *     memory leaves ENOMEM; a zero or singular transform gives ERANGE.
 *     Exceptions are stated with the function concerned.
 *
 *   - Functions that compute in floating point mask the floating-point
 *     traps for their own duration, then restore the caller's environment
 *     with the exception flags cleared, so they may be called from a host
 *     that runs with traps enabled (Yorick does).
 *
 *   - The caller owns every buffer it passes; the core layer only borrows
 *     them for the duration of a call.
 *
 *   - No function keeps state between calls except where stated (the two
 *     constructors of segmentations and chain pools share a scratch stack
 *     and are not re-entrant); the others may run concurrently on distinct
 *     buffers.
 */
#ifndef RASTIX_H
#define RASTIX_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#if defined(_WIN32)
#  define RASTIX_API __declspec(dllexport)
#elif defined(__GNUC__)
#  define RASTIX_API __attribute__((visibility("default")))
#else
#  define RASTIX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*---------------------------------------------------------------------------
 * Pixel types.
 *
 * A pixel type is a code from 1 to 14; 0 and codes above 14 are invalid.
 * Classes: integer 1..8, real 9..10, complex 11..12, colour 13..14.  The
 * components of a pixel are stored next to each other (complex: real part
 * then imaginary part; colour: red, green, blue[, alpha] bytes).
 */
enum {
  IMG_INT8 = 1,            /* signed 8-bit integer, 1 byte             */
  IMG_UINT8 = 2,           /* unsigned 8-bit integer, 1 byte           */
  IMG_INT16 = 3,           /* signed 16-bit integer, 2 bytes           */
  IMG_UINT16 = 4,          /* unsigned 16-bit integer, 2 bytes         */
  IMG_INT32 = 5,           /* signed 32-bit integer, 4 bytes           */
  IMG_UINT32 = 6,          /* unsigned 32-bit integer, 4 bytes         */
  IMG_INT64 = 7,           /* signed 64-bit integer, 8 bytes           */
  IMG_UINT64 = 8,          /* unsigned 64-bit integer, 8 bytes         */
  IMG_FLOAT = 9,           /* IEEE single precision, 4 bytes           */
  IMG_DOUBLE = 10,         /* IEEE double precision, 8 bytes           */
  IMG_COMPLEX_FLOAT = 11,  /* two singles: real, imaginary; 8 bytes    */
  IMG_COMPLEX_DOUBLE = 12, /* two doubles: real, imaginary; 16 bytes   */
  IMG_RGB = 13,            /* red, green, blue bytes; 3 bytes          */
  IMG_RGBA = 14            /* red, green, blue, alpha bytes; 4 bytes   */
};

/*---------------------------------------------------------------------------
 * Pixel copy and conversion.
 */

/* img_copy copies a WIDTH x HEIGHT rectangle from SRC (pixel type SRC_TYPE,
 * first pixel SRC_OFFSET, row stride SRC_STRIDE) to DST (DST_TYPE,
 * DST_OFFSET, DST_STRIDE), converting every pixel.  All 196 type pairs are
 * supported, each by one dedicated loop chosen once per call:
 *
 *   - integer to integer keeps the low bits (sign- or zero-extended first):
 *     300 becomes 44 in IMG_UINT8, -1 becomes 65535 in IMG_UINT16;
 *   - real to integer truncates toward zero through a signed 32-bit
 *     intermediate (8-, 16- and 32-bit signed destinations and IMG_UINT8,
 *     IMG_UINT16) or a signed 64-bit one (IMG_UINT32, IMG_INT64); for
 *     IMG_UINT64, values >= 2^63 are shifted down by 2^63 first and get
 *     their top bit set back.  Nothing is clamped or rounded;
 *   - integer to real gives the nearest real (ties to even), unsigned
 *     values taken as the positive numbers they are; double to single is
 *     rounded to nearest;
 *   - complex to non-complex uses the real part; non-complex to complex
 *     gets a zero imaginary part;
 *   - colour to non-colour uses the luma (R*0.2126 + G*0.7152) + B*0.0722
 *     in double precision, alpha ignored, so white becomes 254 in an
 *     integer type and 255.0 in a real one;
 *   - non-colour to colour replicates the value converted as for
 *     IMG_UINT8 into red, green and blue, alpha 255; RGB to RGBA adds
 *     alpha 255, RGBA to RGB drops it.
 *
 * A real value outside the range of the integer intermediate, or a NaN,
 * gives an unspecified value in that pixel but never stops the copy or
 * raises a floating-point trap.
 *
 * The source is only read; the destination is only written at the
 * addressed pixels (pixels between rows are left alone).  Offsets are not
 * checked: the caller guarantees both buffers hold every addressed pixel.
 * The buffers must not overlap.
 *
 * Returns 0, or -1 with errno EFAULT (DST or SRC null, DST tested first) or
 * EINVAL (width or height <= 0, a stride smaller than the width, a type
 * code outside 1..14).  Nothing is written on failure.
 */
RASTIX_API int img_copy(int64_t width, int64_t height,
                        const void *src, int32_t src_type,
                        int64_t src_offset, int64_t src_stride,
                        void *dst, int32_t dst_type,
                        int64_t dst_offset, int64_t dst_stride);

/*---------------------------------------------------------------------------
 * Affine rectangle extraction, L2 cost and noise estimation.
 */

/*---------------------------------------------------------------------------
 * Morphology over a disc.
 */

/*---------------------------------------------------------------------------
 * Support containers: item pool and item stack.
 */

/*---------------------------------------------------------------------------
 * Neighbour links and segmentation.
 */

/*---------------------------------------------------------------------------
 * Character chains.
 */

/*---------------------------------------------------------------------------
 * Spot detection.
 */

/* img_detect_spot finds the small bright spots of a WIDTH x HEIGHT image
 * SRC of pixel type TYPE (codes 1..10; contiguous: pixel (x, y) is element
 * y*WIDTH + x) and marks them in FLAGS, WIDTH x HEIGHT signed 32-bit
 * integers laid out like SRC: 1 at a spot, 0 everywhere else.
 *
 * Each pixel value z is converted on its own to the working precision --
 * double for IMG_INT64, IMG_UINT64 and IMG_DOUBLE, single for the other
 * seven types (32-bit values beyond 2^24 lose their low bits; unsigned
 * values stay positive) -- and in single precision the six parameters are
 * first rounded to single.  The image is then smoothed with the kernel
 *
 *     CORNER_WEIGHT  SIDE_WEIGHT    CORNER_WEIGHT
 *     SIDE_WEIGHT    CENTRE_WEIGHT  SIDE_WEIGHT
 *     CORNER_WEIGHT  SIDE_WEIGHT    CORNER_WEIGHT
 *
 * evaluated with exactly this grouping, without fused multiply-adds:
 *
 *     side   = (z(x-1,y) + (z(x,y-1) + z(x,y+1))) + z(x+1,y)
 *     corner = (z(x-1,y-1) + z(x-1,y+1)) + (z(x+1,y-1) + z(x+1,y+1))
 *     s      = (CENTRE_WEIGHT*z(x,y) + SIDE_WEIGHT*side) + CORNER_WEIGHT*corner
 *
 * where a term outside the image is left out of its sum (the weights are
 * not renormalised).  A pixel (x, y) with all eight neighbours inside the
 * image (the border rows and columns are never spots) is a spot when its
 * smoothed value v satisfies all of
 *
 *     v > THRESHOLD
 *     v > SIDE_MARGIN + max of s at (x-1,y), (x+1,y), (x,y-1), (x,y+1)
 *     v > CORNER_MARGIN + max of s at the four diagonal neighbours
 *
 * the sums formed in the working precision.  A NaN value v, threshold or
 * margin never gives a spot.  A NaN neighbour is passed over by its
 * maximum; when all four neighbours of a kind are NaN their maximum is
 * -inf.
 *
 * WORK is the caller's scratch area for three rows of smoothed values:
 * 3*WIDTH values of the working precision, aligned for them; 24*WIDTH
 * bytes aligned for doubles (as from malloc) serve every type.  Its
 * contents are of no interest before or after the call.  The function
 * allocates nothing and keeps no state.
 *
 * If COUNT is not null it receives the number of spots, 0 when the image is
 * narrower or lower than 3 pixels (then every flag is 0 and the call
 * succeeds), or -1 on failure.
 *
 * Returns 0, or -1 with errno set, checked in this order:
 *   EFAULT  FLAGS, SRC or WORK is null (FLAGS untouched);
 *   EINVAL  HEIGHT <= 0 or HEIGHT >= 2^31, WIDTH <= 0, or WIDTH*HEIGHT
 *           pixels of 8 bytes would not fit in size_t (FLAGS untouched);
 *   EINVAL  TYPE outside 1..10 (FLAGS cleared to 0).
 */
RASTIX_API int img_detect_spot(const void *src, int32_t type, int32_t width, int64_t height,
                               int32_t *flags, int64_t *count, double centre_weight,
                               double side_weight, double corner_weight, double threshold,
                               double side_margin, double corner_margin, void *work);

#ifdef __cplusplus
}
#endif

#endif /* RASTIX_H */
