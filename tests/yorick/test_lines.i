/* img_text_lines: the lines of a small drawn page, its outputs, their
   types and shapes, every pixel type, no text, and the messages. */
include, "image.i", 1;

/* two lines of twelve letters, the second shorter, on paper of 230 */
page = array(char(230), 300, 110);
for (k = 0; k < 12; ++k) page(21 + 20*k : 32 + 20*k, 21:36) = 20;
for (k = 0; k < 6; ++k) page(21 + 20*k : 32 + 20*k, 71:86) = 20;

boxes = owners = [];
lines = img_text_lines(page, boxes, owners);
check_same, "lines: 7 x 2 doubles", _(long(structof(lines) == double), dimsof(lines)), [1, 2, 7, 2];
check_same, "lines: counts and boxes", lines(1:5, ), [[12.0, 21, 252, 21, 36], [6.0, 21, 132, 71, 86]];
check_same, "lines: level, letters 16 high", lines(6:7, ), [[0.0, 16.0], [0.0, 16.0]];
check_same, "boxes: 4 x 18 longs", _(long(structof(boxes) == long), dimsof(boxes)), [1, 2, 4, 18];
check_same, "boxes: the first line's, left to right", boxes(1, 1:12), 21 + 20 * indgen(0:11);
check_same, "boxes: the second line's last", boxes(, 18), [121, 132, 71, 86];
check_same, "owners: longs of the page's size", _(long(structof(owners) == long), dimsof(owners)),
  [1, 2, 300, 110];
check_same, "owners: the ink of each line", [sum(owners == 1), sum(owners == 2), sum(owners == 0)],
  [12 * 192, 6 * 192, 300 * 110 - 18 * 192];
check_same, "owners: the first line's letters", owners(21:32, 21:36), array(1, 12, 16);
check_same, "the lines alone", img_text_lines(page), lines;
b2 = [];
img_text_lines, page, b2;
check_same, "the boxes alone", b2, boxes;
o2 = 0;
check_same, "an expression as output is left alone", img_text_lines(page, b2 + 0, o2 * 1), lines;

/* the same bits at every thread count */
n = img_threads();
img_threads, 1;
b1 = o1 = [];
one = img_text_lines(page, b1, o1);
img_threads, 7;
b7 = o7 = [];
seven = img_text_lines(page, b7, o7);
img_threads, n;
check_same, "one thread or seven", [one, seven], [lines, lines];
check_same, "one thread or seven: owners", o7, o1;

/* every type and polarity: the same lines */
types = [&char(page), &(short(page) - 500), &(int(page) * 1000), &long(page),
         &(float(page) / 255), &(double(page) / 3)];
for (t = 1; t <= numberof(types); ++t)
  check_same, "type " + typeof(*types(t)), img_text_lines(*types(t)), lines;
check_same, "light on dark", img_text_lines(char(255 - page)), lines;
check_same, "light on dark, told", img_text_lines(char(255 - page), dark=0), lines;
check_same, "keywords as their defaults",
  img_text_lines(page, radius=15, hmin=4, hmax=100, dark=[], contrast=[]), lines;
check_same, "a contrast given", img_text_lines(page, contrast=50.5), lines;
check, "letters higher than hmax are pictures", is_void(img_text_lines(page, hmax=10));

/* no text: nil, no boxes, no owner */
for (i = 1; i <= 3; ++i) {
  what = ["paper", "1 x 1", "NaN"](i);
  g = [&array(char(200), 60, 40), &array(1.5, 1, 1), &array(0.0, 30, 20)](i);
  if (i == 3) ieee_set, *g, 2;
  boxes = owners = 1;
  l = img_text_lines(*g, boxes, owners);
  check, what + ": nil", is_void(l);
  check, what + ": no boxes", is_void(boxes);
  check_same, what + ": no owner", [max(owners), numberof(owners)], [0, numberof(*g)];
}

/* told to look for light ink on a page of dark letters: the paper
   between them, or nothing, never an error */
l = img_text_lines(page, dark=0);
check, "dark=0 on dark text: nil or lines", is_void(l) || dimsof(l)(2) == 7;

/* messages */
check_error, "no argument", "img_text_lines;", "wrong number of arguments";
check_error, "four arguments", "img_text_lines, page, b, o, 1;", "wrong number of arguments";
check_error, "complex", "img_text_lines, array(1i, 9, 9);", "bad pixel type";
check_error, "RGB", "img_text_lines, array(char, 3, 9, 9);", "bad pixel type";
check_error, "a vector", "img_text_lines, [1, 2];",
  "bad dimensions for an image -- type \"help, is_image;\" for more details";
nan = [0.0];
ieee_set, nan, 2;
nan = nan(1);
bad = [["radius=-1", "bad radius"], ["radius=2.5", "bad radius"], ["contrast=-1", "bad contrast"],
       ["contrast=nan", "bad contrast"], ["hmin=-2", "bad hmin"], ["hmin=nan", "bad hmin"],
       ["hmin=1e300", "bad hmin"], ["hmax=3", "bad hmax"], ["hmax=nan", "bad hmax"],
       ["dark=0.5", "bad dark"], ["dark=\"yes\"", "bad dark"], ["hmin=[1, 2]", "bad hmin"]];
for (i = 1; i <= dimsof(bad)(0); ++i)
  check_error, "keyword " + bad(1, i), "img_text_lines, page, " + bad(1, i) + ";", bad(2, i);
