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
  double height;       // median height of its characters, in pixels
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
       HEIGHT          the median height of its characters, in pixels;
       BOXES           a pointer to a 4 x COUNT array of longs, the boxes
                       [xmin, xmax, ymin, ymax] of its characters, from 1,
                       in reading order along the line.
     Example:
       line = page_line(count=3, xmin=10, xmax=60, ymin=5, ymax=20);
       line.count                     // -> 3
   SEE ALSO: page_lines, page_draw.
 */

/*---------------------------------------------------------------------------
 * Reading a page.
 */

func page_read(filename)
/* DOCUMENT grey = page_read(filename)
     Reads the PNG or JPEG file FILENAME and returns it as a grey image,
     its first row the top of the picture as png_read gives it.  8-bit
     grey pages come back as char, 16-bit grey ones as int (0 to 65535);
     palette images are looked up in their palette, and colour pages (RGB,
     RGBA, colour JPEG) are made grey by the plugin's luma rule, as char
     (img_convert to IMG_UINT8: 0.2126 R + 0.7152 G + 0.0722 B, rounded
     down, alpha ignored; white gives 254).
     The kind of file is told from its first bytes, not from its name.
     A missing or unreadable file raises "page_read: cannot open FILENAME",
     a file that is neither PNG nor JPEG "page_read: FILENAME is not a PNG
     or JPEG image".
     Example:
       grey = char(indgen(0:255:5)(,-:1:20));  // a grey ramp, 52 x 20
       name = "page_read_example.png";
       png_write, name, grey;
       back = page_read(name);                 // the same char image
       remove, name;
       allof(back == grey)                     // -> 1
   SEE ALSO: page_lines, png_read, jpeg_read.
 */
{
  if (structof(filename) != string || dimsof(filename)(1))
    error, "page_read: expecting a file name";
  kind = _page_file_kind(filename);
  if (is_void(kind)) error, "page_read: cannot open " + filename;
  if (kind != "png" && kind != "jpeg")
    error, "page_read: " + filename + " is not a PNG or JPEG image";
  img = _page_read_png_jpeg(filename, kind);
  if (structof(img) == long) img = int(img);   /* 16-bit samples */
  return _page_grey(img, "page_read");
}

/* The kind of the file FILENAME, told from its first bytes: "png", "jpeg",
   "fits" (a FITS header), "" for anything else, nil when it cannot be
   opened.  batch_read_image shares it. */
func _page_file_kind(filename)
{
  f = open(filename, "rb", 1);
  if (!f) return [];
  head = array(char, 8);
  n = _read(f, 0, head);
  close, f;
  if (n >= 8 && allof(head == char([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]))) return "png";
  if (n >= 3 && allof(head(1:3) == char([0xff, 0xd8, 0xff]))) return "jpeg";
  if (n >= 8 && string(&head) == "SIMPLE  ") return "fits";
  return "";
}

/* The image in FILENAME, a file of KIND "png" or "jpeg", as stored but for
   two things: 16-bit PNG samples come as long (0 to 65535, Yorick has no
   unsigned short) and palette PNG is looked up in its palette.
   batch_read_image shares it. */
func _page_read_png_jpeg(filename, kind)
{
  if (kind == "jpeg") {
    if (!is_func(jpeg_read)) include, "jpeg.i", 1;
    return jpeg_read(filename);
  }
  if (!is_func(png_read)) include, "png.i", 1;
  depth = nfo = [];
  img = png_read(filename, depth, nfo, quiet=1);
  if (structof(img) == short) img = long(img) & 0xffff;
  if (is_array(nfo) && nfo(1) && dimsof(img)(1) == 2) {
    palette = *nfo(1);
    img = palette(, long(img) + 1);    /* palette indices to colours */
  }
  return img;
}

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
     in reading order: columns from left to right, and in each column the
     lines from top to bottom.  Every character belongs to at most one
     line.  A page without text gives nil, which numberof counts as 0.

     The page is made binary against its local background (a pixel is ink
     when it differs from the mean of the (2*RADIUS+1)^2 pixels around it
     by more than CONTRAST towards the ink), segmented, and the ink
     segments shaped like characters are chained (img_chainpool_new).
     Chains that follow the page's dominant slope make the lines; chains
     that share characters or continue each other on the same line are
     merged, chains running across lines are dropped, and characters the
     chains missed are given to the line they sit on.  NaN and infinite
     pixels count as background.
   Keywords:
     DARK      1 for dark text on light paper, 0 for light text on a dark
               background; by default the ink is the side on which pixels
               stray furthest from their local background.
     RADIUS    the half size of the window of the local background, in
               pixels [15]: about the height of the largest letters.
     CONTRAST  the least difference from the local background that makes
               ink, in grey levels; by default 6% of the difference of
               ink and its local background, and at least three times the
               noise level (told from the differences of neighbouring
               pixels); on a noisy page the page is first smoothed over
               3 x 3 pixels.
     HMIN, HMAX the heights of the segments taken as characters [4, 100].
   Each keyword takes a real or integer scalar, finite and not negative
   (RADIUS is rounded down); another value raises "page_lines: bad NAME".
   Text from about 10 to 60 pixels high is found with the defaults; lines
   of fewer than three characters may be missed, and columns less than
   about four letter heights apart are taken as one.  Pages too small to
   hold a letter (under 3 x 3 pixels), blank pages and pure noise give
   nil; a photograph may give a few short lines where its texture looks
   like letters (data/coins.png gives 4).  Pages more than 32767 pixels
   wide or high raise the segmentation's error.
   Example:
       page = array(char(230), 300, 80);         // three words on a line
       for (k = 0; k < 12; ++k)
         page(21 + 20*k : 32 + 20*k, 31:46) = 20;
       lines = page_lines(page);
       numberof(lines)                           // -> 1
       lines(1).count                            // -> 12
       // no text:
       numberof(page_lines(array(char(230), 300, 80)))  // -> 0
   SEE ALSO: page_line, page_skew, page_deskew, page_draw, page_read.
 */
{
  g = _page_grey(grey, "page_lines");
  radius = long(_page_keyword(radius, 15, "radius"));
  hmin = _page_keyword(hmin, 4, "hmin");
  hmax = _page_keyword(hmax, 100, "hmax");
  if (!is_void(contrast)) contrast = _page_keyword(contrast, 0, "contrast");
  if (!is_void(dark)) dark = (_page_keyword(dark, 1, "dark") != 0);
  w = dimsof(g)(2);
  h = dimsof(g)(3);
  if (w < 3 || h < 3) return [];
  ink = _page_ink(g, dark, radius, contrast);
  if (is_void(ink)) return [];
  seg = img_segmentation_new(ink, 0);

  /* segments shaped like characters, then those of ink among them */
  sh = img_segmentation_get_height(seg);
  sw = img_segmentation_get_width(seg);
  sc = img_segmentation_get_count(seg);
  shaped = (sh >= hmin & sh <= hmax & 16 * sc >= sw * sh);
  /* letters, and runs of touching letters (wide, not filled like rules) */
  cand = where(shaped & (sw <= 4 * sh | 4 * sc <= 3 * sw * sh));
  n = numberof(cand);
  if (n < 3) return [];
  keep = array(0, n);
  for (i = 1; i <= n; ++i) {
    j = cand(i);
    x = img_segmentation_get_x(seg, j)(1);
    keep(i) = ink(x + 1, img_segmentation_get_ymin(seg, j) + 1);
  }
  cand = cand(where(keep));
  wide = (sw(cand) > 4 * sh(cand));
  blobs = cand(where(wide));
  cand = cand(where(!wide));
  if (numberof(cand) < 3) return [];
  return _page_lines_of(seg, cand, blobs);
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

/* The binary ink image (char, 1 for ink) of the grey page G, or nil when
   the page is flat. */
func _page_ink(g, dark, radius, contrast)
{
  w = dimsof(g)(2);
  h = dimsof(g)(3);
  step = max(1, long(sqrt(w * h / 40000.0)));
  /* char, short and int pages stay as they are; others are made double,
     their NaN and infinite pixels the median level */
  if (structof(g) != char && structof(g) != short && structof(g) != int) g = double(g);
  bad = [];
  if (structof(g) == double) bad = where(ieee_test(g) > 0);
  if (numberof(bad)) {
    sample = g(::step, ::step)(*);
    sample = sample(where(ieee_test(sample) <= 0));
    if (!numberof(sample)) return [];
    g(bad) = median(sample);
  }
  /* The ink is the side on which pixels stray furthest from their local
     background (one in 500 of a sample), which holds under uneven light;
     that distance sets the default threshold.  The background of a
     sample is the mean of the samples in the window around it. */
  sample = double(g(::step, ::step));
  dev = (sample - _page_box_mean(sample, max(1, radius / step)))(*);
  dev = dev(sort(dev));
  tail = max(1, numberof(dev) / 500);
  low = -dev(tail);
  high = dev(1 - tail);
  if (is_void(dark)) dark = (low >= high);
  span = dark ? low : high;
  if (is_void(contrast)) {
    /* the noise level from the median difference of neighbours, which
       the edges of the letters hardly move; where it would set the
       threshold, the page is smoothed over 3 x 3 pixels first, which
       divides it by three */
    d = abs(double(g(2:, ::step)) - g(:-1, ::step))(*);
    d = d(::max(1, numberof(d) / 50000));      /* enough for a median */
    noise = 1.4826 / sqrt(2.0) * median(d);
    if (3.0 * noise > 0.06 * span) {
      g = _page_box_mean(double(g), 1);
      noise /= 3.0;
    }
    contrast = max(0.06 * span, 3.0 * noise);
  }
  if (!(contrast > 0)) return [];
  return img_local_threshold(g, radius, contrast, dark);
}

/* The means of G over the (2*R+1)^2 windows around each pixel, clipped at
   the edges, through running sums. */
func _page_box_mean(g, r)
{
  w = dimsof(g)(2);
  h = dimsof(g)(3);
  r = long(r);
  x0 = max(indgen(w) - r, 1);
  x1 = min(indgen(w) + r, w) + 1;
  y0 = max(indgen(h) - r, 1);
  y1 = min(indgen(h) + r, h) + 1;
  c = g(cum, );
  c = c(x1, ) - c(x0, );
  c = c(, cum);
  c = c(, y1) - c(, y0);
  return c / ((x1 - x0)(, -) * (y1 - y0)(-, ));
}


/* The lines of the segments CAND of SEG, shaped like characters, and
   BLOBS, runs of touching characters which join the lines they sit on. */
func _page_lines_of(seg, cand, blobs)
{
  chars = img_segmentation_select(seg, cand);
  pool = img_chainpool_new(chars, srtol=0.3, artol=0.15, drmax=4.0);
  if (is_void(pool)) return [];
  nchains = img_chainpool_get_number(pool);
  if (nchains < 1) return [];
  all = grow(cand, blobs);        /* chain members first */
  xc = img_segmentation_get_xcen(seg)(all);
  yc = img_segmentation_get_ycen(seg)(all);
  ht = double(img_segmentation_get_height(seg)(all));
  nchars = numberof(all);

  /* The page's slope: where the characters of the longer chains vote,
     each for its chain's slope, in bins of 0.005 summed three by three
     (chains running across lines spread their votes), then the median of
     the chains near the winner. */
  slopes = img_chainpool_get_vertical_shear(pool);
  lengths = img_chainpool_get_length(pool);
  long_ones = where(lengths >= 5);
  if (!numberof(long_ones)) long_ones = indgen(nchains);
  bins = long(floor((slopes(long_ones) + 2.0) / 0.005)) + 1;
  votes = histogram(bins, double(lengths(long_ones)));
  votes = grow(0.0, votes, 0.0);
  votes = votes(1:-2) + votes(2:-1) + votes(3:);
  s0 = (votes(mxx) - 0.5) * 0.005 - 2.0;
  near = long_ones(where(abs(slopes(long_ones) - s0) < 0.01));
  if (numberof(near)) long_ones = near;
  s0 = median(slopes(long_ones));
  xmin = img_segmentation_get_xmin(seg)(all) + 1;
  xmax = img_segmentation_get_xmax(seg)(all) + 1;
  ymin = img_segmentation_get_ymin(seg)(all) + 1;
  ymax = img_segmentation_get_ymax(seg)(all) + 1;
  /* refined by the baselines of those that follow it: the chains' own
     slopes, through the centres of the characters' boxes, are biased on
     steep pages */
  sxy = sxx = 0.0;
  for (m = 1; m <= numberof(long_ones); ++m) {
    idx = img_chainpool_get_segments(pool, long_ones(m));
    hc = median(ht(idx));
    if (abs(slopes(long_ones(m)) - s0) * (max(xc(idx)) - min(xc(idx))) > 0.5 * hc)
      continue;
    fit = _page_baseline(transpose([xmin(idx), xmax(idx), ymin(idx), ymax(idx)]), s0, hc);
    sxy += fit(1) * fit(2);
    sxx += fit(2);
  }
  if (sxx > 0) s0 = sxy / sxx;
  /* the boxes of the characters undone into those of rectangles turned
     with the page (see _page_upright): wide runs of letters on a turned
     page have tall boxes */
  upright = _page_upright(xmin, xmax, ymin, ymax, s0);
  wd = upright(, 1);
  ht = upright(, 2);
  v = yc - s0 * xc;                 /* across the lines */
  u = xc + s0 * yc;                 /* along them */

  /* Chains, longest first, make lines: a chain joins the line that owns
     one of its characters or that it continues, else starts a new one;
     a chain whose ends stray from the page's slope by half a letter runs
     across lines and is dropped. */
  owner = array(0, nchars);
  lv = lh = lu0 = lu1 = array(0.0, nchains);
  nl = 0;
  for (k = 1; k <= nchains; ++k) {
    idx = img_chainpool_get_segments(pool, k);
    hc = median(ht(idx));
    span = max(u(idx)) - min(u(idx));
    if (abs(slopes(k) - s0) * span > 0.5 * hc) continue;
    vc = median(v(idx));
    uc0 = min(u(idx));
    uc1 = max(u(idx));
    /* the lines on the same level that own its characters or that it
       continues: it joins them all */
    join = [];
    if (nl) {
      live = where(lh(1:nl) > 0);
      near = abs(lv(live) - vc) < 0.5 * max(lh(live), hc);
      gap = max(lu0(live) - uc1, uc0 - lu1(live));
      ours = array(0, nl);
      mine = owner(idx);
      mine = mine(where(mine));
      if (numberof(mine)) ours(mine) = 1;
      join = live(where(near & (ours(live) | gap < 2.5 * max(lh(live), hc))));
    }
    if (!numberof(join)) {
      line = ++nl;
      lv(line) = vc;
      lh(line) = hc;
      lu0(line) = uc0;
      lu1(line) = uc1;
    } else {
      line = join(1);
      lu0(line) = min(lu0(line), uc0, min(lu0(join)));
      lu1(line) = max(lu1(line), uc1, max(lu1(join)));
      for (m = 2; m <= numberof(join); ++m) {
        theirs = where(owner == join(m));
        if (numberof(theirs)) owner(theirs) = line;
        lh(join(m)) = 0.0;          /* merged away */
      }
    }
    free = idx(where(!owner(idx)));
    if (numberof(free)) owner(free) = line;
  }
  if (!nl) return [];
  /* a line whose characters all went to others before it had any is gone */
  members = histogram(grow(owner, nl) + 1)(2:);
  members(nl) -= 1;
  gone = where(!members);
  if (numberof(gone)) lh(gone) = 0.0;
  live = where(lh(1:nl) > 0);
  if (!numberof(live)) return [];
  renumber = array(0, nl);
  nl = numberof(live);
  renumber(live) = indgen(nl);
  mine = where(owner);
  if (numberof(mine)) owner(mine) = renumber(owner(mine));
  lv = lv(live);
  lh = lh(live);
  lu0 = lu0(live);
  lu1 = lu1(live);

  /* characters the chains missed go to the line they sit on; the spans
     grow, so again while they do */
  for (pass = 1; pass <= 10; ++pass) {
    loose = where(!owner);
    if (!numberof(loose)) break;
    best = array(0.5, numberof(loose));
    pick = array(0, numberof(loose));
    lu = u(loose);
    reach = 0.5 * wd(loose);
    /* a letter may stand out (a capital, a bracket), a run of touching
       letters that is taller reaches into the next line */
    tallest = 2.5 - 0.9 * (loose > numberof(cand));
    for (k = 1; k <= nl; ++k) {
      d = abs(v(loose) - lv(k)) / lh(k);
      ok = where(d < best & lu + reach > lu0(k) - 2.5 * lh(k) &
                 lu - reach < lu1(k) + 2.5 * lh(k) & ht(loose) <= tallest * lh(k));
      if (numberof(ok)) {
        best(ok) = d(ok);
        pick(ok) = k;
      }
    }
    if (!anyof(pick)) break;
    owner(loose) = pick;
    for (k = 1; k <= nl; ++k) {
      mine = where(owner == k);
      lu0(k) = min(u(mine) - 0.5 * wd(mine));
      lu1(k) = max(u(mine) + 0.5 * wd(mine));
      lv(k) = median(v(mine));
    }
  }

  /* Lines that no chain found (words run together, a blurred or noisy
     page): the characters left, of the lines' height, in runs from left
     to right, each within half a height of the level of the one before
     and 2.5 heights of its end; runs of two or more over at least four
     heights become lines. */
  hl = median(lh(1:nl));
  loose = where(!owner & ht >= 0.5 * hl & ht <= 1.6 * hl);
  nloose = numberof(loose);
  if (nloose >= 2) {
    loose = loose(sort(u(loose)));
    run = array(0, nloose);
    rv = re = rs = array(0.0, nloose);       /* level, end, start of runs */
    nr = 0;
    for (i = 1; i <= nloose; ++i) {
      j = loose(i);
      start = u(j) - 0.5 * wd(j);
      r = 0;
      if (nr) {
        dv = abs(rv(1:nr) - v(j));
        fit = where(dv < 0.5 * hl & start - re(1:nr) < 2.5 * hl);
        if (numberof(fit)) r = fit(dv(fit)(mnx));
      }
      if (!r) {
        r = ++nr;
        rs(r) = start;
      }
      run(i) = r;
      rv(r) = v(j);
      re(r) = max(re(r), u(j) + 0.5 * wd(j));
    }
    for (r = 1; r <= nr; ++r) {
      mine = loose(where(run == r));
      if (numberof(mine) < 2 || re(r) - rs(r) < 4.0 * hl) continue;
      ++nl;
      grow, lv, median(v(mine));
      grow, lh, median(ht(mine));
      grow, lu0, rs(r);
      grow, lu1, re(r);
      owner(mine) = nl;
    }
  }

  /* Pieces of one line that continue each other become one.  A line
     that bends, or leans a little off the page's slope, is followed by
     the level of each piece at its near end: the levels of its first
     and last characters (medians of three). */
  lva = lvb = array(0.0, nl);
  for (k = 1; k <= nl; ++k) {
    mine = where(owner == k);
    mine = mine(sort(u(mine)));
    n = numberof(mine);
    lva(k) = median(v(mine(1 : min(3, n))));
    lvb(k) = median(v(mine(max(1, n - 2) : n)));
  }
  for (k = 1; k <= nl; ++k) {
    if (!lh(k)) continue;
    for (;;) {
      after = lu0 >= lu1(k);     /* pieces to the right of line k */
      gap = max(lu0 - lu1(k), lu0(k) - lu1);
      dv = after * (lva - lvb(k)) + (!after) * (lvb - lva(k));
      same = where(lh > 0 & abs(dv) < 0.5 * max(lh, lh(k)) &
                   gap < 4.0 * max(lh, lh(k)) & indgen(nl) != k);
      if (!numberof(same)) break;
      for (m = 1; m <= numberof(same); ++m) {
        theirs = where(owner == same(m));
        if (numberof(theirs)) owner(theirs) = k;
        lh(same(m)) = 0.0;
        if (lu0(same(m)) < lu0(k)) lva(k) = lva(same(m));
        if (lu1(same(m)) > lu1(k)) lvb(k) = lvb(same(m));
        lu0(k) = min(lu0(k), lu0(same(m)));
        lu1(k) = max(lu1(k), lu1(same(m)));
      }
    }
  }
  live = where(lh > 0);
  renumber = array(0, nl);
  nl = numberof(live);
  renumber(live) = indgen(nl);
  mine = where(owner);
  if (numberof(mine)) owner(mine) = renumber(owner(mine));
  lv = lv(live);
  lh = lh(live);

  /* reading order: columns are runs of lines whose spans overlap */
  lu0 = lu1 = array(0.0, nl);
  for (k = 1; k <= nl; ++k) {
    mine = where(owner == k);
    lu0(k) = min(u(mine));
    lu1(k) = max(u(mine));
  }
  order = sort(lu0);
  column = array(0, nl);
  col = 0;
  reach = min(lu0) - 1.0;
  for (m = 1; m <= nl; ++m) {
    k = order(m);
    if (lu0(k) > reach) ++col;
    column(k) = col;
    reach = max(reach, lu1(k));
  }
  order = (nl > 1 ? msort(column, lv) : [1]);

  lines = array(page_line, nl);
  for (m = 1; m <= nl; ++m) {
    mine = where(owner == order(m));
    mine = mine(sort(u(mine)));
    boxes = transpose([xmin(mine), xmax(mine), ymin(mine), ymax(mine)]);
    lines(m).count = numberof(mine);
    lines(m).xmin = min(xmin(mine));
    lines(m).xmax = max(xmax(mine));
    lines(m).ymin = min(ymin(mine));
    lines(m).ymax = max(ymax(mine));
    lines(m).height = median(ht(mine));
    lines(m).slope = _page_baseline(boxes, s0, lines(m).height)(1);
    lines(m).boxes = &boxes;
  }
  return lines;
}

/* The baseline of a line of character BOXES (4 x N, as page_line holds
   them) near the slope S0: [slope, sxx], where SXX weighs the slope when
   lines are pooled.  The bottom corner of each box that a line of slope
   S0 touches first is fitted by least squares, the points that lie more
   than a tenth of a letter height H off the fit (descenders, marks)
   being left out in turn. */
func _page_baseline(boxes, s0, h)
{
  corner = (s0 > 0 ? 2 : 1);
  x = double(boxes(corner, ));
  y = double(boxes(4, ));
  in = indgen(numberof(x));
  s = s0;
  a = median(y - s * x);
  for (pass = 1; pass <= 3; ++pass) {
    r = y - (a + s * x);
    tol = max(1.0, 0.12 * h);
    in = where(abs(r) <= tol);
    if (numberof(in) < 3) return [s0, 0.0];
    xm = avg(x(in));
    ym = avg(y(in));
    sxx = sum((x(in) - xm)^2);
    if (!(sxx > 0)) return [s0, 0.0];
    s = sum((x(in) - xm) * (y(in) - ym)) / sxx;
    a = ym - s * xm;
  }
  return [s, sxx];
}

func page_owners(grey, lines)
/* DOCUMENT owners = page_owners(grey, lines)
     Returns which line of LINES (the result of page_lines on the page
     GREY) owns each pixel of ink of the page: a W x H array of longs,
     0 for a pixel of no line, K for a pixel of ink of the K-th line of
     LINES (in their reading order).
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
  owners = array(0, w, h);
  if (!numberof(lines) || w < 3 || h < 3) return owners;
  ink = _page_ink(g, [], 15, []);
  if (is_void(ink)) return owners;
  for (k = 1; k <= numberof(lines); ++k) {
    b = *lines(k).boxes;
    for (i = 1; i <= dimsof(b)(0); ++i) {
      x0 = b(1, i); x1 = b(2, i); y0 = b(3, i); y1 = b(4, i);
      o = owners(x0:x1, y0:y1);
      free = where(ink(x0:x1, y0:y1) & !o);
      if (numberof(free)) {
        o(free) = k;
        owners(x0:x1, y0:y1) = o;
      }
    }
  }
  return owners;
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
     default keywords, or the result LINES of page_lines.  The baselines of
     the lines that follow the page's dominant slope are fitted together;
     stray lines and lines of a few characters hardly count.  A page
     without text has a skew of 0.0.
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
  slopes = lines.slope;
  weights = lines.count;
  /* the dominant slope: the median of the characters' votes */
  order = sort(slopes);
  votes = weights(order)(cum)(2:);
  s0 = slopes(order(where(votes >= 0.5 * votes(0))(1)));
  sxy = sxx = 0.0;
  for (k = 1; k <= n; ++k) {
    l = lines(k);
    span = l.xmax - l.xmin;
    if (abs(l.slope - s0) * span > 0.25 * l.height) continue;
    fit = _page_baseline(*l.boxes, s0, l.height);
    sxy += fit(1) * fit(2);
    sxx += fit(2);
  }
  s = sxx > 0 ? sxy / sxx : s0;
  return -atan(s) * 180.0 / pi;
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
