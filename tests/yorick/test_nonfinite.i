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

/* ---------------------------------------------------------------- comparison */
if (is_func(img_extract_rectangle)) {
  /* A zero weight times an infinity is NaN, so the bilinear samples of
     non-finite pixels are NaN; the largest finite values pass unchanged. */
  r = img_extract_rectangle(special, 4, 3);
  check, "img_extract_rectangle of non-finite pixels",
    structof(r) == double && allof(dimsof(r) == [2, 4, 3]);
  check_same, "img_extract_rectangle of float non-finite pixels",
    dimsof(img_extract_rectangle(fspecial, 4, 3)), [2, 4, 3];
  extreme = [[big, -big], [2.2250738585072014e-308, -0.0]];
  check_same, "img_extract_rectangle copies the extreme doubles",
    img_extract_rectangle(extreme, 2, 2), extreme;
  for (k = 1; k <= 4; ++k) {
    v = [nan, pinf, ninf, big](k);
    c = [0.0, 1.0, 0.0, 0.0, 0.0, 1.0];
    for (j = 1; j <= 6; ++j) {
      c2 = c;
      c2(j) = v;
      msg = error_of("r = img_extract_rectangle(special, 3, 2, c2)");
      check, swrite(format="img_extract_rectangle with coefficient %d = %g", j, v),
        !msg || msg == "coordinate transform is singular";
    }
  }
}
if (is_func(img_cost_l2)) {
  one = array(1.0, 4, 3);
  check_same, "img_cost_l2 of non-finite pixels is NaN",
    img_cost_l2(special, 1, 0, 1, 0, one, 1, 0, 1, 0, 0, 0, 0.0, 0.0) != 0.0, 1n;
  check_same, "img_cost_l2 with a NaN scale factor",
    img_cost_l2(one, 1, 0, 1, 0, one, 1, 0, 1, 0, 0, 0, 0.0, nan), nan;
  check_same, "img_cost_l2 with a scale factor of -0 is the mean",
    img_cost_l2(one, 1, 0, 1, 0, one, 1, 0, 1, 0, 5, 0, 0.0, -0.0), 1.0;
  check_same, "img_cost_l2 with an infinite scale factor",
    img_cost_l2(one, 1, 0, 1, 0, one, 1, 0, 1, 0, 5, 0, 0.0, pinf), pinf;
  for (k = 1; k <= 4; ++k) {
    v = [nan, pinf, ninf, big](k);
    msg = error_of("r = img_cost_l2(special, 1, 0, 1, 0, fspecial, 1, 0, 1, 0, 1, -1, v, big)");
    check, swrite(format="img_cost_l2 with background %g", v), !msg;
  }
  check_error, "img_cost_l2 with a scale factor of -inf",
    "img_cost_l2(one, 1, 0, 1, 0, one, 1, 0, 1, 0, 0, 0, 0.0, ninf)",
    "scale factor must be non-negative";
}
if (is_func(img_estimate_noise)) {
  r = img_estimate_noise(special);
  check, "img_estimate_noise of non-finite pixels is NaN", r != r;
  check_same, "img_estimate_noise of the largest doubles",
    img_estimate_noise([[big, big], [big, big]]), 0.0;
  check_same, "img_estimate_noise overflowing to infinity",
    img_estimate_noise([[big, -big], [-big, big]]), pinf;
}

/* ---------------------------------------------------------------- spots */
if (is_func(img_detect_spot)) {
  spot = array(0.0, 5, 5);
  spot(3, 3) = 10.0;
  check_same, "img_detect_spot finds the spot", img_detect_spot(spot, 1, 0.5, 0.25, 1, 0, 0)(3, 3), 1n;
  for (k = 1; k <= 4; ++k) {
    v = [nan, pinf, ninf, big](k);
    for (j = 1; j <= 6; ++j) {
      p = [1.0, 0.5, 0.25, 1.0, 0.0, 0.0];
      p(j) = v;
      f = img_detect_spot(spot, p(1), p(2), p(3), p(4), p(5), p(6));
      check, swrite(format="img_detect_spot with parameter %d = %g", j, v),
        structof(f) == int && allof(dimsof(f) == [2, 5, 5]) && (v == v || noneof(f));
    }
  }
  check_same, "img_detect_spot on non-finite pixels", img_detect_spot(special, 1, 0.5, 0.25, 1, 0, 0),
    array(0n, 4, 3);
  check_same, "img_detect_spot on float non-finite pixels",
    dimsof(img_detect_spot(fspecial, big, big, big, 0, 0, 0)), [2, 4, 3];
}

/* ---------------------------------------------------------------- segmentation */
if (is_func(img_segmentation_new)) {
  check_same, "img_segmentation_new with a NaN threshold links nothing",
    img_segmentation_get_number(img_segmentation_new(array(1.0, 3, 2), nan)), 6;
  check_same, "img_segmentation_new: equal infinities linked at threshold 0",
    img_segmentation_get_number(img_segmentation_new([[pinf, pinf, 1.0]], 0)), 2;
  check_same, "img_segmentation_new: infinities not linked at a non-zero threshold",
    img_segmentation_get_number(img_segmentation_new([[pinf, pinf, 1.0]], 1)), 3;
  check_same, "img_segmentation_new: NaN pixels stand alone",
    img_segmentation_get_number(img_segmentation_new([[nan, nan, nan]], pinf)), 3;
  check_same, "img_segmentation_new: -0 equals 0",
    img_segmentation_get_number(img_segmentation_new([[-0.0, 0.0]], 0)), 1;
  /* A real threshold converted to an integer pixel type: no trap, whatever
     the value it becomes. */
  for (k = 1; k <= 4; ++k) {
    v = [nan, pinf, ninf, big](k);
    check, swrite(format="img_segmentation_new of chars with threshold %g", v),
      img_segmentation_get_number(img_segmentation_new(char([[1, 2], [3, 4]]), v)) >= 1;
    check, swrite(format="img_segmentation_new of longs with threshold %g", v),
      img_segmentation_get_number(img_segmentation_new([[1, 2], [3, 4]], v)) >= 1;
  }
  if (is_func(img_chainpool_new)) {
    seg = img_segmentation_new(array(char, 8, 8), 0);
    kw = ["satol", "srtol", "drmin", "drmax", "slope", "aatol", "artol", "prec"];
    msg = ["bad absolute size tolerance (SATOL)", "bad relative size tolerance (SRTOL)",
           "bad minimun relative distance between characters (DRMIN)",
           "bad maximum relative distance between characters (DRMAX)",
           "bad value for maximum slope (SLOPE)", "bad absolute alignement tolerance (AATOL)",
           "bad relative alignement tolerance (ARTOL)", "bad precision (PREC)"];
    for (j = 1; j <= numberof(kw); ++j)
      check_error, "img_chainpool_new with " + kw(j) + "=NaN",
        "img_chainpool_new(seg, " + kw(j) + "=nan)", msg(j);
    check_error, "img_chainpool_new with slope=inf", "img_chainpool_new(seg, slope=pinf)",
      "bad value for maximum slope (SLOPE)";
    msg = error_of("img_chainpool_new(seg, lmin=nan)");
    check, "img_chainpool_new with lmin=NaN", msg == "expecting scalar integer argument" ||
      msg == "bad minimum number of characters per chain (LMIN)";
    check, "img_chainpool_new with huge tolerances",
      is_void(img_chainpool_new(seg, satol=big, srtol=big, drmax=big, aatol=big, artol=big,
                                prec=big));
  }
}

/* ---------------------------------------------------------------- morphology */
if (is_func(img_morph_erosion)) {
  /* A NaN neighbour is ignored, a NaN centre stays; infinities order. */
  row = [[nan, 1.0, pinf, ninf, -0.0, big]];
  check_same, "img_morph_erosion of non-finite pixels", img_morph_erosion(row, 1),
    [[nan, 1.0, ninf, ninf, ninf, -0.0]];
  check_same, "img_morph_dilation of non-finite pixels", img_morph_dilation(row, 1),
    [[nan, pinf, pinf, pinf, big, big]];
  check_same, "img_morph_opening of float non-finite pixels",
    dimsof(img_morph_opening(fspecial, 2)), [2, 4, 3];
  check_same, "img_morph_closing of non-finite pixels", dimsof(img_morph_closing(special, 1)),
    [2, 4, 3];
  img_morph_lmin_lmax, special, 1, lo, hi;
  check, "img_morph_lmin_lmax of non-finite pixels", lo(1, 1) != lo(1, 1) && hi(2, 1) == pinf;
  check_error, "img_morph_erosion with a NaN radius", "img_morph_erosion(special, nan)",
    "expecting scalar integer argument";
}
