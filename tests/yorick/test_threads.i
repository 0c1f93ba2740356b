/* Threads: img_threads reports and sets the count in every form, refuses
   counts out of range, and the threaded built-ins give the same results on
   every count, NaN and infinities included, with the traps on. */
include, "image.i", 1;
include, "ieee.i", 1;

n0 = img_threads();
check, "default count is positive", structof(n0) == long && n0 >= 1;
img_threads, 3;
check_same, "statement form sets", img_threads(), 3;
check_same, "function form sets and reports", img_threads(5), 5;
check_same, "nil reports", img_threads([]), 5;
check_same, "0 restores the default", img_threads(0), n0;
check_same, "1024 is accepted", img_threads(1024), 1024;
check_error, "negative count", "img_threads, -1", "number of threads must be from 0 to 1024";
check_error, "count too large", "img_threads, 1025", "number of threads must be from 0 to 1024";
check_error, "real count", "img_threads, 2.5", "expecting scalar integer argument";
check_error, "two arguments", "img_threads(1, 2)", "wrong number of arguments";
check_same, "a refused count leaves the count", img_threads(), 1024;

/* Images large enough to be cut into bands; the real ones hold NaN,
   infinities and signed zeros. */
random_seed, 0.25;
w = 613;
h = 419;
grey = char(random(w, h) * 7);
real = random_n(w, h) * 100;
real(1:-1:17, 1:-1:13) = 0.0;
real(2:-1:19, 3:-1:11) = -0.0;
special = [0.0, 0.0];  /* ieee_set changes arrays, not scalars */
ieee_set, special, [1, 2];
inf = special(1);
nan = special(2);
real(5:-1:23, ) = inf;
real(7:-1:29, 9:-1:5) = -inf;
real(11:-1:31, 2:-1:7) = nan;
shorts = short(random_n(w, h) * 3000);
func threaded_results(nil)
{
  r = save();
  save, r, erosion = img_morph_erosion(real, 3), dilation = img_morph_dilation(grey, 1);
  save, r, opening = img_morph_opening(shorts, 5);
  save, r, spots = img_detect_spot(real, 1.0, 0.5, 0.25, 0.0, 0.0, 0.0);
  save, r, extract = img_extract_rectangle(real, 600, 400, [0.5, 0.97, -0.26, 1.5, 0.26, 0.97]);
  /* grey is converted to short first */
  save, r, cost = img_cost_l2(shorts, 1, w, 1, h, grey, 1, w, 1, h, 2, -3, 0.0, 1.0);
  save, r, noise = img_estimate_noise(grey);
  seg = img_segmentation_new(grey, 0);
  save, r, segments = img_segmentation_get_number(seg), counts = img_segmentation_get_count(seg);
  return r;
}
img_threads, 1;
want = threaded_results();
for (i = 1, counts = [2, 3, 7, 15, 500]; i <= numberof(counts); ++i) {
  img_threads, counts(i);
  got = threaded_results();
  for (k = 1; k <= want(*); ++k)
    check_same, swrite(format="%s on %d threads", want(*, k), counts(i)), got(noop(k)), want(noop(k));
}
img_threads, 0;
