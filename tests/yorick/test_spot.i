/* Spot detection: the int flag image of img_detect_spot, its worked
   cases through the interpreter, NaN and infinities with the traps on,
   and every message. */
include, "image.i", 1;

long_bad_type = "bad data type for an image -- type \"help, is_image;\" for more details";
long_bad_dims = "bad dimensions for an image -- type \"help, is_image;\" for more details";

/* The documented example: two of the three stars are bright enough. */
sky = array(20.0, 64, 48);
sky(10, 12) = 200;
sky(40, 30) = 150;
sky(55, 8) = 90;
flags = img_detect_spot(sky, 1.0, 0.5, 0.25, 200.0, 0.0, 0.0);
check_same, "example stars", where2(flags), [[10, 12], [40, 30]];
check_same, "example flags", dimsof(flags), [2, 64, 48];

/* A 5 x 5 image with one peak of 10: s is 10 there, 5 beside it, 2.5 at
   its corners.  The result is an int array of the image's size whatever
   the element type, with the flag at the peak's own position. */
want = array(0n, 5, 5);
want(3, 3) = 1n;
types = ["char", "short", "int", "long", "float", "double"];
for (i = 1; i <= numberof(types); ++i) {
  img = array(symbol_def(types(i)), 5, 5);
  img(3, 3) = 10;
  name = "peak " + types(i);
  check_same, name, img_detect_spot(img, 1, 0.5, 0.25, 1, 0, 0), want;
  check_same, name + " side margin 5", img_detect_spot(img, 1, 0.5, 0.25, 1, 5, 0), want * 0n;
  check_same, name + " side margin 4.9", img_detect_spot(img, 1, 0.5, 0.25, 1, 4.9, 0), want;
  check_same, name + " threshold 10", img_detect_spot(img, 1, 0.5, 0.25, 10, 0, 0), want * 0n;
  check_same, name + " corner margin 7.4", img_detect_spot(img, 1, 0.5, 0.25, 1, 0, 7.4), want;
  check_same, name + " corner margin 7.5", img_detect_spot(img, 1, 0.5, 0.25, 1, 0, 7.5), want * 0n;
}

/* Spots in the first and last rows and columns that can hold one; a
   bright border pixel is never flagged but outshines its inner neighbour. */
img = array(short, 9, 6);
img(2, 2) = img(8, 2) = img(2, 5) = img(8, 5) = 50;
img(5, 1) = 90;
img(5, 2) = 40;
got = img_detect_spot(img, 1, 0.5, 0.25, 1, 0, 0);
check_same, "corner spots", where2(got), [[2, 2], [8, 2], [2, 5], [8, 5]];

/* Two equal neighbouring maxima: neither with a zero margin, both with a
   negative side margin. */
img = array(0.0, 6, 5);
img(3, 3) = img(4, 3) = 20;
check, "plateau", noneof(img_detect_spot(img, 1, 0.5, 0.25, 1, 0, 0));
check_same, "plateau negative margin", where2(img_detect_spot(img, 1, 0.5, 0.25, 1, -0.5, 0)),
  [[3, 3], [4, 3]];

/* Images of width or height 1 or 2 give zeros of their size; 3 x 3 tests
   its centre. */
for (w = 1; w <= 3; ++w) {
  for (h = 1; h <= 3; ++h) {
    img = array(100.0, w, h);
    if (w == 3 && h == 3) continue;
    check_same, swrite(format="%d x %d", w, h), img_detect_spot(img, 1, 0.5, 0.25, 1, 0, 0),
      array(0n, w, h);
  }
}
img = array(0n, 3, 3);
img(2, 2) = 9;
check_same, "3 x 3", img_detect_spot(img, 1, 0.5, 0.25, 1, 0, 0), [[0n, 0n, 0n], [0n, 1n, 0n], [0n, 0n, 0n]];

/* Single precision for int pixels: 16777217 and 16777216 tie; long pixels
   keep them apart. */
img = array(0n, 5, 5);
img(3, 3) = 16777217n;
img(4, 3) = 16777216n;
check, "int ties in single", noneof(img_detect_spot(img, 1, 0, 0, 0, 0, 0));
check_same, "long apart in double", where2(img_detect_spot(long(img), 1, 0, 0, 0, 0, 0)), [[3, 3]];

/* NaN and infinities in the real interpreter, which runs with traps on:
   NaN pixels, a NaN threshold or margin give no spot around them and
   raise nothing. */
special = [0.0, 0.0];
ieee_set, special, [1, 2];
inf = special(1);
nan = special(2);
img = array(0.0, 9, 5);
img(6, 3) = nan;
img(4, 3) = 30;
check_same, "NaN pixel", where2(img_detect_spot(img, 1, 0.5, 0.25, 1, 0, 0)), [[4, 3]];
check_same, "NaN pixel float", where2(img_detect_spot(float(img), 1, 0.5, 0.25, 1, 0, 0)), [[4, 3]];
img(4, 3) = nan;
check, "NaN peak", noneof(img_detect_spot(img, 1, 0.5, 0.25, 1, 0, 0));
img = array(0.0, 5, 5);
img(3, 3) = 10;
check, "NaN threshold", noneof(img_detect_spot(img, 1, 0.5, 0.25, nan, 0, 0));
check, "NaN side margin", noneof(img_detect_spot(img, 1, 0.5, 0.25, 1, nan, 0));
check, "NaN corner margin", noneof(img_detect_spot(img, 1, 0.5, 0.25, 1, 0, nan));
img(3, 3) = inf;
/* An infinite peak makes its neighbours infinite too: no spot. */
check, "infinite peak", noneof(img_detect_spot(img, 1, 0.5, 0.25, 1, 0, 0));
/* Single-precision sums that overflow: the peak still wins where they do
   not, and nothing traps. */
big = array(float(0), 5, 5);
big(3, 3) = 3e38;
check_same, "float near overflow", where2(img_detect_spot(big, 1, 0.5, 0.25, 1, 0, 0)), [[3, 3]];
big(, ) = 3e38;
check, "float overflow", noneof(img_detect_spot(big, 1, 0.5, 0.25, 1, 0, 0));
img(2, 2) = -inf;  /* inf - inf in the smoothing: NaN */
check, "inf - inf", noneof(img_detect_spot(img, 1, 0.5, 0.25, 1, 0, 0));
check_same, "huge weights", dimsof(img_detect_spot(img, 1e308, 1e308, -1e308, 0, 0, 0)), [2, 5, 5];

/* Messages, in the order they are checked. */
img = array(0.0, 5, 5);
check_error, "six arguments", "img_detect_spot(img, 1, 0.5, 0.25, 1, 0)", "wrong number of arguments";
check_error, "eight arguments", "img_detect_spot(img, 1, 0.5, 0.25, 1, 0, 0, 0)",
  "wrong number of arguments";
check_error, "no argument", "img_detect_spot()", "wrong number of arguments";
check_error, "string image", "img_detect_spot(\"sky\", 1, 0.5, 0.25, 1, 0, 0)", long_bad_type;
check_error, "vector image", "img_detect_spot([1.0, 2.0], 1, 0.5, 0.25, 1, 0, 0)", long_bad_dims;
check_error, "nil image", "img_detect_spot([], 1, 0.5, 0.25, 1, 0, 0)", long_bad_type;
/* A complex or colour image is refused before any parameter is read. */
check_error, "complex image", "img_detect_spot(array(complex, 5, 5), \"x\", 0.5, 0.25, 1, 0, 0)",
  "bad image type";
check_error, "rgb image", "img_detect_spot(array(char, 3, 5, 5), 1, 0.5, 0.25, 1, 0, [])",
  "bad image type";
check_error, "rgba image", "img_detect_spot(array(char, 4, 5, 5), 1, 0.5, 0.25, 1, 0, 0)",
  "bad image type";
check_error, "string weight", "img_detect_spot(img, \"x\", 0.5, 0.25, 1, 0, 0)",
  "expecting scalar real argument";
check_error, "array threshold", "img_detect_spot(img, 1, 0.5, 0.25, [1, 2], 0, 0)",
  "expecting scalar real argument";
check_error, "one-element margin", "img_detect_spot(img, 1, 0.5, 0.25, 1, [0.0], 0)",
  "expecting scalar real argument";
check_error, "complex margin", "img_detect_spot(img, 1, 0.5, 0.25, 1, 0, 1i)",
  "expecting scalar real argument";
check_error, "nil margin", "img_detect_spot(img, 1, 0.5, 0.25, 1, 0, [])", "expecting array argument";
