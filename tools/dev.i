/* dev.i -- makes Yorick use the freshly built, uninstalled plugin of this
   source tree: `make yorick` starts an interactive Yorick with it, and a
   script run from the top of the tree can include it first.  The plugin is
   looked for in $RASTIX_PLUGIN_DIR (default "build"), image.i in the
   current folder. */
_rastix_dir = get_env("RASTIX_PLUGIN_DIR");
if (!_rastix_dir) _rastix_dir = "build";
plug_dir, _(_rastix_dir + "/", plug_dir());
set_path, "./:" + get_path();
include, "image.i", 1;
