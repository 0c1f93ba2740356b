/* The scorer of found lines (tests/pages/score.i) on small cases of known
   score, and the rendered pages with their truth (tests/pages/scored/,
   from tools/render-test-pages test). */
include, "tests/pages/score.i", 1;

/* Three truth lines, bars of 40 pixels of ink, and a figure below them. */
truth = array(0, 24, 20);
truth(3:22, 2:3) = 1;
truth(3:22, 6:7) = 2;
truth(3:22, 10:11) = 3;
figures = array(char(0), 24, 20);
figures(3:12, 14:18) = 1;

/* The score of OWNERS as [found, exact, whole, split, merged, false, on
   figures], and the ink left out and misplaced in %. */
func counts(owners)
{
  s = score_page(truth, owners, figures);
  return [s.found_lines, s.exact, s.whole, s.split, s.merged, s.false_lines, s.false_on_figures];
}
func inks(owners)
{
  s = score_page(truth, owners, figures);
  return [s.ink_out, s.ink_misplaced];
}

s = score_page(truth, truth, figures);
check_same, "perfect: truth lines and ink", [s.truth_lines, long(s.ink)], [3, 120];
check_same, "perfect: counts", counts(truth), [3, 1, 3, 0, 0, 0, 0];
check_same, "perfect: no ink out or misplaced", inks(truth), [0.0, 0.0];
relabelled = [0, 9, 2, 5](truth + 1);
check_same, "any numbering of the found lines", counts(relabelled), [3, 1, 3, 0, 0, 0, 0];
fat = truth;
fat(3:22, 4) = 1;               /* blurred ink: a line fatter than its truth */
fat(2, 2:4) = 1;
check_same, "found ink fatter than the truth", counts(fat), [3, 1, 3, 0, 0, 0, 0];

/* a split: line 1 in two halves */
o = truth;
o(13:22, 2:3) = 4;
check_same, "split", counts(o), [4, 0, 2, 1, 0, 0, 0];
o(13:22, 2:3) = 2;              /* its right half in line 2's found line */
check_same, "split into a neighbour", counts(o), [3, 1, 2, 1, 0, 0, 0];
check_same, "split into a neighbour: half a line misplaced", inks(o), [0.0, 100.0 * 20 / 120];
/* a stray piece under 10 % (a dot in the line below) is no split */
o = truth;
o(3:4, 2) = 2;
check_same, "a stray dot", counts(o), [3, 1, 3, 0, 0, 0, 0];
check_same, "a stray dot: misplaced ink", inks(o), [0.0, 100.0 * 2 / 120];

/* merges: two lines in one, then all three */
o = truth;
o(where(truth == 2)) = 1;
check_same, "two lines merged", counts(o), [2, 0, 3, 0, 1, 0, 0];
o(where(truth == 3)) = 1;
check_same, "three lines merged", counts(o), [1, 0, 3, 0, 2, 0, 0];
/* a line that is 60 % in another's found line is merged, and split */
o = truth;
o(3:14, 6:7) = 1;
check_same, "most of a line in its neighbour's", counts(o), [3, 1, 2, 1, 1, 0, 0];

/* ink left out */
o = truth;
o(where(truth == 3)) = 0;
check_same, "a line left out", counts(o), [2, 0, 2, 0, 0, 0, 0];
check_same, "a line left out: its ink", inks(o), [100.0 * 40 / 120, 0.0];
o = truth;
o(3:6, 2:3) = 0;                /* x = 6 touches the rest: held */
check_same, "the first word left out", counts(o), [3, 1, 3, 0, 0, 0, 0];
check_same, "the first word left out: its ink", inks(o), [100.0 * 6 / 120, 0.0];
o = truth;
o(3:22, 2) = 0;                 /* found ink a pixel thinner than the truth */
o(3:22, 7) = 0;
o(22, 10:11) = 0;
check_same, "a pixel thinner: no ink out", inks(o), [0.0, 0.0];

/* false lines: on the figure, on paper, and a true line with a little
   of the figure */
o = truth;
o(3:12, 14:18) = 4;
check_same, "a false line on the figure", counts(o), [4, 0, 3, 0, 0, 1, 1];
o = truth;
o(15:22, 14:18) = 4;
check_same, "a false line on paper", counts(o), [4, 0, 3, 0, 0, 1, 0];
o = truth;
o(3:12, 14) = 3;
check_same, "a line taking in an edge of the figure", counts(o), [3, 1, 3, 0, 0, 0, 0];
o = truth;
o(3:12, 14:18) = 3;
check_same, "a line mostly on the figure is false", counts(o), [3, 1, 3, 0, 0, 1, 1];
o = truth;
o(2:23, 1:5) = 1;               /* found ink 2 pixels fatter than the truth */
check_same, "a fat line is no false line", counts(o), [3, 1, 3, 0, 0, 0, 0];
o = truth;
o(3:12, 14:18) = 4;
check_same, "no figures given: false, not on figures",
  [score_page(truth, o, []).false_lines, score_page(truth, o, []).false_on_figures], [1, 0];

/* nothing found, nothing to find */
check_same, "nothing found", counts(array(0, 24, 20)), [0, 0, 0, 0, 0, 0, 0];
check_same, "nothing found: all ink out", inks(array(0, 24, 20)), [100.0, 0.0];
s = score_page(array(0, 5, 4), array(0, 5, 4), []);
check_same, "a blank page", [s.truth_lines, s.found_lines, s.exact, s.false_lines], [0, 0, 1, 0];
check_error, "sizes differ", "score_page, array(0, 4, 4), array(0, 4, 5), [];",
  "score_page: truth and owners differ in size";

/* skew errors fold into -90..90 */
check_same, "skew error", score_skew_error([1.05, -178.0, 179.0, 44.0, 0.0], [1.0, 2.0, -1.0, -45.0, 0.0]),
  [1.05 - 1.0, 0.0, 0.0, 89.0, 0.0];

/* The rendered fixtures: sizes as listed, the truth lines numbered 1..N
   and on the page's ink, no truth on figures, the truth perfect
   against itself. */
pages = score_pages(test_source_dir + "tests/pages/scored");
check, "rendered pages listed", numberof(pages) >= 3;
for (i = 1; i <= numberof(pages); ++i) {
  info = pages(i);
  g = score_grey(info);
  t = score_truth(info);
  f = score_figures(info);
  check_same, info.name + ": size", dimsof(t), [2, info.width, info.height];
  check_same, info.name + ": same size as the page", dimsof(g), dimsof(t);
  nl = histogram(t(*) + 1);
  check_same, info.name + ": lines 1..N all present",
    [numberof(nl) - 1, numberof(where(nl(2:) > 0))], [info.lines, info.lines];
  check, info.name + ": no truth on figures", noneof(t & f);
  /* the truth lies on the ink: text pixels stand out from the paper (by
     160 levels on a clean page, by 30 on small blurred text in dim light) */
  paper = median(double(g(*)));
  text = avg(double(g(where(t))));
  check, info.name + ": truth on ink", abs(text - paper) > 25;
  s = score_page(t, t, f);
  check_same, info.name + ": truth scored against itself",
    [s.truth_lines, s.found_lines, s.exact, s.whole, s.split, s.merged, s.false_lines],
    [info.lines, info.lines, 1, info.lines, 0, 0, 0];
  /* the figures hold no ink of a line, and a found line on them is false */
  if (anyof(f)) {
    o = t;
    o(where(f)) = max(t) + 1;
    s = score_page(t, o, f);
    check_same, info.name + ": a line on the figure is false", [s.false_lines, s.false_on_figures], [1, 1];
  }
}

/* The lines page_lines finds on them: every truth line whole and alone,
   no false line, the ink of faint letters kept with their lines, the skew
   within 0.1 degree.  test-04 and test-05 have touching letters of 10 and
   12 pixels, blurred, unevenly lit, noisy and JPEG: noise hides some
   pixels of their thinnest strokes.  test-06 is a table of small blurred
   letters run together into words, turned by 38 degrees: no letters stand
   apart to give the direction, and its columns line up.
   test-07 has a photograph of coins beside the text, some of them cut by
   its edges: their relief and rims give no line, and the text beside them
   keeps all its letters. */
photo_pages = 0;
for (i = 1; i <= numberof(pages); ++i) {
  info = pages(i);
  g = score_grey(info);
  lines = page_lines(g);
  s = score_page(score_truth(info), page_owners(g, lines), score_figures(info));
  check_same, info.name + ": lines found whole, none split, merged or false",
    [s.found_lines, s.whole, s.split, s.merged, s.false_lines], [info.lines, info.lines, 0, 0, 0];
  most = strmatch(info.kind, "noise") ? 3.0 : 0.5;
  check, info.name + swrite(format=": ink left out under %g %%", most), s.ink_out < most;
  check, info.name + ": skew within 0.1 degree",
    abs(score_skew_error(page_skew(lines), info.skew)) <= 0.1;
  if (strpart(info.kind, 1:6) != "photo,") continue;
  check, info.name + ": no ink left out beside the photograph", s.ink_out < 0.05;
  ++photo_pages;
}
check_same, "a photograph among the fixtures", photo_pages, 1;
