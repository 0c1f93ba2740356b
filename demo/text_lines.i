/* text_lines.i -- finds the lines of text of a scanned page: the page is
   made binary against its local background, segmented, the segments that
   look like characters are kept, and the chain pool of those is drawn
   back onto the page.  demo.i includes this file (image.i loaded) and
   calls

     demo_text_lines, "data/page.png", "demo-out/text_lines.png";

   from the top of the source tree. */

func text_ink(grey, radius=, contrast=)
/* DOCUMENT ink = text_ink(grey, radius=, contrast=)
     Returns a char image of the size of the grey image GREY with 1 where
     the page has ink and 0 elsewhere: a pixel is ink when it is darker
     than the mean of the (2*RADIUS + 1)^2 pixels around it (the window
     clipped at the edges) by more than CONTRAST grey levels.  Comparing
     with the local mean copes with uneven lighting.  RADIUS defaults to
     10 pixels, about twice the height of the letters it is meant for;
     CONTRAST to 12.
   Example:
       grey = array(200.0, 40, 20);
       grey(11:13, 6:15) = 20;               // a dark stroke
       ink = text_ink(grey);                 // 1 on the stroke only
   SEE ALSO: text_characters, demo_text_lines.
 */
{
  if (is_void(radius)) radius = 10;
  if (is_void(contrast)) contrast = 12;
  g = double(grey);
  w = dimsof(g)(2);
  h = dimsof(g)(3);
  /* box means from the integral image, with a zero first row and column */
  c = g(cum, cum);
  x0 = max(indgen(w) - radius, 1);
  x1 = min(indgen(w) + radius, w) + 1;
  y0 = max(indgen(h) - radius, 1);
  y1 = min(indgen(h) + radius, h) + 1;
  sums = c(x1, y1) - c(x0, y1) - c(x1, y0) + c(x0, y0);
  mean = sums / ((x1 - x0)(, -) * (y1 - y0)(-, ));
  return char(g < mean - contrast);
}

func text_characters(seg, ink, hmin=, hmax=, aspect=, fill=)
/* DOCUMENT idx = text_characters(seg, ink, hmin=, hmax=, aspect=, fill=)
     Returns the indices (from 1) of the segments of the segmentation SEG
     of the binary image INK (see text_ink) that look like characters:
     segments of ink (INK = 1) from HMIN to HMAX pixels high (defaults 5
     and 40), at most ASPECT times wider than high (default 3, so rules
     and underlines are left out), whose pixels fill at least FILL of
     their box (default 0.1, which leaves out thin frames).  Returns nil
     when there is none.  Pass the result to img_segmentation_select.
   Example:
       ink = array(char, 60, 30);
       ink(11:18, 11:20) = 1;                // a character
       ink(31:58, 25:26) = 1;                // a rule: too flat
       seg = img_segmentation_new(ink, 0);
       idx = text_characters(seg, ink);      // the character only
   SEE ALSO: text_ink, img_chainpool_new, img_segmentation_select.
 */
{
  if (is_void(hmin)) hmin = 5;
  if (is_void(hmax)) hmax = 40;
  if (is_void(aspect)) aspect = 3.0;
  if (is_void(fill)) fill = 0.1;
  n = img_segmentation_get_number(seg);
  /* Each segment is all ink or all background: its first pixel tells. */
  first = array(char, n);
  for (i = 1; i <= n; ++i) {
    x = img_segmentation_get_x(seg, i)(1);
    y = img_segmentation_get_y(seg, i)(1);
    first(i) = ink(x + 1, y + 1);
  }
  w = img_segmentation_get_width(seg);
  h = img_segmentation_get_height(seg);
  count = img_segmentation_get_count(seg);
  idx = where(first == 1 & h >= hmin & h <= hmax & w <= aspect * h &
              count >= fill * w * h);
  return numberof(idx) ? idx : [];
}

func text_line_corners(pool, i, margin=)
/* DOCUMENT xy = text_line_corners(pool, i, margin=)
     Returns the four corners of the deskewed box of chain I of the chain
     pool POOL in image coordinates counted from 0, as a 2 x 4 array
     (x then y; top left, top right, bottom right, bottom left).  The box
     is xmin <= u <= xmax, ymin <= v <= ymax in the coordinates
     u = x - hs*y, v = y - vs*x of the chain's shears hs and vs, widened
     by MARGIN (default 0) on every side.
   SEE ALSO: img_chainpool_get_xmin, demo_text_lines.
 */
{
  if (is_void(margin)) margin = 0.0;
  hs = img_chainpool_get_horizontal_shear(pool, i);
  vs = img_chainpool_get_vertical_shear(pool, i);
  u = [img_chainpool_get_xmin(pool, i) - margin,
       img_chainpool_get_xmax(pool, i) + margin](1 + [0, 1, 1, 0]);
  v = [img_chainpool_get_ymin(pool, i) - margin,
       img_chainpool_get_ymax(pool, i) + margin](1 + [0, 0, 1, 1]);
  det = 1.0 - hs * vs;
  return transpose([(u + hs * v) / det, (v + vs * u) / det]);
}

/* Draws on the RGB image RGB (3 x W x H) the closed polygon of the corners
   XY (2 x N, from 0) in COLOUR (3 chars), one pixel wide. */
func _text_draw_polygon(&rgb, xy, colour)
{
  w = dimsof(rgb)(3);
  h = dimsof(rgb)(4);
  n = dimsof(xy)(3);
  for (k = 1; k <= n; ++k) {
    a = xy(, k);
    b = xy(, k % n + 1);
    steps = long(ceil(max(abs(b - a)))) + 1;
    t = span(0.0, 1.0, steps);
    x = long(floor(a(1) + t * (b(1) - a(1)) + 0.5)) + 1;
    y = long(floor(a(2) + t * (b(2) - a(2)) + 0.5)) + 1;
    in = where(x >= 1 & x <= w & y >= 1 & y <= h);
    if (!numberof(in)) continue;
    x = x(in);
    y = y(in);
    for (c = 1; c <= 3; ++c)
      rgb(c + 3 * (x - 1) + 3 * w * (y - 1)) = colour(c);
  }
}

func demo_text_lines(page_png, out_png)
/* DOCUMENT demo_text_lines, page_png, out_png
     Finds the lines of text of the scanned page in the PNG file PAGE_PNG
     and writes OUT_PNG: the page in colour with the deskewed box of every
     chain drawn on it, one colour a chain.  Prints a table of the chains:
     length, slope (vertical shear), slant (horizontal shear) and box.
   SEE ALSO: text_ink, text_characters, img_chainpool_new.
 */
{
  page = img_read(page_png);
  /* a colour page: its green channel as the grey image */
  if (dimsof(page)(1) == 3) page = img_get_channel(page, 2);
  grey = char(page);
  ink = text_ink(grey);
  seg = img_segmentation_new(ink, 0);
  idx = text_characters(seg, ink);
  if (is_void(idx)) error, "no character-like segment on the page";
  chars = img_segmentation_select(seg, idx);
  /* Small letters and capitals differ in height more than the defaults
     allow, and the spaces between words are wider than 2.5 heights. */
  pool = img_chainpool_new(chars, srtol=0.3, artol=0.15, drmax=4.0);
  n = is_void(pool) ? 0 : img_chainpool_get_number(pool);
  write, format="  %d segments, %d like characters, %d chains\n",
    img_segmentation_get_number(seg), numberof(idx), n;

  w = img_get_width(grey);
  h = img_get_height(grey);
  rgb = array(char, 3, w, h);
  for (c = 1; c <= 3; ++c) rgb(c, , ) = grey;
  palette = char([[230, 25, 75], [60, 180, 75], [0, 130, 200],
                  [245, 130, 48], [145, 30, 180], [240, 50, 230],
                  [0, 160, 160], [170, 110, 40]]);
  write, format="  %5s %6s %9s %9s   %s\n", "chain", "length", "slope", "slant",
    "box (u from xmin to xmax, v from ymin to ymax)";
  for (i = 1; i <= n; ++i) {
    _text_draw_polygon, rgb, text_line_corners(pool, i, margin=1), palette(, (i - 1) % 8 + 1);
    write, format="  %5d %6d %9.5f %9.5f   u %6.1f .. %6.1f  v %6.1f .. %6.1f\n", i,
      img_chainpool_get_length(pool, i), img_chainpool_get_vertical_shear(pool, i),
      img_chainpool_get_horizontal_shear(pool, i), img_chainpool_get_xmin(pool, i),
      img_chainpool_get_xmax(pool, i), img_chainpool_get_ymin(pool, i),
      img_chainpool_get_ymax(pool, i);
  }
  img_write, out_png, rgb;
  write, format="  wrote %s (the box of each chain on the page)\n", out_png;
}
