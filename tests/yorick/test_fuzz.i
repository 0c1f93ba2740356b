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

/* ---------------------------------------------------------------- run */
_calls = get_env("RASTIX_FUZZ_CALLS");
_calls = _calls ? tonum(_calls) : 3000;
_seed = get_env("RASTIX_FUZZ_SEED");
random_seed, (_seed ? tonum(_seed) : 0.3183);
_t0 = array(double, 3);
timer, _t0;
_faults = fz_run(long(_calls));
_t1 = array(double, 3);
timer, _t1;
write, format="fuzzer: %d built-ins, %d calls, %d errors caught, %d faults, %.1f s\n",
  numberof(fz_names), fz_calls, fz_errors, _faults, (_t1 - _t0)(3);
check, "built-in fuzzer finds no fault", _faults == 0;
