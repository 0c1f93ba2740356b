/* The plugin frame: version, image recognition, inspection built-ins and
   their messages. */
include, "image.i", 1;

long_bad_type = "bad data type for an image -- type \"help, is_image;\" for more details";
long_bad_dims = "bad dimensions for an image -- type \"help, is_image;\" for more details";

/* img_get_version */
/* the project's version, given by the build */
_version = get_env("RASTIX_VERSION");
_parts = array(0, 3);
sread, _version, format="%d.%d.%d", _parts(1), _parts(2), _parts(3);
check, "version given", strlen(_version) >= 5;
check_same, "version string", img_get_version(), _version;
check_same, "version nil", img_get_version([]), _version;
check_same, "version parts", [img_get_version(0), img_get_version(1), img_get_version(2)], _parts;
check_error, "version 3", "img_get_version(3)", "argument must be: nil, 0, 1 or 2";
check_error, "version -1", "img_get_version(-1)", "argument must be: nil, 0, 1 or 2";
check_error, "version count", "img_get_version(1, 2)", "wrong number of arguments";
check_error, "version no args", "img_get_version;", "wrong number of arguments";
check_error, "version real", "img_get_version(1.5)", "expecting scalar integer argument";
check_error, "version vector", "img_get_version([2])", "expecting scalar integer argument";

/* _img_init may run again, with or without arguments */
_img_init;
_img_init, 1, "x";
check_same, "init twice", is_image(array(char, 5, 4)), 1n;
/* it pushes nil rather than handing back its last argument */
check, "init result", is_void(_img_init(5));

/* What is an image: a table of values, with is_image, img_get_type and
   the long-form messages of the descriptor-based built-ins. */
struct _frame_s { int a; }
_frame_stream = open(find_in_path("image.i", takefirst=1));
cases = [
  /* value                   is_image  get_type   width/height (or message) */
  "array(char, 5, 4)",       "1",      "0",       "5,4",
  "array(short, 5, 4)",      "1",      "1",       "5,4",
  "array(int, 5, 4)",        "1",      "2",       "5,4",
  "array(long, 5, 4)",       "1",      "3",       "5,4",
  "array(float, 5, 4)",      "1",      "4",       "5,4",
  "array(0.0, 5, 4)",        "1",      "5",       "5,4",
  "array(complex, 5, 4)",    "2",      "6",       "5,4",
  "array(char, 3, 5, 4)",    "3",      "18",      "5,4",
  "array(char, 4, 5, 4)",    "3",      "19",      "5,4",
  "array(char, 3, 4)",       "1",      "0",       "3,4",
  "array(char, 2, 5, 4)",    "0",      "dims",    "dims",
  "array(char, 5, 5, 4)",    "0",      "dims",    "dims",
  "array(int, 3, 5, 4)",     "0",      "dims",    "dims",
  "array(char, 3, 2, 2, 2)", "0",      "dims",    "dims",
  "array(0.0, 1,1,1,1,1,1,1,1,1,1)", "0", "dims", "dims",
  "array(0.0, 1,1,1,1,1,1,1,1,1,1,1)", "0", "dims", "dims",
  "array(char, 3,2,2,1,1,1,1,1,1,1,1,1)", "0", "dims", "dims",
  "array(char, 5)",          "0",      "dims",    "dims",
  "7",                       "0",      "dims",    "dims",
  "array(\"s\", 2, 2)",      "0",      "type",    "type",
  "\"s\"",                   "0",      "type",    "type",
  "[]",                      "0",      "type",    "type",
  "1:3",                     "0",      "type",    "type",
  "&[1]",                    "0",      "type",    "type",
  "[&[1], &[2]]",            "0",      "type",    "type",
  "array(_frame_s, 2, 2)",   "0",      "type",    "type",
  "sin",                     "0",      "type",    "type",
  "is_image",                "0",      "type",    "type",
  "_frame_stream",           "0",      "type",    "type"];
cases = reform(cases, [2, 4, numberof(cases) / 4]);
for (i = 1; i <= dimsof(cases)(3); ++i) {
  v = cases(1, i);
  include, ["_frame_value = " + v + ";"], 1;
  check_same, "is_image " + v, is_image(_frame_value), int(tonum(cases(2, i)));
  if (cases(3, i) == "type") {
    check_error, "get_type " + v, "img_get_type(_frame_value)", "bad data type for an image";
  } else if (cases(3, i) == "dims") {
    check_error, "get_type " + v, "img_get_type(_frame_value)", "bad dimensions for an image";
  } else {
    check_same, "get_type " + v, img_get_type(_frame_value), long(tonum(cases(3, i)));
  }
  msg = (cases(4, i) == "type" ? long_bad_type :
         (cases(4, i) == "dims" ? long_bad_dims : string(0)));
  names = ["img_get_width", "img_get_height", "img_is_color", "img_is_rgb",
           "img_is_rgba", "img_is_complex"];
  if (msg) {
    for (k = 1; k <= numberof(names); ++k)
      check_error, names(k) + " " + v, names(k) + "(_frame_value)", msg;
  } else {
    wh = long(tonum(strtok(cases(4, i), ",")));
    check_same, "width " + v, img_get_width(_frame_value), wh(1);
    check_same, "height " + v, img_get_height(_frame_value), wh(2);
    t = img_get_type(_frame_value);
    check_same, "is_color " + v, img_is_color(_frame_value), int(t >= 18);
    check_same, "is_rgb " + v, img_is_rgb(_frame_value), int(t == 18);
    check_same, "is_rgba " + v, img_is_rgba(_frame_value), int(t == 19);
    check_same, "is_complex " + v, img_is_complex(_frame_value), int(t == 6);
  }
}

/* Argument counts: every inspection built-in takes exactly one. */
names = ["is_image", "img_get_type", "img_get_width", "img_get_height", "img_is_color",
         "img_is_rgb", "img_is_rgba", "img_is_complex"];
for (k = 1; k <= numberof(names); ++k) {
  check_error, names(k) + " two args", names(k) + "(array(char, 2, 2), 1)",
    "wrong number of arguments";
  check_error, names(k) + " no args", names(k) + ";", "wrong number of arguments";
}
/* f() passes one nil argument */
check_same, "is_image()", is_image(), 0n;
check_error, "img_get_width()", "img_get_width()", long_bad_type;

/* Nothing is left on the stack after an error: a long loop of failing
   calls inside one function would overflow it otherwise. */
func _frame_many_errors(n) {
  for (i = 1; i <= n; ++i) m = error_of("img_get_width(\"x\")");
  return m;
}
check_same, "errors leave no stack", _frame_many_errors(2000), long_bad_type;

/* Converted copies of image arguments (img_cost_l2 brings its two images
   to one pixel type): the copy stands in for the argument it replaces, as
   the first or the second image, and the caller's arrays keep their type
   and values.  The images are large enough to live in blocks of their own,
   so a copy freed too early is a use-after-free under the sanitizers. */
ca = char(indgen(0:299) % 256)(, -:1:200);
db = double(ca) + 0.5;
check_same, "converted first image", img_cost_l2(ca, 1, 0, 1, 0, db, 1, 0, 1, 0, 0, 0, 0.0, 1.0),
  0.25 * 300 * 200;
check_same, "converted second image", img_cost_l2(db, 1, 0, 1, 0, ca, 1, 0, 1, 0, 0, 0, 0.0, 1.0),
  0.25 * 300 * 200;
check_same, "converted temporary", img_cost_l2(db, 1, 0, 1, 0, ca + char(0), 1, 0, 1, 0, 0, 0, 0.0, 1.0),
  0.25 * 300 * 200;
check_same, "caller's image kept", ca, char(indgen(0:299) % 256)(, -:1:200);
