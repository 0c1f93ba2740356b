/* img_read and img_write: result types and dimensions of every kind of
   file, true 16-bit values, round trips, grey=, the keywords, and the
   exact messages of bad files, bad names and failed writes.  (This script
   touches .jpg files: the sanitizer build runs it without the leak
   scan.) */
include, "image.i", 1;
if (!is_func(png_write)) include, "png.i", 1;

_if_dir = "image_files_test";
mkdirp, _if_dir;
func if_name(name) { return _if_dir + "/" + name; }
func if_bytes(name)
{
  f = open(name, "rb");
  n = sizeof(f);
  b = array(char, n);
  if (n) _read, f, 0, b;
  close, f;
  return b;
}
func if_write_bytes(name, b)
{
  f = open(name, "wb");
  if (numberof(b)) _write, f, 0, b;
  close, f;
}
/* no temporary file of a write is left in the test folder */
func if_no_temporary(void)
{
  names = lsdir(_if_dir);
  return !numberof(names) || noneof(strpart(names, 1:8) == ".rastix-");
}

/* ---------------------------------------------------------------- PNG round trips */
random_seed, 0.5;
grey = char(random(23, 9) * 256);
rgb = char(random(3, 23, 9) * 256);
rgba = char(random(4, 23, 9) * 256);
wide = long(random(23, 9) * 65536);
wide(1:3) = [0, 65535, 40000];
for (i = 1, cases = save(grey, rgb, rgba); i <= cases(*); ++i) {
  name = if_name("round.png");
  img_write, name, cases(noop(i));
  check_same, "PNG round trip of " + cases(*, i), img_read(name), cases(noop(i));
}
img_write, if_name("wide.png"), wide;
check_same, "16-bit grey from long: long, true values", img_read(if_name("wide.png")), wide;
img_write, if_name("wide.png"), int(wide);
check_same, "16-bit grey from int", img_read(if_name("wide.png")), wide;
img_write, if_name("wide.png"), short(wide & 0x7fff);
check_same, "16-bit grey from short", img_read(if_name("wide.png")), wide & 0x7fff;
img_write, if_name("level9.png"), rgb, level=9;
img_write, if_name("level0.png"), rgb, level=0;
check_same, "level 9 and level 0 hold the same pixels", img_read(if_name("level9.png")),
  img_read(if_name("level0.png"));
check, "level 0 is not compressed",
  sizeof(open(if_name("level0.png"), "rb")) > numberof(rgb);
img_write, if_name("UPPER.PNG"), grey;
check_same, "extensions in capitals", img_read(if_name("UPPER.PNG")), grey;
check, "no temporary file after writes", if_no_temporary();

/* ---------------------------------------------------------------- other PNG kinds */
/* made by yorick-z's writer: palette, grey + alpha */
pal = char([[0, 0, 0], [255, 0, 0], [0, 200, 50], [10, 20, 30]]);
indices = char(long(random(7, 5) * 4));
png_write, if_name("palette.png"), indices, palette=pal, quiet=1;
check_same, "palette: RGB of the entries", img_read(if_name("palette.png")),
  pal(, long(indices) + 1);
levels = char([[0, 0, 0], [90, 90, 90], [255, 255, 255]]);
png_write, if_name("greys.png"), char(indices % 3), palette=levels, quiet=1;
check_same, "palette of greys: grey levels", img_read(if_name("greys.png")),
  levels(1, long(indices % 3) + 1);
ga = char(random(2, 6, 4) * 256);
png_write, if_name("ga.png"), ga, quiet=1;
want = array(char, 4, 6, 4);
want(1:3, , ) = ga(-:1:3, 1, , );
want(4, , ) = ga(2, , );
check_same, "grey + alpha gives RGBA", img_read(if_name("ga.png")), want;

c16 = short(random(3, 5, 4) * 32767);
c16(1:3) = [0, 32767, 12345];
png_write, if_name("c16.png"), c16, 16, quiet=1;
check_same, "16-bit colour: long 3 x W x H", img_read(if_name("c16.png")), long(c16);
check_same, "16-bit colour, grey=1: the luma, long",
  img_read(if_name("c16.png"), grey=1),
  long((c16(1, , ) * 0.2126 + c16(2, , ) * 0.7152) + c16(3, , ) * 0.0722);

/* ---------------------------------------------------------------- grey= */
name = if_name("rgb.png");
img_write, name, rgb;
check_same, "grey=1 of RGB is img_convert's luma", img_read(name, grey=1),
  img_convert(rgb, IMG_UINT8);
img_write, name, rgba;
check_same, "grey=1 of RGBA leaves alpha out", img_read(name, grey=1),
  img_convert(rgba, IMG_UINT8);
check_same, "grey=0 is the default", img_read(name, grey=0), rgba;
check_same, "grey=[] is the default", img_read(name, grey=[]), rgba;
check_same, "grey=1 of a palette", img_read(if_name("palette.png"), grey=1),
  img_convert(pal(, long(indices) + 1), IMG_UINT8);
check_same, "grey=1 of grey + alpha", img_read(if_name("ga.png"), grey=1), ga(1, , );
check_same, "grey=1 of 16 bits stays long", img_read(if_name("wide.png"), grey=1),
  wide & 0x7fff;

/* ---------------------------------------------------------------- JPEG */
smooth = char(128 + 90 * sin(indgen(40) / 6.0) * cos(indgen(24)(-, ) / 5.0));
colour = array(char, 3, 40, 24);
for (c = 1; c <= 3; ++c) colour(c, , ) = char(128 + 80 * sin((indgen(40) + 9 * c) / 7.0 + indgen(24)(-, ) / 9.0));
img_write, if_name("grey.jpg"), smooth, quality=100;
back = img_read(if_name("grey.jpg"));
check, "JPEG grey: char W x H", structof(back) == char && allof(dimsof(back) == [2, 40, 24]);
check, "JPEG grey close at quality 100", max(abs(long(back) - smooth)) <= 2;
img_write, if_name("colour.jpeg"), colour;
back = img_read(if_name("colour.jpeg"));
check, "JPEG colour: char 3 x W x H", structof(back) == char && allof(dimsof(back) == [3, 3, 40, 24]);
check, "JPEG colour close at quality 90", avg(abs(long(back) - colour)) < 3;
check_same, "JPEG grey=1 is img_convert of its colour", img_read(if_name("colour.jpeg"), grey=1),
  img_convert(back, IMG_UINT8);
img_write, if_name("q10.jpg"), colour, quality=10;
img_write, if_name("q95.jpg"), colour, quality=95;
check, "quality= changes the file", sizeof(open(if_name("q10.jpg"), "rb")) <
  sizeof(open(if_name("q95.jpg"), "rb"));
check_same, "the format follows the extension", if_bytes(if_name("q10.jpg"))(1:3),
  char([0xff, 0xd8, 0xff]);
img_write, if_name("named.jpg.png"), grey;
check_same, "... only the last one", if_bytes(if_name("named.jpg.png"))(1:4),
  char([0x89, 0x50, 0x4e, 0x47]);
/* told by content, not by name */
if_write_bytes, if_name("jpeg-named.png"), if_bytes(if_name("grey.jpg"));
check_same, "a JPEG named .png is read as JPEG", img_read(if_name("jpeg-named.png")),
  img_read(if_name("grey.jpg"));

/* ---------------------------------------------------------------- bad files */
check_error, "missing file", "img_read(\"no-such-file.png\")",
  "img_read: cannot open no-such-file.png (No such file or directory)";
check_error, "a folder", "img_read(_if_dir)",
  "img_read: cannot open " + _if_dir + " (Is a directory)";
if_write_bytes, if_name("text.png"), strchar("not an image\n");
check_error, "a text file", "img_read(if_name(\"text.png\"))",
  "img_read: " + if_name("text.png") + " is not a PNG or JPEG image";
if_write_bytes, if_name("empty.jpg"), [];
check_error, "an empty file", "img_read(if_name(\"empty.jpg\"))",
  "img_read: " + if_name("empty.jpg") + " is not a PNG or JPEG image";
png = if_bytes(if_name("rgb.png"));
jpeg = if_bytes(if_name("colour.jpeg"));
cut = if_name("cut.png");
if_write_bytes, cut, png(1:numberof(png) / 2);
check_error, "PNG cut in half", "img_read(cut)",
  "img_read: " + cut + " is damaged or truncated (unexpected end of file)";
cutj = if_name("cut.jpg");
if_write_bytes, cutj, jpeg(1:numberof(jpeg) / 2);
check_error, "JPEG cut in half", "img_read(cutj)",
  "img_read: " + cutj + " is damaged or truncated (unexpected end of file)";
/* every cut of a PNG and a JPEG raises one of the two messages */
func if_cut_messages(file, name, step)
{
  n = numberof(file);
  bad = 0;
  for (k = 0; k < n; k += step) {
    if_write_bytes, name, (k ? file(1:k) : []);
    msg = error_of("img_read(" + print(name)(1) + ")");
    damaged = "img_read: " + name + " is damaged or truncated (";
    if (msg != "img_read: " + name + " is not a PNG or JPEG image" &&
        strpart(msg, 1:strlen(damaged)) != damaged)
      ++bad;
  }
  return bad;
}
check_same, "every cut of a PNG fails", if_cut_messages(png, cut, 7), 0;
check_same, "every cut of a JPEG fails", if_cut_messages(jpeg, cutj, 5), 0;
/* a byte changed inside the pixel data: PNG's checksum finds it */
bad = png;
bad(numberof(png) / 2) ~= 0xff;
if_write_bytes, cut, bad;
damaged = "img_read: " + cut + " is damaged or truncated (";
check, "a flipped PNG byte fails", strpart(error_of("img_read(cut)"), 1:strlen(damaged)) == damaged;
/* a JPEG claiming 60000 x 60000 pixels: refused on its header */
big = jpeg;
sof = where(big(1:-1) == 0xff & big(2:0) == 0xc0)(1);
big(sof + 5:sof + 8) = char([0xea, 0x60, 0xea, 0x60]);
if_write_bytes, cutj, big;
check_error, "a header of 60000 x 60000", "img_read(cutj)",
  "img_read: " + cutj + " is too large (60000 x 60000 pixels, more than 1073741824)";
long_name = _if_dir + "/" + sum(array("directory-", 20)) + "/no.png";
msg = error_of("img_read(long_name)");
tail = "/no.png (No such file or directory)";
check, "a long name is shortened to fit", strlen(msg) <= 140 &&
  strpart(msg, 1:25) == "img_read: cannot open ..." && strpart(msg, 1 - strlen(tail):0) == tail;

/* ---------------------------------------------------------------- arguments */
check_error, "no argument", "img_read()", "img_read: expecting a file name";
check_error, "no argument, statement", "img_read", "wrong number of arguments";
check_error, "two names", "img_read(\"a.png\", \"b.png\")", "wrong number of arguments";
check_error, "a number", "img_read(1)", "img_read: expecting a file name";
check_error, "two names in an array", "img_read([\"a.png\", \"b.png\"])",
  "img_read: expecting a file name";
check_error, "an empty name", "img_read(\"\")", "img_read: expecting a file name";
check_error, "unknown keyword", "img_read(\"a.png\", gray=1)", "unrecognized keyword: gray";
check_error, "write: no image", "img_write, \"x.png\"", "wrong number of arguments";
check_error, "write: no name", "img_write, 1, grey", "img_write: expecting a file name";
check_error, "write: unknown extension", "img_write, \"x.tif\", grey",
  "img_write: x.tif is not named .png, .jpg or .jpeg";
check_error, "write: no extension", "img_write, \"png\", grey",
  "img_write: png is not named .png, .jpg or .jpeg";
check_error, "write: not an image", "img_write, \"x.png\", \"text\"",
  "bad data type for an image -- type \"help, is_image;\" for more details";
check_error, "write: a real image to PNG", "img_write, \"x.png\", double(grey)",
  "img_write: a PNG file holds char, short, int, long, RGB or RGBA images";
check_error, "write: RGBA to JPEG", "img_write, \"x.jpg\", rgba",
  "img_write: a JPEG file holds char or RGB images";
check_error, "write: 16 bits to JPEG", "img_write, \"x.jpg\", wide",
  "img_write: a JPEG file holds char or RGB images";
check_error, "write: above 65535", "img_write, \"x.png\", [[0, 65536]]",
  "img_write: 16-bit grey values must lie in 0..65535";
check_error, "write: negative", "img_write, \"x.png\", [[-1, 5]]",
  "img_write: 16-bit grey values must lie in 0..65535";
check_error, "write: level 10", "img_write, \"x.png\", grey, level=10", "img_write: bad level (0 to 9)";
check_error, "write: level real", "img_write, \"x.png\", grey, level=1.5", "img_write: bad level (0 to 9)";
check_error, "write: quality 0", "img_write, \"x.jpg\", grey, quality=0",
  "img_write: bad quality (1 to 100)";
check_error, "write: quality to PNG", "img_write, \"x.png\", grey, quality=90",
  "img_write: quality= is for JPEG files";
check_error, "write: level to JPEG", "img_write, \"x.jpg\", grey, level=2",
  "img_write: level= is for PNG files";
check_error, "write: missing folder", "img_write, \"no-such-folder/x.png\", grey",
  "img_write: cannot write no-such-folder/x.png (No such file or directory)";
mkdirp, if_name("folder.png");
check_error, "write: over a folder", "img_write, if_name(\"folder.png\"), grey",
  "img_write: cannot write " + if_name("folder.png") + " (Is a directory)";
check, "no temporary file after failed writes", if_no_temporary();
check, "x.png was never made", !open("x.png", "rb", 1);
check, "img_write returns nothing", is_void(img_write(if_name("nil.png"), grey));
