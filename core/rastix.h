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

/* A chain pool holds the chains of character-like segments found in a
 * segmentation: sequences of segments of alike heights, following each
 * other from left to right at distances proportionate to their size, their
 * centres on a straight line of limited slope -- the lines of a text.
 *
 * For each chain it keeps its segments from left to right, the slope of
 * its line (vertical shear: y grows by VERTICAL_SHEAR per unit of x), the
 * slant of its characters (horizontal shear: x grows by HORIZONTAL_SHEAR
 * per unit of y) and its box in the deskewed coordinates
 *
 *     u = x - horizontal_shear*y,   v = y - vertical_shear*x,
 *
 * that is TRANSFORM = (a, b, c, d) = (1, -horizontal_shear,
 * -vertical_shear, 1) with u = a*x + b*y and v = c*x + d*y, x and y being
 * the pixel coordinates of the segmentation.  XMIN..XMAX is the range of u
 * and YMIN..YMAX the range of v over the boundary pixels of the chain's
 * segments (pixels with fewer than four links).
 *
 * SEGMENTS points into the segment array of the pool's segmentation, in
 * chain order (increasing xcen).  Both records are single allocations with
 * their array at the end; a pool is immutable once built. */
typedef struct img_chain {
  double vertical_shear;
  double horizontal_shear;
  double xmin, xmax;
  double ymin, ymax;
  double transform[4];
  int64_t length;              /* number of segments, at least 2 */
  img_segment_t *segments[];   /* LENGTH entries */
} img_chain_t;

typedef struct img_chainpool {
  int64_t number;                     /* number of chains */
  img_segmentation_t *segmentation;   /* holds one reference */
  img_chain_t *chains[];              /* the first NUMBER entries are used */
} img_chainpool_t;

/* img_chainpool_new finds the chains of SEG and returns them as a new pool
 * that holds one reference on SEG (img_segmentation_link), released by
 * img_chainpool_destroy.  Parameters (the Yorick built-in supplies the
 * defaults given here and checks their ranges; this function only clamps):
 *
 *   LMIN   fewest segments in a chain (3);
 *   LMAX   largest number of characters per chain (10): accepted and not
 *          used, every maximal chain is kept whatever its length;
 *   SATOL  absolute size tolerance in pixels (2; negative: 0);
 *   SRTOL  relative size tolerance (0.05; clamped to 0..1): two heights
 *          h1, h2 are alike when |h1 - h2| < SRTOL*(h1 + h2)/2 + SATOL + 1/2;
 *   DRMIN  least distance between the centres of neighbours, relative to
 *          their widths (0.4), and
 *   DRMAX  greatest distance, relative to their heights (2.5); negative
 *          values count as 0, and the two are exchanged when DRMIN > DRMAX;
 *   SLOPE  greatest slope of a chain's line (0.3; negative: 0);
 *   AATOL  absolute alignment tolerance in pixels (2; negative: 0) and
 *   ARTOL  alignment tolerance relative to the mean height (0.05; negative:
 *          0): every centre lies within AATOL + ARTOL*mean height of the
 *          chain's least-squares line, measured vertically;
 *   PREC   precision of the fitted slope, in pixels across the chain
 *          (0.05; negative: 0).
 *
 * Chains come longest first and, within one length, newest first.  Two
 * chains may share segments (a branch of a line).  A chain whose slope fit
 * fails (centres on one column, or no convergence in ten corrections) is
 * left out, so a pool may hold 0 chains.
 *
 * Returns null, with errno EFAULT (null SEG), EINVAL (SEG has no segments)
 * or ENOMEM; everything allocated is released.  Returns null with errno
 * unchanged when no chain is found (fewer than two segments, no aligned
 * pair, nothing of LMIN segments): clear errno first to tell the cases
 * apart.
 *
 * The construction uses the users and outgoing fields of SEG's segment
 * records and leaves them 0 and null, as in a new segmentation; it shares
 * the scratch stack with img_segmentation_new and is not re-entrant. */
RASTIX_API img_chainpool_t *img_chainpool_new(img_segmentation_t *seg, int64_t lmin,
                                              int64_t lmax, double satol, double srtol,
                                              double drmin, double drmax, double slope,
                                              double aatol, double artol, double prec);

/* img_chainpool_destroy releases POOL's segmentation reference, frees its
 * chains and POOL.  A null POOL is ignored. */
RASTIX_API void img_chainpool_destroy(img_chainpool_t *pool);

/* Whole pool: the number of chains, the size of the segmented image, and
 * the segmentation (borrowed: no reference is taken).  A null POOL gives 0
 * (or null) with errno EFAULT. */
RASTIX_API int64_t img_chainpool_get_number(const img_chainpool_t *pool);
RASTIX_API int64_t img_chainpool_get_image_width(const img_chainpool_t *pool);
RASTIX_API int64_t img_chainpool_get_image_height(const img_chainpool_t *pool);
RASTIX_API img_segmentation_t *img_chainpool_get_segmentation(const img_chainpool_t *pool);

/* One chain: the field of chain INDEX (from 0).  On failure 0, with errno
 * EFAULT (null POOL) or EINVAL (INDEX < 0 or >= number).
 *
 * All chains (the plural names): writes the field of chain k to OUT[k] and
 * returns 0.  On failure -1 and nothing written, with errno EFAULT (null
 * POOL, or null OUT with a non-zero LENGTH) or EINVAL (LENGTH differs from
 * the number of chains).  OUT may be null when LENGTH is 0. */
RASTIX_API double img_chainpool_get_vertical_shear(const img_chainpool_t *pool, int64_t index);
RASTIX_API double img_chainpool_get_horizontal_shear(const img_chainpool_t *pool, int64_t index);
RASTIX_API double img_chainpool_get_xmin(const img_chainpool_t *pool, int64_t index);
RASTIX_API double img_chainpool_get_xmax(const img_chainpool_t *pool, int64_t index);
RASTIX_API double img_chainpool_get_ymin(const img_chainpool_t *pool, int64_t index);
RASTIX_API double img_chainpool_get_ymax(const img_chainpool_t *pool, int64_t index);
RASTIX_API int64_t img_chainpool_get_length(const img_chainpool_t *pool, int64_t index);
RASTIX_API int img_chainpool_get_vertical_shears(const img_chainpool_t *pool, double *out,
                                                 int64_t length);
RASTIX_API int img_chainpool_get_horizontal_shears(const img_chainpool_t *pool, double *out,
                                                   int64_t length);
RASTIX_API int img_chainpool_get_xmins(const img_chainpool_t *pool, double *out, int64_t length);
RASTIX_API int img_chainpool_get_xmaxs(const img_chainpool_t *pool, double *out, int64_t length);
RASTIX_API int img_chainpool_get_ymins(const img_chainpool_t *pool, double *out, int64_t length);
RASTIX_API int img_chainpool_get_ymaxs(const img_chainpool_t *pool, double *out, int64_t length);
RASTIX_API int img_chainpool_get_lengths(const img_chainpool_t *pool, int64_t *out,
                                         int64_t length);

/* img_chainpool_get_segments writes to OUT the indices (from 0) in the
 * segmentation's segment array of the LENGTH segments of chain INDEX, in
 * chain order, and returns 0.  On failure -1, with errno EFAULT (null POOL,
 * or null OUT with a non-zero LENGTH) or EINVAL (INDEX out of range, or
 * LENGTH different from the chain's length). */
RASTIX_API int img_chainpool_get_segments(const img_chainpool_t *pool, int64_t index,
                                          int64_t *out, int64_t length);

/*---------------------------------------------------------------------------
 * Spot detection.
 */

#ifdef __cplusplus
}
#endif

#endif /* RASTIX_H */
