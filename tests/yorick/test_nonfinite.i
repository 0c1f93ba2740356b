/* test_nonfinite.i -- NaN, infinities, -0.0 and the largest doubles given
   to every built-in that takes real pixels or real parameters.  The
   interpreter runs with floating-point traps on, so a careless comparison
   or conversion inside a built-in would stop it with SIGFPE. */
include, "image.i", 1;
include, "ieee.i", 1;

nan = [0.0, 0.0, 0.0];  /* ieee_set changes arrays, not scalars */
ieee_set, nan, [2, 1, -1];
pinf = nan(2);
ninf = nan(3);
nan = nan(1);
big = 1.7976931348623157e308;
/* 4 x 3 images holding each special value (built without arithmetic on
   them, which would trap). */
special = [[nan, pinf, ninf, -0.0], [big, -big, 0.5 * big, 1.0], [nan, -0.0, 2.0, -big]];
fspecial = float([[nan, pinf, ninf, -0.0], [3.4028234663852886e38, 0.0, 1.0, 1.0],
                  [nan, -0.0, 2.0, -3.4028234663852886e38]]);
zspecial = array(complex, 4, 3);
zspecial.re = special;
zspecial.im = special(::-1, );

/* ---------------------------------------------------------------- frame */
for (t = 1; t <= 3; ++t) {
  img = (t == 1 ? special : (t == 2 ? fspecial : zspecial));
  name = ["double", "float", "complex"](t);
  check_same, "is_image on " + name + " non-finite pixels", is_image(img), (t == 3 ? 2n : 1n);
  check_same, "img_get_width on " + name, img_get_width(img), 4;
  check_same, "img_get_height on " + name, img_get_height(img), 3;
  check_same, "img_get_type on " + name, img_get_type(img), [5, 4, 6](t);
  check_same, "img_is_complex on " + name, img_is_complex(img), (t == 3 ? 1n : 0n);
  check_error, "img_get_red on " + name, "img_get_red(" + ["special", "fspecial",
    "zspecial"](t) + ")", "image has no red channel";
}
for (k = 1; k <= 4; ++k) {
  v = [nan, pinf, -0.0, big](k);
  check_error, swrite(format="img_get_channel with channel %g", v),
    "img_get_channel(array(char, 3, 2, 2), v)", "expecting scalar integer argument";
  check_error, swrite(format="img_get_version with %g", v),
    "img_get_version(v)", "expecting scalar integer argument";
}
