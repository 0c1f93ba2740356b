/* Chain pools: construction with keywords, their checks and messages, the
   queries and their indices, and the references the objects hold. */
include, "image.i", 1;

/* A page with a row of three 20 x 20 squares 35 pixels apart and, when
   FOURTH, a fourth one 35 further and 8 lower. */
func chains_page(fourth)
{
  img = array(char, 160, 60);
  for (k = 0; k < 3; ++k) img(11 + 35 * k : 30 + 35 * k, 21:40) = 255;
  if (fourth) img(116:135, 29:48) = 255;
  return img;
}

seg = img_segmentation_new(chains_page(1), 0);
n = img_segmentation_get_number(seg);
xmin = img_segmentation_get_xmin(seg);
ymin = img_segmentation_get_ymin(seg);
sq = [where(xmin == 10 & ymin == 20)(1), where(xmin == 45 & ymin == 20)(1),
      where(xmin == 80 & ymin == 20)(1), where(xmin == 115 & ymin == 28)(1)];

/* Construction and the two chains sharing squares 2 and 3. */
pool = img_chainpool_new(seg);
check, "pool type", typeof(pool) == "img_chainpool";
check_same, "number", img_chainpool_get_number(pool), 2;
check_same, "width", img_chainpool_get_image_width(pool), 160;
check_same, "height", img_chainpool_get_image_height(pool), 60;
check_same, "chain 1", img_chainpool_get_segments(pool, 1), sq(1:3);
check_same, "chain 2", img_chainpool_get_segments(pool, 2), sq(2:4);
check_same, "chain 0 is the last", img_chainpool_get_segments(pool, 0), sq(2:4);
check_same, "chain -1", img_chainpool_get_segments(pool, -1), sq(1:3);
idx = img_chainpool_get_segments(pool, 1);
check_same, "segments usable", [img_segmentation_get_xmin(seg, idx(1)),
  img_segmentation_get_xmin(seg, idx(2)), img_segmentation_get_xmin(seg, idx(3))], [10, 45, 80];
check_same, "lengths", img_chainpool_get_length(pool), [3, 3];
check_same, "length 1", img_chainpool_get_length(pool, 1), 3;
check_same, "hshear", img_chainpool_get_horizontal_shear(pool), [0.0, 0.0];
vs = img_chainpool_get_vertical_shear(pool);
check, "vshear", structof(vs) == double && abs(vs(1)) < 1e-12 && vs(2) > 0.05;
check_same, "vshear one", img_chainpool_get_vertical_shear(pool, 2), vs(2);
check, "box", abs(img_chainpool_get_xmin(pool, 1) - 10) < 1e-9 &&
  abs(img_chainpool_get_xmax(pool, 1) - 99) < 1e-9 &&
  abs(img_chainpool_get_ymin(pool, 1) - 20) < 1e-9 &&
  abs(img_chainpool_get_ymax(pool, 1) - 39) < 1e-9;
for (k = 1; k <= 2; ++k) {
  check_same, "xmin vector " + pr1(k), img_chainpool_get_xmin(pool)(k), img_chainpool_get_xmin(pool, k);
  check_same, "xmax vector " + pr1(k), img_chainpool_get_xmax(pool)(k), img_chainpool_get_xmax(pool, k);
  check_same, "ymin vector " + pr1(k), img_chainpool_get_ymin(pool)(k), img_chainpool_get_ymin(pool, k);
  check_same, "ymax vector " + pr1(k), img_chainpool_get_ymax(pool)(k), img_chainpool_get_ymax(pool, k);
}
check_same, "xmin 0", img_chainpool_get_xmin(pool, 0), img_chainpool_get_xmin(pool, 2);

/* References: the pool keeps its segmentation, a handle taken from it
   adds one, and the segmentation outlives the variable that made it. */
check_same, "nrefs with pool", img_segmentation_get_nrefs(seg), 2;
s2 = img_chainpool_get_segmentation(pool);
check_same, "nrefs with handle", img_segmentation_get_nrefs(seg), 3;
s2 = [];
check_same, "nrefs handle dropped", img_segmentation_get_nrefs(seg), 2;
seg = [];
s3 = img_chainpool_get_segmentation(pool);
check_same, "pool keeps seg", img_segmentation_get_nrefs(s3), 2;
check_same, "seg still readable", img_segmentation_get_number(s3), n;
pool = [];
check_same, "pool dropped", img_segmentation_get_nrefs(s3), 1;
seg = s3;
s3 = [];

/* A second construction from the same segmentation, and one from a
   selection copied from it, find the same chains. */
p1 = img_chainpool_new(seg);
p2 = img_chainpool_new(seg);
sel = img_segmentation_select(seg, sq(4:1:-1));
p3 = img_chainpool_new(sel);
check_same, "reuse xmin", img_chainpool_get_xmin(p2), img_chainpool_get_xmin(p1);
check_same, "reuse vshear", img_chainpool_get_vertical_shear(p2), img_chainpool_get_vertical_shear(p1);
check_same, "selection xmin", img_chainpool_get_xmin(p3), img_chainpool_get_xmin(p1);
check_same, "selection order", img_chainpool_get_segments(p3, 1), [4, 3, 2];
p1 = p2 = p3 = sel = [];

/* Nil results: no aligned pair, a single segment, lmin too large. */
check, "nil lmin", is_void(img_chainpool_new(seg, lmin=4));
check, "nil one segment", is_void(img_chainpool_new(img_segmentation_new(array(0.0, 5, 5), 0)));
far = array(char, 200, 60);
far(11:30, 21:40) = 1;
far(91:110, 21:40) = 1;
far(171:190, 21:40) = 1;
check, "nil far apart", is_void(img_chainpool_new(img_segmentation_new(far, 0)));

/* A pool whose every candidate failed its fit has no chains: queries
   without an index give nil. */
tilt = array(char, 160, 140);
for (k = 0; k < 3; ++k) tilt(11 + 35 * k : 32 + 35 * k, 81 - 6 * k : 102 - 6 * k) = 1;
empty = img_chainpool_new(img_segmentation_new(tilt, 0), prec=0);
check_same, "no chains", img_chainpool_get_number(empty), 0;
check, "no chains nil", is_void(img_chainpool_get_xmin(empty)) && is_void(img_chainpool_get_length(empty));
check_error, "no chains index", "img_chainpool_get_xmin(empty, 1)", "out of bound index";
check_error, "no chains segments", "img_chainpool_get_segments(empty, 0)", "out of bound index";
empty = [];

/* Keywords: defaults, accepted limits, the given-only checks, types. */
pool = img_chainpool_new(seg);
check, "drmin above default drmax", !error_of("x = img_chainpool_new(seg, drmin=3)");
check, "lmin above default lmax", is_void(img_chainpool_new(seg, lmin=11));
check, "slope 2", !is_void(img_chainpool_new(seg, slope=2));
check, "integer keywords", !is_void(img_chainpool_new(seg, satol=2, srtol=0, drmin=0, aatol=2,
                                                      artol=1, prec=0, lmin=3, lmax=3));
check, "nil keyword is default", img_chainpool_get_number(img_chainpool_new(seg, slope=[], lmax=[])) == 2;
special = [0.0, 0.0, 0.0];
ieee_set, special, [1, 2, 1];
inf = special(1);
nan = special(2);
ninf = -special(3);
check, "infinite tolerances", !is_void(img_chainpool_new(seg, satol=inf, aatol=inf, prec=inf,
                                                         drmax=inf));
check, "lmax equal lmin", !is_void(img_chainpool_new(seg, lmin=3, lmax=3));
msgs = ["bad absolute size tolerance (SATOL)",
        "bad relative size tolerance (SRTOL)",
        "bad minimun relative distance between characters (DRMIN)",
        "bad maximum relative distance between characters (DRMAX)",
        "bad value for maximum slope (SLOPE)",
        "bad absolute alignement tolerance (AATOL)",
        "bad relative alignement tolerance (ARTOL)",
        "bad precision (PREC)",
        "bad minimum number of characters per chain (LMIN)",
        "bad maximum number of characters per chain (LMAX)"];
bad = [
  /* keyword code                        message index */
  "satol=-1",                            "1",
  "satol=-0.001",                        "1",
  "satol=\"2\"",                         "1",
  "satol=[2]",                           "1",
  "satol=1i",                            "1",
  "srtol=-1",                            "2",
  "drmin=-0.5",                          "3",
  "drmin=3, drmax=2.5",                  "4",
  "drmax=0.3",                           "4",
  "drmax=-1",                            "4",
  "slope=2.5",                           "5",
  "slope=-0.1",                          "5",
  "slope=inf",                           "5",
  "aatol=0",                             "6",
  "aatol=ninf",                          "6",
  "satol=ninf",                          "1",
  "artol=0",                             "7",
  "prec=-1",                             "8",
  "lmin=1",                              "9",
  "lmin=3.0",                            "9",
  "lmin=\"3\"",                          "9",
  "lmax=2",                              "10",
  "lmin=5, lmax=4",                      "10",
  "lmax=4.5",                            "10",
  /* checked in order: the first bad keyword wins */
  "lmax=1, satol=-1",                    "1",
  "prec=-1, slope=3",                    "5"];
bad = reform(bad, 2, numberof(bad) / 2);
for (k = 1; k <= dimsof(bad)(3); ++k)
  check_error, "keyword " + bad(1, k), "x = img_chainpool_new(seg, " + bad(1, k) + ")",
    msgs(long(tonum(bad(2, k))));
names = ["satol", "srtol", "drmin", "drmax", "slope", "aatol", "artol", "prec"];
for (k = 1; k <= numberof(names); ++k)
  check_error, "NaN " + names(k), "x = img_chainpool_new(seg, " + names(k) + "=nan)", msgs(k);
check_error, "unknown keyword", "x = img_chainpool_new(seg, lmim=3)", "unrecognized keyword: lmim";

/* Arguments. */
check_error, "no argument", "img_chainpool_new", "wrong number of arguments";
check_error, "keywords only", "x = img_chainpool_new(lmin=3)", "wrong number of arguments";
check_error, "not a segmentation", "x = img_chainpool_new(pool)",
  "expecting argument of type img_segmentation";
check_error, "array for a segmentation", "x = img_chainpool_new([1, 2])",
  "expecting argument of type img_segmentation";
check, "second positional ignored", img_chainpool_get_number(img_chainpool_new(seg, 7, lmin=99)) == 2;
check_error, "keyword before second positional", "x = img_chainpool_new(seg, lmin=1, 7)",
  msgs(9);
check_error, "pool expected", "img_chainpool_get_number(seg)",
  "expecting argument of type img_chainpool";
check_error, "pool expected array", "img_chainpool_get_xmin(1)",
  "expecting argument of type img_chainpool";
whole = ["number", "image_width", "image_height", "segmentation"];
for (k = 1; k <= numberof(whole); ++k) {
  check_error, whole(k) + " count 0", "img_chainpool_get_" + whole(k), "wrong number of arguments";
  check_error, whole(k) + " count 2", "img_chainpool_get_" + whole(k) + "(pool, 1)",
    "wrong number of arguments";
}
fields = ["vertical_shear", "horizontal_shear", "xmin", "xmax", "ymin", "ymax", "length"];
for (k = 1; k <= numberof(fields); ++k) {
  f = "img_chainpool_get_" + fields(k);
  check_error, fields(k) + " count", f + "(pool, 1, 2)", "wrong number of arguments";
  check_error, fields(k) + " count 0", f, "wrong number of arguments";
  check_error, fields(k) + " n+1", f + "(pool, 3)", "out of bound index";
  check_error, fields(k) + " -n", f + "(pool, -2)", "out of bound index";
  check_error, fields(k) + " real index", f + "(pool, 1.5)", "expecting scalar integer argument";
}
check_same, "length type", structof(img_chainpool_get_length(pool, 1)), long;
check_same, "xmin type", structof(img_chainpool_get_xmin(pool, 1)), double;
check_error, "segments count", "img_chainpool_get_segments(pool)", "wrong number of arguments";
check_error, "segments n+1", "img_chainpool_get_segments(pool, 3)", "out of bound index";
check_error, "segments -n", "img_chainpool_get_segments(pool, -2)", "out of bound index";

/* Pools built many times over, dropped in every order: the sanitizer run
   checks that nothing leaks. */
for (k = 1; k <= 20; ++k) {
  s = img_segmentation_new(chains_page(k % 2), 0);
  p = img_chainpool_new(s, lmin=2 + k % 3);
  if (k % 3) s = [];
  q = is_void(p) ? [] : img_chainpool_get_segmentation(p);
  p = [];
}
s = p = q = [];
