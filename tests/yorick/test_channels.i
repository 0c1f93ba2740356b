/* Colour channels: which byte each built-in takes, the result's type and
   shape, and the messages in their order. */
include, "image.i", 1;

rgb = char(reform(indgen(0:3*5*4-1) % 256, [3, 3, 5, 4]));
rgba = char(reform(indgen(0:4*5*4-1) % 256, [3, 4, 5, 4]));
check_same, "red", img_get_red(rgb), rgb(1, , );
check_same, "green", img_get_green(rgb), rgb(2, , );
check_same, "blue", img_get_blue(rgb), rgb(3, , );
check_same, "rgba red", img_get_red(rgba), rgba(1, , );
check_same, "alpha", img_get_alpha(rgba), rgba(4, , );
check_same, "channel 4", img_get_channel(rgba, 4), rgba(4, , );
check_same, "channel 2 rgba", img_get_channel(rgba, 2), rgba(2, , );
check_same, "channel char arg", img_get_channel(rgb, char(3)), rgb(3, , );
check_same, "1x1 rgb", img_get_blue(char([[[1, 2, 3]]])), char([[3]]);

long_bad_type = "bad data type for an image -- type \"help, is_image;\" for more details";
long_bad_dims = "bad dimensions for an image -- type \"help, is_image;\" for more details";
grey = array(char, 5, 4);
errors = [
  "img_get_alpha(rgb)",            "image has no alpha channel",
  "img_get_channel(rgb, 4)",       "image has no alpha channel",
  "img_get_red(grey)",             "image has no red channel",
  "img_get_red(array(char, 3, 4))", "image has no red channel",
  "img_get_green(grey)",           "image has no green channel",
  "img_get_blue(array(0.0, 2, 2))", "image has no blue channel",
  "img_get_alpha(array(complex, 2, 2))", "image has no alpha channel",
  "img_get_channel(grey, 0)",      "bad color channel",
  "img_get_channel(rgb, 5)",       "bad color channel",
  "img_get_channel(rgba, -1)",     "bad color channel",
  "img_get_channel(\"x\", 9)",     long_bad_type,
  "img_get_channel(array(char, 2, 5, 4), 9)", long_bad_dims,
  "img_get_red([])",               long_bad_type,
  "img_get_red(array(int, 3, 5, 4))", long_bad_dims,
  "img_get_channel(rgb, 1.0)",     "expecting scalar integer argument",
  "img_get_channel(\"x\", 1.5)",   "expecting scalar integer argument",
  "img_get_channel(rgb, [1])",     "expecting scalar integer argument",
  "img_get_channel(rgb)",          "wrong number of arguments",
  "img_get_channel()",             "wrong number of arguments",
  "img_get_channel;",              "wrong number of arguments",
  "img_get_channel(rgb, 1, 2)",    "wrong number of arguments",
  "img_get_red(rgb, 1)",           "wrong number of arguments",
  "img_get_alpha;",                "wrong number of arguments"];
for (i = 1; i < numberof(errors); i += 2) check_error, errors(i), errors(i), errors(i + 1);

/* Every named channel takes exactly one argument; f() passes one nil. */
names = ["img_get_red", "img_get_green", "img_get_blue", "img_get_alpha"];
for (k = 1; k <= numberof(names); ++k) {
  check_error, names(k) + ";", names(k) + ";", "wrong number of arguments";
  check_error, names(k) + "(rgba, 1)", names(k) + "(rgba, 1)", "wrong number of arguments";
  check_error, names(k) + "()", names(k) + "()", long_bad_type;
}
