/* spots.i -- the spot part of the demo: the bright point sources of a
   deep-sky photograph, found by img_detect_spot and ringed on the picture.
   Run from the top of the source tree, after image.i is included. */

/* The rings are drawn by batch_draw_rings, the batch runner's helper. */
if (!is_func(batch_draw_rings)) include, "batch.i", 1;

func demo_spots(out_png)
/* DOCUMENT demo_spots, out_png
     Finds the bright point sources of the Hubble eXtreme Deep Field
     (data/hubble_deep_field.jpg), rings each of them on the picture,
     writes it to the PNG file OUT_PNG and prints how many were found and
     where the brightest are.
   SEE ALSO: img_detect_spot, batch_draw_rings.
 */
{
  sky = img_read("data/hubble_deep_field.jpg");
  grey = 0.2126 * sky(1, , ) + 0.7152 * sky(2, , ) + 0.0722 * sky(3, , );
  /* The weights sum to 4: a smoothed level above 4 * 200 picks the
     sources brighter than grey 200 on average over their 3 x 3 core, and
     margins of 0 keep each strict local maximum. */
  flags = img_detect_spot(grey, 1.0, 0.5, 0.25, 4 * 200.0, 0.0, 0.0);
  xy = where2(flags);
  n = numberof(xy) / 2;
  write, format="  %d spots in the %d x %d deep field (smoothed level above %g)\n",
    n, dimsof(grey)(2), dimsof(grey)(3), 4 * 200.0;
  if (n) {
    level = grey(where(flags));
    order = sort(-level);
    m = min(n, 5);
    write, format="  brightest at%s", "";
    write, format=" (%d,%d)", xy(1, order(1:m)), xy(2, order(1:m));
    write, format="%s\n", "";
    batch_draw_rings, sky, xy(1, ), xy(2, ), 7, [80, 255, 80];
  }
  img_write, out_png, sky;
  write, format="  wrote %s (a green ring around each spot)\n", out_png;
}
