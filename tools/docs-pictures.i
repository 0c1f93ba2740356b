/* docs-pictures.i -- the small pictures of the README (docs/*.png), made
   from what `make demo` writes into demo-out/, run from the top of the tree
   after it:

     yorick -batch tools/docs-pictures.i

   Each picture is reduced by averaging blocks of F x F pixels of each
   channel (rastix's own extraction would sample, not average). */
include, "tools/dev.i", 1;

/* The colour or grey image IMG reduced by the integer factor F. */
func docs_reduce(img, f)
{
  if (f <= 1) return img;
  colour = img_is_color(img);
  c = colour ? dimsof(img)(2) : 1;
  w = img_get_width(img) / f;
  h = img_get_height(img) / f;
  v = colour ? double(img(, 1:w*f, 1:h*f)) : double(img(-, 1:w*f, 1:h*f));
  v = reform(v, [5, c, f, w, f, h]);
  v = v(, avg, , avg, );
  return colour ? char(v + 0.5) : char(v(1, , ) + 0.5);
}

/* picture, reduction factor, and the part kept (x0 x1 y0 y1; 0 0 0 0: all) */
pictures = [["page_lines.png", "1 0 0 0 0"], ["spots.png", "2 301 700 301 700"],
            ["channels.png", "3 0 0 0 0"]];
for (k = 1; k <= dimsof(pictures)(3); ++k) {
  img = png_read("demo-out/" + pictures(1, k));
  f = x0 = x1 = y0 = y1 = 0;
  sread, pictures(2, k), f, x0, x1, y0, y1;
  if (x1) img = img_is_color(img) ? img(, x0:x1, y0:y1) : img(x0:x1, y0:y1);
  png_write, "docs/" + pictures(1, k), docs_reduce(img, f);
  write, format="docs/%s\n", pictures(1, k);
}
