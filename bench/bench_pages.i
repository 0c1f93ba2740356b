/* bench_pages.i -- the page layer on an A4 page at 300 dpi (2480 x 3508
   grey pixels), made here from the bundled paragraph: enlarged twice (text
   about 20 pixels high), twelve copies in two columns, turned by 2
   degrees, clean and with a normal noise of sigma 20.  Prints the median
   of REPEAT runs (default 5) of page_lines and its parts, page_skew and
   page_deskew.

     yorick -batch bench/bench_pages.i PLUGIN_DIR [REPEAT]

   run from the top of the source tree (`make bench` does). */

_bench_argv = get_argv();
plug_dir, _((numberof(_bench_argv) >= 2 ? _bench_argv(2) : "build") + "/", plug_dir());
_bench_repeat = 5;
if (numberof(_bench_argv) >= 3) sread, _bench_argv(3), _bench_repeat;
set_path, "./:" + get_path();
include, "image.i", 1;
include, "page.i", 1;
img_threads, 1;                       /* one core */

func bench_a4_page(void)
{
  paragraph = page_read("data/imageTextN.png");
  paper = paragraph(1, 1);
  big = img_extract_rectangle(paragraph, 1112, 514, [0.0, 2, 0, 0, 0, 2]);
  page = array(paper, 2480, 3508);
  for (col = 0; col < 2; ++col)
    for (row = 0; row < 6; ++row) {
      x = 90 + col * 1190;
      y = 100 + row * 550;
      page(x : x + 1111, y : y + 513) = big;
    }
  /* turned by 2 degrees, then cut back to A4 about the centre */
  turned = page_deskew(page, -2.0);
  x0 = (dimsof(turned)(2) - 2480) / 2;
  y0 = (dimsof(turned)(3) - 3508) / 2;
  return turned(x0 + 1 : x0 + 2480, y0 + 1 : y0 + 3508);
}

/* The median time in milliseconds of REPEAT evaluations of CODE. */
func bench_ms(code)
{
  include, ["func _bench_body(void) {", code, "}"], 1;
  t = array(0.0, _bench_repeat);
  for (k = 1; k <= _bench_repeat; ++k) {
    t0 = t1 = array(0.0, 3);
    timer, t0;
    _bench_body;
    timer, t1;
    t(k) = 1000.0 * (t1 - t0)(3);
  }
  return median(t);
}

page = bench_a4_page();
random_seed, 0.5;
noisy = char(long(min(max(page + 20.0 * random_n(dimsof(page)), 0), 255) + 0.5));
write, format="median of %d runs, one core, ms (the machine is shared: expect noise)\n",
  _bench_repeat;
for (_k = 1; _k <= 2; ++_k) {
  sheet = (_k == 1 ? page : noisy);
  lines = page_lines(sheet);
  write, format="A4 page %d x %d%s: %d lines found, skew %.3f degrees (truth 2)\n",
    dimsof(sheet)(2), dimsof(sheet)(3), (_k == 1 ? "" : ", noise sigma 20"),
    numberof(lines), page_skew(lines);
  t_lines = bench_ms("extern lines; lines = page_lines(sheet);");
  t_builtin = bench_ms("b = []; img_text_lines, sheet, b;");
  t_threshold = bench_ms("img_local_threshold, sheet, 15, 10.0;");
  t_skew = bench_ms("page_skew, lines;");
  write, format="  %-44s %8.1f\n", "page_lines (goal 100)", t_lines;
  write, format="  %-44s %8.1f\n", "  of which: img_text_lines", t_builtin;
  write, format="  %-44s %8.1f\n", "    of which: one img_local_threshold pass", t_threshold;
  write, format="  %-44s %8.1f\n", "page_skew of the lines", t_skew;
}
t_deskew = bench_ms("page_deskew, page, 2.0;");
write, format="  %-44s %8.1f\n", "page_deskew (goal 50)", t_deskew;
