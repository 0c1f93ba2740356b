/* img_local_threshold against the plain computation: the mean of each
   clipped window, then the comparison, for every pixel type Yorick holds. */
include, "image.i", 1;

/* The plain computation, pixel by pixel, in double precision. */
func plain_threshold(img, r, contrast, dark)
{
  w = dimsof(img)(2);
  h = dimsof(img)(3);
  out = array(char, w, h);
  v = double(img);
  for (y = 1; y <= h; ++y)
    for (x = 1; x <= w; ++x) {
      win = v(max(x - r, 1) : min(x + r, w), max(y - r, 1) : min(y + r, h));
      if (anyof(ieee_test(win) > 0)) continue;
      m = avg(win);
      out(x, y) = dark ? v(x, y) < m - contrast : v(x, y) > m + contrast;
    }
  return out;
}

random_seed, 0.5;
base = random(13, 9) * 200;
types = [&char(base), &short(base - 100), &int(base * 1000), &long(base * 1e6),
         &float(base / 7), &double(base / 3)];
names = ["char", "short", "int", "long", "float", "double"];
/* radius, contrast, dark: small and large windows, both sides, a zero and
   a negative contrast */
cases = [[0, 5.0, 1], [1, 10.0, 1], [2, 0.0, 0], [3, 20.0, 0], [20, 15.0, 1], [1, -5.0, 1]];
for (t = 1; t <= numberof(types); ++t) {
  img = *types(t);
  scale = double(max(img) - min(img)) / 200.0;
  for (c = 1; c <= dimsof(cases)(0); ++c) {
    r = long(cases(1, c));
    contrast = cases(2, c) * scale;
    dark = long(cases(3, c));
    check_same, swrite(format="%s r=%d contrast=%g dark=%d", names(t), r, contrast, dark),
      img_local_threshold(img, r, contrast, dark), plain_threshold(img, r, contrast, dark);
  }
}
check_same, "dark is the default", img_local_threshold(char(base), 2, 9),
  img_local_threshold(char(base), 2, 9, 1);
check_same, "1 x 1 image", img_local_threshold([[7]], 3, 0.0, 1), [[char(0)]];
check_same, "one row", img_local_threshold([[0, 9, 0, 9, 0]], 1, 2.0, 0),
  char([[0, 1, 0, 1, 0]]);

/* NaN and infinite pixels: their windows give 0, the others are as ever */
v = double(base);
which = array(0, 13, 9);
which(4, 5) = 2;                       /* a NaN */
ieee_set, v, which;
check_same, "NaN pixel", img_local_threshold(v, 1, 5.0, 1), plain_threshold(v, 1, 5.0, 1);
check, "NaN pixel: its window is 0", noneof(img_local_threshold(v, 1, -1e9, 1)(3:5, 4:6));
which(10, 2) = 1;                      /* and an infinity */
ieee_set, v, which;
check_same, "infinite pixel", img_local_threshold(v, 2, 5.0, 0), plain_threshold(v, 2, 5.0, 0);
huge = array(1e308, 6, 5);
huge(3, 3) = -1e308;
check_same, "sums beyond the largest double", img_local_threshold(huge, 1, 0.0, 1)(3, 3), char(0);

/* A huge finite pixel changes only the windows it is in: elsewhere, at
   any distance, the mask is the plain one (the small values around it are
   not lost). */
include, "page.i", 1;
for (t = 1; t <= 2; ++t) {
  spiked = (t == 1 ? double(base) : float(base));
  spiked(2, 4) = 1e20;
  plain = plain_threshold(spiked, 1, 5.0, 1);
  got = img_local_threshold(spiked, 1, 5.0, 1);
  check_same, swrite(format="%s 1e20 pixel: windows without it", ["double", "float"](t)),
    grow(got(4:, )(*), got(1:3, 1:2)(*), got(1:3, 6:)(*)),
    grow(plain(4:, )(*), plain(1:3, 1:2)(*), plain(1:3, 6:)(*));
}
/* and page_lines finds the line it finds without it: the spike at the
   left end of the line's rows (its window aside, the page is unchanged) */
scan = page_read(test_source_dir + "tests/pages/column_20px_8lines.png");
one = page_lines(double(scan));
y0 = long(one(1).ymin) - 8;
y1 = long(one(1).ymax) + 8;
page = array(double(scan(1, 1)), dimsof(scan)(2), 200);
page(, 101 : 101 + y1 - y0) = scan(, y0 : y1);
clean = page_lines(page);
check_same, "page of one line", numberof(clean), 1;
for (t = 1; t <= 2; ++t) {
  spiked = (t == 1 ? page : float(page));
  spiked(2, 101 + (y1 - y0) / 2) = 1e20;
  found = page_lines(spiked);
  check_same, swrite(format="page_lines, %s page with a 1e20 pixel", ["double", "float"](t)),
    (numberof(found) == 1 ? *found(1).boxes : []), *clean(1).boxes;
}

/* result and errors */
m = img_local_threshold(char(base), 1, 4.0);
check_same, "result is char of the image's size", grow(long(structof(m) == char), dimsof(m)), [1, 2, 13, 9];
check_error, "no argument", "img_local_threshold;", "wrong number of arguments";
check_error, "five arguments", "img_local_threshold, [[1]], 1, 1, 1, 1;", "wrong number of arguments";
check_error, "colour", "img_local_threshold, array(char, 3, 4, 4), 1, 1;", "bad pixel type";
check_error, "complex", "img_local_threshold, array(1i, 4, 4), 1, 1;", "bad pixel type";
check_error, "vector", "img_local_threshold, [1, 2], 1, 1;",
  "bad dimensions for an image -- type \"help, is_image;\" for more details";
check_error, "negative radius", "img_local_threshold, [[1]], -1, 1;", "bad radius";
nan = [0.0];
ieee_set, nan, 2;
nan = nan(1);
check_error, "NaN contrast", "img_local_threshold, [[1]], 1, nan;", "bad contrast";
check_error, "real radius", "img_local_threshold, [[1]], 1.5, 1;",
  "expecting scalar integer argument";
