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

/*---------------------------------------------------------------------------
 * Segmentation.
 */

/*---------------------------------------------------------------------------
 * Character chains.
 */

/*---------------------------------------------------------------------------
 * Spot detection.
 */
