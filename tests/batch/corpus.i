/* corpus.i -- writes a generated corpus for the batch runner:

     yorick -batch tests/batch/corpus.i PLUGIN_DIR SOURCE_DIR OUTDIR NPAGES NSKY

   OUTDIR/pages/ gets NPAGES scans (the bundled page turned by angles from
   -4 to 4 degrees, cropped differently) and a truncated PNG; OUTDIR/sky/
   gets NSKY star fields in turn as FITS (float), PNG (grey) and JPEG
   (colour), a truncated FITS and a text file.  The same arguments always
   give the same files. */

_corpus_argv = get_argv();
if (numberof(_corpus_argv) < 6) error, "usage: corpus.i PLUGIN_DIR SOURCE_DIR OUTDIR NPAGES NSKY";
plug_dir, _(_corpus_argv(2) + "/", plug_dir());
set_path, _corpus_argv(3) + "/:" + get_path();
include, "image.i", 1;
include, "png.i", 1;
include, "jpeg.i", 1;
include, "fits.i", 1;
include, "page.i", 1;

func corpus_truncate(from, to, nbytes)
{
  f = open(from, "rb");
  c = array(char, nbytes);
  _read, f, 0, c;
  close, f;
  f = open(to, "wb");
  _write, f, 0, c;
  close, f;
}

out = _corpus_argv(4);
npages = 0;
nsky = 0;
sread, _corpus_argv(5), npages;
sread, _corpus_argv(6), nsky;
mkdirp, out + "/pages";
mkdirp, out + "/sky";

page = page_read(_corpus_argv(3) + "/data/page.png");
w = dimsof(page)(2);
h = dimsof(page)(3);
for (k = 1; k <= npages; ++k) {
  angle = -4.0 + 8.0 * ((k * 37) % 101) / 100.0;
  x0 = 1 + (k * 13) % 40;
  y0 = 1 + (k * 7) % 30;
  scan = page_deskew(page(x0:w - 40 + x0, y0:h - 30 + y0), -angle);
  png_write, out + swrite(format="/pages/scan-%03d.png", k), scan;
}
if (npages) corpus_truncate, out + "/pages/scan-001.png", out + "/pages/scan-torn.png", 200;

random_seed, 0.25;
for (k = 1; k <= nsky; ++k) {
  sky = 30.0 + 8.0 * random(160, 120);
  stars = 5 + k % 7;
  for (s = 1; s <= stars; ++s) {
    x = 3 + long(154 * random());
    y = 3 + long(114 * random());
    level = 120 + 130 * random();
    sky(x - 1:x + 1, y - 1:y + 1) += 0.35 * level;
    sky(x, y) += level;
  }
  name = out + swrite(format="/sky/field-%03d", k);
  kind = k % 3;
  if (kind == 1) fits_write, name + ".fits", float(sky), overwrite=1;
  else if (kind == 2) png_write, name + ".png", char(min(sky, 255.0));
  else jpeg_write, name + ".jpg", char(min(sky, 255.0))(-:1:3, , ), , 95;
}
if (nsky) corpus_truncate, out + "/sky/field-001.fits", out + "/sky/field-torn.fits", 2880;
f = create(out + "/sky/notes.fits");
write, f, "observing notes, not an image";
close, f;
