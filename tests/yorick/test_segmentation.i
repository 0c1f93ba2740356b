/* Segmentation built-ins: construction from every interpreter pixel type,
   the index rules and messages, selection without changing the caller's
   variables, and handle life cycles (the suite also runs under the leak
   checker). */
include, "image.i", 1;

long_bad_type = "bad data type for an image -- type \"help, is_image;\" for more details";

/* A 4 x 3 image (rows top down: 0 0 9 9 / 0 9 9 9 / 7 5 5 9) with four
   segments: the 0s, the 9s, the lone 7 and the 5s, in raster order of
   their first pixels. */
img = [[0, 0, 9, 9], [0, 9, 9, 9], [7, 5, 5, 9]];
want_count = [3, 6, 1, 2];
want_xmin = [0, 1, 0, 1];
want_xmax = [1, 3, 0, 2];
want_ymin = [0, 0, 2, 2];
want_ymax = [1, 2, 2, 2];

/* every interpreter pixel type gives the same segments */
types = ["char", "short", "int", "long", "float", "double"];
for (k = 1; k <= numberof(types); ++k) {
  t = types(k);
  seg = img_segmentation_new(symbol_def(t)(img), 0);
  check_same, t + " number", img_segmentation_get_number(seg), 4;
  check_same, t + " counts", img_segmentation_get_count(seg), want_count;
  check_same, t + " xmin", img_segmentation_get_xmin(seg), want_xmin;
}

seg = img_segmentation_new(img, 0);
check_same, "nrefs", img_segmentation_get_nrefs(seg), 1;
alias = seg;
check_same, "nrefs of a shared handle", img_segmentation_get_nrefs(alias), 1;
alias = [];
check_same, "image width", img_segmentation_get_image_width(seg), 4;
check_same, "image height", img_segmentation_get_image_height(seg), 3;
check_same, "xmax", img_segmentation_get_xmax(seg), want_xmax;
check_same, "ymin", img_segmentation_get_ymin(seg), want_ymin;
check_same, "ymax", img_segmentation_get_ymax(seg), want_ymax;
check_same, "width", img_segmentation_get_width(seg), want_xmax - want_xmin + 1;
check_same, "height", img_segmentation_get_height(seg), want_ymax - want_ymin + 1;
check_same, "xcen", img_segmentation_get_xcen(seg), (want_xmin + want_xmax) * 0.5;
check_same, "ycen", img_segmentation_get_ycen(seg), (want_ymin + want_ymax) * 0.5;
check_same, "counts sum to the pixels", sum(img_segmentation_get_count(seg)), numberof(img);

/* one segment: from 1, and 0 or less counting back from the end */
check_same, "xmin 1", img_segmentation_get_xmin(seg, 1), 0;
check_same, "xmin 0 is the last", img_segmentation_get_xmin(seg, 0), 1;
check_same, "xmin -1 the one before", img_segmentation_get_xmin(seg, -1), 0;
check_same, "count -3 the first", img_segmentation_get_count(seg, -3), 3;
check_same, "xcen of one", img_segmentation_get_xcen(seg, 2), 2.0;
check_same, "ycen of one", img_segmentation_get_ycen(seg, 4), 2.0;
check_same, "width index long", img_segmentation_get_width(seg, 2n), 3;
per_segment = ["count", "xmin", "xmax", "ymin", "ymax", "width", "height", "xcen", "ycen"];
for (k = 1; k <= numberof(per_segment); ++k) {
  f = "img_segmentation_get_" + per_segment(k);
  check_error, f + " n+1", f + "(seg, 5)", "out of range index";
  check_error, f + " -n", f + "(seg, -4)", "out of range index";
  check_error, f + " count 0", f, "wrong number of arguments";
  check_error, f + " count 3", f + "(seg, 1, 2)", "wrong number of arguments";
  check_error, f + " not a handle", f + "(img)", "expecting argument of type img_segmentation";
}

/* the pixels of one segment, in breadth-first order */
check_same, "x", img_segmentation_get_x(seg, 2), [2, 3, 2, 3, 1, 3];
check_same, "y", img_segmentation_get_y(seg, 2), [0, 0, 1, 1, 1, 2];
check_same, "link", img_segmentation_get_link(seg, 2), [5, 6, 11, 14, 1, 8];
check_same, "x of the last", img_segmentation_get_x(seg, 0), [1, 2];
check_same, "y of the one before", img_segmentation_get_y(seg, -1), [2];
check_same, "link of a lone pixel", img_segmentation_get_link(seg, 3), [0];
for (k = 1; k <= 3; ++k) {
  f = "img_segmentation_get_" + ["x", "y", "link"](k);
  check_error, f + " n+1", f + "(seg, 5)", "out of bound index";
  check_error, f + " -n", f + "(seg, -4)", "out of bound index";
  check_error, f + " without index", f + "(seg)", "wrong number of arguments";
  check_error, f + " not a handle", f + "(img, 1)", "expecting argument of type img_segmentation";
}
whole = ["number", "nrefs", "image_width", "image_height"];
for (k = 1; k <= numberof(whole); ++k) {
  f = "img_segmentation_get_" + whole(k);
  check_error, f + " count", f + "(seg, 1)", "wrong number of arguments";
  check_error, f + " not a handle", f + "([1])", "expecting argument of type img_segmentation";
  check_error, f + " nil", f + "()", "expecting argument of type img_segmentation";
}

/* thresholds, converted to the pixel type */
row = [[5, 6, 8]];
check_same, "threshold 1", img_segmentation_get_count(img_segmentation_new(short(row), 1)), [2, 1];
check_same, "threshold 2", img_segmentation_get_count(img_segmentation_new(short(row), 2.9)), [3];
check_same, "char threshold 257", img_segmentation_get_count(img_segmentation_new(char(row), 257)), [2, 1];
check_same, "negative threshold", img_segmentation_get_number(img_segmentation_new(row, -1)), 3;
special = [0.0, 0.0, 0.0, 0.0];
ieee_set, special, [1, 1, 2, 2];   /* inf inf nan nan */
special = [special];
check_same, "nan never linked", img_segmentation_get_count(img_segmentation_new(special, 0)), [2, 1, 1];
check_same, "inf - inf with a threshold", img_segmentation_get_number(img_segmentation_new(special, 1)), 4;
fspecial = float(special);
check_same, "float nan", img_segmentation_get_count(img_segmentation_new(fspecial, 0.5)), [1, 1, 1, 1];

/* refusals */
check_error, "rgb", "img_segmentation_new(array(char, 3, 4, 4), 0)", "bad pixel type";
check_error, "rgba", "img_segmentation_new(array(char, 4, 4, 4), 0)", "bad pixel type";
check_error, "complex", "img_segmentation_new(array(1i, 4, 4), 0)", "bad pixel type";
check_error, "too wide", "img_segmentation_new(array(char, 32768, 1), 0)",
  "image too large to segment (at most 32767 pixels wide and high)";
check_error, "too high", "img_segmentation_new(array(char, 1, 32768), 0)",
  "image too large to segment (at most 32767 pixels wide and high)";
check_same, "widest", img_segmentation_get_xmax(img_segmentation_new(array(char, 32767, 1), 0), 1), 32766;
check_error, "vector", "img_segmentation_new([1, 2], 0)",
  "bad dimensions for an image -- type \"help, is_image;\" for more details";
check_error, "string", "img_segmentation_new(\"a\", 0)", long_bad_type;
check_error, "nil image", "img_segmentation_new([], 0)", long_bad_type;
check_error, "one argument", "img_segmentation_new(img)", "wrong number of arguments";
check_error, "complex threshold", "img_segmentation_new(img, 1i)", "expecting scalar real argument";

/* selection: indices from 1, no counting back, the caller's array kept */
idx = [4, 2, 4];
sel = img_segmentation_select(seg, idx);
check_same, "select leaves the variable", idx, [4, 2, 4];
check_same, "select counts", img_segmentation_get_count(sel), [2, 6, 2];
check_same, "select keeps coordinates", img_segmentation_get_x(sel, 2), [2, 3, 2, 3, 1, 3];
check_same, "select nrefs", img_segmentation_get_nrefs(sel), 1;
check_same, "select image size", img_segmentation_get_image_width(sel), 4;
iidx = [3n, 1n];
check_same, "select int indices", img_segmentation_get_count(img_segmentation_select(seg, iidx)), [1, 3];
check_same, "select leaves an int variable", iidx, [3n, 1n];
check_same, "select temporary", img_segmentation_get_count(img_segmentation_select(seg, [1, 3] + 0)), [3, 1];
one = 2;
check_same, "select scalar", img_segmentation_get_count(img_segmentation_select(seg, one)), [6];
check_same, "select scalar variable kept", one, 2;
p = &idx;
check_same, "select through a pointer", img_segmentation_get_count(img_segmentation_select(seg, *p)), [2, 6, 2];
check_same, "select leaves the pointee", idx, [4, 2, 4];
check_error, "select 0", "img_segmentation_select(seg, 0)", "out of range index";
check_error, "select n+1", "img_segmentation_select(seg, [1, 5])", "out of range index";
check_error, "select -1", "img_segmentation_select(seg, -1)", "out of range index";
check_error, "select count", "img_segmentation_select(seg)", "wrong number of arguments";
check_error, "select not a handle", "img_segmentation_select(img, 1)",
  "expecting argument of type img_segmentation";

/* a selection outlives its source */
sel = img_segmentation_select(img_segmentation_new(img, 0), [2]);
check_same, "selection after its source", img_segmentation_get_y(sel, 1), [0, 0, 1, 1, 1, 2];

/* a bigger image: the segments partition it */
big = long(abs(sin(indgen(200)(, -:1:150) * 0.05) * cos(indgen(150)(-:1:200, ) * 0.07)) * 4);
bseg = img_segmentation_new(big, 0);
n = img_segmentation_get_number(bseg);
seen = array(0, dimsof(big));
ok = 1;
for (k = 1; k <= n; ++k) {
  x = img_segmentation_get_x(bseg, k);
  y = img_segmentation_get_y(bseg, k);
  seen(x + 1 + 200 * y) += 1;
  ok &= allof(big(x + 1 + 200 * y) == big(x(1) + 1, y(1) + 1));
  ok &= (min(x) == img_segmentation_get_xmin(bseg, k)) && (max(y) == img_segmentation_get_ymax(bseg, k));
}
check, "segments are uniform and boxed", ok;
check, "segments partition the image", allof(seen == 1);
