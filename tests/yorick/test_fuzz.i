/* test_fuzz.i -- the built-in fuzzer over every built-in: random argument
   lists of every Yorick type, thousands of calls each, from a fixed seed.
   RASTIX_FUZZ_CALLS (calls per built-in) and RASTIX_FUZZ_SEED (in 0..1)
   change the run. */
include, "image.i", 1;
include, "fuzzlib.i", 1;

/* ---------------------------------------------------------------- frame */
fz_entry, "_img_init", "any", [];
fz_entry, "img_get_version", "nilint",
  ["wrong number of arguments", "argument must be: nil, 0, 1 or 2"];
fz_entry, "is_image", "any", ["wrong number of arguments"];
for (_i = 1, _l = ["img_is_complex", "img_is_color", "img_is_rgb", "img_is_rgba",
                   "img_get_width", "img_get_height"]; _i <= numberof(_l); ++_i)
  fz_entry, _l(_i), "img", _(["wrong number of arguments"], fz_image_messages);
fz_entry, "img_get_type", "img",
  ["wrong number of arguments", "bad data type for an image", "bad dimensions for an image"];
fz_channel_messages = _(["wrong number of arguments", "bad color channel",
                         "image has no red channel", "image has no green channel",
                         "image has no blue channel", "image has no alpha channel"],
                        fz_image_messages);
fz_entry, "img_get_channel", "img int", fz_channel_messages;
for (_i = 1, _l = ["img_get_red", "img_get_green", "img_get_blue", "img_get_alpha"];
     _i <= numberof(_l); ++_i)
  fz_entry, _l(_i), "img", fz_channel_messages;

/* Entries of built-ins that this build lacks are skipped, so the table
   can name all of them. */

/* ---------------------------------------------------------------- kinds */
/* small integers around the edges of a few pixels, often, and extremes */
func fz_small(lo, hi)
{
  if (fz_chance(0.85)) return lo - 1 + fz_pick(hi - lo + 1);
  return fz_int_scalar();
}
func fz_gen_index(void) { return fz_small(-3, 7); }
func fz_gen_bound(void) { return fz_small(-3, 8); }
func fz_gen_shift(void) { return fz_small(-6, 6); }
func fz_gen_radius(void) { return fz_small(-1, 4); }
func fz_gen_indices(void)
{
  if (fz_chance(0.4)) return fz_gen_index();
  v = long(random(fz_pick(4)) * 7) - 1;
  if (fz_chance(0.1)) v(1) = fz_special_ints(fz_pick(numberof(fz_special_ints)));
  return (fz_chance(0.2) ? int(v) : v);
}
/* a dimension: a length, or a range with both ends */
func fz_gen_dim(void)
{
  k = fz_pick(10);
  if (k <= 3) return fz_small(0, 9);
  if (k == 4) return 1:5;
  if (k == 5) return 2:4;
  if (k == 6) return 0:2;
  if (k == 7) return 5:1;
  if (k == 8) return 1:6:2;
  if (k == 9) return -2:fz_pick(6);
  step = fz_chance(0.7) ? 1 : -1;
  return fz_pick(3):fz_pick(12):step;
}
/* six coefficients of an affine transform, sometimes singular or not
   numbers, sometimes the wrong count */
func fz_gen_coefs(void)
{
  c = [0.0, 1.0, 0.0, 0.0, 0.0, 1.0] + (random(6) - 0.5) * 4.0 * fz_pick(2);
  k = fz_pick(8);
  if (k == 1) c = [0.0, 1.0, 2.0, 0.0, 2.0, 4.0];
  else if (k == 2) c = array(0.0, 6);
  else if (k == 3) c(fz_pick(6)) = fz_special_reals(fz_pick(numberof(fz_special_reals)));
  else if (k == 4) c = c(1:fz_pick(5));
  else if (k == 5) c = reform(c, 2, 3);
  else if (k == 6) c = long(c);
  return c;
}
fz_kind, "index", fz_gen_index;
fz_kind, "bound", fz_gen_bound;
fz_kind, "shift", fz_gen_shift;
fz_kind, "radius", fz_gen_radius;
fz_kind, "indices", fz_gen_indices;
fz_kind, "dim", fz_gen_dim;
fz_kind, "coefs", fz_gen_coefs;

/* Handles: segmentations and chain pools held by the fuzzer for the whole
   run, with the reference count each segmentation must keep.  A text-like
   image (rows of equal blobs) gives chains. */
fz_seg_names = fz_pool_names = [];
fz_seg_nrefs = [];
if (is_func(img_segmentation_new)) {
  _text = array(char, 64, 24);
  for (_x = 3; _x <= 55; _x += 7) _text(_x:_x + 3, 5 + _x / 14:11 + _x / 14) = 200;
  _fz_seg1 = img_segmentation_new(_text, 0);
  _fz_seg2 = img_segmentation_new(long(random(7, 5) * 3), 1);
  fz_seg_names = ["_fz_seg1", "_fz_seg2"];
  fz_seg_nrefs = [1, 1];
  if (is_func(img_chainpool_new)) {
    _fz_pool1 = img_chainpool_new(_fz_seg1);
    if (!is_void(_fz_pool1)) {
      fz_pool_names = ["_fz_pool1"];
      fz_seg_nrefs(1) += 1;
    }
  }
  fz_handles = _(fz_seg_names, fz_pool_names);
}
func fz_held(names)
{
  return symbol_def(names(fz_pick(numberof(names))));
}
/* a segmentation: a held one, a fresh one, or a chain pool */
func fz_gen_seg(void)
{
  k = fz_pick(10);
  if (k <= 6) return fz_held(fz_seg_names);
  if (k <= 8) {
    if (catch(-1)) return fz_held(fz_seg_names);
    return img_segmentation_new(fz_image(), fz_real_scalar());
  }
  return (numberof(fz_pool_names) ? fz_held(fz_pool_names) : fz_junk());
}
/* a chain pool: a held one, a fresh one, or a segmentation */
func fz_gen_pool(void)
{
  k = fz_pick(10);
  if (k <= 6 && numberof(fz_pool_names)) return fz_held(fz_pool_names);
  if (k <= 8) {
    if (catch(-1)) return [];
    return img_chainpool_new(fz_held(fz_seg_names), lmin=2);
  }
  return fz_held(fz_seg_names);
}
fz_kind, "seg", fz_gen_seg;
fz_kind, "pool", fz_gen_pool;

/* No call may leave a reference behind, or take one away. */
func fz_check_references(name)
{
  for (k = 1; k <= numberof(fz_seg_names); ++k) {
    n = img_segmentation_get_nrefs(symbol_def(fz_seg_names(k)));
    if (n != fz_seg_nrefs(k))
      return swrite(format="held segmentation %d has %d references, want %d", k, n,
                    fz_seg_nrefs(k));
  }
  return string(0);
}
if (numberof(fz_seg_names)) fz_check_after_call = fz_check_references;

/* ---------------------------------------------------- comparison, resampling */
fz_extract_messages = _(["wrong number of arguments", "coefficients must be a 6-element array",
                         "operations not yet implemented for color or complex images",
                         "expecting a dimension length or a range", "invalid dimension length",
                         "range must be in the form start:stop[:step]",
                         "index range step has wrong sign", "step != 1 not yet implemented",
                         "coordinate transform is singular", "result image is too large"], fz_image_messages);
fz_entry, "img_extract_rectangle", "img dim dim", fz_extract_messages;
fz_entry, "img_extract_rectangle", "img dim dim coefs", fz_extract_messages;
fz_entry, "img_extract_rectangle", "img dim dim real real real real real real",
  fz_extract_messages;
/* a result of a few thousand million pixels may be allocated, and filled */
func fz_guard_extract(n, a1, a2, a3, a4)
{
  return !fz_between(a2, 10000, 1e13) && !fz_between(a3, 10000, 1e13);
}
fz_guard, "img_extract_rectangle", fz_guard_extract;
fz_noise_messages = _(["wrong number of arguments", "out of range sub-image bound(s)",
                       "bad pixel type"], fz_image_messages);
fz_entry, "img_estimate_noise", "img", fz_noise_messages;
fz_entry, "img_estimate_noise", "img int", fz_noise_messages;
fz_entry, "img_estimate_noise", "img bound bound bound bound", fz_noise_messages;
fz_entry, "img_estimate_noise", "img bound bound bound bound int", fz_noise_messages;
fz_entry, "img_cost_l2",
  "img bound bound bound bound img bound bound bound bound shift shift real real",
  _(["wrong number of arguments", "incompatible image types",
     "operation not yet implemented for complex or color images",
     "scale factor must be non-negative", "out of range sub-image bound(s)", "bad pixel type"],
    fz_image_messages);

/* ---------------------------------------------------------------- morphology */
fz_morph_messages = _(["wrong number of arguments",
                       "radius of structuring element must be non-negative",
                       "radius of structuring element is too large", "bad pixel type"],
                      fz_image_messages);
for (_i = 1, _l = ["img_morph_erosion", "img_morph_dilation", "img_morph_opening",
                   "img_morph_closing"]; _i <= numberof(_l); ++_i)
  fz_entry, _l(_i), "img radius", fz_morph_messages;
/* the table of a radius of a few thousand million entries may be
   allocated, and filled */
func fz_guard_morph(n, a1, a2, a3, a4) { return !fz_between(a2, 100000, 4e9); }
for (_i = 1; _i <= numberof(_l); ++_i) fz_guard, _l(_i), fz_guard_morph;
fz_guard, "img_morph_lmin_lmax", fz_guard_morph;
fz_entry, "img_morph_lmin_lmax", "img radius any any",
  _(fz_morph_messages, "LMIN and LMAX must be simple variables");

/* ---------------------------------------------------------------- segmentation */
fz_seg_messages = ["expecting an img_segmentation object"];
fz_entry, "img_segmentation_new", "img real",
  _(["wrong number of arguments", "insufficient memory", "bad pixel type",
     "image too large to segment (at most 32767 pixels wide and high)"], fz_image_messages);
for (_i = 1, _l = ["number", "nrefs", "image_width", "image_height"]; _i <= numberof(_l); ++_i)
  fz_entry, "img_segmentation_get_" + _l(_i), "seg",
    _(["wrong number of arguments"], fz_seg_messages);
fz_entry, "img_segmentation_select", "seg indices",
  _(["wrong number of arguments", "insufficient memory", "out of range index"], fz_seg_messages);
for (_i = 1, _l = ["count", "xmin", "xmax", "ymin", "ymax", "xcen", "ycen", "width", "height"];
     _i <= numberof(_l); ++_i)
  fz_entry, "img_segmentation_get_" + _l(_i), "seg index",
    _(["wrong number of arguments", "out of range index"], fz_seg_messages);
for (_i = 1, _l = ["x", "y", "link"]; _i <= numberof(_l); ++_i)
  fz_entry, "img_segmentation_get_" + _l(_i), "seg index",
    _(["wrong number of arguments", "out of bound index"], fz_seg_messages);

/* ---------------------------------------------------------------- chains */
fz_pool_messages = ["expecting an img_chainpool object"];
fz_keyword_messages = ["bad absolute size tolerance (SATOL)", "bad relative size tolerance (SRTOL)",
  "bad minimun relative distance between characters (DRMIN)",
  "bad maximum relative distance between characters (DRMAX)",
  "bad value for maximum slope (SLOPE)", "bad absolute alignement tolerance (AATOL)",
  "bad relative alignement tolerance (ARTOL)", "bad precision (PREC)",
  "bad minimum number of characters per chain (LMIN)",
  "bad maximum number of characters per chain (LMAX)"];
fz_entry, "img_chainpool_new", "seg",
  _(["wrong number of arguments", "not enough memory", "bad argument"], fz_keyword_messages,
    fz_seg_messages);
/* a keyword value: nil (the default), a value near the accepted range,
   an extreme, or anything */
func fz_kwvalue(void)
{
  k = fz_pick(8);
  if (k <= 3) return [];
  if (k <= 5) return (random() - 0.2) * 4.0;
  if (k == 6) return fz_small(-1, 12);
  if (k == 7) return fz_real_scalar();
  return fz_junk();
}
func fz_segments(s)
{
  if (catch(-1)) return 0;
  return img_segmentation_get_number(s);
}
func fz_call_chainpool(f, a1, a2, a3, a4)
{
  if (catch(-1)) return catch_message;
  k1 = fz_kwvalue(); k2 = fz_kwvalue(); k3 = fz_kwvalue(); k4 = fz_kwvalue();
  k5 = fz_kwvalue(); k6 = fz_kwvalue(); k7 = fz_kwvalue(); k8 = fz_kwvalue();
  k9 = fz_kwvalue(); k10 = fz_kwvalue();
  /* Wide distances on a long dotted line make the number of chains grow
     exponentially with the number of dots: keep such calls small. */
  if (structof(k4) == double && !dimsof(k4)(1) && !ieee_test(k4) && k4 > 2.5 &&
      fz_segments(a1) > 40) k4 = 2.5;
  r = fz_wrap(_fz_guard_below,
              f(a1, satol=k1, srtol=k2, drmin=k3, drmax=k4, slope=k5, aatol=k6, artol=k7,
                prec=k8, lmin=k9, lmax=k10), _fz_guard_above);
  return string(0);
}
fz_caller, "img_chainpool_new", fz_call_chainpool;
for (_i = 1, _l = ["number", "image_width", "image_height", "segmentation"];
     _i <= numberof(_l); ++_i)
  fz_entry, "img_chainpool_get_" + _l(_i), "pool",
    _(["wrong number of arguments"], fz_pool_messages);
for (_i = 1, _l = ["segments", "vertical_shear", "horizontal_shear", "xmin", "xmax", "ymin",
                   "ymax", "length"]; _i <= numberof(_l); ++_i)
  fz_entry, "img_chainpool_get_" + _l(_i), "pool index",
    _(["wrong number of arguments", "out of bound index"], fz_pool_messages);

/* ---------------------------------------------------------------- spots */
fz_entry, "img_detect_spot", "img real real real real real real",
  _(["wrong number of arguments", "bad image type"], fz_image_messages);

/* ---------------------------------------------------------------- conversion */
func fz_gen_pixel_type(void) { return fz_small(-1, 16); }
fz_kind, "pixel_type", fz_gen_pixel_type;
fz_entry, "img_convert", "img pixel_type",
  _(["wrong number of arguments", "bad pixel type"], fz_image_messages);

/* ---------------------------------------------------------------- threads */
/* Small counts, so that the other built-ins run on changing numbers of
   threads meanwhile; counts out of range are refused. */
func fz_gen_thread_count(void) { return fz_chance(0.3) ? [] : fz_small(-2, 20); }
fz_kind, "thread_count", fz_gen_thread_count;
fz_entry, "img_threads", "thread_count",
  ["wrong number of arguments", "number of threads must be from 0 to 1024"];

/* ---------------------------------------------------------------- threshold */
fz_threshold_messages = _(["wrong number of arguments", "bad pixel type", "bad radius",
                           "bad contrast"], fz_image_messages);
fz_entry, "img_local_threshold", "img radius real", fz_threshold_messages;
fz_entry, "img_local_threshold", "img radius real int", fz_threshold_messages;

/* ---------------------------------------------------------------- image files */
/* Files in one folder of the build: good ones, cut ones, a text, a
   folder, a missing name; writes go to the same folder under every kind
   of extension. */
_fz_dir = "fuzz_image_files";
mkdirp, _fz_dir;
fz_read_names = _fz_dir + "/" + ["missing.png", "sub", "text.png"];
if (is_func(img_write)) {
  mkdirp, _fz_dir + "/sub";
  _f = open(_fz_dir + "/text.png", "w");
  write, _f, "not an image";
  close, _f;
  _img = char(indgen(0:255:4)(, -:1:9));
  _rgb = char(indgen(0:255:2)(-:1:3, , -:1:5) / 3 * [1, 2, 3]);
  _kinds = save(grey_png = _img, rgb_png = _rgb, wide_png = long(_img) * 250,
                grey_jpg = _img, rgb_jpg = _rgb);
  for (_i = 1; _i <= _kinds(*); ++_i) {
    _name = _fz_dir + "/" + strpart(_kinds(*, _i), 1:-4) + "." + strpart(_kinds(*, _i), -2:0);
    img_write, _name, _kinds(noop(_i));
    _f = open(_name, "rb");
    _b = array(char, sizeof(_f));
    _read, _f, 0, _b;
    close, _f;
    _cut = _name + ".cut";
    _f = open(_cut, "wb");
    _write, _f, 0, _b(1:numberof(_b) * 2 / 3);
    close, _f;
    fz_read_names = _(fz_read_names, _name, _cut);
  }
}
func fz_gen_read_name(void)
{
  return fz_chance(0.85) ? fz_read_names(fz_pick(numberof(fz_read_names))) : fz_junk();
}
func fz_gen_write_name(void)
{
  ext = [".png", ".jpg", ".jpeg", ".PNG", ".tif", ""];
  return fz_chance(0.85) ? _fz_dir + "/out" + ext(fz_pick(numberof(ext))) : fz_junk();
}
fz_kind, "read_name", fz_gen_read_name;
fz_kind, "write_name", fz_gen_write_name;
fz_entry, "img_read", "read_name",
  ["wrong number of arguments", "img_read: expecting a file name", "insufficient memory",
   "img_read: cannot open *", "img_read: " + _fz_dir + "/*"];
fz_entry, "img_write", "write_name img",
  _(["wrong number of arguments", "img_write: expecting a file name", "insufficient memory",
     "img_write: cannot write *", "img_write: " + _fz_dir + "/*",
     "img_write: text is not named .png, .jpg or .jpeg",
     "img_write: a PNG file holds char, short, int, long, RGB or RGBA images",
     "img_write: a JPEG file holds char or RGB images",
     "img_write: 16-bit grey values must lie in 0..65535"], fz_image_messages);
/* ---------------------------------------------------------------- text lines */
/* Random pages and keywords; the outputs are variables or values. */
fz_lines_messages = _(["wrong number of arguments", "bad pixel type", "bad radius",
                       "bad contrast", "bad hmin", "bad hmax", "bad dark", "insufficient memory"],
                      fz_image_messages);
func fz_call_text_lines(f, a1, a2, a3, a4)
{
  if (catch(-1)) return catch_message;
  k1 = fz_kwvalue(); k2 = fz_kwvalue(); k3 = fz_kwvalue(); k4 = fz_kwvalue();
  k5 = fz_kwvalue();
  if (fz_chance(0.5)) k2 = fz_gen_radius();
  boxes = owners = [];
  if (fz_chance(0.4)) {
    r = fz_wrap(_fz_guard_below, f(a1, dark=k1, radius=k2, contrast=k3, hmin=k4, hmax=k5),
                _fz_guard_above);
  } else if (fz_chance(0.5)) {
    r = fz_wrap(_fz_guard_below, f(a1, boxes, owners, dark=k1, radius=k2, contrast=k3,
                                   hmin=k4, hmax=k5), _fz_guard_above);
  } else {
    r = fz_wrap(_fz_guard_below, f(a1, a2, a3), _fz_guard_above);
  }
  return string(0);
}
fz_entry, "img_text_lines", "img any any", fz_lines_messages;
fz_caller, "img_text_lines", fz_call_text_lines;

/* Every built-in of builtins/builtins.list has an entry here. */
_listed = rdfile(test_source_dir + "builtins/builtins.list");
_listed = _listed(where(strgrep("^[A-Za-z_][A-Za-z_0-9]*$", _listed)(2, ) > 0));
for (_i = 1; _i <= numberof(_listed); ++_i)
  check, "fuzzer table has " + _listed(_i), anyof(fz_names == _listed(_i));

/* ---------------------------------------------------------------- run */
_calls = get_env("RASTIX_FUZZ_CALLS");
_calls = _calls ? tonum(_calls) : 3000;
_seed = get_env("RASTIX_FUZZ_SEED");
random_seed, (_seed ? tonum(_seed) : 0.3183);
_t0 = array(double, 3);
timer, _t0;
fz_verbose = strlen(get_env("RASTIX_FUZZ_VERBOSE")) > 0;
_faults = fz_run(long(_calls));
img_threads, 0;
_t1 = array(double, 3);
timer, _t1;
_called = fz_names(where(fz_per_entry));  /* entries of one built-in are adjacent */
_ncalled = numberof(_called) - (numberof(_called) > 1 ? sum(_called(2:) == _called(:-1)) : 0);
write, format="fuzzer: %d built-ins, %d calls (%d skipped), %d errors caught, %d faults, %.1f s\n",
  _ncalled, fz_calls, fz_skipped, fz_errors, _faults, (_t1 - _t0)(3);
/* Let the held handles go: what they leaked becomes unreachable, for the
   leak check at exit. */
_fz_seg1 = _fz_seg2 = _fz_pool1 = [];
check, "built-in fuzzer finds no fault", _faults == 0;
