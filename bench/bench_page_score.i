/* bench_page_score.i -- the lines found on rendered pages, scored against
   their truth (tests/pages/score.i): page_lines beside the contenders
   whose found-owner images are in the set's folder (tess+d, written by
   the tess_lines program), one thread each.

     yorick -batch bench/bench_page_score.i PLUGIN_DIR SET_DIR [REPEAT] [PAGES]

   run from the top of the source tree (`make bench-pages` renders the
   set, runs tess_lines and then this).  Each page is timed REPEAT times
   (default 1, the A4 sheets 3 times) and the median taken; PAGES, when
   given, prints a line per page and method as well. */

_bench_argv = get_argv();
plug_dir, _((numberof(_bench_argv) >= 2 ? _bench_argv(2) : "build") + "/", plug_dir());
set_path, "./:tests/pages/:" + get_path();
include, "image.i", 1;
include, "page.i", 1;
include, "score.i", 1;
_bench_dir = numberof(_bench_argv) >= 3 ? _bench_argv(3) : "build-bench/pages-bench";
_bench_repeat = 1;
if (numberof(_bench_argv) >= 4) sread, _bench_argv(4), _bench_repeat;
_bench_per_page = numberof(_bench_argv) >= 5;
img_threads, 1;                       /* one core */

/* STAND-IN for page_owners until the page layer has its own: the pixels
   of each line's characters, found again as the segments of page_lines's
   ink (its default keywords) with the same boxes; a character no segment
   matches gives the ink inside its box.  The first line to claim a pixel
   keeps it. */
func _bench_standin_owners(page, lines)
{
  g = _page_grey(page, "page_owners");
  w = dimsof(g)(2);
  h = dimsof(g)(3);
  owners = array(0, w, h);
  if (!numberof(lines)) return owners;
  ink = _page_ink(g, [], 15, []);
  if (is_void(ink)) return owners;
  seg = img_segmentation_new(ink, 0);
  key = _bench_box_key(img_segmentation_get_xmin(seg), img_segmentation_get_xmax(seg),
                       img_segmentation_get_ymin(seg), img_segmentation_get_ymax(seg));
  order = sort(key);
  sorted = key(order);
  for (k = 1; k <= numberof(lines); ++k) {
    b = *lines(k).boxes;
    want = _bench_box_key(b(1, ) - 1, b(2, ) - 1, b(3, ) - 1, b(4, ) - 1);
    at = digitize(want, sorted) - 1;      /* the last key <= want */
    for (c = 1; c <= dimsof(b)(0); ++c) {
      done = 0;
      for (p = at(c); p >= 1 && sorted(p) == want(c) && !done; --p) {
        x = img_segmentation_get_x(seg, order(p));
        y = img_segmentation_get_y(seg, order(p));
        if (!ink(x(1) + 1, y(1) + 1)) continue;      /* a hole, not ink */
        i = 1 + x + w * y;
        owners(i) = owners(i) + (owners(i) == 0) * k;
        done = 1;
      }
      if (done) continue;
      x0 = b(1, c); x1 = b(2, c); y0 = b(3, c); y1 = b(4, c);
      sub = owners(x0:x1, y0:y1);
      owners(x0:x1, y0:y1) = sub + (sub == 0) * (ink(x0:x1, y0:y1) != 0) * k;
    }
  }
  return owners;
}

func _bench_box_key(xmin, xmax, ymin, ymax)
{
  return ((long(xmin) * 32768 + xmax) * 32768 + ymin) * 32768 + ymax;
}
_bench_standin = !is_func(page_owners);
if (_bench_standin) page_owners = _bench_standin_owners;

/* The median time in ms of N runs of page_lines on G; the lines in LINES. */
func _bench_time_lines(g, n, &lines)
{
  t = array(0.0, n);
  for (r = 1; r <= n; ++r) {
    t0 = t1 = array(0.0, 3);
    timer, t0;
    lines = page_lines(g);
    timer, t1;
    t(r) = 1000.0 * (t1 - t0)(3);
  }
  return median(t);
}

/* The results of a contender: DIR/METHOD.txt, a line per page "NAME
   TIME_MS SKEW", and DIR/NAME.METHOD.owners, the found-owner image as
   W x H little-endian 32-bit integers. */
func _bench_contender(method, pages)
{
  f = open(pages(1).dir + method + ".txt", "r", 1);
  if (!f) return [];
  rows = rdfile(f);
  close, f;
  times = skews = array(0.0, numberof(pages));
  seen = array(0, numberof(pages));
  for (i = 1; i <= numberof(rows); ++i) {
    name = string(0);
    t = s = 0.0;
    if (sread(rows(i), format="%s %f %f", name, t, s) != 3) continue;
    j = where(pages.name == name);
    if (!numberof(j)) continue;
    times(j(1)) = t;
    skews(j(1)) = s;
    seen(j(1)) = 1;
  }
  if (nallof(seen)) return [];
  return [times, skews];
}

func _bench_read_owners(info, method)
{
  f = open(info.dir + info.name + "." + method + ".owners", "rb");
  o = array(int, info.width, info.height);
  _read, f, 0, o;
  close, f;
  return long(o);
}

pages = score_pages(_bench_dir);
np = numberof(pages);
methods = ["rastix"];
tess = _bench_contender("tess+d", pages);
if (!is_void(tess)) {
  grow, methods, "tess+d";
} else {
  write, format="(no tess+d results in %s: page_lines alone)\n", _bench_dir;
}
nm = numberof(methods);
scores = array(page_score, np, nm);
for (i = 1; i <= np; ++i) {
  info = pages(i);
  g = score_grey(info);
  truth = score_truth(info);
  figures = score_figures(info);
  lines = [];
  reps = strpart(info.kind, 1:3) == "a4," ? max(3, _bench_repeat) : _bench_repeat;
  t = _bench_time_lines(g, reps, lines);
  s = score_page(truth, page_owners(g, lines), figures);
  s.time_ms = t;
  s.skew_error = score_skew_error(page_skew(lines), info.skew);
  scores(i, 1) = s;
  if (nm > 1) {
    s = score_page(truth, _bench_read_owners(info, "tess+d"), figures);
    s.time_ms = tess(i, 1);
    s.skew_error = score_skew_error(tess(i, 2), info.skew);
    scores(i, 2) = s;
  }
}
write, format="%d pages of %s, one thread; times are medians on a shared machine (noisy)\n",
  np, _bench_dir;
if (_bench_standin)
  write, format="%s\n", "(rastix: page_owners is the benchmark's stand-in: the ink segments of each line's characters)";
write, "";
score_table, methods, scores, pages;
if (_bench_per_page) {
  write, "";
  score_page_table, methods, scores, pages;
}
