/* img_convert: results against the conversion rules, element types and
   dimensions of the results, and the errors. */
include, "image.i", 1;

/* One pixel of each case, as a 1 x 1 image (3 or 4 x 1 x 1 for colour). */
func one_pixel(v)
{
  return dimsof(v)(1) ? v(, -, -) : [[v]];
}

/* ---------------------------------------------------------------- the rules */
/* source value, target code, expected result (its element type included) */
cases = [
  /* integer to integer: the low bits, never clamped */
  ["300s", "IMG_UINT8", "char(44)"],
  ["-1", "IMG_UINT8", "char(255)"],
  ["-1s", "IMG_INT32", "-1n"],
  ["char(200)", "IMG_INT16", "200s"],
  ["0x123456789", "IMG_INT32", "int(0x23456789)"],
  ["-70000", "IMG_INT16", "short(-4464)"],
  /* real to integer: truncated toward zero, then the low bits */
  ["2.9", "IMG_INT32", "2n"],
  ["-2.9", "IMG_INT32", "-2n"],
  ["-1.7", "IMG_UINT8", "char(255)"],
  ["300.5", "IMG_UINT8", "char(44)"],
  ["1e18", "IMG_INT64", "1000000000000000000"],
  ["-3.99f", "IMG_INT16", "-3s"],
  /* to real: the nearest value */
  ["16777217", "IMG_FLOAT", "16777216.0f"],
  ["0.1", "IMG_FLOAT", "float(0.1)"],
  ["0.1f", "IMG_DOUBLE", "double(0.1f)"],
  ["char(255)", "IMG_DOUBLE", "255.0"],
  /* complex: the real part; to complex: imaginary part 0 */
  ["3.5 - 7i", "IMG_DOUBLE", "3.5"],
  ["3.5 - 7i", "IMG_INT16", "3s"],
  ["0.1f", "IMG_COMPLEX_DOUBLE", "double(0.1f) + 0i"],
  ["-5s", "IMG_COMPLEX_DOUBLE", "-5.0 + 0i"],
  /* colour to grey: the luma, (R 0.2126 + G 0.7152) + B 0.0722, truncated */
  ["char([255, 0, 0])", "IMG_UINT8", "char(54)"],
  ["char([0, 255, 0])", "IMG_UINT8", "char(182)"],
  ["char([0, 0, 255])", "IMG_UINT8", "char(18)"],
  ["char([255, 255, 255])", "IMG_UINT8", "char(254)"],
  ["char([5, 5, 5])", "IMG_INT16", "4s"],
  ["char([255, 255, 255])", "IMG_FLOAT", "255.0f"],
  ["char([255, 255, 255, 0])", "IMG_DOUBLE", "(255*0.2126 + 255*0.7152) + 255*0.0722"],
  ["char([10, 20, 30, 40])", "IMG_INT32", "int((10*0.2126 + 20*0.7152) + 30*0.0722)"],
  ["char([0, 255, 0])", "IMG_COMPLEX_DOUBLE", "255*0.7152 + 0i"],
  /* to colour: the grey byte thrice, alpha 255; colour to colour */
  ["char(7)", "IMG_RGB", "char([7, 7, 7])"],
  ["-1.0", "IMG_RGB", "char([255, 255, 255])"],
  ["300", "IMG_RGBA", "char([44, 44, 44, 255])"],
  ["char([10, 20, 30, 40])", "IMG_RGB", "char([10, 20, 30])"],
  ["char([10, 20, 30])", "IMG_RGBA", "char([10, 20, 30, 255])"],
  ["char([10, 20, 30, 40])", "IMG_RGBA", "char([10, 20, 30, 40])"],
  /* the same type: an equal copy */
  ["-0.0", "IMG_DOUBLE", "-0.0"],
  ["1 - 2i", "IMG_COMPLEX_DOUBLE", "1 - 2i"]];
for (i = 1; i <= dimsof(cases)(3); ++i) {
  include, ["_src = " + cases(1, i) + ";", "_type = " + cases(2, i) + ";",
            "_want = " + cases(3, i) + ";"], 1;
  check_same, "img_convert(" + cases(1, i) + ", " + cases(2, i) + ")",
    img_convert(one_pixel(_src), _type), one_pixel(_want);
}

/* NaN and infinities: defined for reals, any integer for integers, no trap */
special = [0.0, 0.0];  /* ieee_set changes arrays, not scalars */
ieee_set, special, [2, 1];
nan = [[special(1), 1.0]];
inf = [[special(2), -special(2)]];
check_same, "NaN to float", img_convert(nan, IMG_FLOAT), float(nan);
check_same, "infinity to float", img_convert(inf, IMG_FLOAT), float(inf);
check_same, "NaN to char is a char image", structof(img_convert(nan, IMG_UINT8)), char;
check_same, "infinity to long is a long image", dimsof(img_convert(inf, IMG_INT64)), [2, 2, 1];

/* ---------------------------------------------------------------- images */
/* A random colour image against the luma computed here, bit for bit. */
random_seed, 0.25;
rgb = char(256 * random(3, 31, 17));
luma = (rgb(1, , ) * 0.2126 + rgb(2, , ) * 0.7152) + rgb(3, , ) * 0.0722;
check_same, "RGB to double is the luma", img_convert(rgb, IMG_DOUBLE), luma;
check_same, "RGB to char truncates the luma", img_convert(rgb, IMG_UINT8), char(long(luma));
check_same, "RGB to float", img_convert(rgb, IMG_FLOAT), float(luma);
rgba = array(char(77), 4, 31, 17);
rgba(1:3, , ) = rgb;
check_same, "RGBA to grey ignores alpha", img_convert(rgba, IMG_DOUBLE), luma;
check_same, "RGBA to RGB", img_convert(rgba, IMG_RGB), rgb;

/* Every type a Yorick array holds, to every other: type and dimensions. */
holders = [IMG_UINT8, IMG_INT16, IMG_INT32, IMG_INT64, IMG_FLOAT, IMG_DOUBLE,
           IMG_COMPLEX_DOUBLE, IMG_RGB, IMG_RGBA];
type_numbers = [0, 1, 2, 3, 4, 5, 6, 18, 19];  /* img_get_type of each */
elements = ["char", "short", "int", "long", "float", "double", "complex", "char", "char"];
grey = long(100 * random(5, 3)) - 30;
for (i = 1; i <= numberof(holders); ++i) {
  src = img_convert(grey, holders(i));
  check_same, swrite(format="source %d", holders(i)), img_get_type(src), type_numbers(i);
  for (j = 1; j <= numberof(holders); ++j) {
    out = img_convert(src, holders(j));
    label = swrite(format="%d to %d", holders(i), holders(j));
    check_same, label + " type", img_get_type(out), type_numbers(j);
    check_same, label + " element", typeof(out), elements(j);
    check_same, label + " size", [img_get_width(out), img_get_height(out)], [5, 3];
  }
}
/* A round trip through a wider type gives the bytes back. */
check_same, "char through long", img_convert(img_convert(rgb, IMG_UINT8), IMG_INT64),
  long(img_convert(rgb, IMG_UINT8));

/* The argument is never changed, and a same-type result is a new array. */
orig = [[1.5, -2.5], [3.5, 4.5]];
keep = orig;
copy = img_convert(orig, IMG_DOUBLE);
copy(1) = 99;
check_same, "argument unchanged", orig, keep;
/* a 1-pixel image and a long row */
check_same, "1 x 1", img_convert([[3s]], IMG_UINT8), [[char(3)]];
check_same, "long row", img_convert(array(-1, 10000, 1), IMG_UINT8), array(char(255), 10000, 1);

/* ---------------------------------------------------------------- errors */
/* types no Yorick array holds, and codes outside 1..14 */
for (t = -1; t <= 16; ++t) {
  if (anyof(holders == t)) continue;
  check_error, swrite(format="type %d", t), swrite(format="img_convert([[1]], %d)", t),
    "bad pixel type";
}
check_error, "huge type code", "img_convert([[1]], 0x100000002)", "bad pixel type";
check_error, "one argument", "img_convert([[1]])", "wrong number of arguments";
check_error, "three arguments", "img_convert([[1]], 2, 3)", "wrong number of arguments";
check_error, "not an image", "img_convert([1, 2], IMG_UINT8)",
  "bad dimensions for an image -- type \"help, is_image;\" for more details";
check_error, "a string", "img_convert([[\"a\"]], IMG_UINT8)",
  "bad data type for an image -- type \"help, is_image;\" for more details";
check_error, "real type code", "img_convert([[1]], 2.0)", "expecting scalar integer argument";
