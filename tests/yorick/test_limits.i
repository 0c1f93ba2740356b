/* test_limits.i -- sizes beyond what a built-in can handle are refused with
   a clear message before anything is allocated or touched. */
include, "image.i", 1;

/* Segmentation: 16-bit pixel coordinates. */
check_error, "img_segmentation_new on an image 32768 wide",
  "img_segmentation_new(array(char, 32768, 1), 0)",
  "image too large to segment (at most 32767 pixels wide and high)";
check_error, "img_segmentation_new on an image 32768 high",
  "img_segmentation_new(array(char, 1, 32768), 0)",
  "image too large to segment (at most 32767 pixels wide and high)";
check_same, "img_segmentation_new on an image 32767 wide",
  img_segmentation_get_image_width(img_segmentation_new(array(char, 32767, 1), 0)), 32767;

/* Extraction: a result whose pixel or byte count overflows 64 bits. */
_img = array(0.0, 2, 2);
check_error, "img_extract_rectangle with lengths whose product overflows",
  "img_extract_rectangle(_img, 4294967296, 4294967296)", "result image is too large";
check_error, "img_extract_rectangle with a byte count that overflows",
  "img_extract_rectangle(_img, 2147483648, 2147483648)", "result image is too large";
check_error, "img_extract_rectangle with a range spanning more than the longs",
  "img_extract_rectangle(_img, -9223372036854775807:9223372036854775807, 1)",
  "result image is too large";

/* Spot detection: rows and columns are counted in 32 bits.  An image of
   2^31 rows (2 GiB of chars) is refused before its 8 GiB flag image is
   made. */
check_error, "img_detect_spot on an image of 2^31 rows",
  "img_detect_spot(array(char, 1, 2147483648), 1, 0.5, 0.25, 1, 0, 0)",
  "image too large for spot detection (at most 2147483647 pixels wide and high)";

/* Morphology: radii whose r (r + 1) or table size overflows 64 bits. */
if (is_func(img_morph_erosion)) {
  for (_r = 3037000500; _r <= 9223372036854775807 && _r > 0; _r = _r * 4 + 3) {
    check_error, swrite(format="img_morph_erosion with radius %d", _r),
      "img_morph_erosion(_img, _r)", "radius of structuring element is too large";
  }
  check_error, "img_morph_lmin_lmax with the largest radius",
    "img_morph_lmin_lmax, _img, 9223372036854775807, _lo, _hi",
    "radius of structuring element is too large";
}
