/* Before _img_init has run: nothing is an image and no image can be
   created.  The plugin is loaded directly, without image.i. */
plug_in, "rastix";
extern is_image, img_get_type, img_is_complex, img_is_color, img_is_rgb, img_is_rgba,
  img_get_width, img_get_height, img_get_channel, img_get_red, img_get_green,
  img_get_blue, img_get_alpha, img_get_version, _img_init, img_extract_rectangle,
  img_cost_l2, img_estimate_noise, img_segmentation_new, img_detect_spot;

long_bad_type = "bad data type for an image -- type \"help, is_image;\" for more details";
/* Every kind of image, and every built-in that reads one. */
images = ["array(char, 5, 4)", "array(short, 5, 4)", "array(int, 5, 4)",
          "array(long, 5, 4)", "array(float, 5, 4)", "array(0.0, 5, 4)",
          "array(complex, 5, 4)", "array(char, 3, 5, 4)", "array(char, 4, 5, 4)"];
readers = ["img_is_complex(_v)", "img_is_color(_v)", "img_is_rgb(_v)", "img_is_rgba(_v)",
           "img_get_width(_v)", "img_get_height(_v)", "img_get_channel(_v, 1)",
           "img_get_red(_v)", "img_get_green(_v)", "img_get_blue(_v)", "img_get_alpha(_v)",
           "img_extract_rectangle(_v, 2, 2)", "img_estimate_noise(_v)",
           "img_cost_l2(_v, 1, 0, 1, 0, _v, 1, 0, 1, 0, 0, 0, 0.0, 1.0)",
           "img_segmentation_new(_v, 0)", "img_detect_spot(_v, 1.0, 0.5, 0.25, 0.0, 0.0, 0.0)"];
for (i = 1; i <= numberof(images); ++i) {
  include, ["_v = " + images(i) + ";"], 1;
  check_same, "is_image " + images(i), is_image(_v), 0n;
  check_error, "get_type " + images(i), "img_get_type(_v)", "bad data type for an image";
  for (k = 1; k <= numberof(readers); ++k)
    check_error, readers(k) + " " + images(i), readers(k), long_bad_type;
}
/* The argument count is still checked first. */
check_error, "count first", "img_get_width(1, 2)", "wrong number of arguments";
check_error, "channel count first", "img_get_channel(1)", "wrong number of arguments";
check_same, "version works", img_get_version(2), 4;

_img_init;
check_same, "after init", is_image(array(char, 3, 5, 4)), 3n;
check_same, "after init red", img_get_red(array(char(1), 3, 2, 2)), array(char(1), 2, 2);
