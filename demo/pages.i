/* pages.i -- the page layer on two pages: the bundled scan, and the
   bundled paragraph turned by a known angle.  For each it prints the lines
   found and the skew, and writes the page with one box per line and the
   straightened page.  demo.i includes this file (image.i and page.i
   loaded) and calls

     demo_pages, "demo-out/";

   from the top of the source tree. */

func demo_pages(out)
/* DOCUMENT demo_pages, out
     Finds the lines of data/page.png and of data/imageTextN.png turned by
     9.3 degrees, prints them with the skew of each page, and writes into
     the folder OUT (ending in "/") page_lines.png, page_straight.png,
     paragraph_lines.png and paragraph_straight.png.
   SEE ALSO: page_lines, page_skew, page_deskew, page_draw.
 */
{
  scan = page_read("data/page.png");
  _demo_page, "page.png", scan, out + "page";
  angle = 9.3;
  /* page_deskew turns a page by minus its angle: by -9.3 the level
     paragraph comes out rising by 9.3 degrees */
  turned = page_deskew(page_read("data/imageTextN.png"), -angle);
  write, format="\nimageTextN.png turned by %.1f degrees (13 lines):\n", angle;
  skew = _demo_page("turned paragraph", turned, out + "paragraph");
  write, format="  skew found %.3f, error %.3f degrees\n", skew, skew - angle;
}

func _demo_page(name, page, prefix)
{
  elapsed = array(double, 3);
  timer, elapsed;
  lines = page_lines(page);
  then = elapsed;
  timer, elapsed;
  skew = page_skew(lines);
  write, format="  %s (%d x %d): %d lines, skew %.3f degrees (%.0f ms)\n", name,
    dimsof(page)(2), dimsof(page)(3), numberof(lines), skew,
    1000 * (elapsed - then)(3);
  write, format="  %4s %5s %22s %8s %7s\n", "line", "chars", "box x .. x, y .. y", "slope", "height";
  for (k = 1; k <= numberof(lines); ++k) {
    l = lines(k);
    write, format="  %4d %5d   %4d..%-4d %4d..%-4d %8.4f %7.1f\n", k, l.count,
      long(l.xmin), long(l.xmax), long(l.ymin), long(l.ymax), l.slope, l.height;
  }
  img_write, prefix + "_lines.png", page_draw(page, lines);
  img_write, prefix + "_straight.png", page_deskew(page, skew);
  write, format="  wrote %s_lines.png (one box per line) and %s_straight.png\n",
    prefix, prefix;
  return skew;
}
