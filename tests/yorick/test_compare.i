/* test_compare.i -- img_extract_rectangle, img_cost_l2 and
   img_estimate_noise in the interpreter: results, element types,
   dimensions and every message in its order.  img_cost_l2 writes one line
   to the standard error stream on each call: those lines are left on the
   stream (ctest shows it only on failure), and the exact line is checked
   in a child interpreter. */

include, "image.i", 1;
require, "ieee.i";

func special(what)
{
  x = [0.0];
  ieee_set, x, what;
  return x(1);
}
nan = special(2);
inf = special(1);

/* ---------------------------------------------------------------- extraction */

img = double(indgen(4)(,-:1:3) + 10*indgen(3)(-:1:4,));  // 4 x 3: 11 12 13 14 / 21 ...
check_same, "extract: 3 x 2 corner", img_extract_rectangle(img, 3, 2), img(1:3, 1:2);
check_same, "extract: range and length", img_extract_rectangle(img, 2:4, 1:1), img(2:4, 1:1);
check_same, "extract: past the right edge",
  img_extract_rectangle(img, 6, 1), [[11, 12, 13, 14, 14, 14]](, 1:1) * 1.0;
check_same, "extract: coordinate 0 repeats column 1",
  img_extract_rectangle(img, 0:2, 1), [[11.0, 11, 12]];
check_same, "extract: negative coordinates", img_extract_rectangle(img, -3:-1, 3:3),
  [[31.0, 31, 31]];
for (t = 1; t <= 6; ++t) {
  one = [char(1), short(1), int(1), 1, float(1), 1.0](t);
  src = one * char(indgen(5)(,-:1:4));
  out = img_extract_rectangle(src, 2:5, 2:3);
  check_same, "extract: type kept " + typeof(one), out, src(2:5, 2:3);
}
/* Doubling: output (u, v) samples the source at (u/2, v/2); the 4 x 4
   corner of a char image becomes 8 x 8, halves rounded upward. */
c8 = char([[0, 10, 20, 30], [1, 3, 5, 7], [100, 101, 102, 103], [9, 9, 9, 9]]);
big = img_extract_rectangle(c8, 1:8, 1:8, [0, 2, 0, 0, 0, 2]);
check_same, "extract: doubling keeps char", structof(big), char;
check_same, "extract: doubling first row", big(, 1), char([0, 0, 5, 10, 15, 20, 25, 30]);
check_same, "extract: doubling second row", big(, 2), big(, 1);
check_same, "extract: doubling third row", big(, 3), char([1, 1, 4, 7, 10, 13, 16, 19]);
check_same, "extract: doubling centre of a block", big(3, 3), char(4);  // (0+10+1+3)/4 = 3.5
check_same, "extract: six scalars as an array",
  img_extract_rectangle(c8, 1:8, 1:8, 0, 2, 0, 0, 0, 2), big;
check_same, "extract: coefficients of any shape",
  img_extract_rectangle(c8, 1:8, 1:8, [[0, 2, 0], [0, 0, 2]]), big;
/* A translation by (u, v) = (x - 1.5, y): output pixel (i, j) samples
   (i + 1.5, j), halfway between two columns; the last ones repeat the
   last column. */
shifted = img_extract_rectangle(img, 3, 3, -1.5, 1, 0, 0, 0, 1);
check_same, "extract: half-pixel translation", shifted(, 1), [12.5, 13.5, 14];
/* A rotation by 90 degrees about (2, 2): u = 2 - (y - 2), v = 2 + (x - 2),
   so the source at (x, y) = (v, 4 - u). */
rot = img_extract_rectangle(img, 3, 3, [4, 0, -1, 0, 1, 0]);
check, "extract: quarter turn", allof(abs(rot - transpose(img(1:3, 1:3))(::-1, )) < 1e-12);
/* Coefficients that are not numbers or infinite never read outside the
   source: every sample is one of its pixels. */
for (k = 1; k <= 4; ++k) {
  coefs = [[nan, 1, 0, 0, 0, 1], [0, inf, 0, 0, 0, -inf],
           [0, 1, nan, 0, nan, 1], [inf, 1, 0, -inf, 0, 1]](, k);
  out = img_extract_rectangle(img, 5, 4, coefs);
  ok = 1;
  for (m = 1; m <= numberof(out); ++m) ok &= anyof(img == out(m)) || out(m) != out(m);
  check, "extract: non-number coefficients " + pr1(k), ok && dimsof(out)(2) == 5;
}
check_same, "extract: nine arguments with infinities",
  structof(img_extract_rectangle(img, 2, 2, 0, inf, 0, 0, 0, inf)), double;

check_error, "extract: count 2", "img_extract_rectangle(img, 3)", "wrong number of arguments";
check_error, "extract: count 5", "img_extract_rectangle(img, 3, 2, [0,1,0,0,0,1], 1)",
  "wrong number of arguments";
check_error, "extract: scalar accessor",
  "img_extract_rectangle(img, 3, 2, \"a\", 1, 0, 0, 0, 1)", "expecting scalar real argument";
check_error, "extract: array accessor", "img_extract_rectangle(img, 3, 2, [])",
  "expecting array argument";
check_error, "extract: string coefficients",
  "img_extract_rectangle(img, 3, 2, [\"a\",\"b\",\"c\",\"d\",\"e\",\"f\"])",
  "cannot convert non-number to double";
check_error, "extract: five coefficients", "img_extract_rectangle(img, 3, 2, [0,1,0,0,1])",
  "coefficients must be a 6-element array";
check_error, "extract: coefficients before the image",
  "img_extract_rectangle(\"x\", 3, 2, [0,1])", "coefficients must be a 6-element array";
check_error, "extract: not an image", "img_extract_rectangle(indgen(3), 3, 2)",
  "bad dimensions for an image -- type \"help, is_image;\" for more details";
check_error, "extract: colour before the dimensions",
  "img_extract_rectangle(array(char, 3, 4, 4), 0, [])",
  "operations not yet implemented for color or complex images";
check_error, "extract: complex", "img_extract_rectangle(array(1i, 4, 4), 2, 2)",
  "operations not yet implemented for color or complex images";
msg = "expecting a dimension length or a range";
check_error, "extract: real length", "img_extract_rectangle(img, 3.0, 2)", msg;
check_error, "extract: nil length", "img_extract_rectangle(img, 3, [])", msg;
check_error, "extract: array length", "img_extract_rectangle(img, [3], 2)", msg;
check_error, "extract: string length", "img_extract_rectangle(img, \"3\", 2)", msg;
check_error, "extract: zero length", "img_extract_rectangle(img, 0, 2)", "invalid dimension length";
check_error, "extract: negative length", "img_extract_rectangle(img, 2, -3)",
  "invalid dimension length";
check_error, "extract: x dimension read first", "img_extract_rectangle(img, 0, 3.0)",
  "invalid dimension length";
/* A range must give both ends; other index forms are refused. */
msg = "range must be in the form start:stop[:step]";
forms = [":3", "2:", "::2", "..", "*", "-"];
for (k = 1; k <= numberof(forms); ++k)
  check_error, "extract: range " + forms(k), "img_extract_rectangle(img, " + forms(k) + ", 2)", msg;
check_error, "extract: y range form", "img_extract_rectangle(img, 2, 3:)", msg;
/* A zero step never reaches the built-in: the interpreter refuses it. */
check_error, "extract: zero step", "s = 0; img_extract_rectangle(img, 1:5:s, 2)",
  "0 step in index range (start:stop:step)";
msg = "index range step has wrong sign";
check_error, "extract: 5:1:2", "img_extract_rectangle(img, 5:1:2, 2)", msg;
check_error, "extract: 1:5:-1", "img_extract_rectangle(img, 2, 1:5:-1)", msg;
msg = "step != 1 not yet implemented";
check_error, "extract: 5:1:-1 passes the range checks", "img_extract_rectangle(img, 5:1:-1, 2)", msg;
check_error, "extract: 1:6:2", "img_extract_rectangle(img, 1:6:2, 2)", msg;
check_error, "extract: step before the transform",
  "img_extract_rectangle(img, 1:6:2, 2, [0,1,2,0,2,4])", msg;
check_error, "extract: singular", "img_extract_rectangle(img, 3, 2, [0,1,2,0,2,4])",
  "coordinate transform is singular";
check_error, "extract: all zero", "img_extract_rectangle(img, 3, 2, 0,0,0,0,0,0)",
  "coordinate transform is singular";
msg = "result image is too large";
check_error, "extract: pixel count overflows", "img_extract_rectangle(img, 2^40, 2^40)", msg;
check_error, "extract: byte count overflows", "img_extract_rectangle(img, 2^31, 2^31)", msg;
check_error, "extract: range length overflows", "img_extract_rectangle(img, -2^62:2^62, 1)", msg;

/* ---------------------------------------------------------------- L2 cost */

func ref_cost(a, b, xoff, yoff, bg, scale)
/* The cost of two whole images, from the placement rule, on values whose
   sums are exact in any order. */
{
  wa = dimsof(a)(2); ha = dimsof(a)(3); wb = dimsof(b)(2); hb = dimsof(b)(3);
  x0 = min(0, xoff); y0 = min(0, yoff);
  w = max(wa, xoff + wb) - x0; h = max(ha, yoff + hb) - y0;
  va = vb = array(double(bg), w, h);
  ina = inb = array(0, w, h);
  va(1 - x0 : wa - x0, 1 - y0 : ha - y0) = a;
  ina(1 - x0 : wa - x0, 1 - y0 : ha - y0) = 1;
  vb(1 + xoff - x0 : wb + xoff - x0, 1 + yoff - y0 : hb + yoff - y0) = b;
  inb(1 + xoff - x0 : wb + xoff - x0, 1 + yoff - y0 : hb + yoff - y0) = 1;
  u = ina | inb;
  s = sum(((va - vb)^2)(where(u)));
  return scale ? scale * s : s / sum(u);
}

a = double([[1, 2, 3, 4], [5, 6, 7, 9], [2, 0, 1, 8]]);  // 4 x 3
b = double([[4, 1], [0, 3]]);                           // 2 x 2
ok = 1;
for (yo = -3; yo <= 4; ++yo) for (xo = -3; xo <= 5; ++xo) {
  got = img_cost_l2(a, 1, 0, 1, 0, b, 1, 0, 1, 0, yo, xo, 2.0, 1.0);
  ok &= got == ref_cost(a, b, xo, yo, 2, 1);
}
check, "cost: every placement of a small pair", ok;
check_same, "cost: rows are argument 11",
  img_cost_l2(a, 1, 0, 1, 0, b, 1, 0, 1, 0, 1, 0, 0.0, 1.0), ref_cost(a, b, 0, 1, 0, 1);
check_same, "cost: equal at zero displacement", img_cost_l2(a, 1, 0, 1, 0, a, 1, 0, 1, 0, 0, 0, 5.0, 0.0), 0.0;
check_same, "cost: mean", img_cost_l2(a, 1, 1, 1, 1, b, 1, 1, 1, 1, 0, 0, 0.0, 0.0), 9.0;
check_same, "cost: scale 2", img_cost_l2(a, 1, 1, 1, 1, b, 1, 1, 1, 1, 0, 0, 0.0, 2.0), 18.0;
check_same, "cost: last two columns and rows",
  img_cost_l2(a, -1, 0, -1, 0, b, 1, 0, 1, 0, 0, 0, 0.0, 1.0),
  ref_cost(a(3:4, 2:3), b, 0, 0, 0, 1);
check_same, "cost: bounds 1,0,1,0 are the whole image",
  img_cost_l2(a, 1, 0, 1, 0, b, 1, 0, 1, 0, 1, 2, 0.0, 1.0),
  img_cost_l2(a, 1, 4, 1, 3, b, 1, 2, 1, 2, 1, 2, 0.0, 1.0);
check_same, "cost: sub-images", img_cost_l2(a, 2, 3, 2, 3, b, 2, 2, 1, 2, 0, 1, 1.0, 1.0),
  ref_cost(a(2:3, 2:3), b(2:2, 1:2), 1, 0, 1, 1);
check, "cost: scale not a number passes",
  img_cost_l2(a, 1, 0, 1, 0, b, 1, 0, 1, 0, 0, 0, 0.0, nan) != 0.0;
/* Promotion: char with short is compared as short, without wrap-around;
   long with float as float, so the long loses its last bit first. */
c1 = char([[0, 255], [255, 0]]);
check_same, "cost: char against short",
  img_cost_l2(c1, 1, 0, 1, 0, short([[255, 0], [-1, 0]]), 1, 0, 1, 0, 0, 0, 0.0, 1.0),
  2.0 * 255^2 + 256.0^2;
check_same, "cost: char against char",
  img_cost_l2(c1, 1, 0, 1, 0, char([[255, 0], [0, 0]]), 1, 0, 1, 0, 0, 0, 0.0, 1.0),
  3.0 * 255^2;
l1 = [[2^24 + 1, 0]];
check_same, "cost: long against float",
  img_cost_l2(l1, 1, 0, 1, 0, float([[0, 0]]), 1, 0, 1, 0, 0, 0, 0.0, 1.0), 2.0^48;
check_same, "cost: long against long",
  img_cost_l2(l1, 1, 0, 1, 0, [[0, 0]], 1, 0, 1, 0, 0, 0, 0.0, 1.0), (2.0^24 + 1)^2;
check_same, "cost: int against double",
  img_cost_l2(int([[3, 4]]), 1, 0, 1, 0, [[0.5, 0]], 1, 0, 1, 0, 0, 0, 0.0, 1.0), 6.25 + 16;

check_error, "cost: count", "img_cost_l2(a, 1, 0, 1, 0, b, 1, 0, 1, 0, 0, 0, 0.0)",
  "wrong number of arguments";
check_error, "cost: last argument read first",
  "img_cost_l2(\"a\", 1, 0, 1, 0, b, 1, 0, 1, 0, 0, 0, 0.0, \"s\")",
  "expecting scalar real argument";
check_error, "cost: integer displacement",
  "img_cost_l2(\"a\", 1, 0, 1, 0, b, 1, 0, 1, 0, 0, 1.5, 0.0, 1.0)",
  "expecting scalar integer argument";
check_error, "cost: image B before A's bounds",
  "img_cost_l2(a, 1.5, 0, 1, 0, [1, 2], 1, 0, 1, 0, 0, 0, 0.0, 1.0)",
  "bad dimensions for an image -- type \"help, is_image;\" for more details";
check_error, "cost: image A", "img_cost_l2(\"a\", 1, 0, 1, 0, b, 1, 0, 1, 0, 0, 0, 0.0, 1.0)",
  "bad data type for an image -- type \"help, is_image;\" for more details";
rgb = array(char, 3, 2, 2);
rgba = array(char, 4, 2, 2);
check_error, "cost: colour with grey", "img_cost_l2(rgb, 1, 0, 1, 0, c1, 1, 0, 1, 0, 0, 0, 0.0, 1.0)",
  "incompatible image types";
check_error, "cost: grey with colour", "img_cost_l2(a, 1, 0, 1, 0, rgba, 1, 0, 1, 0, 0, 0, 0.0, 1.0)",
  "incompatible image types";
msg = "operation not yet implemented for complex or color images";
check_error, "cost: RGB with RGBA", "img_cost_l2(rgb, 1, 0, 1, 0, rgba, 1, 0, 1, 0, 0, 0, 0.0, 1.0)", msg;
check_error, "cost: complex with double",
  "img_cost_l2(array(1i, 2, 2), 1, 0, 1, 0, a, 1, 0, 1, 0, 0, 0, 0.0, 1.0)", msg;
check_error, "cost: negative scale before the bounds",
  "img_cost_l2(a, 9, 0, 1, 0, b, 1, 0, 1, 0, 0, 0, 0.0, -1.0)", "scale factor must be non-negative";
msg = "out of range sub-image bound(s)";
check_error, "cost: bound still below 1", "img_cost_l2(a, -4, 0, 1, 0, b, 1, 0, 1, 0, 0, 0, 0.0, 1.0)", msg;
check_error, "cost: first after last", "img_cost_l2(a, 1, 0, 1, 0, b, 2, 1, 1, 0, 0, 0, 0.0, 1.0)", msg;
check_error, "cost: past the height", "img_cost_l2(a, 1, 0, 1, 4, b, 1, 0, 1, 0, 0, 0, 0.0, 1.0)", msg;
check_error, "cost: B past its width", "img_cost_l2(a, 1, 0, 1, 0, b, 1, 3, 1, 0, 0, 0, 0.0, 1.0)", msg;

/* The standard-error line, exactly, from a child interpreter: once for a
   call that succeeds and once for one that fails at the bounds after the
   line is written. */
child = "rastix_test_compare_" + swrite(format="%d", long(1e6 * random())) + ".i";
f = create(child);
write, f, format="%s\n",
  ["plug_dir, _(\"" + _test_argv(-2) + "/\", plug_dir());",
   "set_path, \"" + _test_argv(-1) + "/:\" + get_path();",
   "include, \"image.i\", 1;",
   "x = img_cost_l2(array(1.0, 4, 3), 2, -1, 0, 0, array(2.0, 5, 2), -4, 0, 1, 2, 0, 0, 0.0, 1.0);",
   "func failing { if (catch(-1)) return;",
   "  x = img_cost_l2(array(1.0, 4, 3), -4, 0, 1, 0, array(2.0, 5, 2), 1, 9, 1, 0, 0, 0, 0.0, 1.0); }",
   "failing;",
   "quit;"];
close, f;
p = popen("yorick -batch " + child + " 2>&1 >/dev/null", 0);
lines = rdline(p, 3);
close, p;
remove, child;
check_same, "cost: standard-error line", lines(1), "a(2:3, 3:3) - b(1:5, 1:2)";
check_same, "cost: line before the bound error", lines(2), "a(0:4, 1:3) - b(1:9, 1:2)";
check_same, "cost: one line a call", lines(3), string(0);

/* ---------------------------------------------------------------- noise */

corner = [[0.0, 0], [0, 1]];
check_same, "noise: one block", img_estimate_noise(corner), 0.25;
board = char(indgen(4)(, -:1:4) + indgen(4)(-:1:4, )) % 2;
check_same, "noise: checkerboard", img_estimate_noise(board), 0.75;
check_same, "noise: plane", img_estimate_noise(7 + 3*indgen(6)(, -:1:5) - 5*indgen(5)(-:1:6, )), 0.0;
check_same, "noise: one pixel high", img_estimate_noise([[1, 5, 2, 8]]), 0.0;
check_same, "noise: corner pixel", img_estimate_noise(board, 0, 0, 0, 0), 0.0;
check_same, "noise: bounds 1,0,1,0", img_estimate_noise(board, 1, 0, 1, 0), 0.75;
check_same, "noise: sub-image", img_estimate_noise(board, 2, 3, 2, 3), 0.5;
check_same, "noise: n ignored", img_estimate_noise(board, 7), 0.75;
check_same, "noise: n ignored on a sub-image", img_estimate_noise(board, 2, 3, 2, 3, 7), 0.5;
noisy = [[3, 9, 4, 1], [8, 2, 7, 7], [0, 5, 5, 2]];
want = img_estimate_noise(double(noisy));
for (t = 1; t <= 5; ++t) {
  one = [char(1), short(1), int(1), 1, float(1)](t);
  check_same, "noise: same for " + typeof(one), img_estimate_noise(one * noisy), want;
}
check, "noise: not a number passes",
  img_estimate_noise([[1.0, 2], [nan, 4]]) != img_estimate_noise([[1.0, 2], [nan, 4]]);

check_error, "noise: count 3", "img_estimate_noise(board, 1, 2)", "wrong number of arguments";
check_error, "noise: count 0", "img_estimate_noise()",
  "bad data type for an image -- type \"help, is_image;\" for more details";
check_error, "noise: count 7", "img_estimate_noise(board, 1, 2, 1, 2, 3, 4)",
  "wrong number of arguments";
check_error, "noise: string n", "img_estimate_noise(board, \"n\")", "expecting scalar integer argument";
check_error, "noise: image first", "img_estimate_noise(\"b\", \"n\")",
  "bad data type for an image -- type \"help, is_image;\" for more details";
check_error, "noise: first after last", "img_estimate_noise(board, 3, 2, 1, 0)",
  "out of range sub-image bound(s)";
check_error, "noise: past the height", "img_estimate_noise(board, 1, 0, 1, 5)",
  "out of range sub-image bound(s)";
check_error, "noise: complex", "img_estimate_noise(array(1i, 3, 3))", "bad pixel type";
check_error, "noise: RGB", "img_estimate_noise(array(char, 3, 3, 3))", "bad pixel type";

/* ---------------------------------------------------------------- examples */

/* Runs the example of the DOCUMENT block of NAME in image.i. */
func run_example(name)
{
  text = text_lines(find_in_path("image.i", takefirst=1));
  k = where(strmatch(text, "extern " + name + ";"))(1);
  for (++k; !strmatch(text(k), "Example:"); ++k);
  for (m = k + 1; !strmatch(text(m), "SEE ALSO:"); ++m);
  include, text(k + 1 : m - 1), 1;
}
func text_lines(path)
{
  f = open(path);
  lines = rdline(f, 100000);
  return lines(where(lines));
}
run_example, "img_extract_rectangle";
check_same, "example: region", part, img(21:44, 13:36);
check_same, "example: rotation size", dimsof(rot), [2, 64, 48];
run_example, "img_cost_l2";
check_same, "example: registration", shift, [-1, -1];
run_example, "img_estimate_noise";
check, "example: noise of the photograph", abs(sigma - 3) < 0.2 && abs(sigma_roi - 3) < 0.3;
