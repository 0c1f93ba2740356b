/* demo.i -- the rastix demo, run from the top of the source tree:

     yorick -batch demo/demo.i [PLUGIN_DIR]

   (`make demo` does this with the freshly built plugin).  It reads real
   images bundled in data/, shows what the inspection and channel built-ins
   say of them, and writes its pictures into demo-out/. */

_demo_argv = get_argv();
_rastix_plugins = numberof(_demo_argv) >= 2 ? _demo_argv(2) : "build";
plug_dir, _(_rastix_plugins + "/", plug_dir());
set_path, "./:demo/:" + get_path();
include, "image.i", 1;
func demo_describe(name, img)
{
  kind = ["not an image", "grey", "complex", "colour"](is_image(img) + 1);
  write, format="%-16s %-7s %4d x %-4d  type %2d  colour %d  rgb %d  rgba %d\n",
    name, kind, img_get_width(img), img_get_height(img), img_get_type(img),
    img_is_color(img), img_is_rgb(img), img_is_rgba(img);
}

write, format="rastix %s\n\n", img_get_version();
write, format="%s\n", "Inspection of the bundled images:";
page = img_read("data/page.png");
coins = img_read("data/coins.png");
astronaut = img_read("data/astronaut.png");
demo_describe, "page.png", page;
demo_describe, "coins.png", coins;
demo_describe, "astronaut.png", astronaut;

write, format="%s\n", "\nColour channels of astronaut.png (mean level):";
write, format="  red %.1f  green %.1f  blue %.1f\n", avg(img_get_red(astronaut)),
  avg(img_get_green(astronaut)), avg(img_get_blue(astronaut));
channels = array(char, 3, img_get_width(astronaut), 3 * img_get_height(astronaut));
h = img_get_height(astronaut);
for (c = 1; c <= 3; ++c) channels(c, , (c - 1) * h + 1 : c * h) = img_get_channel(astronaut, c);
img_write, "demo-out/channels.png", channels;
write, format="%s\n", "  wrote demo-out/channels.png (red, green and blue channels stacked)";

/* The later parts of the demo, each in its own file. */
if (open("demo/pages.i", "r", 1)) {
  include, "page.i", 1;
  include, "pages.i", 1;
  write, format="%s\n", "\nLines of text (page.i):";
  demo_pages, "demo-out/";
}
if (open("demo/spots.i", "r", 1)) {
  include, "spots.i", 1;
  write, format="%s\n", "\nSpots:";
  demo_spots, "demo-out/spots.png";
}
