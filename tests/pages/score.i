/* score.i -- scores the lines found on a page against the truth of its
   lines, for the page tests and the page benchmark.

   The pages come from tools/render-test-pages: NAME.png, NAME.truth.png
   (for every pixel of text ink the number of its line, 0 elsewhere),
   NAME.figures.png (1 on photographs and drawings) and a line of
   pages.txt per page.  A method of finding lines gives, for a page, an
   image of the same size whose pixels hold the number of the found line
   they belong to (0: none), as page_owners does.

     pages = score_pages(dir);                 // the pages of a rendered set
     truth = score_truth(pages(i));            // long W x H
     figures = score_figures(pages(i));        // char W x H, 1 on figures
     s = score_page(truth, owners, figures);   // a page_score
     s.skew_error = score_skew_error(found, pages(i).skew);
     s.time_ms = ...;
     score_table, ["rastix", "tess+d"], scores, pages;
                           // scores: page_score, pages x methods

   How a page is scored (TRUTH lines t, FOUND lines k, INK(t) the truth
   ink pixels of t, M(t, k) those of them in found line k):
     found whole  a truth line with at least 80 % of its ink in one found
                  line;
     split        a truth line whose ink lies in two or more found lines
                  with at least 10 % of it in each (a stray dot or accent
                  in a neighbour is not a split);
     merged       a found line holds a truth line when more than half of
                  that line's ink is in it; a found line holding N > 1
                  truth lines merges N - 1 of them (the count of lines
                  merged is the sum of N - 1 over found lines);
     ink left out truth ink in no found line, in % of the page's ink;
     ink misplaced truth ink in a found line other than the one holding
                  most of its line, in % of the page's ink;
     false line   a found line less than half of whose pixels lie on
                  text ink or within 2 pixels of it (on a photograph, a
                  drawing, noise or paper); "on figures" when most of its
                  pixels lie on figures.  The 2 pixels leave room for a
                  method's own ink being fatter than the truth's (blur,
                  low contrast);
     exact        the number of found lines (distinct numbers in the
                  image) equals the number of truth lines;
     skew error   the difference of the found and the true skew in
                  degrees, folded into -90..90 (a page turned by 180
                  degrees has the same lines).
   A truth pixel of ink that no found line holds is given to the found
   line of a neighbour (the 8 around it) if any: methods draw the edges of
   strokes a pixel thinner or fatter than the truth, which is no ink left
   out.  Everything is counted with histogram() over the pixels, no loop
   over pixels. */

if (!is_func(page_read)) include, "page.i", 1;
if (!is_func(png_read)) include, "png.i", 1;

struct score_page_info {
  string name;         // the page's name; its files are DIR/NAME.png, ...
  string dir;          // the folder of the set, ending with "/"
  long width, height;  // the page's size in pixels
  double skew;         // the true skew, degrees, + when the lines rise
  long lines;          // the number of truth lines
  string kind;         // layout and degradations, comma-separated
}

struct page_score {
  long truth_lines;    // lines of the truth
  long found_lines;    // distinct found lines
  long exact;          // 1 when the two are equal
  long whole;          // truth lines found whole
  long split;          // truth lines split
  long merged;         // truth lines merged into another's found line
  double ink;          // truth ink pixels
  double ink_out;      // % of the ink in no found line
  double ink_misplaced;// % of the ink in a found line not its line's
  long false_lines;    // found lines mostly not on text ink
  long false_on_figures; //   of which mostly on figures
  double skew_error;   // degrees, found - true (set by the caller)
  double time_ms;      // time of the method on the page (by the caller)
}

func score_pages(dir)
/* DOCUMENT pages = score_pages(dir)
     The pages of the set rendered into DIR by tools/render-test-pages, as
     an array of score_page_info read from DIR/pages.txt.
 */
{
  if (strpart(dir, 0:0) != "/") dir += "/";
  f = open(dir + "pages.txt", "r");
  rows = rdfile(f);
  close, f;
  rows = rows(where(strpart(rows, 1:1) != "#" & strlen(rows) > 0));
  n = numberof(rows);
  pages = array(score_page_info, n);
  for (i = 1; i <= n; ++i) {
    name = kind = string(0);
    w = h = nl = 0;
    skew = 0.0;
    if (sread(rows(i), format="%s %d %d %f %d %s", name, w, h, skew, nl, kind) != 6)
      error, "score_pages: bad line in " + dir + "pages.txt: " + rows(i);
    pages(i) = score_page_info(name=name, dir=dir, width=w, height=h, skew=skew,
                               lines=nl, kind=kind);
  }
  return pages;
}

func score_grey(info) { return page_read(info.dir + info.name + ".png"); }

func score_truth(info)
/* DOCUMENT truth = score_truth(info)
     The truth image of the page INFO (a score_page_info): a long W x H
     array, for every pixel of text ink the number of its line, else 0.
 */
{
  t = _page_read_png_jpeg(info.dir + info.name + ".truth.png", "png");
  return long(t);
}

func score_figures(info)
{
  return png_read(info.dir + info.name + ".figures.png", quiet=1);
}

func score_page(truth, owners, figures)
/* DOCUMENT s = score_page(truth, owners, figures)
     Scores the found-owner image OWNERS (0 = no line, k = found line k)
     against TRUTH (0 = not text ink, t = truth line t), both W x H
     integer images; FIGURES, nil or W x H, non-zero on photographs and
     drawings.  Returns a page_score (skew_error and time_ms left 0, for
     the caller).  See the head of score.i for the definitions.
 */
{
  if (numberof(truth) != numberof(owners) || anyof(dimsof(truth) != dimsof(owners)) ||
      dimsof(truth)(1) != 2)
    error, "score_page: truth and owners differ in size";
  w = dimsof(truth)(2);
  h = dimsof(truth)(3);
  tt = long(truth(*));
  kk = long(owners(*));
  if (anyof(tt < 0) || anyof(kk < 0)) error, "score_page: negative line number";
  s = page_score();
  nt = max(max(tt), 1);            /* at least one of each */
  nk = max(max(kk), 1);
  /* the found lines: their pixels, how many of them lie on text (on its
     ink or within 2 pixels of it) and on figures */
  npix = text = nfig = array(0.0, nk);
  on = where(kk);
  if (numberof(on)) {
    npix = double(histogram(kk(on), top=nk));
    near = _score_grown(truth != 0, 2)(*)(on);
    ink_on = where(near);
    if (numberof(ink_on)) text = double(histogram(kk(on(ink_on)), top=nk));
    if (!is_void(figures)) {
      fig_on = where(figures(*)(on) != 0);
      if (numberof(fig_on)) nfig = double(histogram(kk(on(fig_on)), top=nk));
    }
  }
  found = npix > 0;
  s.found_lines = sum(found);
  /* the truth lines: m(t, 1 + k), the ink of truth line t held by found
     line k (0: none), a pixel held by its own found line or else by a
     neighbour's: methods draw the edges of strokes a pixel apart */
  ti = where(tt);
  if (numberof(ti)) {
    t = tt(ti);
    k = _score_near_owner(kk, ti, w, h);
    m = histogram(t + nt * k, top=nt * (nk + 1));
    m = reform(double(m), [2, nt, nk + 1]);
  } else {
    m = array(0.0, nt, nk + 1);
  }
  ink = m(, sum);
  s.truth_lines = sum(ink > 0);
  s.exact = (s.found_lines == s.truth_lines);
  s.ink = sum(ink);
  if (s.truth_lines) {
    mf = m(, 2:);                 /* truth lines x found lines */
    best = mf(, max);
    s.whole = sum(best >= 0.8 * ink & ink > 0);
    pieces = (mf >= 0.1 * ink(, -) & mf > 0)(, sum);
    s.split = sum(pieces >= 2);
    held = (mf > 0.5 * ink(, -))(sum, );
    s.merged = sum(max(held - 1, 0));
    s.ink_misplaced = 100.0 * sum(ink - best - m(, 1)) / s.ink;
    s.ink_out = 100.0 * sum(m(, 1)) / s.ink;
  }
  bad = found & (text < 0.5 * npix);
  s.false_lines = sum(bad);
  s.false_on_figures = sum(bad & (nfig > 0.5 * npix));
  return s;
}

/* The binary image B grown by R pixels (a square of 2 R + 1). */
func _score_grown(b, r)
{
  b = char(b != 0);
  for (pass = 1; pass <= 2; ++pass) {
    g = b;
    for (d = 1; d <= r; ++d) {
      if (pass == 1 && d < dimsof(b)(2)) {
        g(1 + d :, ) |= b(: -d, );
        g(: -d, ) |= b(1 + d :, );
      } else if (pass == 2 && d < dimsof(b)(3)) {
        g(, 1 + d :) |= b(, : -d);
        g(, : -d) |= b(, 1 + d :);
      }
    }
    b = g;
  }
  return b;
}

/* The found line of each pixel INDEX (of W x H) of the flattened owner
   image OWNERS: its own, else that of its first owned neighbour (left,
   right, up, down, then the diagonals). */
func _score_near_owner(owners, index, w, h)
{
  k = owners(index);
  x = (index - 1) % w;
  y = (index - 1) / w;
  steps = [[-1, 0], [1, 0], [0, -1], [0, 1], [-1, -1], [1, -1], [-1, 1], [1, 1]];
  for (i = 1; i <= 8; ++i) {
    e = where(!k);
    if (!numberof(e)) break;
    xe = x(e) + steps(1, i);
    ye = y(e) + steps(2, i);
    inside = where(xe >= 0 & xe < w & ye >= 0 & ye < h);
    if (numberof(inside))
      k(e(inside)) = owners(1 + xe(inside) + w * ye(inside));
  }
  return k;
}

func score_skew_error(found, truth)
/* DOCUMENT e = score_skew_error(found, truth)
     FOUND - TRUTH in degrees, folded into -90..90.
 */
{
  d = double(found) - truth;
  return d - 180.0 * floor(d / 180.0 + 0.5);
}

func score_table(names, scores, pages)
/* DOCUMENT score_table, names, scores, pages
     Prints the table of the methods NAMES (strings) side by side, from
     SCORES (page_score, number of pages x number of methods) of the pages
     PAGES (score_page_info); the A4 sheets (kind starting with "a4") get
     a row each for their time.  Each method but the last is told how many
     times as fast as the last it is (the ratio of their times).
 */
{
  nm = numberof(names);
  np = dimsof(scores)(2);
  if (dimsof(scores)(1) == 1) scores = scores(, -);
  rows = ["pages with the exact number of lines",
          "truth lines found whole (80 % of ink in one line)",
          "lines split / lines merged",
          "ink left out of every line (mean of pages)",
          "ink in another line's found line (mean of pages)",
          "false lines (of which on figures)",
          "skew error, median / worst (degrees)",
          "time per page, median"];
  a4 = where(strpart(pages.kind, 1:3) == "a4,");
  for (i = 1; i <= numberof(a4); ++i)
    grow, rows, swrite(format="A4 sheet %s, %s", pages(a4(i)).name,
                       (strmatch(pages(a4(i)).kind, "noise") ? "noisy" : "clean"));
  cells = array(string, numberof(rows), nm);
  tlast = median(scores(, nm).time_ms);
  for (j = 1; j <= nm; ++j) {
    s = scores(, j);
    tl = sum(s.truth_lines);
    cells(1, j) = swrite(format="%d / %d", sum(s.exact), np);
    cells(2, j) = swrite(format="%.1f %%", 100.0 * sum(s.whole) / max(tl, 1));
    cells(3, j) = swrite(format="%d / %d", sum(s.split), sum(s.merged));
    cells(4, j) = swrite(format="%.2f %%", avg(s.ink_out));
    cells(5, j) = swrite(format="%.2f %%", avg(s.ink_misplaced));
    cells(6, j) = swrite(format="%d (%d)", sum(s.false_lines), sum(s.false_on_figures));
    e = abs(s.skew_error);
    cells(7, j) = swrite(format="%.3f / %.2f", median(e), max(e));
    tm = median(s.time_ms);
    cells(8, j) = swrite(format="%.1f ms", tm);
    if (j < nm && tm > 0) cells(8, j) += swrite(format=" (%.2fx as fast as %s)", tlast / tm, names(nm));
    for (i = 1; i <= numberof(a4); ++i) {
      ta = s(a4(i)).time_ms;
      cells(8 + i, j) = swrite(format="%.0f ms", ta);
      tc = scores(a4(i), nm).time_ms;
      if (j < nm && ta > 0) cells(8 + i, j) += swrite(format=" (%.2fx as fast)", tc / ta);
    }
  }
  /* a Markdown table, its columns padded */
  w0 = max(strlen(rows));
  wc = max(max(strlen(cells)), max(strlen(names)));
  pad = swrite(format="%%-%ds", w0);
  cpad = swrite(format=" | %%-%ds", wc);
  write, format="| %s |\n", swrite(format=pad, "") + sum(swrite(format=cpad, names));
  write, format="|%s|\n", _score_dashes(w0 + 2) + sum(array("|" + _score_dashes(wc + 2), nm));
  for (i = 1; i <= numberof(rows); ++i)
    write, format="| %s |\n", swrite(format=pad, rows(i)) + sum(swrite(format=cpad, cells(i, ))(*));
}

func _score_dashes(n) { return string(&array('-', n)); }

func score_page_table(names, scores, pages)
/* DOCUMENT score_page_table, names, scores, pages
     One line per page and method: truth and found lines, whole, split,
     merged, ink left out, false lines, skew error, time.
 */
{
  nm = numberof(names);
  if (dimsof(scores)(1) == 1) scores = scores(, -);
  write, format="%-10s %-8s %5s %5s %5s %5s %5s %6s %5s %7s %8s  %s\n", "page", "method",
    "truth", "found", "whole", "split", "merge", "out%", "false", "skew", "ms", "kind";
  for (i = 1; i <= numberof(pages); ++i)
    for (j = 1; j <= nm; ++j) {
      s = scores(i, j);
      write, format="%-10s %-8s %5d %5d %5d %5d %5d %6.2f %5d %7.3f %8.1f  %s\n",
        pages(i).name, names(j), s.truth_lines, s.found_lines, s.whole, s.split,
        s.merged, s.ink_out, s.false_lines, s.skew_error, s.time_ms,
        (j == 1 ? pages(i).kind : "");
    }
}
