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
 *
 * The structuring element of radius R is the disc of the integer offsets
 * (dx, dy) with dx*dx + dy*dy <= R*(R + 1): the integer points strictly
 * inside the circle of radius R + 1/2.  Radius 0 is the centre alone,
 * radius 1 the full 3 x 3 square, radius 2 the 5 x 5 square without its
 * corners.  Its row dy (|dy| <= R) is the segment |dx| <= h(dy), where
 * h(dy) is the largest integer with 0 <= h <= R and h*h <= R*(R+1) - dy*dy.
 */

/* img_morph_lmin_lmax computes, for every pixel of the WIDTH x HEIGHT
 * image SRC (pixel type TYPE, row stride SRC_STRIDE, strides counted in
 * pixels), the smallest (into LMIN) and the largest (into LMAX) value
 * found under the disc of radius RADIUS centred on that pixel.  The disc
 * is clipped at the image borders: positions outside the image take no
 * part, no fill value stands in for them.
 *
 * TYPE is one of IMG_INT8 .. IMG_DOUBLE; the source and both results have
 * that type, and values are compared in it (unsigned types by magnitude).
 * Results are copies of source values.  For IMG_FLOAT and IMG_DOUBLE a NaN
 * neighbour is ignored and a NaN at the centre is the value of both
 * results at that position; among equal values the first met is kept,
 * scanning the centre first and then the disc rows from top to bottom,
 * each from left to right (this decides the sign of a zero result when
 * +0 and -0 meet under one disc).
 *
 * TABLE is the caller's array of 2*RADIUS + 1 entries; it is filled with
 * h(dy) at index RADIUS + dy and left filled.  LMIN and LMAX (row strides
 * LMIN_STRIDE and LMAX_STRIDE) are each optional: a null buffer is not
 * computed and its stride is not looked at; with both null the call only
 * fills the table.  Every buffer holds HEIGHT rows at its stride; the
 * results must not overlap the source.
 *
 * The work is O(RADIUS) per pixel.  Extra memory is taken for the call
 * and released before it returns: for each result wanted, about half a
 * megabyte up to radius 10 or so, and at most about (4*RADIUS + 64) rows
 * of 2*RADIUS + 2048 pixels (clipped to the image) beyond, so it grows as
 * RADIUS^2 for large discs.  If it cannot be had the function computes
 * the same result by scanning each disc directly: memory is never a cause
 * of failure.
 *
 * Returns 0, or -1 with errno set, writing neither the table nor a result,
 * after these checks in this order: EFAULT if TABLE or SRC is null (TABLE
 * first); EINVAL if RADIUS < 0 or RADIUS*(RADIUS + 1) or the table's size
 * in bytes does not fit a signed 64-bit integer, WIDTH <= 0, SRC_STRIDE <
 * WIDTH, HEIGHT <= 0, LMIN given with LMIN_STRIDE < WIDTH, LMAX given with
 * LMAX_STRIDE < WIDTH, or TYPE outside 1..10 (complex and colour images
 * included, whatever the radius).
 */
RASTIX_API int img_morph_lmin_lmax(int type, int64_t width, int64_t height,
                                   const void *src, int64_t src_stride,
                                   int64_t radius, int64_t *table,
                                   void *lmin, int64_t lmin_stride,
                                   void *lmax, int64_t lmax_stride);

/* img_morph_erosion is img_morph_lmin_lmax with DST as LMIN and no LMAX:
 * the local minima (grey-level erosion). */
RASTIX_API int img_morph_erosion(int type, int64_t width, int64_t height,
                                 const void *src, int64_t src_stride,
                                 int64_t radius, int64_t *table,
                                 void *dst, int64_t dst_stride);

/* img_morph_dilation is img_morph_lmin_lmax with DST as LMAX and no LMIN:
 * the local maxima (grey-level dilation). */
RASTIX_API int img_morph_dilation(int type, int64_t width, int64_t height,
                                  const void *src, int64_t src_stride,
                                  int64_t radius, int64_t *table,
                                  void *dst, int64_t dst_stride);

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

#ifdef __cplusplus
}
#endif

#endif /* RASTIX_H */
