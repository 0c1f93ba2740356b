/* The page layer (page.i): lines, skew, straightening, drawing and reading,
   on pages of known truth made here from the bundled paragraph of 13
   lines, and on bad input. */
include, "page.i", 1;
if (!is_func(png_write)) include, "png.i", 1;

_src = find_in_path("image.i", takefirst=1);
_data = strpart(_src, 1:-7) + "data/";
paragraph = page_read(_data + "imageTextN.png");     /* 556 x 257 char */
random_seed, 0.25;

/* The page PAGE on a sheet of its own paper MARGIN pixels wider on every
   side, turned so that its lines rise by ANGLE degrees to the right as
   displayed.  The rotation is written out here, not taken from
   page_deskew. */
func turned_page(page, angle, margin)
{
  w = dimsof(page)(2) + 2 * margin;
  h = dimsof(page)(3) + 2 * margin;
  sheet = array(char(page(1, 1)), w, h);
  sheet(margin + 1 : margin + dimsof(page)(2), margin + 1 : margin + dimsof(page)(3)) = page;
  t = angle * pi / 180.0;
  xc = 0.5 * (w + 1);
  yc = 0.5 * (h + 1);
  /* source (x, y) to result (u, v): the direction (1, 0) goes to
     (cos t, -sin t), upwards to the right on the display */
  c = [xc - cos(t) * xc - sin(t) * yc, cos(t), sin(t),
       yc + sin(t) * xc - cos(t) * yc, -sin(t), cos(t)];
  return img_extract_rectangle(sheet, w, h, c);
}

func turned_paragraph(angle) { return turned_page(paragraph, angle, 120); }

func blurred(g)
{
  g = double(g);
  b = g;
  b(2:-1, 2:-1) = (g(1:-2, 1:-2) + g(2:-1, 1:-2) + g(3:, 1:-2) +
                   g(1:-2, 2:-1) + g(2:-1, 2:-1) + g(3:, 2:-1) +
                   g(1:-2, 3:) + g(2:-1, 3:) + g(3:, 3:)) / 9.0;
  return char(long(b + 0.5));
}

func noisy(g, sigma)
{
  return char(long(min(max(g + sigma * random_n(dimsof(g)), 0), 255) + 0.5));
}

func lit_unevenly(g)
{
  /* light falls from the right: the left edge gets 45% of it */
  w = dimsof(g)(2);
  light = 0.45 + 0.55 * (indgen(w) - 1.0) / (w - 1);
  return char(long(g * light + 0.5));
}

/* The lines as one table of numbers, for comparing results */
func line_table(lines)
{
  if (is_void(lines)) return [];
  t = [];
  for (k = 1; k <= numberof(lines); ++k) {
    l = lines(k);
    grow, t, [l.count, l.xmin, l.xmax, l.ymin, l.ymax, l.slope, l.height], double((*l.boxes)(*));
  }
  return t;
}

/* The checks every page of known truth must pass: the number of lines,
   no character in two lines, lines in reading order, the skew. */
func check_page(name, page, nlines, angle)
{
  lines = page_lines(page);
  check_same, name + ": lines", numberof(lines), nlines;
  if (!numberof(lines)) return;
  /* a character's box in two lines: the same box, lines that differ (two
     pieces of ink of one line may share a box) */
  keys = owner = [];
  for (k = 1; k <= numberof(lines); ++k) {
    b = *lines(k).boxes;
    check, name + ": count matches boxes", dimsof(b)(0) == lines(k).count;
    grow, keys, b(1, ) + 10000 * (b(2, ) + 10000 * (b(3, ) + 10000 * b(4, )));
    grow, owner, array(k, lines(k).count);
  }
  order = sort(keys);
  keys = keys(order);
  owner = owner(order);
  check, name + ": no character in two lines",
    numberof(keys) < 2 || noneof(keys(dif) == 0 & owner(dif) != 0);
  /* top to bottom: the centres across the lines grow */
  s = -tan(angle * pi / 180.0);
  across = 0.5 * (lines.ymin + lines.ymax) - s * 0.5 * (lines.xmin + lines.xmax);
  check, name + ": reading order", allof(across(dif) > 0);
  skew = page_skew(lines);
  ok = abs(skew - angle) < 0.1;
  _test_report, name + ": skew", ok,
    (ok ? string(0) : swrite(format="%.3f for %.3f", skew, angle));
  return skew;
}

/* Rotations from -15 to +15 degrees, both polarities */
for (a = -15.0; a <= 15.0; a += 2.5) {
  page = turned_paragraph(a);
  check_page, swrite(format="dark text at %+.1f", a), page, 13, a;
  check_page, swrite(format="light text at %+.1f", a), char(255 - page), 13, a;
}

/* Noise, blur and uneven lighting, alone and together */
cases = [["noise 12", "7.0"], ["noise 25", "-4.0"], ["blur", "-8.5"],
         ["blur and noise", "3.5"], ["uneven light", "12.0"],
         ["uneven light, light text", "-11.0"], ["all three", "-13.5"]];
for (i = 1; i <= dimsof(cases)(0); ++i) {
  what = cases(1, i);
  a = 0.0;
  sread, cases(2, i), a;
  page = turned_paragraph(a);
  if (what == "noise 12") page = noisy(page, 12);
  if (what == "noise 25") page = noisy(page, 25);
  if (what == "blur") page = blurred(page);
  if (what == "blur and noise") page = noisy(blurred(page), 10);
  if (what == "uneven light") page = lit_unevenly(page);
  if (what == "uneven light, light text") page = lit_unevenly(char(255 - page));
  if (what == "all three") page = lit_unevenly(noisy(blurred(page), 10));
  check_page, swrite(format="%s at %+.1f", what, a), page, 13, a;
}

/* Pages rendered from Debian's fonts (tools/render-test-pages): text 12 to
   40 pixels high in one column, and two columns; the number of lines is
   in the file name. */
rendered = ["column_12px_10lines.png", "column_20px_8lines.png", "column_28px_6lines.png",
            "column_40px_5lines.png"];
pages_dir = strpart(_src, 1:-7) + "tests/pages/";
for (i = 1; i <= numberof(rendered); ++i) {
  page = page_read(pages_dir + rendered(i));
  n = 0;
  sread, strpart(rendered(i), strfind("px_", rendered(i))(2) + 1 : 0), format="%d", n;
  for (a = -12.0; a <= 12.0; a += 8.0) {
    turned = turned_page(page, a, 60);
    check_page, swrite(format="%s at %+.1f", rendered(i), a), turned, n, a;
    if (a == 4.0)
      check_page, swrite(format="%s light at %+.1f", rendered(i), a), char(255 - turned), n, a;
  }
}
two = page_read(pages_dir + "two_columns_16px_16lines.png");
for (a = -10.0; a <= 10.0; a += 5.0) {
  name = swrite(format="two columns at %+.1f", a);
  lines = page_lines(turned_page(two, a, 60));
  check_same, name + ": lines", numberof(lines), 16;
  if (numberof(lines) != 16) continue;
  /* reading order: the left column's nine lines, then the right one's
     seven, each from top to bottom */
  s = -tan(a * pi / 180.0);
  xm = 0.5 * (lines.xmin + lines.xmax);
  ym = 0.5 * (lines.ymin + lines.ymax);
  along = xm + s * ym;
  across = ym - s * xm;
  check, name + ": columns", max(along(1:9)) < min(along(10:16));
  check, name + ": top to bottom", allof(across(1:9)(dif) > 0) && allof(across(10:16)(dif) > 0);
  skew = page_skew(lines);
  check, name + ": skew", abs(skew - a) < 0.1;
}

/* The same page in other pixel types and as colour gives the same lines */
page = turned_paragraph(6.0);
lines = page_lines(page);
check_same, "double page", line_table(page_lines(double(page))), line_table(lines);
check_same, "short page", line_table(page_lines(short(page))), line_table(lines);
rgb = array(char, 3, dimsof(page)(2), dimsof(page)(3));
for (c = 1; c <= 3; ++c) rgb(c, , ) = page;
check_same, "RGB page", line_table(page_lines(rgb)),
  line_table(page_lines(img_convert(rgb, IMG_UINT8)));
check_same, "skew of the page or of its lines", page_skew(page), page_skew(lines);

/* NaN and infinite pixels count as background */
p = double(page);
margin = p;
margin(1:40, ) = 0.0;
ieee_set, margin, (indgen(dimsof(p)(2)) <= 40)(, -:1:dimsof(p)(3)) * 2;
check_same, "NaN in the margin", numberof(page_lines(margin)), 13;
ieee_set, margin, (indgen(dimsof(p)(2)) <= 40)(, -:1:dimsof(p)(3));
check_same, "infinities in the margin", numberof(page_lines(margin)), 13;
sprinkled = p;
ieee_set, sprinkled, long(random(dimsof(p)) < 0.001) * 2;
check_same, "NaN sprinkled over the text", numberof(page_lines(sprinkled)), 13;
all_nan = array(0.0, 50, 40);
ieee_set, all_nan, 2 + 0 * long(all_nan);
check, "a page of NaN has no lines", is_void(page_lines(all_nan));

/* No text: nil, counted as 0, throughout the layer */
blank = array(char(200), 400, 300);
noise = char(long(random(400, 300) * 255));
for (i = 1; i <= 4; ++i) {
  what = ["blank", "noise", "1 x 1", "2 x 50"](i);
  g = [&blank, &noise, &array(char(7), 1, 1), &array(char(7), 2, 50)](i);
  l = page_lines(*g);
  check, what + ": no lines", is_void(l) && numberof(l) == 0;
  check_same, what + ": skew 0", page_skew(*g), 0.0;
  check_same, what + ": skew of no lines", page_skew(l), 0.0;
  check_same, what + ": drawn as it is", page_draw(*g, l)(1, , ), *g;
}
coins = page_lines(page_read(_data + "coins.png"));
check, "a photograph: lines or nil, no error", is_void(coins) || structof(coins) == page_line;

/* The bundled page: one box per printed line, the heading first */
scan = page_read(_data + "page.png");
lines = page_lines(scan);
check_same, "page.png: heading, five lines, the code line and the cut one",
  numberof(lines), 8;
check, "page.png: heading first", lines(1).ymax < 40 && lines(1).height > lines(2).height;
check, "page.png: every line left to right", allof(lines(1:5).xmax - lines(1:5).xmin > 150);

/* Straightening */
page = turned_paragraph(-9.0);
skew = page_skew(page);
flat = page_deskew(page, skew);
dims = dimsof(flat);
check, "deskew grows the canvas", dims(2) > dimsof(page)(2) && dims(3) > dimsof(page)(3);
check_same, "deskew keeps the pixel type", structof(flat), char;
check, "deskew: level lines", abs(page_skew(flat)) < 0.1;
check_same, "deskew: the corners take the paper", flat([1, dims(2)], [1, dims(3)]), char(array(paragraph(1, 1), 2, 2));
check_same, "deskew by 0 is the page", page_deskew(page, 0), page;
check, "deskew measures the skew itself", allof(page_deskew(page) == page_deskew(page, skew));
check_same, "deskew of a double page", structof(page_deskew(double(page), 3)), double;
nan_angle = [0.0];
ieee_set, nan_angle, 2;
nan_angle = nan_angle(1);
check_error, "deskew: NaN angle", "page_deskew, array(char, 9, 9), nan_angle;",
  "page_deskew: the angle is not a number";
check_error, "deskew: angle not a number", "page_deskew, array(char, 9, 9), \"3\";",
  "page_deskew: expecting an angle in degrees";

/* Drawing */
lines = page_lines(page);
rgb = page_draw(page, lines);
check_same, "draw: RGB of the page's size", dimsof(rgb), [3, 3, dimsof(page)(2), dimsof(page)(3)];
coloured = (rgb(1, , ) != rgb(2, , )) | (rgb(2, , ) != rgb(3, , ));
check, "draw: boxes drawn", anyof(coloured);
k = where(!coloured);
check, "draw: the page elsewhere", allof(rgb(1, , )(k) == page(k));
check_error, "draw: not lines", "page_draw, array(char, 9, 9), [1, 2];",
  "page_draw: expecting the lines of page_lines";

/* Reading files: every kind of PNG and JPEG, and files that are not */
tmp = "page_test_tmp";
grey = char(indgen(0:250:10)(, -:1:12));
png_write, tmp + ".png", grey;
check_same, "read 8-bit grey", page_read(tmp + ".png"), grey;
deep = int(indgen(0:65000:2600)(, -:1:12));
png_write, tmp + ".png", deep, 16;
check_same, "read 16-bit grey", page_read(tmp + ".png"), deep;
colour = array(char, 3, 26, 12);
colour(1, , ) = grey;
colour(2, , ) = 255 - grey;
colour(3, , ) = 77;
luma = img_convert(colour, IMG_UINT8);
png_write, tmp + ".png", colour;
check_same, "read RGB", page_read(tmp + ".png"), luma;
rgba = array(char(200), 4, 26, 12);
rgba(1:3, , ) = colour;
png_write, tmp + ".png", rgba;
check_same, "read RGBA", page_read(tmp + ".png"), luma;
depth = nfo = [];
indices = png_read(_data + "imageTextN.png", depth, nfo, quiet=1);
looked_up = (*nfo(1))(, long(indices) + 1);
check_same, "read palette", page_read(_data + "imageTextN.png"),
  img_convert(looked_up, IMG_UINT8);
/* JPEG pages: test_page_jpeg.i */
f = create(tmp + ".txt");
write, f, "not an image";
close, f;
check_error, "read a text file", "page_read, \"" + tmp + ".txt\";",
  "page_read: " + tmp + ".txt is not a PNG or JPEG image";
remove, tmp + ".png";
remove, tmp + ".txt";
check_error, "read a missing file", "page_read, \"no such page.png\";",
  "page_read: cannot open no such page.png";
check_error, "read not a name", "page_read, 3;", "page_read: expecting a file name";

/* Arguments that are not pages */
check_error, "lines of a string", "page_lines, \"page\";",
  "page_lines: expecting a grey or colour image";
check_error, "lines of a complex image", "page_lines, array(1i, 9, 9);",
  "page_lines: expecting a grey or colour image";
check_error, "lines of a vector", "page_lines, [1, 2, 3];",
  "page_lines: expecting a grey or colour image";
check_error, "skew of nil lines of a string", "page_skew, \"x\";",
  "page_lines: expecting a grey or colour image";

/* Keywords: nil takes the default, a bad value its own message (a NaN
   must not reach an ordered comparison) */
page = turned_paragraph(3.0);
check_same, "keywords given as their defaults",
  line_table(page_lines(page, radius=15, hmin=4, hmax=100, dark=[])), line_table(page_lines(page));
check_same, "dark=1 on dark text", numberof(page_lines(page, dark=1)), 13;
check_same, "contrast given", numberof(page_lines(page, contrast=20)), 13;
for (i = 1; i <= 5; ++i) {
  key = ["radius", "hmin", "hmax", "contrast", "dark"](i);
  check_error, "keyword " + key + " NaN", "page_lines, array(char, 9, 9), " + key + "=nan_angle;",
    "page_lines: bad " + key;
  check_error, "keyword " + key + " negative", "page_lines, array(char, 9, 9), " + key + "=-1;",
    "page_lines: bad " + key;
  check_error, "keyword " + key + " a string", "page_lines, array(char, 9, 9), " + key + "=\"1\";",
    "page_lines: bad " + key;
  check_error, "keyword " + key + " an array", "page_lines, array(char, 9, 9), " + key + "=[1, 2];",
    "page_lines: bad " + key;
}
check_error, "radius beyond any page", "page_lines, array(char, 9, 9), radius=1e19;",
  "page_lines: bad radius";
check_error, "hmax below hmin", "page_lines, array(char, 9, 9), hmin=10, hmax=5;",
  "page_lines: bad hmax";
check_same, "dark=0 on dark text: no error",
  error_of("extern dark0; dark0 = page_lines(turned_paragraph(3.0), dark=0);"), string(0);
check, "radius=1e9 on a page", numberof(page_lines(page, radius=1e9)) >= 0;

/* Which line owns each pixel */
page = turned_paragraph(6.0);
lines = page_lines(page);
owners = page_owners(page, lines);
check_same, "owners: longs of the page's size", dimsof(owners), dimsof(page);
check_same, "owners: one number per line", long(histogram(owners + 1)(2:) > 0), array(1, numberof(lines));
dark_ink = page < 128;
check, "owners: on ink only, darker than the paper", noneof(owners & page >= page(1, 1));
check, "owners: hardly any dark pixel left out", sum(dark_ink & !owners) < 0.01 * sum(dark_ink);
for (k = 1, inside = 1; k <= numberof(lines); ++k) {
  l = lines(k);
  at = where(owners == k);
  x = (at - 1) % dimsof(page)(2) + 1;
  y = (at - 1) / dimsof(page)(2) + 1;
  inside &= min(x) >= l.xmin && max(x) <= l.xmax && min(y) >= l.ymin && max(y) <= l.ymax;
}
check, "owners: inside their line's box", inside;
part = lines([5, 2]);
some = page_owners(page, part);
check_same, "owners of some lines, in their order", [sum(some == 1), sum(some == 2), max(some)],
  [sum(owners == 5), sum(owners == 2), 2];
check_same, "owners of no line", page_owners(page, []), array(0, dimsof(page)(2), dimsof(page)(3));
check_same, "owners: a line that is not of the page owns nothing",
  max(page_owners(page, [page_line(count=1, xmin=1, xmax=2, ymin=1, ymax=2)])), 0;
check_same, "owners with keywords", page_owners(page, page_lines(page, contrast=20), contrast=20),
  page_owners(page, page_lines(page, contrast=20), contrast=20);
check_error, "owners: not lines", "page_owners, array(char, 9, 9), [1, 2];",
  "page_owners: expecting the lines of page_lines";
check_error, "owners: bad keyword", "page_owners, array(char, 9, 9), [], radius=-1;",
  "page_lines: bad radius";

/* Lines that page_lines did not make are refused by page_skew and
   page_draw, with the line and the reason */
good = lines(1);
huge = good;
huge.xmax = 2e9;
huge.boxes = &[[1, 2000000000, 1, 5]];
huge.count = 1;
nan_slope = good;
nan_slope.slope = nan_angle;
no_boxes = good;
no_boxes.boxes = pointer(0);
wrong_boxes = good;
wrong_boxes.boxes = &[1.0, 2, 3, 4];
outside = good;
outside.xmin = good.xmin - 1000;
outside.boxes = &grow(*good.boxes, [good.xmin - 1000, good.xmin - 990, good.ymin, good.ymax]);
outside.count = good.count + 1;
bad = [&huge, &nan_slope, &no_boxes, &wrong_boxes, &outside];
why = ["its boxes are not inside its box", "not a number", "no character boxes",
       "its boxes are not 4 x COUNT longs", "outside the page"];
extern _bad_line;
for (i = 1; i <= numberof(bad); ++i) {
  _bad_line = [good, *bad(i)];
  check_error, "draw: " + why(i), "page_draw, page, _bad_line;",
    "page_draw: bad line 2: " + why(i);
  if (i < 5)
    check_error, "skew: " + why(i), "page_skew, _bad_line;", "page_skew: bad line 2: " + why(i);
}
