/*
 * image_files.i -- reading image files, shared by page.i and batch.i:
 *
 *     grey = page_read("scan.png");        // a page as grey, PNG or JPEG
 *     img = batch_read_image("sky.fits");  // PNG, JPEG or FITS, as stored
 *
 * PNG and JPEG are read by the plugin (img_read, so image.i is needed when
 * they are called), FITS by Yorick's fits.i; the kind of a file is told
 * from its first bytes, not from its name.
 */

func page_read(filename)
/* DOCUMENT grey = page_read(filename)
     Reads the PNG or JPEG file FILENAME and returns it as a grey image,
     its first row the top of the picture, as img_read(FILENAME, grey=1)
     gives it: 8-bit pages come back as char, 16-bit ones as int (0 to
     65535); palette images are looked up in their palette, and colour
     pages (RGB, RGBA, colour JPEG) are made grey by the plugin's luma
     rule, as char (that of img_convert to IMG_UINT8: 0.2126 R + 0.7152 G
     + 0.0722 B, rounded down, alpha ignored; white gives 254).
     The kind of file is told from its first bytes, not from its name.
     A missing or unreadable file raises "page_read: cannot open FILENAME",
     a file that is neither PNG nor JPEG "page_read: FILENAME is not a PNG
     or JPEG image", a damaged or truncated one img_read's "img_read:
     FILENAME is damaged or truncated (REASON)".
     Example:
       grey = char(indgen(0:255:5)(,-:1:20));  // a grey ramp, 52 x 20
       name = "page_read_example.png";
       img_write, name, grey;
       back = page_read(name);                 // the same char image
       remove, name;
       allof(back == grey)                     // -> 1
   SEE ALSO: page_lines, img_read.
 */
{
  if (structof(filename) != string || dimsof(filename)(1))
    error, "page_read: expecting a file name";
  kind = _page_file_kind(filename);
  if (is_void(kind)) error, "page_read: cannot open " + filename;
  if (kind != "png" && kind != "jpeg")
    error, "page_read: " + filename + " is not a PNG or JPEG image";
  img = img_read(filename, grey=1);
  if (structof(img) == long) img = int(img);   /* 16-bit samples */
  return img;
}

/* The kind of the file FILENAME, told from its first bytes: "png", "jpeg",
   "fits" (a FITS header), "" for anything else, nil when it cannot be
   opened.  batch_read_image shares it. */
func _page_file_kind(filename)
{
  f = open(filename, "rb", 1);
  if (!f) return [];
  head = array(char, 8);
  n = _read(f, 0, head);
  close, f;
  if (n >= 8 && allof(head == char([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]))) return "png";
  if (n >= 3 && allof(head(1:3) == char([0xff, 0xd8, 0xff]))) return "jpeg";
  if (n >= 8 && string(&head) == "SIMPLE  ") return "fits";
  return "";
}

/* The image in FILENAME, a file of KIND "png" or "jpeg" (img_read tells
   them apart itself), as img_read gives it but for 16-bit colour, made
   8-bit (the high byte) so that it is an image.  batch_read_image shares
   it. */
func _page_read_png_jpeg(filename, kind)
{
  img = img_read(filename);
  if (structof(img) == long && dimsof(img)(1) == 3) img = char(img >> 8);
  return img;
}

func batch_read_image(file)
/* DOCUMENT img = batch_read_image(file)
     Reads the image in FILE, a PNG, JPEG or FITS file (told apart by
     their first bytes, whatever the file is called): a grey image (char
     or short for 8 and 16 bits, as stored for FITS) or an RGB or RGBA
     image.  PNG and JPEG are read by img_read: 16-bit grey PNG becomes
     long 0..65535 (Yorick has no unsigned short), 16-bit colour its
     high bytes; palette PNG becomes RGB (grey when every entry is grey);
     of a FITS cube the first plane is read.  A file that is none of
     these, or a damaged one, raises an error.
   Example:
       img_write, "/tmp/batch-read.png", char(indgen(30)(, -:1:20));
       img = batch_read_image("/tmp/batch-read.png");
       dimsof(img)                           // -> [2, 30, 20]
   SEE ALSO: batch_grey, batch_run.
 */
{
  kind = _page_file_kind(file);
  if (is_void(kind)) error, "cannot open " + file;
  if (kind == "png" || kind == "jpeg") {
    img = _page_read_png_jpeg(file, kind);
  } else if (kind == "fits") {
    img = fits_read(file);
    if (dimsof(img)(1) == 3) img = img(, , 1);
  } else {
    error, "not a PNG, JPEG or FITS image";
  }
  if (!is_image(img)) error, "not an image (dimensions)";
  return img;
}
