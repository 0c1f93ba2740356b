/*
 * image.i -- image processing for Yorick: the rastix plugin.
 *
 * Load it with:
 *
 *     include, "image.i";
 *
 * (after `make install` the built-ins are autoloaded, so a fresh yorick
 * knows them without the include).  Type "help, is_image;" for what counts
 * as an image, and "help, NAME;" for any built-in below.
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

extern img_get_version;
/* DOCUMENT img_get_version()
         or img_get_version(part)
     Without argument (or with nil), returns the version of the rastix
     plugin as a string "MAJOR.MINOR.MICRO".  With PART = 0, 1 or 2,
     returns the major, minor or micro number as a long.
     Example:
       v = img_get_version();          // "0.0.4"
       micro = img_get_version(2);     // 4
   SEE ALSO: is_image.
 */

/*---------------------------------------------------------------------------
 * Inspection.
 */

extern is_image;
/* DOCUMENT is_image(img)
     Tells whether IMG is an image: 1 for a grey (or real) image, 2 for a
     complex image, 3 for a colour image, 0 for anything else.  Never
     raises an error.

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

     The plugin knows 14 pixel types; Yorick arrays hold 9 of them:
        code  pixel type           Yorick array
          1   signed 8-bit         -
          2   unsigned 8-bit       char
          3   signed 16-bit        short
          4   unsigned 16-bit      -
          5   signed 32-bit        int
          6   unsigned 32-bit      -
          7   signed 64-bit        long
          8   unsigned 64-bit      -
          9   single real          float
         10   double real          double
         11   single complex       -
         12   double complex       complex
         13   RGB bytes            char, 3 x W x H
         14   RGBA bytes           char, 4 x W x H
     The compiled core layer handles all 14 (other compiled code can use
     them); a result of a type no Yorick array holds is refused with "bad
     pixel type".

     Example:
       is_image(array(char, 5, 4))       // 1
       is_image(array(complex, 5, 4))    // 2
       is_image(array(char, 3, 5, 4))    // 3
       is_image(array(char, 2, 5, 4))    // 0
       is_image("text")                  // 0
   SEE ALSO: img_get_type, img_get_width, img_get_height, img_is_color,
             img_is_complex, img_get_channel.
 */

extern img_is_complex;
/* DOCUMENT img_is_complex(img)
     Returns 1 (an int) if IMG is a complex image, 0 if it is another kind
     of image; raises an error if IMG is not an image.
     Example:
       img_is_complex(array(complex, 4, 3))   // 1
       img_is_complex(array(0.0, 4, 3))       // 0
   SEE ALSO: is_image, img_get_type.
 */

extern img_is_color;
/* DOCUMENT img_is_color(img)
     Returns 1 (an int) if IMG is a colour image (RGB or RGBA), 0 if it is
     another kind of image; raises an error if IMG is not an image.
     Example:
       img_is_color(array(char, 3, 4, 2))   // 1
       img_is_color(array(char, 4, 2))      // 0
   SEE ALSO: is_image, img_is_rgb, img_is_rgba.
 */

extern img_is_rgb;
/* DOCUMENT img_is_rgb(img)
     Returns 1 (an int) if IMG is an RGB image (a 3 x W x H char array), 0
     if it is another kind of image; raises an error if IMG is not an
     image.
     Example:
       img_is_rgb(array(char, 3, 4, 2))   // 1
       img_is_rgb(array(char, 4, 4, 2))   // 0
   SEE ALSO: is_image, img_is_color, img_is_rgba.
 */

extern img_is_rgba;
/* DOCUMENT img_is_rgba(img)
     Returns 1 (an int) if IMG is an RGBA image (a 4 x W x H char array), 0
     if it is another kind of image; raises an error if IMG is not an
     image.
     Example:
       img_is_rgba(array(char, 4, 4, 2))   // 1
   SEE ALSO: is_image, img_is_color, img_is_rgb.
 */

extern img_get_width;
/* DOCUMENT img_get_width(img)
     Returns the width of image IMG (pixels per row) as a long: the first
     dimension of a grey image, the second of a colour image.
     Example:
       img_get_width(array(short, 5, 4))     // 5
       img_get_width(array(char, 3, 5, 4))   // 5
   SEE ALSO: img_get_height, is_image.
 */

extern img_get_height;
/* DOCUMENT img_get_height(img)
     Returns the height of image IMG (number of rows) as a long: the
     second dimension of a grey image, the third of a colour image.
     Example:
       img_get_height(array(short, 5, 4))    // 4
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
       img_get_type(array(0.0, 2, 2))        // 5
       img_get_type(array(char, 3, 2, 2))    // 18
   SEE ALSO: is_image, structof.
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

/*---------------------------------------------------------------------------
 * Character chains.
 */

/*---------------------------------------------------------------------------
 * Spot detection.
 */
