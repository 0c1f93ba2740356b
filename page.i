/*
 * page.i -- lines of text on a page, over the rastix built-ins.
 *
 *     page = page_read("scan.png");        // any PNG or JPEG, as grey
 *     lines = page_lines(page);            // one entry per printed line
 *     skew = page_skew(lines);             // degrees, + when lines rise
 *     flat = page_deskew(page, skew);      // the straightened page
 *     png_write, "boxes.png", page_draw(page, lines);
 *
 * After `make install` these functions are autoloaded with the built-ins.
 * Type "help, page_lines;" for the details.
 */

if (!is_func(img_segmentation_new)) include, "image.i", 1;

struct page_line {
  long count;          // number of characters
  double xmin, xmax;   // box of the line in page pixels (columns, from 1)
  double ymin, ymax;   //   and rows, from 1
  double slope;        // dy/dx of the line's baseline, rows growing down
  double height;       // median height of its letters across the line, pixels
  pointer boxes;       // 4 x COUNT longs: xmin, xmax, ymin, ymax of each
                       //   character, from 1, left to right
}
/* DOCUMENT page_line
     The structure of one line of text found by page_lines:
       COUNT           the number of characters (ink segments) of the line;
       XMIN, XMAX      the columns and
       YMIN, YMAX      the rows of the line's box on the page, counted from
                       1 like the page's own indices: the smallest box,
                       parallel to the page's edges, around its characters;
       SLOPE           the slope dy/dx of the line's baseline in array
                       coordinates (rows growing downwards): negative when
                       the line rises to the right as the page is displayed;
       HEIGHT          the median height of its letters, measured across
                       the line, in pixels;
       BOXES           a pointer to a 4 x COUNT array of longs, the boxes
                       [xmin, xmax, ymin, ymax] of its characters, from 1,
                       in reading order along the line.
     Example:
       line = page_line(count=3, xmin=10, xmax=60, ymin=5, ymax=20);
       line.count                     // -> 3
   SEE ALSO: page_lines, page_draw.
 */

/*---------------------------------------------------------------------------
 * Reading a page: page_read, in image_files.i with the other readers.
 */

/* by its full path beside this file: a user's own file of that name
   never stands in for it */
if (!is_func(_page_file_kind))
  include, strpart(current_include(), 1:strfind("/", current_include(), back=1)(2)) +
    "image_files.i", 1;

/* The grey image of IMG: grey images are returned as they are, colour
   ones (3 or 4 x W x H, or 2 x W x H grey plus alpha from a PNG) through
   the luma rule.  Anything else raises "CALLER: expecting a grey or colour
   image". */
func _page_grey(img, caller)
{
  dims = dimsof(img);
  if (!is_array(img) || structof(img) == string || structof(img) == pointer ||
      structof(img) == complex || dims(1) < 2 || dims(1) > 3)
    error, caller + ": expecting a grey or colour image";
  if (dims(1) == 2) {
    if (is_image(img) != 1) error, caller + ": expecting a grey or colour image";
    return img;
  }
  if (structof(img) == short && dims(2) <= 2) {
    /* 16-bit grey with alpha, as png_read gives it */
    return int(long(img(1, , )) & 0xffff);
  }
  if (structof(img) != char) error, caller + ": expecting a grey or colour image";
  if (dims(2) <= 2) return img(1, , );    /* grey plus alpha */
  if (dims(2) > 4) error, caller + ": expecting a grey or colour image";
  return img_convert(img, IMG_UINT8);
}

/*---------------------------------------------------------------------------
 * Finding the lines.
 */

func page_lines(grey, dark=, radius=, contrast=, hmin=, hmax=)
/* DOCUMENT lines = page_lines(grey, dark=, radius=, contrast=, hmin=, hmax=)
     Finds the printed lines of the page GREY (a grey image of any real or
     integer type, or a colour image, made grey by the luma rule) and
     returns them as an array of page_line structures, one entry per line,
     in reading order.  A page without text gives nil, which numberof
     counts as 0.  The work is done by the built-in img_text_lines.

     The page is made binary against its local background (ink is the
     pixels that differ from the mean of the (2*RADIUS+1)^2 pixels around
     them by more than half of CONTRAST towards the ink, connected to
     pixels beyond CONTRAST itself) and cut into connected pieces of ink.
     The page's slope comes from the page itself: the direction across
     which its ink (letters, and letters run together into words) crowds
     most sharply into lines, measured again on the baselines of the lines
     found, or on all their ink where the baselines scatter more (small
     blurred letters).  Letters are chained along that slope into lines;
     pieces of a line are joined across wide gaps (the cells of a table
     row make one line) except where a gutter runs down between two
     columns of text; dots, accents and punctuation join the line they sit
     on.  Every piece of ink belongs to at most one line.  Pieces higher
     than HMAX (photographs, drawings) and whatever lies among them give
     no line, nor does ink on a photograph: where the page's background
     strays from the paper's level (followed across uneven light) by a
     third of the way to the ink, or the ink is a solid mass.  Reading
     order: a block is read column by column where a white gap runs down
     between its lines, else line by line from the top; a heading across
     columns is one line, read before them.  NaN and infinite pixels
     count as background.
   Keywords:
     DARK      1 for dark text on light paper, 0 for light text on a dark
               background; by default the ink is the side on which pixels
               stray furthest from their local background.
     RADIUS    the half size of the window of the local background, in
               pixels [15].
     CONTRAST  the least difference from the local background that makes
               ink, in grey levels; by default 6% of the difference of
               ink and its local background, and at least three times the
               noise level (told from the differences of pixels 1 and 3
               apart); on a noisy page the page is first smoothed over
               3 x 3 pixels.
     HMIN, HMAX the heights, across the line, of the pieces of ink taken
               as letters [4, 100]; smaller ones are marks (dots, accents,
               punctuation), higher ones pictures.
   Each keyword takes a real or integer scalar, finite and not negative
   (RADIUS is rounded down, and at most 2^31 - 1); another value raises
   "page_lines: bad NAME".
   Text from about 10 to 60 pixels high is found with the defaults, its
   lines running in any direction within 45 degrees of the rows either
   way, the skew measured within 0.1 degree.  Lines turned by 45 to 90
   degrees are found only where they are far sharper than any direction
   within 45 degrees; a table or a page of a fixed-pitch font turned so
   far can instead be read along its columns (lines across the true ones,
   a skew 90 degrees off).  A page turned by more than 90 degrees (upside
   down) is read as if it were upright: the same lines, in reverse order,
   and a skew that differs from the true one by 180 degrees.  Pages too
   small to hold a letter (under 3 x 3 pixels), blank pages and pure
   noise give nil.
   Example:
       page = array(char(230), 300, 80);         // three words on a line
       for (k = 0; k < 12; ++k)
         page(21 + 20*k : 32 + 20*k, 31:46) = 20;
       lines = page_lines(page);
       numberof(lines)                           // -> 1
       lines(1).count                            // -> 12
       // no text:
       numberof(page_lines(array(char(230), 300, 80)))  // -> 0
   SEE ALSO: page_line, page_skew, page_deskew, page_draw, page_owners,
             img_text_lines.
 */
{
  g = _page_grey(grey, "page_lines");
  if (dimsof(g)(2) < 3 || dimsof(g)(3) < 3) {
    _page_keywords, dark, radius, contrast, hmin, hmax;
    return [];
  }
  boxes = [];
  found = _page_find(g, boxes, [], dark, radius, contrast, hmin, hmax);
  if (is_void(found)) return [];
  n = dimsof(found)(0);
  lines = array(page_line, n);
  lines.count = long(found(1, ));
  lines.xmin = found(2, );
  lines.xmax = found(3, );
  lines.ymin = found(4, );
  lines.ymax = found(5, );
  lines.slope = found(6, );
  lines.height = found(7, );
  last = lines.count(cum);
  for (k = 1; k <= n; ++k) lines(k).boxes = &boxes(, last(k) + 1 : last(k + 1));
  return lines;
}

/* img_text_lines of the grey page G with the keywords of page_lines,
   checked first; BOXES and OWNERS as it sets them. */
func _page_find(g, &boxes, &owners, dark, radius, contrast, hmin, hmax)
{
  _page_keywords, dark, radius, contrast, hmin, hmax;
  if (is_void(owners))
    return img_text_lines(g, boxes, dark=dark, radius=radius, contrast=contrast,
                          hmin=hmin, hmax=hmax);
  return img_text_lines(g, boxes, owners, dark=dark, radius=radius, contrast=contrast,
                        hmin=hmin, hmax=hmax);
}

/* The keywords of page_lines checked, and converted to what
   img_text_lines takes. */
func _page_keywords(&dark, &radius, &contrast, &hmin, &hmax)
{
  radius = _page_keyword(radius, 15, "radius");
  if (radius > 2147483647) error, "page_lines: bad radius";
  radius = long(radius);
  hmin = _page_keyword(hmin, 4, "hmin");
  hmax = _page_keyword(hmax, 100, "hmax");
  if (hmax < hmin) error, "page_lines: bad hmax";
  if (!is_void(contrast)) contrast = _page_keyword(contrast, 0, "contrast");
  if (!is_void(dark)) dark = long(_page_keyword(dark, 1, "dark") != 0);
}

/* The value of the keyword NAME of page_lines: VALUE, a real or integer
   scalar, finite and not negative, or DEFAULT when it is nil; anything
   else raises "page_lines: bad NAME". */
func _page_keyword(value, default, name)
{
  if (is_void(value)) return default;
  if (!is_scalar(value) || !(is_real(value) || is_integer(value)) ||
      ieee_test(double(value)) > 0 || value < 0)
    error, "page_lines: bad " + name;
  return value;
}

func page_owners(grey, lines, dark=, radius=, contrast=, hmin=, hmax=)
/* DOCUMENT owners = page_owners(grey, lines, dark=, radius=, contrast=,
                                 hmin=, hmax=)
     Returns which line of LINES owns each pixel of ink of the page GREY:
     a W x H array of longs, 0 for a pixel of no line, K for a pixel of
     ink of the K-th line of LINES.  LINES is what page_lines gives for
     GREY with the same keywords (or a part of it, in any order); a line
     of LINES that is not among those owns nothing.
   Example:
       page = array(char(230), 300, 80);
       for (k = 0; k < 12; ++k) page(21 + 20*k : 32 + 20*k, 31:46) = 20;
       owners = page_owners(page, page_lines(page));
       [sum(owners == 1), sum(owners == 0)]      // -> [2304, 21696]
   SEE ALSO: page_lines.
 */
{
  g = _page_grey(grey, "page_owners");
  if (!is_void(lines) && structof(lines) != page_line)
    error, "page_owners: expecting the lines of page_lines";
  w = dimsof(g)(2);
  h = dimsof(g)(3);
  if (w < 3 || h < 3) {
    _page_keywords, dark, radius, contrast, hmin, hmax;
    return array(0, w, h);
  }
  boxes = [];
  owners = 1;
  found = _page_find(g, boxes, owners, dark, radius, contrast, hmin, hmax);
  n = numberof(lines);
  if (is_void(found) || !n) return array(0, w, h);
  /* the found lines that LINES holds, by their boxes */
  m = dimsof(found)(0);
  label = array(0, m + 1);
  key = found(1:5, );
  for (k = 1; k <= n; ++k) {
    l = lines(k);
    same = where(key(1, ) == l.count & key(2, ) == l.xmin & key(3, ) == l.xmax &
                 key(4, ) == l.ymin & key(5, ) == l.ymax);
    if (numberof(same)) label(same(1) + 1) = k;
  }
  return label(owners + 1);
}

/*---------------------------------------------------------------------------
 * Skew, straightening and drawing.
 */

func page_skew(page)
/* DOCUMENT skew = page_skew(grey)
         or skew = page_skew(lines)
     Returns the skew of the page, in degrees: the angle by which its lines
     rise to the right as the page is displayed with its first row at the
     top (so a page whose lines slope by -0.164 in array coordinates, rows
     growing downwards, has a skew of +9.3).  The argument is either a
     grey or colour page, whose lines are found by page_lines with its
     default keywords, or the result LINES of page_lines.  The angles of
     the baselines of the lines near the median are averaged, each
     weighted by its number of characters and the square of its length,
     so that stray lines and lines of a few characters hardly count.  A
     page without text has a skew of 0.0.
     Lines that are not what page_lines gives raise "page_skew: bad line
     K: REASON".
   Example:
       page = array(char(230), 300, 120);
       for (k = 0; k < 12; ++k) {                // a line rising by 1 in 20
         x = 21 + 20*k;  y = 81 - k;
         page(x : x + 11, y : y + 15) = 20;
       }
       skew = page_skew(page);                   // about 2.86 degrees
       abs(skew - 2.862) < 0.01                  // -> 1
   SEE ALSO: page_lines, page_deskew.
 */
{
  lines = page;
  if (structof(page) != page_line && !is_void(page)) lines = page_lines(page);
  n = numberof(lines);
  if (!n) return 0.0;
  _page_check_lines, lines, "page_skew", [];
  angles = atan(lines.slope);
  length2 = (lines.xmax - lines.xmin)^2 + (lines.ymax - lines.ymin)^2;
  weights = lines.count * length2;
  /* the median of the weighted angles, and the lines within a degree */
  order = sort(angles);
  votes = weights(order)(cum)(2:);
  a0 = angles(order(where(votes >= 0.5 * votes(0))(1)));
  near = where(abs(angles - a0) <= pi / 180.0);
  a = sum(weights(near)) > 0 ? sum(weights(near) * angles(near)) / sum(weights(near)) : a0;
  return -a * 180.0 / pi;
}

/* Checks that LINES are page_line entries as page_lines makes them: at
   least one character, boxes a 4 x COUNT array of longs inside the
   line's box, finite slope and height; with the page size WH, the boxes
   inside the page.  Raises "CALLER: bad line K: REASON" otherwise. */
func _page_check_lines(lines, caller, wh)
{
  for (k = 1; k <= numberof(lines); ++k) {
    l = lines(k);
    bad = [];
    b = l.boxes;
    f = [l.xmin, l.xmax, l.ymin, l.ymax, l.slope, l.height];
    if (anyof(ieee_test(f) > 0)) bad = "not a number";
    else if (!b) bad = "no character boxes";
    else {
      b = *b;
      if (structof(b) != long || dimsof(b)(1) != 2 || dimsof(b)(2) != 4 ||
          dimsof(b)(3) != l.count)
        bad = "its boxes are not 4 x COUNT longs";
      else if (anyof(b(1, ) > b(2, )) || anyof(b(3, ) > b(4, )) ||
               min(b(1, )) < l.xmin || max(b(2, )) > l.xmax ||
               min(b(3, )) < l.ymin || max(b(4, )) > l.ymax)
        bad = "its boxes are not inside its box";
      else if (l.height < 0)
        bad = "negative height";
      else if (!is_void(wh) && (l.xmin < 1 || l.xmax > wh(1) || l.ymin < 1 || l.ymax > wh(2)))
        bad = "outside the page";
    }
    if (!is_void(bad)) error, caller + ": bad line " + pr1(k) + ": " + bad;
  }
}

func page_deskew(grey, angle)
/* DOCUMENT flat = page_deskew(grey)
         or flat = page_deskew(grey, angle)
     Returns the page GREY turned by -ANGLE degrees, so that lines rising
     by ANGLE degrees to the right come out level; ANGLE defaults to
     page_skew(GREY).  The canvas grows so that no part of the page is
     cut, and the corners it gains are filled with the page's background
     level (the median level of the page), not with repeated edge pixels.
     The result has the pixel type of GREY (a colour page is made grey
     first); pixels are interpolated bilinearly (img_extract_rectangle).
     An angle of 0 returns the page itself.
   Example:
       page = array(char(230), 200, 100);
       page(31:170, 48:53) = 20;                 // a dark bar
       tilted = page_deskew(page, -5.0);         // now rising by -5 degrees
       back = page_deskew(tilted, 5.0);          // level again, larger
   SEE ALSO: page_skew, img_extract_rectangle.
 */
{
  g = _page_grey(grey, "page_deskew");
  if (is_void(angle)) angle = page_skew(g);
  if (!is_scalar(angle) || !(is_real(angle) || is_integer(angle)))
    error, "page_deskew: expecting an angle in degrees";
  angle = double(angle);
  if (ieee_test(angle) > 0)
    error, "page_deskew: the angle is not a number";
  if (angle == 0) return g;
  w = dimsof(g)(2);
  h = dimsof(g)(3);
  /* the background level, from a sample; a one-pixel frame of it around
     the page is what positions outside the page take */
  step = max(1, long(sqrt(w * h / 40000.0)));
  sample = double(g(::step, ::step)(*));
  sample = sample(where(ieee_test(sample) <= 0));
  back = numberof(sample) ? median(sample) : 0.0;
  framed = array(structof(g), w + 2, h + 2);
  if (structof(g) != double && structof(g) != float) back = floor(back + 0.5);
  framed(, ) = structof(g)(back);
  framed(2 : w + 1, 2 : h + 1) = g;
  /* the rotation about the page's centre, and the bounds of the turned
     page; source pixel (x, y) of the framed page maps to (u, v) */
  t = angle * pi / 180.0;
  cs = cos(t);
  sn = sin(t);
  xc = 0.5 * (w + 3);
  yc = 0.5 * (h + 3);
  cu = [2.0, w + 1, w + 1, 2] - xc;
  cv = [2.0, 2, h + 1, h + 1] - yc;
  ou = cs * cu - sn * cv;
  ov = sn * cu + cs * cv;
  nw = long(ceil(max(ou) - min(ou) - 1e-9)) + 1;
  nh = long(ceil(max(ov) - min(ov) - 1e-9)) + 1;
  /* output pixel (i, j) of the grown canvas at (u, v) = (i, j), with the
     centres of page and canvas together */
  du = 0.5 * (nw + 1);
  dv = 0.5 * (nh + 1);
  coefs = [du - cs * xc + sn * yc, cs, -sn, dv - sn * xc - cs * yc, sn, cs];
  return img_extract_rectangle(framed, nw, nh, coefs);
}

func page_draw(grey, lines)
/* DOCUMENT rgb = page_draw(grey, lines)
     Returns the page GREY as an RGB image (3 x W x H chars, ready for
     png_write) with one coloured box drawn around each line of LINES, the
     result of page_lines: the box follows the line's slope and encloses
     its characters.  Grey pages of another type than char are scaled to
     0 to 255 between their darkest and lightest levels.  With no lines
     (nil), the page alone.
   Example:
       page = array(char(230), 300, 80);
       for (k = 0; k < 12; ++k) page(21 + 20*k : 32 + 20*k, 31:46) = 20;
       rgb = page_draw(page, page_lines(page));
       dimsof(rgb)                               // -> [3, 3, 300, 80]
   SEE ALSO: page_lines, png_write.
 */
{
  g = _page_grey(grey, "page_draw");
  if (!is_void(lines) && structof(lines) != page_line)
    error, "page_draw: expecting the lines of page_lines";
  w = dimsof(g)(2);
  h = dimsof(g)(3);
  _page_check_lines, lines, "page_draw", [w, h];
  if (structof(g) != char) {
    g = double(g);
    finite = (ieee_test(g) <= 0);
    fin = where(finite);
    lo = numberof(fin) ? min(g(fin)) : 0.0;
    hi = numberof(fin) ? max(g(fin)) : 0.0;
    if (!allof(finite)) g(where(!finite)) = lo;
    if (hi > lo) g = 255.0 * (g - lo) / (hi - lo) + 0.5;
    else g = 0.0 * g;
    g = char(long(g));
  }
  rgb = array(char, 3, w, h);
  for (c = 1; c <= 3; ++c) rgb(c, , ) = g;
  palette = char([[230, 25, 75], [60, 180, 75], [0, 130, 200],
                  [245, 130, 48], [145, 30, 180], [240, 50, 230],
                  [0, 160, 160], [170, 110, 40]]);
  for (k = 1; k <= numberof(lines); ++k)
    _page_polygon, rgb, _page_corners(lines(k)), palette(, (k - 1) % 8 + 1);
  return rgb;
}

/* The four corners (2 x 4: x then y, from 1) of the box of LINE along its
   slope, one pixel outside its characters. */
func _page_corners(line)
{
  b = double(*line.boxes);
  t = atan(line.slope);
  cs = cos(t);
  upright = _page_upright(b(1, ), b(2, ), b(3, ), b(4, ), line.slope);
  w = upright(, 1);
  h = upright(, 2);
  x = 0.5 * (b(1, ) + b(2, ));
  y = 0.5 * (b(3, ) + b(4, ));
  u = cs * x + sin(t) * y;
  v = cs * y - sin(t) * x;
  u0 = min(u - 0.5 * w) - 1.5;
  u1 = max(u + 0.5 * w) + 1.5;
  v0 = min(v - 0.5 * h) - 1.5;
  v1 = max(v + 0.5 * h) + 1.5;
  cu = [u0, u1, u1, u0];
  cv = [v0, v0, v1, v1];
  return transpose([cs * cu - sin(t) * cv, cs * cv + sin(t) * cu]);
}

/* The width and height (N x 2) of the rectangles whose boxes, turned by
   the slope S, are XMIN..XMAX, YMIN..YMAX (pixels, inclusive): exact for
   rectangles, at least 1, and the boxes themselves when turned by 45
   degrees or more. */
func _page_upright(xmin, xmax, ymin, ymax, s)
{
  t = atan(s);
  cs = cos(t);
  sn = abs(sin(t));
  c2 = cs * cs - sn * sn;
  bw = double(xmax - xmin + 1);
  bh = double(ymax - ymin + 1);
  if (c2 < 0.5) return [bw, bh];
  return [max((bw * cs - bh * sn) / c2, 1.0), max((bh * cs - bw * sn) / c2, 1.0)];
}

/* Draws on RGB (3 x W x H) the closed polygon of the corners XY (2 x N,
   from 1) in COLOUR (3 chars), two pixels wide. */
func _page_polygon(&rgb, xy, colour)
{
  w = dimsof(rgb)(3);
  h = dimsof(rgb)(4);
  n = dimsof(xy)(3);
  for (k = 1; k <= n; ++k) {
    a = xy(, k);
    b = xy(, k % n + 1);
    steps = long(ceil(max(abs(b - a)))) + 1;
    t = span(0.0, 1.0, steps);
    for (d = 0; d <= 1; ++d) {
      /* the second pixel of the width across the side */
      across = (k % 2 == 0);
      x = long(floor(a(1) + t * (b(1) - a(1)) + 0.5)) + across * d;
      y = long(floor(a(2) + t * (b(2) - a(2)) + 0.5)) + (!across) * d;
      in = where(x >= 1 & x <= w & y >= 1 & y <= h);
      if (!numberof(in)) continue;
      at = 3 * (x(in) - 1) + 3 * w * (y(in) - 1);
      for (c = 1; c <= 3; ++c) rgb(c + at) = colour(c);
    }
  }
}
