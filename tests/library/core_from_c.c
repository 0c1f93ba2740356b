/* core_from_c.c -- a C99 program using the rastix core through its public
 * header and shared library alone, as any compiled program would.  It
 * touches each kind of entry point (conversion, a floating-point kernel,
 * an allocating constructor with its accessors, a container with a
 * callback, the two-step PNG reader) and checks the results and errno
 * values.  Exit status 0 when
 * every check holds. */
#include <rastix.h>

#include <errno.h>
#include <fenv.h>
#include <math.h>
#include <stdio.h>

/* Counts the failed checks over the whole run; main turns any nonzero count into exit status 1. */
static int failures = 0;

/* Reports a failure and carries on, so one run lists every check that fails. It does not stop its
   caller: a test that goes on to use a pointer must test it again itself and return. */
static void check(int ok, const char *what)
{
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

static void convert_a_sub_rectangle(void)
{
  /* The 2 x 2 rectangle at offset 1 of a 3-pixel-wide buffer. */
  const uint8_t src[6] = {9, 10, 20, 9, 30, 255};
  double dst[4] = {0.0, 0.0, 0.0, 0.0};
  uint8_t back[4] = {0, 0, 0, 0};
  const double truncated[2] = {2.99, -0.5};
  /* Offset 1 and stride 3 address elements 1 and 2 for the first row and 4 and 5 for the second,
     giving 10, 20, 30, 255. The two 9s lie outside the rectangle, so a wrong offset or stride
     shows up in the result. */
  check(img_copy(2, 2, src, IMG_UINT8, 1, 3, dst, IMG_DOUBLE, 0, 2) == 0, "img_copy u8 -> double");
  check(dst[0] == 10.0 && dst[1] == 20.0 && dst[2] == 30.0 && dst[3] == 255.0,
        "img_copy takes the addressed pixels");
  /* 2.99 must become 2, where rounding to nearest would give 3. */
  check(img_copy(2, 1, truncated, IMG_DOUBLE, 0, 2, back, IMG_UINT8, 0, 2) == 0 && back[0] == 2 &&
            back[1] == 0,
        "img_copy truncates reals toward zero");
  /* errno is cleared before each refused call, so that a value left by an earlier call cannot pass
     for this one's. */
  errno = 0;
  check(img_copy(2, 2, src, IMG_UINT8, 0, 3, NULL, IMG_DOUBLE, 0, 2) == -1 && errno == EFAULT,
        "img_copy refuses a null destination with EFAULT");
  errno = 0;
  check(img_copy(2, 2, src, IMG_UINT8, 0, 1, dst, IMG_DOUBLE, 0, 2) == -1 && errno == EINVAL,
        "img_copy refuses a stride below the width with EINVAL");
}

static void cost_leaves_no_floating_point_flag(void)
{
  const float a[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  const float b[4] = {1.0f, 2.0f, 3.0f, 7.0f};
  double cost;
  /* The flags are sticky: clearing them here makes the test below cover both cost calls, the one
     with NaN included. */
  feclearexcept(FE_ALL_EXCEPT);
  cost = img_cost_l2(IMG_FLOAT, a, 0, 2, 2, 2, b, 0, 2, 2, 2, 0, 0, 0.0, 1.0);
  /* Only the last pixels differ, 4 against 7, so the sum is 3 * 3 = 9, which a double holds
     exactly and == can compare. */
  check(cost == 9.0, "img_cost_l2 sums the squared differences");
  cost = img_cost_l2(IMG_FLOAT, a, 0, 2, 2, 2, b, 0, 2, 2, 2, 0, 0, 0.0, NAN);
  check(isnan(cost), "img_cost_l2 with a NaN scale gives NaN");
  /* FE_INEXACT is left out because ordinary rounding raises it. */
  check(fetestexcept(FE_ALL_EXCEPT & ~FE_INEXACT) == 0, "no floating-point flag is left raised");
  errno = 0;
  check(img_cost_l2(IMG_RGB, a, 0, 2, 2, 2, b, 0, 2, 2, 2, 0, 0, 0.0, 1.0) == -1.0 && errno == EINVAL,
        "img_cost_l2 refuses a colour type with EINVAL");
}

static void segment_two_flat_regions(void)
{
  /* Left 2 columns 0, right 2 columns 100: two segments of 6 pixels. */
  const int16_t image[12] = {0, 0, 100, 100, 0, 0, 100, 100, 0, 0, 100, 100};
  int64_t counts[2] = {0, 0}, xmins[2] = {-1, -1};
  img_segmentation_t *seg = img_segmentation_new(image, IMG_INT16, 0, 4, 3, 4, 1.0);
  check(seg != NULL, "img_segmentation_new");
  if (!seg) return;
  check(img_segmentation_get_number(seg) == 2, "two segments");
  check(img_segmentation_get_counts(seg, counts, 2) == 0 && counts[0] == 6 && counts[1] == 6,
        "six pixels each");
  /* Either numbering of the two segments is accepted. The arrays start at -1, which is no valid
     column, so an entry left unwritten fails. */
  check(img_segmentation_get_xmins(seg, xmins, 2) == 0 &&
            ((xmins[0] == 0 && xmins[1] == 2) || (xmins[0] == 2 && xmins[1] == 0)),
        "one segment starts at column 0, the other at column 2");
  /* The count is 1 after the first link, so a new segmentation starts with no reference of its
     own. The unlink gives that reference back, and seg must not be used after it. */
  check(img_segmentation_get_nrefs(img_segmentation_link(seg)) == 1, "a link adds a reference");
  img_segmentation_unlink(seg);
  errno = 0;
  check(img_segmentation_new(image, IMG_RGB, 0, 4, 3, 4, 1.0) == NULL && errno == EINVAL,
        "a colour image is refused with EINVAL");
}

static int destroyed = 0;
/* Adds the entry's value instead of counting calls, so the total tells which entry was destroyed:
   10 for the top one, 1 for the bottom one. */
static void count_destroy(void *data)
{
  destroyed += *(int *)data;
}

static void stack_calls_back_top_first(void)
{
  /* These locals must outlive the stack, since the callback reads them through the pointers
     pushed. */
  int one = 1, ten = 10;
  itemstack_t *stack = itemstack_new(1);
  check(stack != NULL, "itemstack_new");
  if (!stack) return;
  check(itemstack_push(stack, &one, count_destroy) == 0, "push");
  check(itemstack_push(stack, &ten, count_destroy) == 0, "push beyond the first capacity");
  check(itemstack_get_number(stack) == 2, "two entries");
  itemstack_drop(stack, 1);
  check(destroyed == 10, "the top entry is destroyed first");
  itemstack_destroy(stack);
  check(destroyed == 11, "destroy drops the rest");
}

/* A 2 x 1 grey PNG of levels 7 and 200, read from a stream in two steps. */
static void read_a_png_stream(void)
{
  static const unsigned char png[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00,
      0x00, 0xd1, 0x49, 0x20, 0x56, 0x00, 0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78,
      0x9c, 0x63, 0x60, 0x3f, 0x01, 0x00, 0x00, 0xd9, 0x00, 0xd0, 0xd7, 0xa6, 0x22, 0x3c,
      0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  img_file_info_t info;
  char why[IMG_FILE_MESSAGE_SIZE];
  unsigned char pixels[2] = {0, 0};
  img_reader_t *reader;
  FILE *stream = tmpfile();
  check(stream != NULL && fwrite(png, 1, sizeof png, stream) == sizeof png, "a temporary stream");
  if (stream == NULL) return;
  /* Writing left the position at the end; C also requires repositioning between a write and a read
     on the same stream. */
  rewind(stream);
  reader = img_read_open_stream(stream, 0, 0, &info, why, sizeof why);
  check(reader != NULL, "the header is read");
  if (reader != NULL) {
    check(info.format == IMG_FILE_PNG && info.width == 2 && info.height == 1 &&
              info.channels == 1 && info.depth == 8, "the layout is announced");
    /* The layout announced above, 2 x 1 with one 8-bit channel, is what makes two bytes enough for
       the pixels. */
    check(img_read_decode(reader, IMG_UINT8, pixels, why, sizeof why) == 0, "the pixels decode");
    check(pixels[0] == 7 && pixels[1] == 200, "the pixels are the file's");
    /* The reader is closed before its stream, which stays the caller's to close. */
    img_read_close(reader);
  }
  fclose(stream);
  /* the same bytes cut short: damaged */
  stream = tmpfile();
  if (stream == NULL) return;
  fwrite(png, 1, 40, stream);
  rewind(stream);
  reader = img_read_open_stream(stream, 0, 0, &info, why, sizeof why);
  /* The damage must already show at opening, so there is no reader to close here. */
  check(reader == NULL && errno == EBADMSG, "a cut file is damaged (EBADMSG)");
  fclose(stream);
  check(img_write_png(NULL, IMG_UINT8, pixels, 2, 1, IMG_PNG_LEVEL, why, sizeof why) == -1 &&
            errno == EFAULT, "a null file name is refused (EFAULT)");
}

int main(void)
{
  convert_a_sub_rectangle();
  cost_leaves_no_floating_point_flag();
  segment_two_flat_regions();
  stack_calls_back_top_first();
  read_a_png_stream();
  if (failures) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  printf("the rastix core works from C\n");
  return 0;
}
