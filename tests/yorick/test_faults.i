/* test_faults.i -- calls that once broke a built-in (found by the built-in
   fuzzer), each with the answer it must give now. */
include, "image.i", 1;

_seg = img_segmentation_new(array(char, 3, 2), 0);

/* The smallest long as an index: shifting it to count from 0 overflowed. */
check_error, "img_segmentation_select with the smallest long",
  "img_segmentation_select(_seg, -9223372036854775807 - 1)", "out of range index";
check_error, "img_segmentation_select with the smallest long among others",
  "img_segmentation_select(_seg, [1, -9223372036854775807 - 1])", "out of range index";

/* Real indices that no long can hold: the interpreter's conversion to longs
   trapped (SIGFPE). */
include, "ieee.i", 1;
_bad = [0.0, 0.0, 0.0];
ieee_set, _bad, [2, 1, -1];
for (_k = 1; _k <= 3; ++_k) {
  check_error, swrite(format="img_segmentation_select with the real index %g", _bad(_k)),
    "img_segmentation_select(_seg, [1.0, _bad(_k)])", "out of range index";
}
check_error, "img_segmentation_select with a real index beyond the longs",
  "img_segmentation_select(_seg, 1e300)", "out of range index";
check_error, "img_segmentation_select with a float index beyond the longs",
  "img_segmentation_select(_seg, float([1, 3e38]))", "out of range index";
_z = array(complex, 2);
_z.re = [1.0, _bad(1)];
check_error, "img_segmentation_select with a complex NaN index",
  "img_segmentation_select(_seg, _z)", "out of range index";
check_same, "img_segmentation_select still truncates finite real indices",
  img_segmentation_get_number(img_segmentation_select(_seg, [1.7, 1.2])), 2;

/* A cost that overflows to infinity in its final scaling: the product was
   done after the traps were restored (SIGFPE). */
_big = array(100000, 5, 5);
_zero = array(0, 5, 5);
check_same, "img_cost_l2 overflowing in its scale factor",
  img_cost_l2(_big, 1, 0, 1, 0, _zero, 1, 0, 1, 0, 0, 0, 0.0, 1e300), _bad(2);
check_same, "img_cost_l2 of reals overflowing in its scale factor",
  img_cost_l2(double(_big), 1, 0, 1, 0, double(_zero), 1, 0, 1, 0, 0, 0, 0.0, 1e300), _bad(2);
