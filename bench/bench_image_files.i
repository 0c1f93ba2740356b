/* bench_image_files.i -- PNG and JPEG files of an A4 page at 300 dpi
   (2480 x 3508 pixels) through the built-ins img_write and img_read, and
   through yorick-z's png_write, png_read, jpeg_write and jpeg_read; then
   img_write's PNG levels 0 to 9.  The page is the bundled rendered column
   of text tiled 4 x 12, and its RGB picture is page_draw's (a coloured
   box around each line found).  Prints the median of REPEAT runs (default
   5) of each call in milliseconds, with the file sizes.

     yorick -batch bench/bench_image_files.i PLUGIN_DIR [REPEAT]

   run from the top of the source tree (`make bench` does).  OpenCV's
   imwrite and imread are compared by bench_image_files (C++). */

_bench_argv = get_argv();
plug_dir, _((numberof(_bench_argv) >= 2 ? _bench_argv(2) : "build") + "/", plug_dir());
_bench_repeat = 5;
if (numberof(_bench_argv) >= 3) sread, _bench_argv(3), _bench_repeat;
set_path, "./:" + get_path();
include, "image.i", 1;
include, "page.i", 1;
include, "png.i", 1;
include, "jpeg.i", 1;
img_threads, 1;                       /* one core */

func bench_page(void)
{
  column = img_read("tests/pages/column_20px_8lines.png");
  page = array(column(1, 1), 2480, 3508);
  for (i = 0; i < 4; ++i)
    for (j = 0; j < 12; ++j) {
      x = 20 + i * 600;
      y = 10 + j * 290;
      page(x : x + 589, y : y + 279) = column;
    }
  return page;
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

func bench_size(name) { return sizeof(open(name, "rb")) / 1024.0; }

grey = bench_page();
rgb = page_draw(grey, page_lines(grey));
_out = "bench-page";
write, format="A4 page %d x %d; median of %d runs, one core, ms (shared machine: expect noise)\n",
  dimsof(grey)(2), dimsof(grey)(3), _bench_repeat;
write, format="  %-10s %-6s %10s %10s %8s %10s %10s\n", "what", "image", "img_*", "yorick-z",
  "x", "KiB img_*", "KiB z";
for (i = 1; i <= 2; ++i) {
  kind = ["rgb", "grey"](i);
  img = (i == 1 ? rgb : grey);
  /* yorick-z's defaults: png_write's level, jpeg_write's quality 75;
     img_write gets the same quality for the JPEG comparison */
  w_png = bench_ms("img_write, \"" + _out + ".png\", " + kind + ";");
  z_png = bench_ms("png_write, \"" + _out + "-z.png\", " + kind + ";");
  s_png = bench_size(_out + ".png");
  sz_png = bench_size(_out + "-z.png");
  r_png = bench_ms("x = img_read(\"" + _out + ".png\");");
  zr_png = bench_ms("x = png_read(\"" + _out + ".png\");");
  w_jpg = bench_ms("img_write, \"" + _out + ".jpg\", " + kind + ", quality=75;");
  z_jpg = bench_ms("jpeg_write, \"" + _out + "-z.jpg\", " + kind + ", [], 75;");
  s_jpg = bench_size(_out + ".jpg");
  sz_jpg = bench_size(_out + "-z.jpg");
  r_jpg = bench_ms("x = img_read(\"" + _out + ".jpg\");");
  zr_jpg = bench_ms("x = jpeg_read(\"" + _out + ".jpg\");");
  write, format="  %-10s %-6s %10.1f %10.1f %7.2fx %10.0f %10.0f\n",
    ["PNG write", "PNG read", "JPEG write", "JPEG read"], kind,
    [w_png, r_png, w_jpg, r_jpg], [z_png, zr_png, z_jpg, zr_jpg],
    [z_png / w_png, zr_png / r_png, z_jpg / w_jpg, zr_jpg / r_jpg],
    [s_png, s_png, s_jpg, s_jpg], [sz_png, s_png, sz_jpg, s_jpg];
}
write, format="  %s\n", "x: how many times faster the built-in is; reads are of the same file";

write, format="\nimg_write of the RGB page, by PNG level (default %d), against png_write:\n", 2;
write, format="  %-16s %10s %10s\n", "level", "ms", "KiB";
for (level = 0; level <= 9; ++level) {
  t = bench_ms("img_write, \"" + _out + ".png\", rgb, level=" + swrite(format="%d", level) + ";");
  write, format="  %-16d %10.1f %10.0f\n", level, t, bench_size(_out + ".png");
}
t = bench_ms("png_write, \"" + _out + "-z.png\", rgb;");
write, format="  %-16s %10.1f %10.0f\n", "png_write", t, bench_size(_out + "-z.png");
remove, _out + ".png";
remove, _out + "-z.png";
remove, _out + ".jpg";
remove, _out + "-z.jpg";
