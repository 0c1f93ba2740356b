/* batch-pages.i -- writes generated scanned pages for the batch benchmark:

     yorick -batch bench/batch-pages.i PLUGIN_DIR SOURCE_DIR OUTDIR NPAGES

   Each page stacks three of the test pages (tests/pages/) on a white
   sheet of 1000 to 1300 x 750 to 950 pixels and turns it by -3 to 3
   degrees; the same arguments always give the same pages. */

_pages_argv = get_argv();
if (numberof(_pages_argv) < 5) error, "usage: batch-pages.i PLUGIN_DIR SOURCE_DIR OUTDIR NPAGES";
plug_dir, _(_pages_argv(2) + "/", plug_dir());
set_path, _pages_argv(3) + "/:" + get_path();
include, "image.i", 1;
include, "png.i", 1;
include, "page.i", 1;

func bench_pages(source, out, npages)
{
  names = ["column_12px_10lines", "column_20px_8lines", "column_28px_6lines",
           "column_40px_5lines", "two_columns_16px_16lines"];
  parts = array(pointer, numberof(names));
  for (k = 1; k <= numberof(names); ++k) parts(k) = &page_read(source + "/tests/pages/" + names(k) + ".png");
  mkdirp, out;
  for (k = 1; k <= npages; ++k) {
    w = 1000 + (k * 37) % 301;
    h = 750 + (k * 53) % 201;
    sheet = array(char(255), w, h);
    y = 1 + (k * 11) % 40;
    for (j = 0; j < 3; ++j) {
      part = *parts(1 + (k + 2 * j) % numberof(parts));
      pw = min(dimsof(part)(2), w - 40);
      ph = min(dimsof(part)(3), h - y);
      if (ph < 10) break;
      x = 1 + (k * 7 + j * 29) % max(w - pw, 1);
      sheet(x:x + pw - 1, y:y + ph - 1) = part(1:pw, 1:ph);
      y += ph + 20;
    }
    angle = -3.0 + 6.0 * ((k * 29) % 61) / 60.0;
    png_write, out + swrite(format="/page-%03d.png", k), page_deskew(sheet, angle);
  }
}

npages = 0;
sread, _pages_argv(5), npages;
bench_pages, _pages_argv(3), _pages_argv(4), npages;
