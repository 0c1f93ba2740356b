/* test_morphology.i -- erosion, dilation, both extrema, opening and closing
   over a disc, through the real interpreter: results against an
   interpreted plain scan, element types, the radius-0 rule, NaN and
   infinities with the traps on, the stack choreography of img_morph_lmin_lmax
   and every message.  (test_docs runs the DOCUMENT examples.) */
include, "image.i", 1;

/* The plain scan in the interpreter: every pixel looks at its whole
   clipped disc dx^2 + dy^2 <= r(r+1).  Reals with NaN are not given to it. */
func ref_morph(img, r, want_max)
{
  w = dimsof(img)(2);
  h = dimsof(img)(3);
  out = img;
  for (y = 1; y <= h; ++y) {
    for (x = 1; x <= w; ++x) {
      v = img(x, y);
      for (dy = max(-r, 1 - y); dy <= min(r, h - y); ++dy) {
        for (dx = max(-r, 1 - x); dx <= min(r, w - x); ++dx) {
          if (dx * dx + dy * dy > r * (r + 1)) continue;
          u = img(x + dx, y + dy);
          if (want_max ? u > v : u < v) v = u;
        }
      }
      out(x, y) = v;
    }
  }
  return out;
}

/* ---- results against the plain scan, every interpreter type */
random_seed, 0.25;
types = ["char", "short", "int", "long", "float", "double"];
for (k = 1; k <= numberof(types); ++k) {
  name = types(k);
  t = symbol_def(name);
  img = t(floor(random(9, 7) * 200) - (name == "char" ? 0 : 100));
  for (r = 0; r <= 4; ++r) {
    lo = ref_morph(img, r, 0);
    hi = ref_morph(img, r, 1);
    check_same, name + " erosion r" + pr1(r), img_morph_erosion(img, r), lo;
    check_same, name + " dilation r" + pr1(r), img_morph_dilation(img, r), hi;
    check_same, name + " opening r" + pr1(r), img_morph_opening(img, r), ref_morph(lo, r, 1);
    check_same, name + " closing r" + pr1(r), img_morph_closing(img, r), ref_morph(hi, r, 0);
    a = b = [];
    img_morph_lmin_lmax, img, r, a, b;
    check_same, name + " lmin r" + pr1(r), a, lo;
    check_same, name + " lmax r" + pr1(r), b, hi;
  }
}
/* one pixel, a single row and a single column, and a radius past the image */
for (k = 1; k <= numberof(types); ++k) {
  t = symbol_def(types(k));
  col = t([[3], [9], [1], [7]]);
  row = t([[3, 9, 1, 7, 5]]);
  check_same, types(k) + " 1x4 column", img_morph_erosion(col, 1), t([[3], [1], [1], [1]]);
  check_same, types(k) + " 5x1 row", img_morph_dilation(row, 2), t([[9, 9, 9, 9, 7]]);
  check_same, types(k) + " 1x1", img_morph_closing(t([[4]]), 50), t([[4]]);
  check_same, types(k) + " radius past the image", img_morph_erosion(col, 100),
    t([[1], [1], [1], [1]]);
}

/* ---- the behaviours of the disc, by hand */
img = array(char(0), 7, 7);
img(4, 4) = 255;
check_same, "r1 erosion removes a bright pixel", img_morph_erosion(img, 1), array(char(0), 7, 7);
want = array(char(0), 7, 7);
want(3:5, 3:5) = 255;
check_same, "r1 dilation makes a 3x3 square", img_morph_dilation(img, 1), want;
corner = array(char(0), 5, 4);
corner(1, 1) = 7;
want = array(char(0), 5, 4);
want(1:2, 1:2) = 7;
check_same, "r1 dilation clipped at a corner", img_morph_dilation(corner, 1), want;
check_same, "r1 opening removes an isolated pixel", img_morph_opening(img, 1), array(char(0), 7, 7);
sq = array(short(5), 9, 9);
sq(4:6, 4:6) = 900;
check_same, "r1 opening keeps a 3x3 square", img_morph_opening(sq, 1), sq;
hole = array(150.0, 7, 7);
hole(4, 4) = -3.0;
check_same, "r1 closing fills a dark pixel", img_morph_closing(hole, 1), array(150.0, 7, 7);
far = array(int(50), 7, 7);
far(6, 6) = -1;                       /* offset (2, 2) from (4, 4): outside the r2 disc */
check, "r2 leaves out the corners", img_morph_erosion(far, 2)(4, 4) == 50;
check, "r2 reaches (2, 1)", img_morph_erosion(far, 2)(4, 5) == -1;
check_same, "char orders 0..255", img_morph_dilation(char([[1, 255], [0, 128]]), 1),
  char([[255, 255], [255, 255]]);

/* ---- NaN and infinities, with the interpreter's traps on */
x = array(5.0, 5, 5);
x(2, 2) = 1.0;                        /* NaN at (2, 1), +inf at (3, 3) */
which = array(0, 5, 5);
which(2, 1) = 2;
which(3, 3) = 1;
ieee_set, x, which;
lo = img_morph_erosion(x, 1);
hi = img_morph_dilation(x, 1);
check, "NaN centre stays NaN (erosion)", ieee_test(lo(2, 1)) == 2;
check, "NaN centre stays NaN (dilation)", ieee_test(hi(2, 1)) == 2;
check, "NaN neighbour ignored", lo(1, 1) == 1.0 && lo(3, 2) == 1.0;
check, "inf wins the dilation", ieee_test(hi(4, 4)) == 1 && ieee_test(hi(2, 2)) == 1;
check, "no NaN leaks", sum(ieee_test(lo) == 2) == 1 && sum(ieee_test(hi) == 2) == 1;
f = float(x);
f(5, 5) = -f(3, 3);                   /* -inf */
img_morph_lmin_lmax, f, 1, flo, fhi;
check, "float NaN centre, both results", ieee_test(flo(2, 1)) == 2 && ieee_test(fhi(2, 1)) == 2;
check, "float -inf wins the erosion", flo(4, 4) < -1e38 && flo(4, 4) == f(5, 5);
check, "float results stay float", structof(flo) == float && structof(fhi) == float;
z = [[0.0, 3.0, 4.0], [-0.0, 2.0, 1.0], [6.0, 7.0, 0.0]];
check, "signed zero: the first met wins (+0)",
  swrite(format="%g", img_morph_erosion(z, 1)(2, 2)) == "0";
z(1, 1) = -0.0;
z(1, 2) = 0.0;
check, "signed zero: the first met wins (-0)",
  swrite(format="%g", img_morph_erosion(z, 1)(2, 2)) == "-0";

/* ---- radius 0: the input itself, any image */
c = array(char, 3, 4, 2);
c(*) = indgen(24);
zc = [[1 + 2i, 3i], [-1i, 4]];
check_same, "r0 colour erosion", img_morph_erosion(c, 0), c;
check_same, "r0 complex dilation", img_morph_dilation(zc, 0), zc;
check_same, "r0 colour opening", img_morph_opening(c, 0), c;
check_same, "r0 complex closing", img_morph_closing(zc, 0), zc;
m = [[1.5, -2.0], [3.0, 4.0]];
r0 = img_morph_lmin_lmax(m, 0, lmin, lmax);
check_same, "r0 lmin_lmax returns the image", r0, m;
check_same, "r0 LMIN is the image", lmin, m;
check_same, "r0 LMAX is the image", lmax, m;
lmin(1) = 99.0;
check_same, "r0 writing LMIN leaves the image", m, [[1.5, -2.0], [3.0, 4.0]];
check_same, "r0 writing LMIN leaves LMAX", lmax, [[1.5, -2.0], [3.0, 4.0]];
lmax(2) = -7.0;
check, "r0 writing LMAX leaves LMIN", lmin(2) == -2.0 && m(2) == -2.0;
img_morph_lmin_lmax, zc, 0, zlo, zhi;
check_same, "r0 complex into both variables", zhi, zc;
check, "r1 lmin_lmax returns nil", is_void(img_morph_lmin_lmax(m, 1, lmin, lmax));
v = [];
img_morph_lmin_lmax, [[1, 5], [3, 2]], 1, v, v;
check_same, "same variable ends with the maxima", v, [[5, 5], [5, 5]];

/* ---- bad input, in the order of the checks */
img = array(short, 4, 4);
check_error, "erosion, one argument", "img_morph_erosion(img)", "wrong number of arguments";
check_error, "dilation, three arguments", "img_morph_dilation(img, 1, 2)",
  "wrong number of arguments";
check_error, "opening, no argument", "img_morph_opening()", "wrong number of arguments";
check_error, "lmin_lmax, three arguments", "img_morph_lmin_lmax, img, 1, a",
  "wrong number of arguments";
check_error, "LMIN a constant, before radius and image",
  "img_morph_lmin_lmax, \"no image\", -1, 3, b", "LMIN and LMAX must be simple variables";
check_error, "LMAX an expression", "img_morph_lmin_lmax, img, 1, a, b + 1",
  "LMIN and LMAX must be simple variables";
check_error, "real radius", "img_morph_erosion(img, 1.5)", "expecting scalar integer argument";
check_error, "radius vector", "img_morph_closing(img, [1])", "expecting scalar integer argument";
check_error, "not an image, before the radius sign", "img_morph_erosion(\"text\", -1)",
  "bad data type for an image -- type \"help, is_image;\" for more details";
check_error, "vector image", "img_morph_dilation([1, 2, 3], 1)",
  "bad dimensions for an image -- type \"help, is_image;\" for more details";
check_error, "negative radius", "img_morph_erosion(img, -1)",
  "radius of structuring element must be non-negative";
check_error, "negative radius, lmin_lmax", "img_morph_lmin_lmax, img, -2, a, b",
  "radius of structuring element must be non-negative";
check_error, "negative radius on a colour image", "img_morph_opening(c, -1)",
  "radius of structuring element must be non-negative";
check_error, "radius whose disc overflows", "img_morph_erosion(img, 3037000500)",
  "radius of structuring element is too large";
check_error, "huge radius", "img_morph_lmin_lmax, img, 0x7fffffffffffffff, a, b",
  "radius of structuring element is too large";
/* The core refuses the pixel type (EINVAL) of colour and complex images:
   every built-in, every such type, both passes of opening and closing. */
c4 = array(char, 4, 2, 3);
for (k = 1; k <= 3; ++k) {
  which = ["c", "c4", "zc"](k);
  for (r = 1; r <= 2; ++r) {
    calls = ["img_morph_erosion", "img_morph_dilation", "img_morph_opening", "img_morph_closing"] +
      "(" + which + swrite(format=", %d)", r);
    grow, calls, "img_morph_lmin_lmax, " + which + swrite(format=", %d, ea, eb", r);
    for (i = 1; i <= numberof(calls); ++i) check_error, calls(i), calls(i), "bad pixel type";
  }
}
ca = cb = [];
check_error, "colour lmin_lmax", "img_morph_lmin_lmax, c, 1, ca, cb", "bad pixel type";
check, "variables hold the new images before the failure",
  structof(ca) == char && numberof(ca) == 24 && allof(dimsof(cb) == dimsof(c));

test_summary;
