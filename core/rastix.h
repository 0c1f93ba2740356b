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

/* img_inverse_linear_transform inverts the linear transform of N = 4
 * coefficients (u = m0*x + m1*y, v = m2*x + m3*y) or the affine transform
 * of N = 6 coefficients (u = c0 + c1*x + c2*y, v = c3 + c4*x + c5*y) read
 * from IN, and writes the N coefficients of the inverse to OUT.  OUT may be
 * IN itself: every input is read before the first output is written.
 *
 * The matrix is first divided by its largest absolute coefficient, so the
 * scale of the transform does not matter (1e-300 times the identity
 * inverts); it is refused as singular when |det| of the normalised matrix
 * is at most 1000 machine epsilons times the larger of its two products.
 * Coefficients that are not numbers are not refused: they give an inverse
 * that is not a number.
 *
 * Returns 0, or -1 with errno EINVAL (N is neither 4 nor 6) or ERANGE (all
 * four matrix coefficients zero, or singular); OUT is untouched on failure.
 */
RASTIX_API int img_inverse_linear_transform(const double *in, int64_t n, double *out);

/* img_extract_rectangle fills the DST_WIDTH x DST_HEIGHT destination
 * rectangle (DST, DST_TYPE, DST_OFFSET, DST_STRIDE) by bilinear sampling of
 * the SRC_WIDTH x SRC_HEIGHT source rectangle (SRC, SRC_TYPE, SRC_OFFSET,
 * SRC_STRIDE) of the same pixel type, one of IMG_INT8 to IMG_DOUBLE; no
 * conversion is done.
 *
 * COEFS holds six affine coefficients, never modified.  With DIRECT nonzero
 * they map destination positions to source positions and are used as they
 * are; with DIRECT zero they map source to destination and their inverse
 * (img_inverse_linear_transform, on a private copy) is used.  Positions
 * count from 0, integer positions being pixel centres: destination pixel
 * (i, j) samples the source at
 *     x = c1*i + (c0 + c2*j),  y = c4*i + (c3 + c5*j)
 * in double precision, grouped exactly so.  Positions beyond the source
 * take its border pixels (never a default value); a position that is not a
 * number takes the first column or row, so it never reads outside the
 * source.  The sample is interpolated in double precision from the four
 * neighbours and stored rounded half upward (floor(v + 0.5)) for the
 * integer types, rounded to nearest for IMG_FLOAT, as it is for
 * IMG_DOUBLE.  64-bit integers are read as the nearest double, and a
 * 64-bit result beyond the type's range is saturated.
 *
 * The caller guarantees that each rectangle lies inside its buffer.
 * Returns 0, or -1 with errno EFAULT (a null pointer), EINVAL (a size <= 0,
 * a stride smaller than its width, different types, a complex or colour
 * type) or ERANGE (DIRECT zero and a singular transform, tested before the
 * type is).  Nothing is written on failure and nothing is allocated.
 */
RASTIX_API int img_extract_rectangle(const void *src, int src_type, int64_t src_offset,
                                     int64_t src_width, int64_t src_height, int64_t src_stride,
                                     void *dst, int dst_type, int64_t dst_offset,
                                     int64_t dst_width, int64_t dst_height, int64_t dst_stride,
                                     const double coefs[6], int direct);

/* img_cost_l2 compares sub-image A (A, A_OFFSET, A_WIDTH, A_HEIGHT,
 * A_STRIDE) with sub-image B (the same five values), both of pixel type
 * TYPE (IMG_INT8 to IMG_DOUBLE), B being laid over A displaced by XOFF
 * columns and YOFF rows: pixel (x, y) of B lies over pixel (x + XOFF,
 * y + YOFF) of A.  The cost is the sum, over the union of the two placed
 * rectangles, of (b - a)^2 where they overlap and of (v - BACKGROUND)^2
 * for each pixel v without a partner, every value converted to double
 * first (64-bit integers to the nearest double; no wrap-around).  The sum
 * is the one taken in this order, to the last bit: the overlap row by row,
 * then A's pixels outside it (rows above, the band's left then right
 * parts, rows below), then B's likewise.  The result is SCALE times the
 * sum or, when SCALE is 0 or -0, the sum divided by the number of pixels
 * of the union (a mean squared difference).  A negative SCALE may give a
 * negative cost; a SCALE that is not a number gives a result that is not a
 * number.
 *
 * The caller guarantees that each sub-image lies inside its buffer.
 * Returns the cost, or -1.0 with errno EFAULT (A or B null) or EINVAL (a
 * size <= 0, a stride smaller than its width, a type outside 1..10).
 */
RASTIX_API double img_cost_l2(int type,
                              const void *a, int64_t a_offset, int64_t a_width,
                              int64_t a_height, int64_t a_stride,
                              const void *b, int64_t b_offset, int64_t b_width,
                              int64_t b_height, int64_t b_stride,
                              int64_t xoff, int64_t yoff, double background, double scale);

/* The typed kernels behind img_cost_l2, one per pixel type: the same
 * arguments less the type code, the same result to the last bit.  They
 * check nothing: a direct caller makes the checks of img_cost_l2 first. */
RASTIX_API double img_cost_l2_i8(const int8_t *a, int64_t a_offset, int64_t a_width,
                                 int64_t a_height, int64_t a_stride,
                                 const int8_t *b, int64_t b_offset, int64_t b_width,
                                 int64_t b_height, int64_t b_stride, int64_t xoff, int64_t yoff,
                                 double background, double scale);
RASTIX_API double img_cost_l2_u8(const uint8_t *a, int64_t a_offset, int64_t a_width,
                                 int64_t a_height, int64_t a_stride,
                                 const uint8_t *b, int64_t b_offset, int64_t b_width,
                                 int64_t b_height, int64_t b_stride, int64_t xoff, int64_t yoff,
                                 double background, double scale);
RASTIX_API double img_cost_l2_i16(const int16_t *a, int64_t a_offset, int64_t a_width,
                                  int64_t a_height, int64_t a_stride,
                                  const int16_t *b, int64_t b_offset, int64_t b_width,
                                  int64_t b_height, int64_t b_stride, int64_t xoff, int64_t yoff,
                                  double background, double scale);
RASTIX_API double img_cost_l2_u16(const uint16_t *a, int64_t a_offset, int64_t a_width,
                                  int64_t a_height, int64_t a_stride,
                                  const uint16_t *b, int64_t b_offset, int64_t b_width,
                                  int64_t b_height, int64_t b_stride, int64_t xoff, int64_t yoff,
                                  double background, double scale);
RASTIX_API double img_cost_l2_i32(const int32_t *a, int64_t a_offset, int64_t a_width,
                                  int64_t a_height, int64_t a_stride,
                                  const int32_t *b, int64_t b_offset, int64_t b_width,
                                  int64_t b_height, int64_t b_stride, int64_t xoff, int64_t yoff,
                                  double background, double scale);
RASTIX_API double img_cost_l2_u32(const uint32_t *a, int64_t a_offset, int64_t a_width,
                                  int64_t a_height, int64_t a_stride,
                                  const uint32_t *b, int64_t b_offset, int64_t b_width,
                                  int64_t b_height, int64_t b_stride, int64_t xoff, int64_t yoff,
                                  double background, double scale);
RASTIX_API double img_cost_l2_i64(const int64_t *a, int64_t a_offset, int64_t a_width,
                                  int64_t a_height, int64_t a_stride,
                                  const int64_t *b, int64_t b_offset, int64_t b_width,
                                  int64_t b_height, int64_t b_stride, int64_t xoff, int64_t yoff,
                                  double background, double scale);
RASTIX_API double img_cost_l2_u64(const uint64_t *a, int64_t a_offset, int64_t a_width,
                                  int64_t a_height, int64_t a_stride,
                                  const uint64_t *b, int64_t b_offset, int64_t b_width,
                                  int64_t b_height, int64_t b_stride, int64_t xoff, int64_t yoff,
                                  double background, double scale);
RASTIX_API double img_cost_l2_f(const float *a, int64_t a_offset, int64_t a_width,
                                int64_t a_height, int64_t a_stride,
                                const float *b, int64_t b_offset, int64_t b_width,
                                int64_t b_height, int64_t b_stride, int64_t xoff, int64_t yoff,
                                double background, double scale);
RASTIX_API double img_cost_l2_d(const double *a, int64_t a_offset, int64_t a_width,
                                int64_t a_height, int64_t a_stride,
                                const double *b, int64_t b_offset, int64_t b_width,
                                int64_t b_height, int64_t b_stride, int64_t xoff, int64_t yoff,
                                double background, double scale);

/* img_estimate_noise estimates the standard deviation of the noise in the
 * WIDTH x HEIGHT rectangle (TYPE, DATA, OFFSET, STRIDE; TYPE one of
 * IMG_INT8 to IMG_DOUBLE) from the mixed second differences of its 2 x 2
 * blocks: with p, q the pixels (x-1, y), (x, y) and r, s those below them,
 * h = ((p - q) - r) + s in double precision, and the estimate is
 *     sqrt(S / ((WIDTH * 4.0) * HEIGHT)),
 * S the sum of h^2 taken row pair by row pair from the top, left to right.
 * Constant and planar intensities give 0, as do rectangles one pixel wide
 * or high.  The divisor counts the rectangle's pixels, not its blocks, so
 * the estimate runs slightly below the noise level on small rectangles.
 *
 * Returns the estimate, or -1.0 with errno EFAULT (DATA null) or EINVAL (a
 * size <= 0, a stride smaller than the width, a type outside 1..10).
 */
RASTIX_API double img_estimate_noise(int type, const void *data, int64_t offset, int64_t width,
                                     int64_t height, int64_t stride);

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

#ifdef __cplusplus
}
#endif

#endif /* RASTIX_H */
