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
 *     and are not re-entrant; the worker threads and their count, see
 *     "Threads" below, are shared by all); the others may run concurrently
 *     on distinct buffers.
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
 * of failure.  On several threads each thread filters its bands into a
 * block of its own, a band's rows and RADIUS rows above and below it
 * (about half a megabyte, or some 10 * RADIUS rows of the image for large
 * discs), besides its own working memory; without those blocks one thread
 * does the work.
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

/* img_morph_clamp_radius gives the radius to use in place of RADIUS on a
 * WIDTH x HEIGHT image: RADIUS itself, or, when the disc of RADIUS reaches
 * beyond every pixel from every pixel, the smallest radius whose disc
 * still does, R with R*(R + 1) >= (WIDTH - 1)^2 + (HEIGHT - 1)^2 (about
 * the image's diagonal).  Both radii give the same results, bit for bit,
 * and the smaller one a table of 2*R + 1 entries instead of 2*RADIUS + 1:
 * a caller clamps before it allocates the table.  A RADIUS < 0, a WIDTH or
 * a HEIGHT <= 0 is returned as it is (img_morph_lmin_lmax refuses it). */
RASTIX_API int64_t img_morph_clamp_radius(int64_t width, int64_t height, int64_t radius);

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

/* An item pool hands out records of one fixed size at constant cost and
 * releases them all at once when it is destroyed.  It is one allocation
 * holding this header followed by the first block of NUMBER items; later
 * blocks are separate allocations of one link word (the next block, newest
 * first) followed by NUMBER items.  Items lie at a stride of SIZE rounded
 * up to a multiple of 8 bytes, so every item is 8-byte aligned and at
 * least 8 bytes long.  A free item holds the address of the next free item
 * in its first word; items are cleared neither when handed out nor when
 * given back.  The fields are for reading only.  Not thread-safe. */
typedef struct itempool {
  uint64_t number;  /* items per block, for every block allocated from now */
  uint64_t size;    /* item size in bytes, as given to itempool_new        */
  void *blocks;     /* blocks allocated after creation, newest first       */
  void *free_list;  /* first free item, null when none is left             */
} itempool_t;

/* itempool_new returns a pool of items of SIZE bytes whose first block of
 * NUMBER items is on the free list (handed out in increasing address
 * order).  A zero SIZE or NUMBER gives EINVAL and null; exhausted memory
 * gives null with ENOMEM.  The caller owns the pool and releases it with
 * itempool_destroy. */
RASTIX_API itempool_t *itempool_new(uint64_t size, uint64_t number);

/* itempool_destroy frees every block of POOL, items given back or not, and
 * the pool itself.  A null POOL is ignored. */
RASTIX_API void itempool_destroy(itempool_t *pool);

/* The item size given at creation, and the current items-per-block count.
 * Both give 0 for a null pool, leaving errno alone. */
RASTIX_API uint64_t itempool_get_size(const itempool_t *pool);
RASTIX_API uint64_t itempool_get_number(const itempool_t *pool);

/* itempool_set_number sets the number of items of the blocks allocated
 * from now on.  Does nothing when POOL is null or NUMBER is 0. */
RASTIX_API void itempool_set_number(itempool_t *pool, uint64_t number);

/* itempool_new_item returns one item: the head of the free list, or, when
 * the list is empty, the first item of a new block of NUMBER items (whose
 * items are then handed out in increasing address order).  A null POOL
 * gives EFAULT and null; a failed block allocation gives null with ENOMEM
 * and leaves the pool as it was.  The item belongs to the caller until it
 * is given back or the pool is destroyed. */
RASTIX_API void *itempool_new_item(itempool_t *pool);

/* itempool_free_item puts ITEM back at the head of the free list, so it is
 * the next one handed out (last in, first out).  Does nothing when POOL or
 * ITEM is null.  The pool does not check that ITEM came from it or that it
 * is not given back twice. */
RASTIX_API void itempool_free_item(itempool_t *pool, void *item);

/* An item stack is a growable stack of (data, destroy) entries, used as a
 * clean-up stack: a constructor pushes each temporary block with the
 * function that releases it, and one drop releases them all.  Positions
 * are depths counted from the top: depth 0 is the entry pushed last.  The
 * stack owns its ITEMS array; dropping an entry calls its DESTROY (when not
 * null) on its DATA.  A push onto a full stack grows the capacity to
 * (7 number + 20) / 5 entries: 4, 9, 16, 26, 40, ... from 0.  Not
 * thread-safe. */
typedef struct itemstack_item {
  void *data;                 /* the item                                  */
  void (*destroy)(void *);    /* releases DATA when dropped; null: unowned */
} itemstack_item_t;

typedef struct itemstack {
  int64_t number;             /* entries in use                            */
  int64_t size;               /* capacity of ITEMS, in entries             */
  itemstack_item_t *items;    /* bottom entry first; null for capacity 0   */
} itemstack_t;

/* itemstack_new returns an empty stack with room for SIZE entries (none
 * allocated when SIZE <= 0).  If the array cannot be allocated the stack
 * is still returned, with capacity 0; null (ENOMEM) only when the stack
 * record itself cannot be.  Release it with itemstack_destroy. */
RASTIX_API itemstack_t *itemstack_new(int64_t size);

/* itemstack_destroy drops every entry, as itemstack_drop(STACK, -1) does,
 * then frees the array and the stack.  A null STACK is ignored. */
RASTIX_API void itemstack_destroy(itemstack_t *stack);

/* The number of entries and the capacity; a null STACK gives 0 with
 * EFAULT. */
RASTIX_API int64_t itemstack_get_number(const itemstack_t *stack);
RASTIX_API int64_t itemstack_get_size(const itemstack_t *stack);

/* itemstack_push puts (DATA, DESTROY) on top and returns 0.  A null STACK
 * gives EFAULT and -1.  If the stack cannot grow it returns -1 (ENOMEM)
 * and stays unchanged; DATA is not destroyed and still belongs to the
 * caller. */
RASTIX_API int itemstack_push(itemstack_t *stack, void *data, void (*destroy)(void *));

/* itemstack_push_dynamic allocates a block of SIZE bytes, zero-filled when
 * CLEAR is non-zero, pushes it with the C library's free as its destroy
 * function and returns it.  SIZE 0 gives EINVAL and null; an allocation
 * or push failure gives null (the block is freed). */
RASTIX_API void *itemstack_push_dynamic(itemstack_t *stack, size_t size, int clear);

/* itemstack_drop drops the COUNT topmost entries, or all of them when
 * COUNT is -1 or at least the number of entries; a COUNT of 0 or below -1
 * drops nothing.  Each entry leaves the stack before its destroy function
 * runs, top first.  A null STACK is ignored. */
RASTIX_API void itemstack_drop(itemstack_t *stack, int64_t count);

/* itemstack_pop removes the top entry and copies it to *ITEM without
 * calling its destroy function: the caller now owns the data.  Returns 0;
 * a null STACK or ITEM gives EFAULT and -1; an empty stack gives EINVAL,
 * -1 and a cleared *ITEM (null data, null destroy). */
RASTIX_API int itemstack_pop(itemstack_t *stack, itemstack_item_t *item);

/* itemstack_peek copies the entry at DEPTH to *ITEM and returns 0, the
 * stack unchanged.  A null STACK or ITEM gives EFAULT and -1; a DEPTH
 * outside 0 .. number-1 gives EINVAL, -1 and a cleared *ITEM. */
RASTIX_API int itemstack_peek(const itemstack_t *stack, int64_t depth, itemstack_item_t *item);

/* itemstack_swap exchanges the entries at depths J and K and returns 0.
 * Entries sharing a destroy function exchange only their data; otherwise
 * the destroy fields are cleared first, the data exchanged, then the
 * destroy functions exchanged, so each destroy field is always null or the
 * function pushed with its data.  A null STACK, or a depth outside
 * 0 .. number-1, gives EINVAL and -1.  Equal depths: 0, no change. */
RASTIX_API int itemstack_swap(itemstack_t *stack, int64_t j, int64_t k);

/* itemstack_dump prints to OUTPUT (null: standard output) the COUNT top
 * entries (all when COUNT is -1 or above the number of entries, none when
 * it is 0 or below -1), top first, one line each:
 *
 *    stack(DEPTH) = { data = DATA, destroy = DESTROY }
 *
 * where DATA is "0x..." in hexadecimal or "NULL", and DESTROY is "NULL",
 * "free" for the C library's free, or "0x..." of the function's address.
 * A null STACK prints nothing. */
RASTIX_API void itemstack_dump(const itemstack_t *stack, int64_t count, FILE *output);

/*---------------------------------------------------------------------------
 * Neighbour links and segmentation.
 */

/* A link map holds one byte per pixel, laid out in rows like the image:
 * the byte of pixel (x, y) is at  offset + y*stride + x  (in bytes).  Its
 * bits tell which of the four neighbours hold a similar value: */
enum {
  IMG_LINK_RIGHT = 1,      /* linked to (x + 1, y)                         */
  IMG_LINK_LEFT = 2,       /* linked to (x - 1, y)                         */
  IMG_LINK_DOWN = 4,       /* linked to (x, y + 1), the next row           */
  IMG_LINK_UP = 8,         /* linked to (x, y - 1), the previous row       */
  IMG_LINK_VISITED = 16    /* set only by a traversal                      */
};
/* Links are symmetric and never point outside the image; a pixel whose
 * four low bits are all set (link & 15 == 15) is interior.  Two
 * neighbouring values a and b are similar when, for a zero THRESHOLD,
 * a == b, and otherwise when |a - b| <= THRESHOLD.  For the integer types
 * |a - b| is the exact difference of the larger and the smaller value
 * (no overflow), for the real types the magnitude of a - b in the pixel
 * type's precision.  So a negative threshold links nothing, a NaN pixel or
 * a NaN threshold links nothing, and two equal infinities are linked by a
 * zero threshold only.
 *
 * build_links_<type> writes the link map of a WIDTH x HEIGHT rectangle of
 * SRC (first pixel SRC_OFFSET, row stride SRC_STRIDE, in pixels) to LINK
 * (LINK_OFFSET, LINK_STRIDE, in bytes): bits 1 to 8 only, each byte of the
 * rectangle assigned, whatever it held before.  SRC is only read.  Returns
 * 0, or -1 with EFAULT (SRC or LINK null), EINVAL (a stride smaller than
 * the width, or a negative width or height),
 * or -1 with errno untouched for a zero width or height.  Nothing is
 * written on failure.  Keeps no state: may run concurrently on distinct
 * buffers. */
RASTIX_API int build_links_i8(const int8_t *src, int64_t src_offset, int64_t src_stride,
                              uint8_t *link, int64_t link_offset, int64_t link_stride,
                              int64_t width, int64_t height, int8_t threshold);
RASTIX_API int build_links_u8(const uint8_t *src, int64_t src_offset, int64_t src_stride,
                              uint8_t *link, int64_t link_offset, int64_t link_stride,
                              int64_t width, int64_t height, uint8_t threshold);
RASTIX_API int build_links_i16(const int16_t *src, int64_t src_offset, int64_t src_stride,
                               uint8_t *link, int64_t link_offset, int64_t link_stride,
                               int64_t width, int64_t height, int16_t threshold);
RASTIX_API int build_links_u16(const uint16_t *src, int64_t src_offset, int64_t src_stride,
                               uint8_t *link, int64_t link_offset, int64_t link_stride,
                               int64_t width, int64_t height, uint16_t threshold);
RASTIX_API int build_links_i32(const int32_t *src, int64_t src_offset, int64_t src_stride,
                               uint8_t *link, int64_t link_offset, int64_t link_stride,
                               int64_t width, int64_t height, int32_t threshold);
RASTIX_API int build_links_u32(const uint32_t *src, int64_t src_offset, int64_t src_stride,
                               uint8_t *link, int64_t link_offset, int64_t link_stride,
                               int64_t width, int64_t height, uint32_t threshold);
RASTIX_API int build_links_i64(const int64_t *src, int64_t src_offset, int64_t src_stride,
                               uint8_t *link, int64_t link_offset, int64_t link_stride,
                               int64_t width, int64_t height, int64_t threshold);
RASTIX_API int build_links_u64(const uint64_t *src, int64_t src_offset, int64_t src_stride,
                               uint8_t *link, int64_t link_offset, int64_t link_stride,
                               int64_t width, int64_t height, uint64_t threshold);
RASTIX_API int build_links_f(const float *src, int64_t src_offset, int64_t src_stride,
                             uint8_t *link, int64_t link_offset, int64_t link_stride,
                             int64_t width, int64_t height, float threshold);
RASTIX_API int build_links_d(const double *src, int64_t src_offset, int64_t src_stride,
                             uint8_t *link, int64_t link_offset, int64_t link_stride,
                             int64_t width, int64_t height, double threshold);

/* img_segment_from_links lists the segments of the WIDTH x HEIGHT link map
 * LINK (rows packed: stride WIDTH, offset 0; no visited bit set) into LIST
 * and returns their number (0 when WIDTH x HEIGHT <= 0).  Pixel indices
 * are  x + y*WIDTH.  Segments come in the raster order of their first
 * (lowest) pixel; each record is the pixel count followed by the pixel
 * indices in breadth-first order from the first pixel, the neighbours of
 * each pixel taken left, right, previous row, next row.  LIST needs room
 * for WIDTH*HEIGHT plus the number of segments (at most 2*WIDTH*HEIGHT)
 * entries.  On return every byte of LINK carries IMG_LINK_VISITED.
 * Checks nothing; allocates nothing. */
RASTIX_API int64_t img_segment_from_links(uint8_t *link, int64_t width, int64_t height,
                                          int64_t *list);

/* A pixel record of a segmentation.  Coordinates count from 0; being 16
 * bits wide, they limit a segmented image to 32767 pixels in width and in
 * height. */
typedef struct img_segment_pixel {
  uint16_t link;   /* link bits 1, 2, 4 and 8 of the pixel (no visited bit) */
  int16_t x;       /* column                                                */
  int16_t y;       /* row                                                   */
} img_segment_pixel_t;

/* The chain link record of the chain-pool construction; segments are the
 * level-0 nodes of the same graph, hence their first three fields. */
struct chainlink;

/* A segment: a maximal set of pixels joined by neighbour links. */
typedef struct img_segment {
  int64_t level;                /* 0 for a segment                          */
  int64_t users;                /* chain bookkeeping; 0 when constructed    */
  struct chainlink *outgoing;   /* chain bookkeeping; null when constructed */
  double xcen;                  /* (xmin + xmax)/2: centre of the box       */
  double ycen;                  /* (ymin + ymax)/2                          */
  img_segment_pixel_t *pixels;  /* first pixel record, in the PIXELS array
                                   of the segmentation holding this record  */
  int64_t count;                /* number of pixels, at least 1             */
  int64_t xmin, xmax;           /* bounding box, inclusive                  */
  int64_t ymin, ymax;
  int64_t width;                /* xmax - xmin + 1                          */
  int64_t height;               /* ymax - ymin + 1                          */
} img_segment_t;

/* A segmentation: one allocation holding this header and its pixel
 * records.  Its segment records (SEGMENTS) are made only when asked for,
 * by img_segmentation_get_records (a chain pool asks for them); until
 * then SEGMENTS is null and the accessors below read a compact table of
 * 16 bytes a segment kept with the object.  In a constructed
 * segmentation the segments are numbered from 0 in the raster order of
 * their first pixel, the pixel records of segment k follow those of
 * segment k-1 without a gap, each segment's in breadth-first order from
 * its first pixel (as img_segment_from_links lists them), so PIXELS is a
 * permutation of the image's pixels.  Immutable once built, apart from
 * NREFS and the chain bookkeeping fields of the segments.  Reference
 * counted: see img_segmentation_link. */
typedef struct img_segmentation {
  int32_t nrefs;                /* holders; 0 in a new object               */
  img_segment_t *segments;      /* NUMBER records once asked for, else null */
  int64_t number;               /* number of segments                       */
  int64_t image_width;          /* size of the segmented image              */
  int64_t image_height;
  img_segment_pixel_t pixels[]; /* the segments' pixel records              */
} img_segmentation_t;

/* img_segmentation_new segments the WIDTH x HEIGHT rectangle of DATA
 * (pixel type TYPE, first pixel OFFSET, row stride STRIDE, in pixels):
 * neighbours similar under THRESHOLD (converted to the pixel type as
 * img_copy converts a double) are linked, and each connected set of
 * linked pixels is a segment.  DATA is only read and not kept.  Only the
 * scalar types IMG_INT8 .. IMG_DOUBLE can be segmented.
 *
 * Returns a new segmentation with NREFS 0 (release it with
 * img_segmentation_unlink), or null with errno:
 *   EINVAL     WIDTH*HEIGHT <= 0, a stride smaller than the width, or a
 *              complex, colour or invalid TYPE;
 *   EOVERFLOW  WIDTH or HEIGHT above 32767, beyond the pixel records'
 *              16-bit coordinates;
 *   EFAULT     DATA null;
 *   ENOMEM     exhausted memory.
 * Temporary blocks live on the scratch stack shared with
 * img_chainpool_new, which is emptied on entry and on every return; a call
 * left by a non-local exit from inside holds them until the next call of
 * either constructor.  Not re-entrant.
 *
 * Work: on one thread, one traversal of the link map.  On several
 * (img_set_threads), the segments are labelled in bands of rows, the bands
 * joined at their edges, the segments numbered as that traversal numbers
 * them, and each traversed from its first pixel straight into its place,
 * the segments shared out among the threads; the result is the same for
 * every thread count.
 *
 * Memory: the result takes 6 bytes a pixel and 16 bytes a segment (the
 * segment records, 104 bytes a segment, are made only when asked for).
 * While it is built, a link map of 1 byte a pixel, and on several threads
 * labels and counts of 8 bytes a pixel.  So the peak is 7 + 16 s bytes a
 * pixel on one thread and 15 + 16 s on several, where s is the number of
 * segments a pixel (at most 1, about 0.5 on noise of 4 levels).  Time
 * grows linearly with the pixels. */
RASTIX_API img_segmentation_t *img_segmentation_new(const void *data, int type, int64_t offset,
                                                    int64_t width, int64_t height, int64_t stride,
                                                    double threshold);

/* Reference counting.  Every holder that keeps a segmentation calls
 * img_segmentation_link once, and img_segmentation_unlink once when it lets
 * go; a creator that never links releases it with a single unlink.
 *
 * img_segmentation_link adds one reference and returns SEG (null: null).
 * img_segmentation_unlink removes one; when the count is then 0 or less,
 * the segmentation is freed.  Null is ignored.
 * img_segmentation_get_nrefs returns the count, or -1 for a null SEG
 * (errno untouched).  Counts are not atomic. */
RASTIX_API img_segmentation_t *img_segmentation_link(img_segmentation_t *seg);
RASTIX_API void img_segmentation_unlink(img_segmentation_t *seg);
RASTIX_API int img_segmentation_get_nrefs(const img_segmentation_t *seg);

/* img_segmentation_get_records returns the NUMBER segment records of SEG
 * (its SEGMENTS field), making them on the first call (104 bytes a
 * segment, kept until SEG is freed; their chain bookkeeping zero).
 * Returns null with EFAULT (SEG null) or ENOMEM. */
RASTIX_API img_segment_t *img_segmentation_get_records(img_segmentation_t *seg);

/* img_segmentation_select copies the segments INDEX[0 .. NUMBER-1]
 * (counted from 0, in that order, repeats allowed) with their pixel records
 * into a new, independent segmentation with NREFS 0, of the same image
 * size; the statistics are copied unchanged.  Returns null with EFAULT
 * (SEG or INDEX null), EINVAL (NUMBER <= 0, or an index outside
 * 0 .. number-1, found before anything is allocated) or ENOMEM. */
RASTIX_API img_segmentation_t *img_segmentation_select(const img_segmentation_t *seg,
                                                       const int64_t *index, int64_t number);

/* The number of segments and the size of the segmented image; a null SEG
 * gives 0 with EFAULT. */
RASTIX_API int64_t img_segmentation_get_number(const img_segmentation_t *seg);
RASTIX_API int64_t img_segmentation_get_image_width(const img_segmentation_t *seg);
RASTIX_API int64_t img_segmentation_get_image_height(const img_segmentation_t *seg);

/* One field of segment INDEX (from 0).  A null SEG gives 0 (0.0) with
 * EFAULT, an INDEX outside 0 .. number-1 gives 0 (0.0) with EINVAL. */
RASTIX_API int64_t img_segmentation_get_count(const img_segmentation_t *seg, int64_t index);
RASTIX_API int64_t img_segmentation_get_xmin(const img_segmentation_t *seg, int64_t index);
RASTIX_API int64_t img_segmentation_get_xmax(const img_segmentation_t *seg, int64_t index);
RASTIX_API int64_t img_segmentation_get_ymin(const img_segmentation_t *seg, int64_t index);
RASTIX_API int64_t img_segmentation_get_ymax(const img_segmentation_t *seg, int64_t index);
RASTIX_API int64_t img_segmentation_get_width(const img_segmentation_t *seg, int64_t index);
RASTIX_API int64_t img_segmentation_get_height(const img_segmentation_t *seg, int64_t index);
RASTIX_API double img_segmentation_get_xcen(const img_segmentation_t *seg, int64_t index);
RASTIX_API double img_segmentation_get_ycen(const img_segmentation_t *seg, int64_t index);

/* One field of every segment: element k of OUT receives segment k's.
 * Returns 0, or -1 with EFAULT (SEG or OUT null) or EINVAL (LENGTH is not
 * the number of segments); nothing is written on failure. */
RASTIX_API int img_segmentation_get_counts(const img_segmentation_t *seg, int64_t *out,
                                           int64_t length);
RASTIX_API int img_segmentation_get_xmins(const img_segmentation_t *seg, int64_t *out,
                                          int64_t length);
RASTIX_API int img_segmentation_get_xmaxs(const img_segmentation_t *seg, int64_t *out,
                                          int64_t length);
RASTIX_API int img_segmentation_get_ymins(const img_segmentation_t *seg, int64_t *out,
                                          int64_t length);
RASTIX_API int img_segmentation_get_ymaxs(const img_segmentation_t *seg, int64_t *out,
                                          int64_t length);
RASTIX_API int img_segmentation_get_widths(const img_segmentation_t *seg, int64_t *out,
                                           int64_t length);
RASTIX_API int img_segmentation_get_heights(const img_segmentation_t *seg, int64_t *out,
                                            int64_t length);
RASTIX_API int img_segmentation_get_xcens(const img_segmentation_t *seg, double *out,
                                          int64_t length);
RASTIX_API int img_segmentation_get_ycens(const img_segmentation_t *seg, double *out,
                                          int64_t length);

/* The pixels of segment INDEX, in the order of its pixel records: element
 * i of OUT receives the i-th pixel's x, y (sign-extended) or link bits
 * (zero-extended).  Returns 0, or -1 with EFAULT (SEG or OUT null) or
 * EINVAL (INDEX out of range, or LENGTH not the segment's count); nothing
 * is written on failure. */
RASTIX_API int img_segmentation_get_x(const img_segmentation_t *seg, int64_t index, int64_t *out,
                                      int64_t length);
RASTIX_API int img_segmentation_get_y(const img_segmentation_t *seg, int64_t index, int64_t *out,
                                      int64_t length);
RASTIX_API int img_segmentation_get_link(const img_segmentation_t *seg, int64_t index,
                                         int64_t *out, int64_t length);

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
/* The defaults of the parameters above, those the Yorick built-in supplies. */
#define IMG_CHAINPOOL_LMIN 3
#define IMG_CHAINPOOL_LMAX 10
#define IMG_CHAINPOOL_SATOL 2.0
#define IMG_CHAINPOOL_SRTOL 0.05
#define IMG_CHAINPOOL_DRMIN 0.4
#define IMG_CHAINPOOL_DRMAX 2.5
#define IMG_CHAINPOOL_SLOPE 0.3
#define IMG_CHAINPOOL_AATOL 2.0
#define IMG_CHAINPOOL_ARTOL 0.05
#define IMG_CHAINPOOL_PREC 0.05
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
 * contents are of no interest before or after the call.  On more than one
 * thread, each thread but the caller's smooths into three rows of its own,
 * allocated for the call; when they cannot be had the call runs on one
 * thread (same flags, errno untouched).  The function keeps no state.
 *
 * Speed: one pass over the image, vectorised along the rows (the widest
 * vectors the processor has: AVX-512, AVX2 or SSE2 on x86-64, Advanced
 * SIMD on aarch64; the same results on each); a flag image of 8 MiB or
 * more is written with streaming stores, which do not leave it in the
 * caches.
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

/*---------------------------------------------------------------------------
 * Threshold against the local mean.
 */

/* img_local_threshold marks, in the byte image MASK (WIDTH x HEIGHT, row
 * stride MASK_STRIDE bytes), the pixels of the WIDTH x HEIGHT rectangle
 * (TYPE, DATA, OFFSET, STRIDE; TYPE one of IMG_INT8 to IMG_DOUBLE) that
 * stand out from their neighbourhood: MASK(x, y) is 1 when
 *     DARK != 0:  v < m - CONTRAST,    DARK == 0:  v > m + CONTRAST,
 * and 0 otherwise, where v is pixel (x, y) and m the mean of the pixels of
 * the window [x - RADIUS, x + RADIUS] x [y - RADIUS, y + RADIUS] clipped to
 * the rectangle: m = S / N in double precision, S their sum and N their
 * number.  S is exact for the integer types (64-bit integer sums, 128-bit
 * ones for the 64-bit types).  For the reals S is a double sum of the
 * window's own values, each window's cut into at most two pieces in each
 * direction (the end of one block of 2 * RADIUS + 1 rows or columns and
 * the start of the next), each piece summed in order: its rounding depends
 * on the position and on the values inside the window only, so a huge
 * pixel changes no window it is not in.  For the reals a window holding a
 * NaN or infinite pixel gives 0 for its centre, as does a NaN pixel, and a
 * sum that overflows gives 0.
 *
 * WORK is the caller's scratch block of 2 * WIDTH 8-byte words.  The reals
 * also take (min(2 * RADIUS + 1, HEIGHT) + 5) * WIDTH doubles, and the
 * 64-bit integers WIDTH 16-byte sums, from the allocator.
 *
 * Returns 0, or -1 with errno EFAULT (DATA, MASK or WORK null), EINVAL
 * (a size <= 0, a stride smaller than the width, RADIUS < 0, a CONTRAST
 * that is NaN, a type outside 1..10) or ENOMEM (the blocks of the reals or
 * of the 64-bit integers could not be had).
 */
RASTIX_API int img_local_threshold(int type, const void *data, int64_t offset, int64_t width,
                                   int64_t height, int64_t stride, int64_t radius,
                                   double contrast, int dark, uint8_t *mask,
                                   int64_t mask_stride, void *work);

/*---------------------------------------------------------------------------
 * Image files: PNG and JPEG, read and written through libpng and
 * libjpeg(-turbo).
 *
 * A file is read in two steps, so that a caller can allocate the result
 * (of a size it learns in the first step) before the pixels are decoded:
 *
 *     img_file_info_t info;
 *     char why[IMG_FILE_MESSAGE_SIZE];
 *     img_reader_t *r = img_read_open("scan.png", 0, 0, &info, why, sizeof why);
 *     ... allocate info.width * info.height * info.channels samples ...
 *     img_read_decode(r, info.depth == 8 ? IMG_UINT8 : IMG_UINT16, pixels, why, sizeof why);
 *     img_read_close(r);
 *
 * Every failure returns -1 (or a null reader) with errno set and a short
 * reason, in English and without the file's name, in the caller's MESSAGE
 * buffer of MESSAGE_SIZE bytes (cut to fit, always terminated; MESSAGE may
 * be null when MESSAGE_SIZE is 0).  The errno values:
 *   ENOENT, EACCES, EISDIR, EIO, ENOSPC, ...  what the system said while
 *            opening, reading or writing (MESSAGE: strerror's text);
 *   EILSEQ   the file is neither a PNG nor a JPEG file (first bytes);
 *   EBADMSG  the file is damaged or truncated (MESSAGE: the library's
 *            reason, or "unexpected end of file");
 *   ENOTSUP  a valid file that this reader does not decode (a 12-bit JPEG,
 *            a JPEG of 2 components, ...);
 *   EFBIG    more pixels than the reader was allowed (checked on the
 *            header, before anything is allocated for the pixels);
 *   ERANGE   (writing) a 16-bit grey image with a value outside 0..65535;
 *   ENOMEM   memory exhausted;
 *   EFAULT   a null pointer argument; EINVAL  any other bad argument.
 * The libraries' own error exits are caught inside these functions: no
 * failure ends the process, and a truncated or damaged file never
 * decodes as a success (JPEG warnings of corrupt or missing data are
 * failures; only the ones about markers outside the pixel data, an
 * unknown JFIF revision, Adobe transform code or a bad ICC profile, are
 * not).  The floating-point traps are masked during each call.
 */
enum {
  IMG_FILE_PNG = 1,  /* info.format of a PNG file  */
  IMG_FILE_JPEG = 2  /* info.format of a JPEG file */
};

/* Flags of img_read_open: IMG_READ_GREY asks for one grey channel. */
enum { IMG_READ_GREY = 1 };

/* A message buffer of this size holds every reason given. */
enum { IMG_FILE_MESSAGE_SIZE = 256 };

/* The pixel limit of img_read_open when it is given 0: 2^30 pixels. */
#define IMG_READ_MAX_PIXELS ((int64_t)1 << 30)

/* What img_read_open found: the file's format, the image's size, and the
 * layout of the decoded pixels: CHANNELS samples per pixel (1 grey, 3 red
 * green blue, 4 red green blue alpha), each of DEPTH bits (8 or 16). */
typedef struct img_file_info {
  int32_t format;
  int32_t channels;
  int32_t depth;
  int64_t width;
  int64_t height;
} img_file_info_t;

typedef struct img_reader img_reader_t;

/* img_read_open opens FILENAME, tells its format from its first bytes
 * (whatever its name), reads its header and returns a reader, or null
 * with errno set (see above).  MAX_PIXELS bounds width * height (0: the
 * default IMG_READ_MAX_PIXELS; a header over the bound gives EFBIG).  The
 * decoded layout, written to *INFO, is:
 *
 *   PNG grey of 1, 2, 4 or 8 bits      1 channel, 8 bits (true values:
 *                                      a 1-bit image gives 0 and 1)
 *   PNG grey of 16 bits                1 channel, 16 bits
 *   PNG grey + alpha, or grey with a   4 channels (grey copied into red,
 *     transparent level (tRNS)           green and blue), 8 or 16 bits
 *   PNG palette, every entry grey      1 channel, 8 bits (the entries'
 *     and none transparent               levels, not the indices)
 *   PNG palette                        3 channels, 8 bits; 4 when some
 *                                      entry is transparent (tRNS)
 *   PNG RGB, RGBA                      3 or 4 channels (4 for RGB with a
 *                                      transparent colour), 8 or 16 bits
 *   JPEG grey                          1 channel, 8 bits
 *   JPEG colour (YCbCr or RGB)         3 channels, 8 bits
 *   JPEG CMYK or YCCK                  3 channels, 8 bits: R = (255 - C)
 *                                      (255 - K) / 255 rounded, and so
 *                                      for G (M) and B (Y); files with an
 *                                      Adobe marker store inverted inks
 *                                      (as Photoshop writes them), so
 *                                      there R = C K / 255
 *
 * Samples are the stored values: no gamma, no colour profile applied;
 * interlaced PNG and progressive JPEG give the whole image.  With
 * IMG_READ_GREY in FLAGS every image gives 1 channel of its file's depth
 * (8 bits, or 16 for 16-bit PNG): the grey level of a grey image (alpha
 * dropped), and for colour the luma of img_copy, (R*0.2126 + G*0.7152) +
 * B*0.0722 in double precision truncated, alpha ignored, so that an 8-bit
 * colour file gives the bytes that img_copy of its colour image to
 * IMG_UINT8 gives.
 *
 * The reader owns the file it opened until img_read_close.
 */
RASTIX_API img_reader_t *img_read_open(const char *filename, int flags, int64_t max_pixels,
                                       img_file_info_t *info, char *message,
                                       size_t message_size);

/* img_read_open_stream is img_read_open on a stream the caller opened
 * (for reading, positioned at the file's first byte) and keeps: the
 * reader reads from it but never closes it. */
RASTIX_API img_reader_t *img_read_open_stream(FILE *stream, int flags, int64_t max_pixels,
                                              img_file_info_t *info, char *message,
                                              size_t message_size);

/* img_read_decode decodes the image of READER into PIXELS: INFO.height
 * rows of INFO.width pixels of INFO.channels samples each, one after the
 * other, the file's top row first, each sample of pixel type TYPE:
 * IMG_UINT8 for an 8-bit layout; IMG_UINT16 or IMG_INT64 for a 16-bit
 * one (values 0..65535).  PIXELS has room for all of them.  On failure
 * the contents of PIXELS are unspecified.  A reader decodes once: a
 * second call, or a call after a failure, gives EINVAL.
 * Returns 0, or -1 with errno set (EFAULT: READER or PIXELS null; EINVAL:
 * TYPE does not fit the layout).
 */
RASTIX_API int img_read_decode(img_reader_t *reader, int type, void *pixels, char *message,
                               size_t message_size);

/* img_read_close frees READER and closes the file img_read_open opened;
 * a null READER is ignored. */
RASTIX_API void img_read_close(img_reader_t *reader);

/* img_write_png writes the WIDTH x HEIGHT image DATA (rows one after the
 * other, no padding) to FILENAME as a PNG file:
 *   TYPE IMG_UINT8                     8-bit grey;
 *   TYPE IMG_RGB, IMG_RGBA             8-bit RGB, RGBA;
 *   TYPE IMG_UINT16, IMG_INT16,        16-bit grey: every value must lie
 *     IMG_INT32, IMG_INT64               in 0..65535 (ERANGE otherwise,
 *                                        checked before any file is made).
 * LEVEL is zlib's compression level, 0 (none) to 9 (smallest, slowest);
 * IMG_PNG_LEVEL is the default of the built-in, fast and still small on
 * pages.  Rows are not filtered at levels 0 to 3; from 4 up libpng picks
 * each row's best filter (smaller files of smooth pictures, 2 to 4 times
 * slower).
 *
 * The file is written to a new temporary file in FILENAME's folder (named
 * ".rastix-*.tmp"), which replaces FILENAME by a rename only once it is
 * complete, so a failed write (a full disk, ...) leaves no partial file
 * and an existing FILENAME as it was.  The new file gets the usual
 * permissions (0666 less the umask).  The data are not forced to the disk
 * (no fsync).
 *
 * Returns 0, or -1 with errno set: EFAULT (FILENAME or DATA null), EINVAL
 * (WIDTH or HEIGHT outside 1..2^31-1, TYPE not listed, LEVEL outside
 * 0..9), ERANGE, or the system's errno while creating, writing or
 * renaming (MESSAGE: strerror's text).
 */
RASTIX_API int img_write_png(const char *filename, int type, const void *data, int64_t width,
                             int64_t height, int level, char *message, size_t message_size);

/* img_write_jpeg writes the WIDTH x HEIGHT image DATA to FILENAME as a
 * baseline JPEG file of the given QUALITY (1 to 100, libjpeg's scale;
 * IMG_JPEG_QUALITY is the built-in's default): TYPE IMG_UINT8 gives a
 * grey file, IMG_RGB a colour one (YCbCr, chroma subsampled 2 x 2 below
 * quality 90, none from 90).  Written as img_write_png writes (temporary
 * file, rename), with the same errno values; EINVAL also for a TYPE other
 * than these two (JPEG holds neither alpha nor 16-bit samples), WIDTH or
 * HEIGHT above 65500, or QUALITY outside 1..100.
 */
RASTIX_API int img_write_jpeg(const char *filename, int type, const void *data, int64_t width,
                              int64_t height, int quality, char *message, size_t message_size);

/* The built-ins' defaults. */
enum { IMG_PNG_LEVEL = 2, IMG_JPEG_QUALITY = 90 };

/*---------------------------------------------------------------------------
 * Lines of text.
 */

/* One line of text found by img_text_lines_new.  Its characters are the
 * elements FIRST to FIRST + COUNT - 1 of the result's character boxes.
 * XMIN..XMAX, YMIN..YMAX is the smallest box parallel to the page's edges
 * around them (pixels from 0, inclusive); SLOPE is dy/dx of its baseline in
 * array coordinates (rows growing downwards); HEIGHT is the median height
 * of its letters measured across the line, in pixels. */
typedef struct img_text_line {
  int64_t first, count;
  int64_t xmin, xmax, ymin, ymax;
  double slope, height;
} img_text_line;

/* The lines of a page, in reading order: COUNT lines, CHARACTERS boxes of
 * four int64 each (xmin, xmax, ymin, ymax, from 0, inclusive), the
 * characters of each line consecutive and in order along it.  SLOPE is the
 * page's slope dy/dx, pooled from the baselines of its lines (0 when it has
 * none). */
typedef struct img_text_lines {
  int64_t count;
  img_text_line *lines;
  int64_t characters;
  int64_t *boxes;
  double slope;
} img_text_lines_t;

/* img_text_lines_new finds the lines of text of the grey page (TYPE, DATA,
 * OFFSET, WIDTH, HEIGHT, STRIDE; TYPE one of IMG_INT8 to IMG_DOUBLE).
 *
 * Ink: the pixels darker (DARK = 1) or lighter (DARK = 0) than the mean of
 * the (2*RADIUS+1)^2 window around them by more than half of CONTRAST,
 * connected to pixels beyond CONTRAST itself (hysteresis).  DARK < 0 takes
 * the side on which pixels stray furthest from their local background (one
 * in 500 of a sample of about 40000 pixels); CONTRAST < 0 takes 6 % of that
 * distance, and at least three times the noise level (from the median
 * difference of pixels 1 and 3 apart along sampled rows); where the noise
 * sets it, the page is first smoothed over 3 x 3 pixels (edges repeated),
 * the noise measured again on the smoothed page, and the weak level is 0.4
 * of CONTRAST.  NaN and infinite pixels take the median level of the
 * sample.  The ink is cut into 8-connected pieces; a piece counts when a
 * quarter of its pixels are beyond CONTRAST.
 *
 * Direction: each piece of letter size votes for the directions to its two
 * nearest neighbours of similar size; the peak is refined by the sharpness
 * of the pieces' profile across it, then by the baselines of the lines
 * found (fitted by least squares to each letter's lowest pixel, from the
 * level most of them share), and the lines are grouped again along it when
 * it moved by more than 0.05 degree.  Lines running within 90 degrees of
 * the rows are found; the slope is measured within 0.1 degree up to 45
 * degrees either way; a page turned upside down is read as upright (the
 * same lines in reverse order).
 *
 * Lines: pieces from HMIN to HMAX pixels high across the lines are letters,
 * smaller ones marks.  Letters are chained along the direction while the
 * gaps stay under 1.6 letter heights (about an em); pieces of one line are
 * joined across wider gaps (the cells of a table row) unless a gutter of
 * columns runs between them (the lines above or below leave a white band of
 * 1.5 letter heights there, and both columns are at least 8 letter heights
 * wide).  Lines of one or two small letters sitting on a line of larger
 * ones, and marks (dots, accents, punctuation), join the line they sit on.
 * Pieces higher than HMAX are pictures: what lies among their solid parts,
 * short lines (up to eight letters) near them or inside a drawing, lines of
 * letters over 4.5 times the page's height, lines of one to three letters
 * smaller than 0.6 of the page's letters or with fewer than 12 pixels
 * beyond CONTRAST, and lines whose letters stand on no common baseline are
 * not text.  Reading order: a block of lines is cut where a white gap runs
 * down between them and read part by part from left to right; otherwise
 * band by band from the top, consecutive bands that together have such a
 * gap (columns under a heading) read as one block.
 *
 * OWNERS, when not null, is a WIDTH x HEIGHT array of int64 (row stride
 * WIDTH) that receives for every pixel the number (from 1, in reading
 * order) of the line whose ink it is, 0 elsewhere.
 *
 * The result is allocated by the core and released by
 * img_text_lines_destroy; a page without text gives a result of no lines.
 * Runs on the calling thread: results do not depend on the thread count.
 *
 * Returns null with errno EFAULT (DATA null), EINVAL (a size <= 0, a stride
 * smaller than the width, a type outside 1..10, RADIUS < 0, CONTRAST NaN,
 * HMIN or HMAX NaN, negative or infinite, HMIN > HMAX, a side over 2^31 - 1)
 * or ENOMEM.
 */
RASTIX_API img_text_lines_t *img_text_lines_new(int type, const void *data, int64_t offset,
                                                int64_t width, int64_t height, int64_t stride,
                                                int dark, int64_t radius, double contrast,
                                                double hmin, double hmax, int64_t *owners);

/* img_text_lines_destroy releases LINES (nothing for null). */
RASTIX_API void img_text_lines_destroy(img_text_lines_t *lines);

/*---------------------------------------------------------------------------
 * Threads.
 *
 * The functions whose work splits by rows (img_copy, img_extract_rectangle,
 * the morphology filters, img_detect_spot, the build_links_* family, and
 * the exact integer sums of img_cost_l2 and img_estimate_noise) cut large
 * images into bands and run them on worker threads.  Every band is
 * computed as the one-thread code computes it, so results are the same
 * bits for every thread count; sums of real values keep their single
 * sequential order and run on one thread.  Images too small to gain stay
 * on the calling thread.
 *
 * The workers are started on first use and kept for later calls; between
 * calls they sleep, and no worker touches a caller's buffers once the call
 * has returned.  If the system refuses a new thread, the call runs on the
 * threads it has (at worst the caller's alone), with the same results.
 * One call at a time uses the workers: a core function called while
 * another thread's call is using them runs on its own thread.
 */

/* img_set_threads sets the number of threads a call may use, the calling
 * thread included, to COUNT (1 to 1024; 1 runs everything on the calling
 * thread).  COUNT = 0 restores the default, taken again from the
 * environment: the value of RASTIX_THREADS when it is a positive number
 * (at most 1024), else 1 when the process is one of several MPI ranks on
 * its machine (as the launcher's local size variable tells:
 * OMPI_COMM_WORLD_LOCAL_SIZE, MPI_LOCALNRANKS, PMI_LOCAL_SIZE,
 * PMIX_LOCAL_SIZE or MV2_COMM_WORLD_LOCAL_SIZE), else the number of CPUs in
 * the process's affinity mask.
 *
 * Returns 0, or -1 with errno EINVAL (COUNT < 0 or COUNT > 1024; the count
 * in force is unchanged).
 */
RASTIX_API int img_set_threads(int64_t count);

/* img_get_threads returns the number of threads in force (at least 1):
 * the one set by img_set_threads, or the default described there. */
RASTIX_API int64_t img_get_threads(void);

/* Memory kept for reuse.  A large block of memory costs a page fault for
 * every 4 KiB first written, which may take longer than the work done in
 * it; so the large blocks of segmentations (their pixel records and
 * tables, and the working memory of their construction) are kept when
 * released, a few of them and at most 4 GiB, for the next construction to
 * reuse without those faults.  Beyond the first 256 MiB kept, their pages
 * are offered back to the system, which takes them when it runs short of
 * memory.
 *
 * img_release_memory frees every block kept so far. */
RASTIX_API void img_release_memory(void);

#ifdef __cplusplus
}
#endif

#endif /* RASTIX_H */
