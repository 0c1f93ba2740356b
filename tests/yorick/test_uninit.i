/* Before _img_init has run: nothing is an image and no image can be
   created.  The plugin is loaded directly, without image.i. */
plug_in, "rastix";
extern is_image, img_get_type, img_get_width, img_get_red, img_get_version, _img_init;

long_bad_type = "bad data type for an image -- type \"help, is_image;\" for more details";
check_same, "is_image grey", is_image(array(char, 5, 4)), 0n;
check_same, "is_image rgb", is_image(array(char, 3, 5, 4)), 0n;
check_same, "is_image complex", is_image(array(complex, 5, 4)), 0n;
check_error, "get_type", "img_get_type(array(0.0, 2, 2))", "bad data type for an image";
check_error, "get_width", "img_get_width(array(0.0, 2, 2))", long_bad_type;
check_error, "get_red", "img_get_red(array(char, 3, 2, 2))", long_bad_type;
check_same, "version works", img_get_version(2), 4;

_img_init;
check_same, "after init", is_image(array(char, 3, 5, 4)), 3n;
check_same, "after init red", img_get_red(array(char(1), 3, 2, 2)), array(char(1), 2, 2);
