/* dev.i -- makes Yorick use the freshly built, uninstalled plugin of this
   source tree: `make yorick` starts an interactive Yorick with it, and a
   script run from any folder can include it first, by its path:

     include, "/path/to/rastix/tools/dev.i";

   The plugin is looked for in $RASTIX_PLUGIN_DIR (default: the tree's
   build folder); image.i and the other include files at the top of the
   tree (page.i, ...) are read from the tree by their full paths, as an
   install autoloads them. */
_rastix_tree = strpart(current_include(), 1:-strlen("tools/dev.i"));
if (!strlen(_rastix_tree)) _rastix_tree = "./";
_rastix_dir = get_env("RASTIX_PLUGIN_DIR");
if (!_rastix_dir) _rastix_dir = _rastix_tree + "build";
if (strpart(_rastix_dir, 1:1) != "/") _rastix_dir = get_cwd() + _rastix_dir;
plug_dir, _(_rastix_dir + "/", plug_dir());
set_path, _rastix_tree + ":" + get_path();
include, _rastix_tree + "image.i", 1;
_rastix_files = lsdir(_rastix_tree);
_rastix_files = _rastix_files(where(strglob("*.i", _rastix_files) & _rastix_files != "image.i"));
for (_k = 1; _k <= numberof(_rastix_files); ++_k) include, _rastix_tree + _rastix_files(_k), 1;
