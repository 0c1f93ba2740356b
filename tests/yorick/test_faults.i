/* test_faults.i -- calls that once broke a built-in (found by the built-in
   fuzzer), each with the answer it must give now. */
include, "image.i", 1;

_seg = img_segmentation_new(array(char, 3, 2), 0);

/* The smallest long as an index: shifting it to count from 0 overflowed. */
check_error, "img_segmentation_select with the smallest long",
  "img_segmentation_select(_seg, -9223372036854775807 - 1)", "out of range index";
check_error, "img_segmentation_select with the smallest long among others",
  "img_segmentation_select(_seg, [1, -9223372036854775807 - 1])", "out of range index";
