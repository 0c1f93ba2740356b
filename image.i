/*
 * image.i -- image processing for Yorick: the rastix plugin.
 *
 * Load it with:
 *
 *     include, "image.i";
 *
 * (after `make install` the built-ins are autoloaded, so a fresh yorick
 * knows them without the include).  Type "help, rastix;" for the index of
 * every function, "help, is_image;" for what counts as an image, and
 * "help, NAME;" for any built-in below.
 */

if (!is_func(plug_in)) error, "this Yorick cannot load plugins (plug_in missing)";
plug_in, "rastix";

extern _img_init;
/* DOCUMENT _img_init;
     Builds the tables that map Yorick element types to pixel types and
     back.  This file calls it once when it is read; until it has run no
     array counts as an image and no image can be created.  Calling it
     again rebuilds the same tables; any arguments are ignored.
   SEE ALSO: is_image.
 */
_img_init;

func rastix(void)
/* DOCUMENT rastix
         or help, rastix
     The index of rastix: every built-in (image.i) and interpreted function
     (page.i, batch.i) by family.  Type "help, NAME;" for any of them.
     Called, it prints this index.

     Images and pixel types
       is_image, img_get_width, img_get_height, img_get_type,
       img_is_complex, img_is_color, img_is_rgb, img_is_rgba,
       img_convert, IMG_INT8 ... IMG_RGBA, img_get_version
     Image files (PNG and JPEG)
       img_read, img_write
     Colour channels
       img_get_channel, img_get_red, img_get_green, img_get_blue,
       img_get_alpha
     Resampling and comparison
       img_extract_rectangle, img_cost_l2, img_estimate_noise
     Morphology over a disc
       img_morph_erosion, img_morph_dilation, img_morph_opening,
       img_morph_closing, img_morph_lmin_lmax
     Threshold against the local mean
       img_local_threshold
     Lines of text on a page
       img_text_lines
     Segments of similar pixels
       img_segmentation_new, img_segmentation_select,
       img_segmentation_get_number, img_segmentation_get_nrefs,
       img_segmentation_get_image_width, img_segmentation_get_image_height,
       img_segmentation_get_count, img_segmentation_get_xmin,
       img_segmentation_get_xmax, img_segmentation_get_ymin,
       img_segmentation_get_ymax, img_segmentation_get_xcen,
       img_segmentation_get_ycen, img_segmentation_get_width,
       img_segmentation_get_height, img_segmentation_get_x,
       img_segmentation_get_y, img_segmentation_get_link
     Chains of segments (lines of text)
       img_chainpool_new, img_chainpool_get_number,
       img_chainpool_get_image_width, img_chainpool_get_image_height,
       img_chainpool_get_segmentation, img_chainpool_get_segments,
       img_chainpool_get_vertical_shear, img_chainpool_get_horizontal_shear,
       img_chainpool_get_xmin, img_chainpool_get_xmax,
       img_chainpool_get_ymin, img_chainpool_get_ymax,
       img_chainpool_get_length
     Spots
       img_detect_spot
     Threads
       img_threads
     Image files (image_files.i)
       page_read, batch_read_image
     Pages of text (page.i)
       page_lines, page_owners, page_skew, page_deskew, page_draw, page_line
     Many files (batch.i; rastix-batch from the shell)
       batch_run, batch_pages, batch_sky, batch_output, batch_pictures,
       batch_grey, batch_picture, batch_draw_rings

     rastix;    // prints this index
   SEE ALSO: is_image, page_lines, batch_run.
 */
{
  help, rastix;
}

extern img_get_version;
/* DOCUMENT img_get_version()
         or img_get_version(part)
     Without argument (or with nil), returns the version of the rastix
     plugin as a string "MAJOR.MINOR.MICRO".  With PART = 0, 1 or 2,
     returns the major, minor or micro number as a long.
     Example:
       v = img_get_version();          // "MAJOR.MINOR.MICRO"
       micro = img_get_version(2);     // the MICRO number, a long
   SEE ALSO: is_image.
 */

/*---------------------------------------------------------------------------
 * Inspection.
 */

extern is_image;
/* DOCUMENT is_image(img)
     Tells whether IMG is an image: 1 for a grey (or real) image, 2 for a
     complex image, 3 for a colour image, 0 for anything else.  Raises
     no error, whatever IMG is.

     An image is a two-dimensional array whose first index x runs along a
     row (the fastest-varying index) and whose second index y runs down
     the columns; IMG(x, y) is pixel (x, y), counting from 1.  In Yorick
     an image is:
       - a rank-2 array of char, short, int, long, float, double or
         complex: a W x H grey, real or complex image;
       - a rank-3 char array 3 x W x H (RGB) or 4 x W x H (RGBA): a colour
         image, the channel index first.
     Anything else is not an image: scalars, vectors, arrays of rank 4 or
     more, rank-3 arrays of another type or first dimension, strings,
     pointers, structures, ranges, functions, nil.  Note that a 3 x H char
     array of rank 2 is a grey image 3 pixels wide.

     The plugin knows 14 pixel types; Yorick arrays hold 9 of them.  Two
     numberings meet here: the pixel type code (the constants IMG_INT8 to
     IMG_RGBA, taken by img_convert) and the number img_get_type answers,
     which is Yorick's own element type number with 18 and 19 added for
     the colour layouts:
        code  constant            pixel type       Yorick array     img_get_type
          1   IMG_INT8            signed 8-bit     -                -
          2   IMG_UINT8           unsigned 8-bit   char             0
          3   IMG_INT16           signed 16-bit    short            1
          4   IMG_UINT16          unsigned 16-bit  -                -
          5   IMG_INT32           signed 32-bit    int              2
          6   IMG_UINT32          unsigned 32-bit  -                -
          7   IMG_INT64           signed 64-bit    long             3
          8   IMG_UINT64          unsigned 64-bit  -                -
          9   IMG_FLOAT           single real      float            4
         10   IMG_DOUBLE          double real      double           5
         11   IMG_COMPLEX_FLOAT   single complex   -                -
         12   IMG_COMPLEX_DOUBLE  double complex   complex          6
         13   IMG_RGB             RGB bytes        char, 3 x W x H  18
         14   IMG_RGBA            RGBA bytes       char, 4 x W x H  19
     The compiled core layer handles all 14 (other compiled code can use
     them); a result of a type no Yorick array holds is refused with "bad
     pixel type".

     Example:
       is_image(array(char, 5, 4))       // -> 1
       is_image(array(complex, 5, 4))    // -> 2
       is_image(array(char, 3, 5, 4))    // -> 3
       is_image(array(char, 2, 5, 4))    // -> 0
       is_image("text")                  // -> 0
   SEE ALSO: img_get_type, img_get_width, img_get_height, img_is_color,
             img_is_complex, img_get_channel.
 */

extern img_is_complex;
/* DOCUMENT img_is_complex(img)
     Returns 1 (an int) if IMG is a complex image, 0 if it is another kind
     of image; raises an error if IMG is not an image.
     Example:
       img_is_complex(array(complex, 4, 3))   // -> 1
       img_is_complex(array(0.0, 4, 3))       // -> 0
   SEE ALSO: is_image, img_get_type.
 */

extern img_is_color;
/* DOCUMENT img_is_color(img)
     Returns 1 (an int) if IMG is a colour image (RGB or RGBA), 0 if it is
     another kind of image; raises an error if IMG is not an image.
     Example:
       img_is_color(array(char, 3, 4, 2))   // -> 1
       img_is_color(array(char, 4, 2))      // -> 0
   SEE ALSO: is_image, img_is_rgb, img_is_rgba.
 */

extern img_is_rgb;
/* DOCUMENT img_is_rgb(img)
     Returns 1 (an int) if IMG is an RGB image (a 3 x W x H char array), 0
     if it is another kind of image; raises an error if IMG is not an
     image.
     Example:
       img_is_rgb(array(char, 3, 4, 2))   // -> 1
       img_is_rgb(array(char, 4, 4, 2))   // -> 0
   SEE ALSO: is_image, img_is_color, img_is_rgba.
 */

extern img_is_rgba;
/* DOCUMENT img_is_rgba(img)
     Returns 1 (an int) if IMG is an RGBA image (a 4 x W x H char array), 0
     if it is another kind of image; raises an error if IMG is not an
     image.
     Example:
       img_is_rgba(array(char, 4, 4, 2))   // -> 1
   SEE ALSO: is_image, img_is_color, img_is_rgb.
 */

extern img_get_width;
/* DOCUMENT img_get_width(img)
     Returns the width of image IMG (pixels per row) as a long: the first
     dimension of a grey image, the second of a colour image.
     Example:
       img_get_width(array(short, 5, 4))     // -> 5
       img_get_width(array(char, 3, 5, 4))   // -> 5
   SEE ALSO: img_get_height, is_image.
 */

extern img_get_height;
/* DOCUMENT img_get_height(img)
     Returns the height of image IMG (number of rows) as a long: the
     second dimension of a grey image, the third of a colour image.
     Example:
       img_get_height(array(short, 5, 4))    // -> 4
   SEE ALSO: img_get_width, is_image.
 */

extern img_get_type;
/* DOCUMENT img_get_type(img)
     Returns, as a long, the Yorick element type of image IMG in Yorick's
     numbering (0 char, 1 short, 2 int, 3 long, 4 float, 5 double,
     6 complex), or 18 for an RGB image and 19 for an RGBA image.  Raises
     "bad data type for an image" or "bad dimensions for an image" if IMG
     is not an image.
     Example:
       img_get_type(array(0.0, 2, 2))        // -> 5
       img_get_type(array(char, 3, 2, 2))    // -> 18
   SEE ALSO: is_image, structof.
 */

/*---------------------------------------------------------------------------
 * Pixel types and conversion.
 */

local IMG_INT8, IMG_UINT8, IMG_INT16, IMG_UINT16, IMG_INT32, IMG_UINT32;
local IMG_INT64, IMG_UINT64, IMG_FLOAT, IMG_DOUBLE, IMG_COMPLEX_FLOAT;
local IMG_COMPLEX_DOUBLE, IMG_RGB, IMG_RGBA;
/* DOCUMENT IMG_INT8 = 1, IMG_UINT8 = 2, IMG_INT16 = 3, IMG_UINT16 = 4,
            IMG_INT32 = 5, IMG_UINT32 = 6, IMG_INT64 = 7, IMG_UINT64 = 8,
            IMG_FLOAT = 9, IMG_DOUBLE = 10, IMG_COMPLEX_FLOAT = 11,
            IMG_COMPLEX_DOUBLE = 12, IMG_RGB = 13, IMG_RGBA = 14
     The pixel type codes, as img_convert takes them.  Yorick arrays
     hold IMG_UINT8 (char), IMG_INT16 (short), IMG_INT32 (int),
     IMG_INT64 (long), IMG_FLOAT, IMG_DOUBLE, IMG_COMPLEX_DOUBLE
     (complex), IMG_RGB and IMG_RGBA (char, 3 or 4 x W x H); the other
     five exist only in compiled code.  "help, is_image;" shows them
     beside the numbers img_get_type answers.
     Example:
       IMG_UINT8                 // -> 2
       IMG_RGB                   // -> 13
   SEE ALSO: img_convert, is_image, img_get_type.
 */
/* The codes are the plugin's own: its build writes them from its header
   into rastix_types.i beside rastix.so, read here from where plug_in
   found rastix.so (plug_dir(), then Y_HOME/lib). */
func _img_plugin_dir(void)
{
  dirs = _(plug_dir(), Y_HOME + "lib/");
  for (i = 1; i <= numberof(dirs); ++i) {
    dir = strpart(dirs(i), 0:0) == "/" ? dirs(i) : dirs(i) + "/";
    if (!is_void(open(dir + "rastix.so", "r", 1))) return dir;
  }
  error, "rastix.so is in none of the folders of plug_dir()";
}
include, _img_plugin_dir() + "rastix_types.i", 1;

extern img_convert;
/* DOCUMENT out = img_convert(img, type)
     Returns image IMG converted to pixel type TYPE, one of the codes
     IMG_UINT8, IMG_INT16, IMG_INT32, IMG_INT64, IMG_FLOAT, IMG_DOUBLE,
     IMG_COMPLEX_DOUBLE, IMG_RGB or IMG_RGBA (the types a Yorick array
     holds; the others, and codes outside 1..14, raise "bad pixel type").
     The result is a new array of the same width and height; IMG is left
     as it is.  The rules, pixel by pixel:
       - colour to any other type: the luma
           L = (0.2126 R + 0.7152 G) + 0.0722 B
         in double precision, summed in that order (alpha ignored), then
         converted as a real; so white (255, 255, 255) gives 254 in
         IMG_UINT8 (the luma is just below 255) and 255.0 in IMG_FLOAT;
       - real to integer: truncated toward zero, then the low bits kept,
         never rounded or clamped (-1.7 gives 255 in IMG_UINT8, 300.5
         gives 44);
       - integer to integer: the low bits (300 gives 44 in IMG_UINT8,
         -1 gives 255);
       - integer or real to real: the nearest value;
       - complex to non-complex: the real part;
       - to colour: the grey byte (as for IMG_UINT8) in red, green and
         blue, alpha 255; RGB to RGBA adds alpha 255, RGBA to RGB drops
         it.
     Example:
       rgb = array(char, 3, 2, 1);
       rgb(, 1, 1) = [255, 0, 0];
       rgb(, 2, 1) = [255, 255, 255];
       img_convert(rgb, IMG_UINT8)            // -> [[0x36,0xfe]]
       img_get_type(img_convert(rgb, IMG_FLOAT))   // -> 4
       img_convert([[-1.7, 300.5]], IMG_UINT8)     // -> [[0xff,0x2c]]
       dimsof(img_convert(array(7s, 5, 4), IMG_RGBA))   // -> [3, 4, 5, 4]
   SEE ALSO: IMG_UINT8, is_image, img_get_type, img_get_channel.
 */

/*---------------------------------------------------------------------------
 * Colour channels.
 */

extern img_get_channel;
/* DOCUMENT img_get_channel(img, channel)
     Returns channel CHANNEL (1 red, 2 green, 3 blue, 4 alpha) of the
     colour image IMG as a W x H char image.  Raises "bad color channel"
     for a number outside 1..4 and "image has no ... channel" when IMG
     lacks it (a grey image has none, an RGB image no alpha).
     Example:
       rgb = array(char, 3, 2, 2);
       rgb(2, , ) = 200;
       g = img_get_channel(rgb, 2);         // 2 x 2 char, all 200
       g                                    // -> [[0xc8,0xc8],[0xc8,0xc8]]
   SEE ALSO: img_get_red, img_get_green, img_get_blue, img_get_alpha.
 */

extern img_get_red;
/* DOCUMENT img_get_red(img)
     Returns the red channel of the colour image IMG as a W x H char
     image; the same as img_get_channel(IMG, 1).
     Example:
       rgb = array(char(7), 3, 4, 2);
       r = img_get_red(rgb);               // 4 x 2 char, all 7
   SEE ALSO: img_get_channel.
 */

extern img_get_green;
/* DOCUMENT img_get_green(img)
     Returns the green channel of the colour image IMG as a W x H char
     image; the same as img_get_channel(IMG, 2).
     Example:
       g = img_get_green(array(char(9), 4, 3, 2));   // 3 x 2 char
   SEE ALSO: img_get_channel.
 */

extern img_get_blue;
/* DOCUMENT img_get_blue(img)
     Returns the blue channel of the colour image IMG as a W x H char
     image; the same as img_get_channel(IMG, 3).
     Example:
       b = img_get_blue(array(char(9), 3, 3, 2));    // 3 x 2 char
   SEE ALSO: img_get_channel.
 */

extern img_get_alpha;
/* DOCUMENT img_get_alpha(img)
     Returns the alpha channel of the RGBA image IMG as a W x H char
     image; the same as img_get_channel(IMG, 4).  An RGB image has no
     alpha channel.
     Example:
       a = img_get_alpha(array(char(255), 4, 3, 2));  // 3 x 2 char
   SEE ALSO: img_get_channel.
 */

/*---------------------------------------------------------------------------
 * Affine extraction, L2 cost and noise estimation.
 */

extern img_extract_rectangle;
/* DOCUMENT out = img_extract_rectangle(img, xdim, ydim)
         or out = img_extract_rectangle(img, xdim, ydim, coefs)
         or out = img_extract_rectangle(img, xdim, ydim, c0, c1, c2, c3, c4, c5)
     Resamples the image IMG over a grid of output coordinates with
     bilinear interpolation and returns a new image of the same pixel
     type.  XDIM and YDIM give the grid along each axis, either as a
     length N (the coordinates 1 to N) or as a range START:STOP (step 1;
     the bounds are coordinates, not indices, so 0 and negative values
     are allowed).  The result is NX x NY, output pixel (i, j) standing at
     output coordinates (u, v) = (xstart + i - 1, ystart + j - 1).

     Without a transform the output coordinates are the source pixel
     coordinates: OUT(i, j) is IMG(xstart + i - 1, ystart + j - 1), and
     grid points outside the source repeat its nearest border pixel.  The
     transform maps source coordinates (x, y) (pixel centres at 1 .. W and
     1 .. H) to output coordinates
         u = c0 + c1*x + c2*y,    v = c3 + c4*x + c5*y,
     given as COEFS, an array of six numbers [c0, c1, c2, c3, c4, c5] (of
     any shape), or as six scalars; each output pixel takes the bilinear
     sample of IMG at the position that the transform maps onto it.
     Integer results are rounded to nearest, halves upward.  Complex and
     colour images are not supported.  Errors: "coordinate transform is
     singular", "step != 1 not yet implemented", "invalid dimension
     length", "range must be in the form start:stop[:step]", "result
     image is too large", ...
     Example:
       img = float(indgen(64)(,-:1:48) + 2*indgen(48)(-:1:64,));  // 64 x 48
       part = img_extract_rectangle(img, 21:44, 13:36);   // IMG(21:44, 13:36)
       big = img_extract_rectangle(img, 128, 96, [0, 2, 0, 0, 0, 2]);  // zoom x2
       // rotate by 30 degrees and zoom by 1.5 about the centre (32.5, 24.5):
       t = pi/6;  s = 1.5;  xc = 32.5;  yc = 24.5;
       a = s*cos(t);  b = s*sin(t);
       rot = img_extract_rectangle(img, 64, 48, xc - a*xc + b*yc, a, -b,
                                   yc - b*xc - a*yc, b, a);
   SEE ALSO: img_cost_l2, img_estimate_noise.
 */

extern img_cost_l2;
/* DOCUMENT cost = img_cost_l2(a, a_x0, a_x1, a_y0, a_y1,
                               b, b_x0, b_x1, b_y0, b_y1,
                               yoff, xoff, background, scale)
     Compares the sub-image A(A_X0:A_X1, A_Y0:A_Y1) of image A with the
     sub-image B(B_X0:B_X1, B_Y0:B_Y1) of image B laid over it displaced by
     XOFF columns and YOFF rows (note: the rows come first): pixel (x, y)
     of B's sub-image lies over pixel (x + XOFF, y + YOFF) of A's.  Bounds
     are 1-based and inclusive; a bound of 0 or less counts from the end
     (0 is the last column or row, -1 the one before).  The cost is the sum
     of squared differences over the union of the two placed rectangles,
     a pixel without a partner being compared with the level BACKGROUND,
     multiplied by SCALE; with SCALE = 0 it is divided by the number of
     pixels of the union instead (a mean squared difference).  SCALE must
     not be negative.  The cost is a double.

     The two images are first converted to a common pixel type (char and
     short give short, an integer and a float give float, anything with a
     double gives double, ...); complex and colour images are refused.
     Every call writes the absolute bounds to the standard error stream as
     one line "a(A_X0:A_X1, A_Y0:A_Y1) - b(B_X0:B_X1, B_Y0:B_Y1)".
     Example:
       // a frame, and the same scene moved 1 column right and 1 row down
       ref = random(40, 30);
       img = array(0.0, 40, 30);
       img(2:40, 2:30) = ref(1:39, 1:29);
       best = 1e99;
       for (dy = -2; dy <= 2; ++dy) for (dx = -2; dx <= 2; ++dx) {
         c = img_cost_l2(ref, 5, -5, 5, -5, img, 5, -5, 5, -5, dy, dx, 0.0, 0.0);
         if (c < best) { best = c; shift = [dx, dy]; }
       }
       // shift is [-1, -1]: IMG's region moved back by one column and one
       // row matches REF's.
   SEE ALSO: img_extract_rectangle, img_estimate_noise.
 */

extern img_estimate_noise;
/* DOCUMENT sigma = img_estimate_noise(img)
         or sigma = img_estimate_noise(img, x0, x1, y0, y1)
     Estimates the standard deviation of the noise of image IMG, or of its
     sub-image IMG(X0:X1, Y0:Y1) (bounds as for img_cost_l2: 1-based,
     inclusive, 0 or less counting from the end), in the units of the
     pixel values, from the mixed second differences
         h = ((p - q) - r) + s
     of every 2 x 2 block [p, q; r, s] of neighbouring pixels, which ignore
     any constant or planar trend of the intensity: SIGMA is
     sqrt(sum(h^2) / (4 * W * H)) for a W x H region (it runs slightly
     below the true level on small regions).  A region one pixel wide or
     high gives 0.  A trailing integer argument N, as in
     img_estimate_noise(IMG, N), is accepted and ignored.  Complex and
     colour images raise "bad pixel type".
     Example:
       // a photograph-like scene: a smooth gradient plus noise of level 3
       x = indgen(200)(,-:1:150);  y = indgen(150)(-:1:200,);
       photo = char(min(max(60 + 0.5*x + 0.3*y + 3*random_n(200, 150), 0), 255));
       sigma = img_estimate_noise(photo);                // about 3
       sigma_roi = img_estimate_noise(photo, 51, 150, 26, 125);
   SEE ALSO: img_cost_l2, img_extract_rectangle.
 */

/*---------------------------------------------------------------------------
 * Morphology.
 */

extern img_morph_erosion;
/* DOCUMENT lmin = img_morph_erosion(img, r)
     Grey-level erosion of the image IMG by a disc of radius R: every
     pixel of the result is the smallest value of IMG under the disc
     centred on that pixel.  The disc holds the offsets (dx, dy) with
     dx^2 + dy^2 <= R*(R + 1), the integer points inside the circle of
     radius R + 1/2: radius 1 is the 3 x 3 square, radius 2 the 5 x 5
     square without its corners.  Near the borders only the part of the
     disc inside the image counts.  The result has the type and size of
     IMG.  In float and double images a NaN neighbour is ignored and a NaN
     pixel stays NaN.

     R must be a non-negative integer.  R = 0 returns IMG itself, for
     every kind of image; with R > 0, complex and colour images raise
     "bad pixel type".
     Example:
       img = array(char(200), 7, 5);
       img(4, 3) = 10;
       lmin = img_morph_erosion(img, 1);   // a dark 3 x 3 square around (4, 3)
   SEE ALSO: img_morph_dilation, img_morph_lmin_lmax, img_morph_opening,
             img_morph_closing.
 */

extern img_morph_dilation;
/* DOCUMENT lmax = img_morph_dilation(img, r)
     Grey-level dilation of the image IMG by a disc of radius R: every
     pixel of the result is the largest value of IMG under the disc
     centred on that pixel, clipped at the borders.  Same disc, types and
     rules as img_morph_erosion.
     Example:
       img = array(0.0, 7, 5);
       img(1, 1) = 1.0;
       lmax = img_morph_dilation(img, 1);  // 1.0 on the 2 x 2 corner block
   SEE ALSO: img_morph_erosion, img_morph_lmin_lmax.
 */

extern img_morph_lmin_lmax;
/* DOCUMENT img_morph_lmin_lmax, img, r, lmin, lmax;
     Computes the erosion and the dilation of IMG by the disc of radius R
     in one pass, and stores them into the variables LMIN and LMAX (the
     local minimum and maximum of every pixel).  LMIN and LMAX must be
     simple variable names.  Same disc, types and rules as
     img_morph_erosion.  With R = 0 both variables receive copies of IMG
     (and, called as a function, it returns IMG); otherwise it returns
     nil.
     Example:
       img = array(short, 8, 6);
       img(3:5, 2:4) = 100;
       img_morph_lmin_lmax, img, 1, lo, hi;
       edges = hi - lo;                    // morphological gradient
   SEE ALSO: img_morph_erosion, img_morph_dilation.
 */

extern img_morph_closing;
/* DOCUMENT img_morph_closing(img, r)
     Morphological closing of the image IMG by the disc of radius R: the
     erosion of its dilation.  It fills dark details smaller than the
     disc and leaves bright regions as they are.  Same disc, types and
     rules as img_morph_erosion; R = 0 returns IMG.
     Example:
       img = array(char(255), 9, 9);
       img(5, 5) = 0;                      // a dark hole
       filled = img_morph_closing(img, 1); // all 255 again
   SEE ALSO: img_morph_opening, img_morph_erosion, img_morph_dilation.
 */

extern img_morph_opening;
/* DOCUMENT img_morph_opening(img, r)
     Morphological opening of the image IMG by the disc of radius R: the
     dilation of its erosion.  It removes bright details smaller than the
     disc and keeps larger bright regions in shape.  Same disc, types and
     rules as img_morph_erosion; R = 0 returns IMG.
     Example:
       img = array(char(10), 12, 12);
       img(3, 3) = 200;                    // a bright speck
       img(7:9, 7:9) = 200;                // a bright 3 x 3 square
       clean = img_morph_opening(img, 1);  // the speck is gone, the square stays
   SEE ALSO: img_morph_closing, img_morph_erosion, img_morph_dilation.
 */

/*---------------------------------------------------------------------------
 * Segmentation.
 */

extern img_segmentation_new;
/* DOCUMENT seg = img_segmentation_new(img, threshold)
     Segments the image IMG into connected segments of similar pixels and
     returns a segmentation object.  Two neighbouring pixels (left, right,
     up or down: 4-connectivity) are linked when their values are equal,
     for THRESHOLD = 0, or differ by at most THRESHOLD otherwise; a
     segment is a maximal set of linked pixels.  THRESHOLD is converted to
     the pixel type first (truncated toward zero for integer images); a
     negative threshold links nothing, and a NaN pixel is never linked.
     IMG may be a char, short, int, long, float or double image; a complex
     or colour image raises "bad pixel type", an image wider or higher
     than 32767 pixels "image too large to segment (at most 32767 pixels
     wide and high)".

     Segments are numbered from 1 in the raster order of their first pixel
     (the first in memory order).  Each keeps its pixels, in breadth-first
     order from the first one, its bounding box and the centre of the box.
     Coordinates count from 0.  The object lives as long as a variable (or
     a chain pool) refers to it; query it with the img_segmentation_get_*
     functions.
     Example:
       img = char([[0, 0, 9, 9], [0, 9, 9, 9], [5, 5, 5, 9]]);
       seg = img_segmentation_new(img, 0);
       n = img_segmentation_get_number(seg);     // -> 3
       big = where(img_segmentation_get_count(seg) >= 4);
       x = img_segmentation_get_x(seg, big(1));  // x of its pixels
       y = img_segmentation_get_y(seg, big(1));
   SEE ALSO: img_segmentation_get_number, img_segmentation_get_count,
             img_segmentation_get_x, img_segmentation_select.
 */

extern img_segmentation_get_number;
/* DOCUMENT img_segmentation_get_number(seg)
     Returns the number of segments of the segmentation SEG, as a long.
     Example:
       seg = img_segmentation_new(char([[1, 2], [1, 1]]), 0);
       img_segmentation_get_number(seg)      // -> 2
   SEE ALSO: img_segmentation_new, img_segmentation_get_count.
 */

extern img_segmentation_get_nrefs;
/* DOCUMENT img_segmentation_get_nrefs(seg)
     Returns the number of holders of the segmentation SEG, as a long: 1
     for a segmentation held by variables only, one more for each chain
     pool built from it.
     Example:
       seg = img_segmentation_new(array(char, 3, 2), 0);
       img_segmentation_get_nrefs(seg)       // -> 1
   SEE ALSO: img_segmentation_new, img_chainpool_new.
 */

extern img_segmentation_get_image_width;
/* DOCUMENT img_segmentation_get_image_width(seg)
     Returns the width of the image that was segmented into SEG, as a
     long.
     Example:
       seg = img_segmentation_new(array(short, 5, 4), 0);
       img_segmentation_get_image_width(seg)   // -> 5
   SEE ALSO: img_segmentation_get_image_height, img_segmentation_new.
 */

extern img_segmentation_get_image_height;
/* DOCUMENT img_segmentation_get_image_height(seg)
     Returns the height of the image that was segmented into SEG, as a
     long.
     Example:
       seg = img_segmentation_new(array(short, 5, 4), 0);
       img_segmentation_get_image_height(seg)  // -> 4
   SEE ALSO: img_segmentation_get_image_width, img_segmentation_new.
 */

extern img_segmentation_select;
/* DOCUMENT sel = img_segmentation_select(seg, index)
     Returns a new segmentation holding copies of the segments INDEX of
     SEG, in the order of INDEX (a scalar or an array of integers,
     counting from 1; repeats give duplicate segments).  Here an index of
     0 or less does not count back from the end: it raises "out of range
     index".  The copies keep their statistics, so their boxes and centres
     stay in the coordinates of the segmented image; SEL does not refer to
     SEG.  INDEX itself is left unchanged.
     Example:
       img = char([[0, 0, 9, 9], [0, 9, 9, 9], [5, 5, 5, 9]]);
       seg = img_segmentation_new(img, 0);
       big = img_segmentation_select(seg, where(img_segmentation_get_count(seg) >= 3));
       img_segmentation_get_count(big)       // -> [3, 6, 3]
   SEE ALSO: img_segmentation_new, img_segmentation_get_count.
 */

extern img_segmentation_get_count;
/* DOCUMENT img_segmentation_get_count(seg)
         or img_segmentation_get_count(seg, i)
     Returns the number of pixels of segment I of the segmentation SEG, as
     a long; without I, a vector with the counts of all segments (nil if
     there is none).  Segments count from 1, and an index of 0 or less
     counts back from the end: 0 is the last segment, -1 the one before.
     An index outside the segments raises "out of range index".  The same
     rules hold for every per-segment query (img_segmentation_get_xmin,
     _xmax, _ymin, _ymax, _width, _height, _xcen, _ycen).
     Example:
       seg = img_segmentation_new(char([[1, 1, 2], [1, 3, 3]]), 0);
       img_segmentation_get_count(seg)       // -> [3, 1, 2]
       img_segmentation_get_count(seg, 0)    // -> 2
       // (index 0: the last segment)
   SEE ALSO: img_segmentation_new, img_segmentation_get_xmin,
             img_segmentation_get_x.
 */

extern img_segmentation_get_xmin;
/* DOCUMENT img_segmentation_get_xmin(seg)
         or img_segmentation_get_xmin(seg, i)
     Returns the smallest x (column, counting from 0) of the pixels of
     segment I of SEG, as a long, or of every segment without I.  Indices
     as for img_segmentation_get_count.
     Example:
       seg = img_segmentation_new(char([[1, 1, 2], [1, 3, 3]]), 0);
       img_segmentation_get_xmin(seg)        // -> [0, 2, 1]
   SEE ALSO: img_segmentation_get_xmax, img_segmentation_get_width,
             img_segmentation_get_count.
 */

extern img_segmentation_get_xmax;
/* DOCUMENT img_segmentation_get_xmax(seg)
         or img_segmentation_get_xmax(seg, i)
     Returns the largest x (column, counting from 0) of the pixels of
     segment I of SEG, as a long, or of every segment without I.  Indices
     as for img_segmentation_get_count.
     Example:
       seg = img_segmentation_new(char([[1, 1, 2], [1, 3, 3]]), 0);
       img_segmentation_get_xmax(seg, 1)     // -> 1
   SEE ALSO: img_segmentation_get_xmin, img_segmentation_get_count.
 */

extern img_segmentation_get_ymin;
/* DOCUMENT img_segmentation_get_ymin(seg)
         or img_segmentation_get_ymin(seg, i)
     Returns the smallest y (row, counting from 0) of the pixels of
     segment I of SEG, as a long, or of every segment without I.  Indices
     as for img_segmentation_get_count.
     Example:
       seg = img_segmentation_new(char([[1, 1, 2], [1, 3, 3]]), 0);
       img_segmentation_get_ymin(seg)        // -> [0, 0, 1]
   SEE ALSO: img_segmentation_get_ymax, img_segmentation_get_height,
             img_segmentation_get_count.
 */

extern img_segmentation_get_ymax;
/* DOCUMENT img_segmentation_get_ymax(seg)
         or img_segmentation_get_ymax(seg, i)
     Returns the largest y (row, counting from 0) of the pixels of segment
     I of SEG, as a long, or of every segment without I.  Indices as for
     img_segmentation_get_count.
     Example:
       seg = img_segmentation_new(char([[1, 1, 2], [1, 3, 3]]), 0);
       img_segmentation_get_ymax(seg, -2)    // -> 1
       // (index -2: the first of the three segments)
   SEE ALSO: img_segmentation_get_ymin, img_segmentation_get_count.
 */

extern img_segmentation_get_xcen;
/* DOCUMENT img_segmentation_get_xcen(seg)
         or img_segmentation_get_xcen(seg, i)
     Returns the x of the centre of the bounding box of segment I of SEG,
     (xmin + xmax)/2, as a double, or of every segment without I (the
     centre of the box, not the mean of the pixels).  Indices as for
     img_segmentation_get_count.
     Example:
       seg = img_segmentation_new(char([[1, 1, 2], [1, 3, 3]]), 0);
       img_segmentation_get_xcen(seg)        // -> [0.5, 2.0, 1.5]
   SEE ALSO: img_segmentation_get_ycen, img_segmentation_get_xmin.
 */

extern img_segmentation_get_ycen;
/* DOCUMENT img_segmentation_get_ycen(seg)
         or img_segmentation_get_ycen(seg, i)
     Returns the y of the centre of the bounding box of segment I of SEG,
     (ymin + ymax)/2, as a double, or of every segment without I.  Indices
     as for img_segmentation_get_count.
     Example:
       seg = img_segmentation_new(char([[1, 1, 2], [1, 3, 3]]), 0);
       img_segmentation_get_ycen(seg, 1)     // -> 0.5
   SEE ALSO: img_segmentation_get_xcen, img_segmentation_get_ymin.
 */

extern img_segmentation_get_width;
/* DOCUMENT img_segmentation_get_width(seg)
         or img_segmentation_get_width(seg, i)
     Returns the width of the bounding box of segment I of SEG, xmax -
     xmin + 1, as a long, or of every segment without I.  Indices as for
     img_segmentation_get_count.
     Example:
       seg = img_segmentation_new(char([[1, 1, 2], [1, 3, 3]]), 0);
       img_segmentation_get_width(seg)       // -> [2, 1, 2]
   SEE ALSO: img_segmentation_get_height, img_segmentation_get_xmin.
 */

extern img_segmentation_get_height;
/* DOCUMENT img_segmentation_get_height(seg)
         or img_segmentation_get_height(seg, i)
     Returns the height of the bounding box of segment I of SEG, ymax -
     ymin + 1, as a long, or of every segment without I.  Indices as for
     img_segmentation_get_count.
     Example:
       seg = img_segmentation_new(char([[1, 1, 2], [1, 3, 3]]), 0);
       img_segmentation_get_height(seg)      // -> [2, 1, 1]
   SEE ALSO: img_segmentation_get_width, img_segmentation_get_ymin.
 */

extern img_segmentation_get_x;
/* DOCUMENT img_segmentation_get_x(seg, i)
     Returns the x (column, counting from 0) of every pixel of segment I
     of SEG, as a vector of longs in the segment's pixel order:
     breadth-first from its first pixel, the neighbours of each pixel
     taken left, right, up, down.  I counts from 1, and 0 or less counts
     back from the end; an index outside the segments raises "out of
     bound index".  The same rules hold for img_segmentation_get_y and
     img_segmentation_get_link.
     Example:
       seg = img_segmentation_new(char([[1, 1, 2], [1, 3, 3]]), 0);
       img_segmentation_get_x(seg, 1)        // -> [0, 1, 0]
       img_segmentation_get_y(seg, 1)        // -> [0, 0, 1]
   SEE ALSO: img_segmentation_get_y, img_segmentation_get_link,
             img_segmentation_get_count.
 */

extern img_segmentation_get_y;
/* DOCUMENT img_segmentation_get_y(seg, i)
     Returns the y (row, counting from 0) of every pixel of segment I of
     SEG, as a vector of longs in the segment's pixel order.  Indices as
     for img_segmentation_get_x.
     Example:
       seg = img_segmentation_new(char([[1, 1, 2], [1, 3, 3]]), 0);
       img_segmentation_get_y(seg, 0)        // -> [1, 1]
   SEE ALSO: img_segmentation_get_x, img_segmentation_get_link.
 */

extern img_segmentation_get_link;
/* DOCUMENT img_segmentation_get_link(seg, i)
     Returns the link bits of every pixel of segment I of SEG, as a vector
     of longs in the segment's pixel order: 1 when the pixel is linked to
     its right neighbour, 2 to its left, 4 to the one below (next row), 8
     to the one above; 15 for an interior pixel.  Indices as for
     img_segmentation_get_x.
     Example:
       seg = img_segmentation_new(char([[1, 1, 2], [1, 3, 3]]), 0);
       img_segmentation_get_link(seg, 1)     // -> [5, 2, 8]
   SEE ALSO: img_segmentation_get_x, img_segmentation_new.
 */

/*---------------------------------------------------------------------------
 * Character chains.
 */

/* Chain pools find the lines of a text: chains of at least LMIN segments
   of alike heights, following each other from left to right at distances
   proportionate to their size, their centres on a straight line.  Each
   chain has its segments (left to right), the slope of its line (the
   vertical shear), the slant of its characters (the horizontal shear)
   and its box in the deskewed coordinates

       u = x - horizontal_shear*y,    v = y - vertical_shear*x

   (x, y counted from 0 as in the segmentation), xmin <= u <= xmax and
   ymin <= v <= ymax over the boundary pixels of its segments.  Chains are
   numbered from 1, longest first; an index of 0 or less counts back from
   the end (0 is the last chain).  Two chains may share segments where a
   line branches. */

extern img_chainpool_new;
/* DOCUMENT pool = img_chainpool_new(seg, key=value, ...)
     Finds the chains of character-like segments of the segmentation SEG
     and returns them as a chain pool object, or nil when there is none.
     The pool keeps SEG alive (see img_chainpool_get_segmentation) and is
     freed with its last reference.  SEG should hold the characters only,
     for instance a selection of the dark segments of a binary page
     (img_segmentation_select): the background and noise would only take
     time.
   Keywords (defaults in brackets):
     LMIN    fewest segments in a chain, >= 2 [3];
     LMAX    largest number of characters per chain, >= LMIN when given
             [10]; accepted and not used: every maximal chain is kept;
     SATOL   absolute size tolerance, in pixels, >= 0 [2];
     SRTOL   relative size tolerance, >= 0 [0.05] (above 1 counts as 1):
             two heights h1, h2 are alike when
             abs(h1 - h2) < SRTOL*(h1 + h2)/2 + SATOL + 0.5;
     DRMIN   least distance between neighbouring centres, relative to the
             widths, >= 0 [0.4]: distance >= (w1 + w2)*DRMIN/2 + 1;
     DRMAX   greatest distance, relative to the heights, >= DRMIN when
             given [2.5]: distance <= (h1 + h2)*DRMAX/2;
     SLOPE   greatest slope of a line, 0 to 2 [0.3];
     AATOL   absolute alignment tolerance, in pixels, > 0 [2];
     ARTOL   alignment tolerance relative to the mean height, > 0 [0.05]:
             every centre lies within AATOL + ARTOL*mean height of the
             least-squares line, measured vertically;
     PREC    precision of the fitted slope, in pixels across the chain,
             >= 0 [0.05].
     Real keywords take any integer or real scalar, LMIN and LMAX an
     integer scalar; a nil value takes the default.  A keyword of another
     type or out of range, or a NaN, raises its own message, e.g. "bad
     value for maximum slope (SLOPE)".
   Example:
       img = array(char, 160, 60);              // three "characters"
       for (k = 0; k < 3; ++k) img(11 + 35*k : 30 + 35*k, 21:40) = 255;
       seg = img_segmentation_new(img, 0);
       pool = img_chainpool_new(seg);
       img_chainpool_get_number(pool);         // -> 1
       idx = img_chainpool_get_segments(pool, 1);
       img_segmentation_get_xmin(seg)(idx);     // -> [10, 45, 80]
       // no line of 4 characters: nil
       is_void(img_chainpool_new(seg, lmin=4)); // -> 1
   SEE ALSO: img_segmentation_new, img_segmentation_select,
             img_chainpool_get_number, img_chainpool_get_segments,
             img_chainpool_get_xmin, img_chainpool_get_vertical_shear.
 */

extern img_chainpool_get_number;
/* DOCUMENT img_chainpool_get_number(pool)
     Returns the number of chains of the chain pool POOL, as a long.  It
     may be 0 when every chain failed its slope fit (with PREC=0 for
     instance); the queries without an index then return nil.
   Example:
       img = array(char, 160, 60);              // three "characters"
       for (k = 0; k < 3; ++k) img(11 + 35*k : 30 + 35*k, 21:40) = 255;
       pool = img_chainpool_new(img_segmentation_new(img, 0));
       img_chainpool_get_number(pool);         // -> 1
   SEE ALSO: img_chainpool_new, img_chainpool_get_length.
 */

extern img_chainpool_get_image_width;
/* DOCUMENT img_chainpool_get_image_width(pool)
     Returns the width (a long) of the image whose segmentation the chain
     pool POOL was built from.
   Example:
       img = array(char, 160, 60);              // three "characters"
       for (k = 0; k < 3; ++k) img(11 + 35*k : 30 + 35*k, 21:40) = 255;
       pool = img_chainpool_new(img_segmentation_new(img, 0));
       img_chainpool_get_image_width(pool);    // -> 160
   SEE ALSO: img_chainpool_get_image_height, img_chainpool_get_segmentation.
 */

extern img_chainpool_get_image_height;
/* DOCUMENT img_chainpool_get_image_height(pool)
     Returns the height (a long) of the image whose segmentation the chain
     pool POOL was built from.
   Example:
       img = array(char, 160, 60);              // three "characters"
       for (k = 0; k < 3; ++k) img(11 + 35*k : 30 + 35*k, 21:40) = 255;
       pool = img_chainpool_new(img_segmentation_new(img, 0));
       img_chainpool_get_image_height(pool);   // -> 60
   SEE ALSO: img_chainpool_get_image_width, img_chainpool_get_segmentation.
 */

extern img_chainpool_get_segmentation;
/* DOCUMENT seg = img_chainpool_get_segmentation(pool)
     Returns the segmentation the chain pool POOL was built from, as a new
     segmentation object that holds one more reference on it.  The pool
     keeps its segmentation alive on its own, so this works even when no
     other variable holds it.
   Example:
       img = array(char, 160, 60);              // three "characters"
       for (k = 0; k < 3; ++k) img(11 + 35*k : 30 + 35*k, 21:40) = 255;
       pool = img_chainpool_new(img_segmentation_new(img, 0));
       seg = img_chainpool_get_segmentation(pool);
       // two references: SEG and the pool
       img_segmentation_get_nrefs(seg);        // -> 2
   SEE ALSO: img_chainpool_new, img_chainpool_get_segments.
 */

extern img_chainpool_get_segments;
/* DOCUMENT idx = img_chainpool_get_segments(pool, i)
     Returns the segments of chain I of the chain pool POOL, from left to
     right, as a vector of segment indices (longs counted from 1) into the
     pool's segmentation, ready for the segmentation queries.  I counts
     from 1; 0 or less counts back from the end (0: the last chain).
   Example:
       img = array(char, 160, 60);              // three "characters"
       for (k = 0; k < 3; ++k) img(11 + 35*k : 30 + 35*k, 21:40) = 255;
       pool = img_chainpool_new(img_segmentation_new(img, 0));
       seg = img_chainpool_get_segmentation(pool);
       idx = img_chainpool_get_segments(pool, 0);
       img_segmentation_get_xmin(seg)(idx);    // -> [10, 45, 80]
       img_segmentation_get_count(seg, idx(1));   // -> 400
   SEE ALSO: img_chainpool_new, img_chainpool_get_segmentation,
             img_segmentation_get_xcen.
 */

extern img_chainpool_get_vertical_shear;
/* DOCUMENT img_chainpool_get_vertical_shear(pool, i)
         or img_chainpool_get_vertical_shear(pool)
     Chain pool POOL: the slope of the chain's line: y grows by that
     much per pixel of x (a double).
     With an index I, returns the value of chain I (from 1; 0 or less
     counts back from the end); without, a vector of the values of every
     chain, or nil when the pool has none.
   Example:
       img = array(char, 160, 60);              // three "characters"
       for (k = 0; k < 3; ++k) img(11 + 35*k : 30 + 35*k, 21:40) = 255;
       pool = img_chainpool_new(img_segmentation_new(img, 0));
       img_chainpool_get_vertical_shear(pool, 1);   // about 0
   SEE ALSO: img_chainpool_get_horizontal_shear, img_chainpool_new.
 */

extern img_chainpool_get_horizontal_shear;
/* DOCUMENT img_chainpool_get_horizontal_shear(pool, i)
         or img_chainpool_get_horizontal_shear(pool)
     Chain pool POOL: the slant of the chain's characters: x grows by
     that much per pixel of y (a double).
     With an index I, returns the value of chain I (from 1; 0 or less
     counts back from the end); without, a vector of the values of every
     chain, or nil when the pool has none.
   Example:
       img = array(char, 160, 60);              // three "characters"
       for (k = 0; k < 3; ++k) img(11 + 35*k : 30 + 35*k, 21:40) = 255;
       pool = img_chainpool_new(img_segmentation_new(img, 0));
       img_chainpool_get_horizontal_shear(pool);    // -> [0.0]
   SEE ALSO: img_chainpool_get_vertical_shear, img_chainpool_new.
 */

extern img_chainpool_get_xmin;
/* DOCUMENT img_chainpool_get_xmin(pool, i)
         or img_chainpool_get_xmin(pool)
     Chain pool POOL: the smallest u = x - horizontal_shear*y over the
     boundary pixels of the chain's segments: the left edge of its
     deskewed box (a double).
     With an index I, returns the value of chain I (from 1; 0 or less
     counts back from the end); without, a vector of the values of every
     chain, or nil when the pool has none.
     The corners of the box (u, v) in image coordinates, x and y counted
     from 0, are  x = (u + hs*v)/(1 - hs*vs),  y = (v + vs*u)/(1 - hs*vs)
     with hs and vs the horizontal and vertical shears.
   Example:
       img = array(char, 160, 60);              // three "characters"
       for (k = 0; k < 3; ++k) img(11 + 35*k : 30 + 35*k, 21:40) = 255;
       pool = img_chainpool_new(img_segmentation_new(img, 0));
       img_chainpool_get_xmin(pool, 0);      // about 10
   SEE ALSO: img_chainpool_get_xmax, img_chainpool_new.
 */

extern img_chainpool_get_xmax;
/* DOCUMENT img_chainpool_get_xmax(pool, i)
         or img_chainpool_get_xmax(pool)
     Chain pool POOL: the largest u = x - horizontal_shear*y over the
     boundary pixels of the chain's segments: the right edge of its
     deskewed box (a double).
     With an index I, returns the value of chain I (from 1; 0 or less
     counts back from the end); without, a vector of the values of every
     chain, or nil when the pool has none.
   Example:
       img = array(char, 160, 60);              // three "characters"
       for (k = 0; k < 3; ++k) img(11 + 35*k : 30 + 35*k, 21:40) = 255;
       pool = img_chainpool_new(img_segmentation_new(img, 0));
       img_chainpool_get_xmax(pool, 1);      // about 99
   SEE ALSO: img_chainpool_get_xmin, img_chainpool_new.
 */

extern img_chainpool_get_ymin;
/* DOCUMENT img_chainpool_get_ymin(pool, i)
         or img_chainpool_get_ymin(pool)
     Chain pool POOL: the smallest v = y - vertical_shear*x over the
     boundary pixels of the chain's segments: the top of its deskewed
     box (a double).
     With an index I, returns the value of chain I (from 1; 0 or less
     counts back from the end); without, a vector of the values of every
     chain, or nil when the pool has none.
   Example:
       img = array(char, 160, 60);              // three "characters"
       for (k = 0; k < 3; ++k) img(11 + 35*k : 30 + 35*k, 21:40) = 255;
       pool = img_chainpool_new(img_segmentation_new(img, 0));
       img_chainpool_get_ymin(pool);         // about [20]
   SEE ALSO: img_chainpool_get_ymax, img_chainpool_new.
 */

extern img_chainpool_get_ymax;
/* DOCUMENT img_chainpool_get_ymax(pool, i)
         or img_chainpool_get_ymax(pool)
     Chain pool POOL: the largest v = y - vertical_shear*x over the
     boundary pixels of the chain's segments: the bottom of its deskewed
     box (a double).
     With an index I, returns the value of chain I (from 1; 0 or less
     counts back from the end); without, a vector of the values of every
     chain, or nil when the pool has none.
   Example:
       img = array(char, 160, 60);              // three "characters"
       for (k = 0; k < 3; ++k) img(11 + 35*k : 30 + 35*k, 21:40) = 255;
       pool = img_chainpool_new(img_segmentation_new(img, 0));
       img_chainpool_get_ymax(pool, 1);      // about 39
   SEE ALSO: img_chainpool_get_ymin, img_chainpool_new.
 */

extern img_chainpool_get_length;
/* DOCUMENT img_chainpool_get_length(pool, i)
         or img_chainpool_get_length(pool)
     Chain pool POOL: the number of segments of the chain (a long).
     With an index I, returns the value of chain I (from 1; 0 or less
     counts back from the end); without, a vector of the values of every
     chain, or nil when the pool has none.
   Example:
       img = array(char, 160, 60);              // three "characters"
       for (k = 0; k < 3; ++k) img(11 + 35*k : 30 + 35*k, 21:40) = 255;
       pool = img_chainpool_new(img_segmentation_new(img, 0));
       img_chainpool_get_length(pool);       // -> [3]
   SEE ALSO: img_chainpool_get_segments, img_chainpool_new.
 */

/*---------------------------------------------------------------------------
 * Spot detection.
 */

extern img_detect_spot;
/* DOCUMENT flags = img_detect_spot(img, centre_weight, side_weight,
                                    corner_weight, threshold, side_margin,
                                    corner_margin)
     Finds the small bright spots of the grey or real image IMG (char,
     short, int, long, float or double; a complex or colour image raises
     "bad image type") and returns a W x H int array FLAGS holding 1 at
     each spot and 0 elsewhere.

     IMG is first smoothed with the 3 x 3 kernel
         CORNER_WEIGHT  SIDE_WEIGHT    CORNER_WEIGHT
         SIDE_WEIGHT    CENTRE_WEIGHT  SIDE_WEIGHT
         CORNER_WEIGHT  SIDE_WEIGHT    CORNER_WEIGHT
     where a neighbour outside the image adds nothing (the weights are not
     renormalised).  A pixel is a spot when its smoothed value S is
     greater than THRESHOLD, greater than SIDE_MARGIN plus the largest
     smoothed value of its four side neighbours, and greater than
     CORNER_MARGIN plus the largest of its four corner neighbours (all
     strict comparisons).  The pixels of the first and last row and column
     are never spots.  So with margins of 0 a spot is a strict local
     maximum of the smoothed image; two equal neighbouring maxima are both
     missed unless SIDE_MARGIN is negative.

     Long and double images are smoothed in double precision, char,
     short, int and float images in single precision (the six parameters
     are then rounded to single first).  A NaN pixel makes the smoothed
     values around it NaN: none of them is a spot, and as neighbours they
     are passed over.  The six parameters are real or integer scalars.
     An image narrower or lower than 3 pixels gives all zeros.

     Example:
       sky = array(20.0, 64, 48);          // a flat background ...
       sky(10, 12) = 200;                  // ... with three stars
       sky(40, 30) = 150;
       sky(55, 8) = 90;
       flags = img_detect_spot(sky, 1.0, 0.5, 0.25, 200.0, 0.0, 0.0);
       xy = where2(flags);                 // -> [[10,12], [40,30]]
       // the background smooths to 4*20 = 80; the faint star to 150
   SEE ALSO: where2, img_morph_dilation.
 */

extern img_threads;
/* DOCUMENT n = img_threads()
         or img_threads, n
         or n = img_threads(n)
     Reports or sets the number of threads the image functions of rastix
     use, the calling one included.  Without argument (or with nil) the
     count in force is returned; with an integer N from 1 to 1024 it
     becomes the count, and N = 0 restores the default.  The count in force
     is returned in every form.

     The functions whose work splits by rows (img_copy and the conversions
     of the image functions, img_extract_rectangle, the morphology
     filters, img_detect_spot, segmentation links, and the integer sums of
     img_cost_l2 and img_estimate_noise) cut large images into bands run
     on that many threads; every thread count gives the same results, bit
     for bit.  Sums of real pixels keep one sequential order on one
     thread, and small images are not split.  The threads are started once
     and sleep between calls.

     The default is the value of the environment variable RASTIX_THREADS
     when it is a positive number; otherwise 1 in a process that is one of
     several MPI ranks on its machine (as mpirun tells each rank), so that
     ranks do not compete for the cores; otherwise the number of CPUs the
     process may run on (its affinity mask, as set by taskset or a batch
     system).  N outside 0..1024 raises "number of threads must be from 0
     to 1024".

     Example:
       n = img_threads();        // the count in force, 1 or more
       img_threads, 1;           // everything on the calling thread
       img_threads, 0;           // back to the default
   SEE ALSO: img_morph_erosion, img_extract_rectangle.
 */

/*---------------------------------------------------------------------------
 * Threshold against the local mean.
 */

extern img_local_threshold;
/* DOCUMENT mask = img_local_threshold(img, radius, contrast)
         or mask = img_local_threshold(img, radius, contrast, dark)
     Returns a char image of the size of the grey image IMG, 1 where a
     pixel stands out from the mean of the pixels around it and 0
     elsewhere: with DARK = 1 (the default) a pixel darker than the mean by
     more than CONTRAST, with DARK = 0 a pixel lighter than it by more than
     CONTRAST.  The mean is taken over the (2*RADIUS + 1)^2 pixels centred
     on the pixel, the window clipped at the edges of the image; comparing
     with the local mean copes with uneven lighting (ink on a page, stars
     on a sky).  The mean is exact for the integer images (char, short,
     int, long); for float and double images each window's sum is taken
     over its own pixels only, in double precision, so a huge pixel
     (1e20) changes no window it is not in, and a window holding a NaN or
     infinite pixel gives 0.  IMG may be of any integer or real type;
     complex and colour images raise "bad pixel type", a negative radius
     "bad radius", a NaN contrast "bad contrast".
     Example:
       grey = array(char(200), 40, 20);
       grey(11:13, 6:15) = 20;                   // a dark stroke
       ink = img_local_threshold(grey, 10, 30);
       // the stroke:
       sum(ink)                                  // -> 30
       // the paper beside the stroke is lighter than the mean there, by
       // less than 30:
       sum(img_local_threshold(grey, 10, 30, 0)) // -> 0
   SEE ALSO: img_segmentation_new, page_lines.
 */

/*---------------------------------------------------------------------------
 * Image files: PNG and JPEG.
 */

extern img_read;
/* DOCUMENT img = img_read(filename)
         or grey = img_read(filename, grey=1)
     Reads the PNG or JPEG file FILENAME (told apart by its first bytes,
     whatever its name) and returns its image with the values the file
     holds, the top row of the picture first (img(, 1)):
       grey of 1 to 8 bits   char W x H (levels of fewer bits scaled to
                             0..255: a 1-bit white is 255)
       grey of 16 bits       long W x H, 0..65535
       RGB, palette          char 3 x W x H (an RGB image)
       RGBA, grey + alpha,   char 4 x W x H (an RGBA image; grey + alpha
         transparency        has its grey in red, green and blue)
       palette of greys      char W x H: the palette's levels, when every
                             entry is grey and none transparent
       16-bit colour         long 3 x W x H or 4 x W x H, 0..65535
       JPEG grey, colour     char W x H, char 3 x W x H
       JPEG CMYK             char 3 x W x H, converted to RGB
     Interlaced PNG and progressive JPEG are read whole; no gamma or colour
     profile is applied.  With GREY=1 the result is always one grey image:
     char, or long for 16-bit files, colour made grey by the luma rule of
     img_convert (0.2126 R + 0.7152 G + 0.0722 B, rounded down, alpha left
     out), so img_read(f, grey=1) is img_convert(img_read(f), IMG_UINT8)
     for 8-bit colour files, with less memory.
     A file that cannot be read raises "img_read: cannot open FILENAME
     (REASON)", the system's reason (No such file or directory, Is a
     directory, ...); a file that is neither PNG nor JPEG "img_read:
     FILENAME is not a PNG or JPEG image"; a damaged or truncated file
     "img_read: FILENAME is damaged or truncated (REASON)", the library's
     reason (a truncated file is never half read); a file of more than
     2^30 pixels "img_read: FILENAME is too large (W x H pixels, more than
     1073741824)", checked before anything is allocated; a valid kind this
     reader does not decode (12-bit JPEG, ...) "img_read: FILENAME is not
     supported (REASON)".  A long FILENAME is shortened from its start
     ("...") to keep the message within Yorick's 140 characters.
     Example:
       img_write, "img_read_example.png", [[0, 100], [65535, 40000]];
       img = img_read("img_read_example.png");    // 16 bits: long
       img                                        // -> [[0,100],[65535,40000]]
       remove, "img_read_example.png";
   SEE ALSO: img_write, img_convert, page_read.
 */

extern img_write;
/* DOCUMENT img_write, filename, img
         or img_write, filename, img, level=LEVEL
         or img_write, filename, img, quality=QUALITY
     Writes the image IMG to FILENAME, a PNG file if FILENAME ends with
     ".png", a JPEG file if it ends with ".jpg" or ".jpeg" (letter case
     aside); other names raise "img_write: FILENAME is not named .png, .jpg
     or .jpeg".
       PNG   char grey (8 bits), RGB, RGBA; short, int or long grey as
             16 bits, every value in 0..65535 ("img_write: 16-bit grey
             values must lie in 0..65535" otherwise).  LEVEL is zlib's
             compression level, 0 (none) to 9 (smallest and slowest),
             default 2: fast (an RGB A4 page at 300 dpi in well under
             0.1 s), without row filters; from 4 up each row gets its
             best filter, for smaller files of smooth pictures at 2 to 4
             times the time.
       JPEG  char grey or RGB.  QUALITY from 1 to 100, default 90 (full
             colour resolution from 90 up, colour halved in both
             directions below).
     Real and complex images raise "img_write: a PNG file holds char,
     short, int, long, RGB or RGBA images" (or the JPEG equivalent):
     convert them first, e.g. img_convert(img, IMG_UINT8).
     The file is written under a temporary name in the same folder
     (".rastix-*.tmp") and renamed to FILENAME only once complete, so a
     failed write leaves neither a partial file nor a changed FILENAME;
     the failure raises "img_write: cannot write FILENAME (REASON)" with
     the system's reason (No space left on device, Permission denied,
     ...).
     Example:
       rgb = array(char, 3, 4, 2);
       rgb(1, , ) = 255;                     // red
       img_write, "img_write_example.png", rgb;
       allof(img_read("img_write_example.png") == rgb)    // -> 1
       remove, "img_write_example.png";
   SEE ALSO: img_read, img_convert.
extern img_text_lines;
/* DOCUMENT lines = img_text_lines(img)
         or lines = img_text_lines(img, boxes)
         or lines = img_text_lines(img, boxes, owners)
     Finds the lines of text of the grey page IMG (any integer or real
     type) and returns them as a 7 x N array of doubles, one column per
     line in reading order:
       [count, xmin, xmax, ymin, ymax, slope, height]
     COUNT the number of its characters (pieces of ink), XMIN..XMAX and
     YMIN..YMAX its box in pixels from 1, SLOPE the slope dy/dx of its
     baseline (rows growing downwards), HEIGHT the median height of its
     letters across the line.  A page without text gives nil.  When BOXES
     is a variable it is set to the 4 x M array of longs of the boxes
     [xmin, xmax, ymin, ymax] (from 1) of all the characters, those of each
     line consecutive, lines in order (nil when there is none); when OWNERS
     is a variable it is set to a long array of the size of IMG giving for
     each pixel the number of the line whose ink it is, 0 elsewhere.
     Lines within 45 degrees of the rows are found either way; beyond, see
     page_lines of page.i, which builds on it and explains the method.
   Keywords:
     DARK      1 for dark ink, 0 for light ink, default: the page tells.
     RADIUS    the half size of the window of the local mean [15].
     CONTRAST  the least difference from the local mean that makes ink
               [from the page: 6 % of the ink's distance, 3 times the
               noise].
     HMIN, HMAX the letter heights across the line [4, 100].
   Complex and colour images raise "bad pixel type"; a negative or non
   integer RADIUS "bad radius"; a negative or NaN CONTRAST "bad contrast";
   a negative, NaN or infinite HMIN "bad hmin", an HMAX below HMIN "bad
   hmax", a DARK that is not an integer "bad dark".
     Example:
       page = array(char(230), 300, 80);         // a line of 12 letters
       for (k = 0; k < 12; ++k) page(21 + 20*k : 32 + 20*k, 31:46) = 20;
       boxes = owners = [];
       lines = img_text_lines(page, boxes, owners);
       lines(1:5, 1)                             // -> [12, 21, 252, 31, 46]
       boxes(, 2)                                // -> [41, 52, 31, 46]
       [sum(owners == 1), max(owners)]           // -> [2304, 1]
   SEE ALSO: page_lines, img_local_threshold.
 */
