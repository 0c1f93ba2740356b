/* batch-xargs.i -- the plain alternative to the batch runner that the
   batch benchmark measures: the pages job on the files given, one after
   the other, in one yorick, as xargs starts it:

     ls pages/* | xargs -P N -n 10 yorick -batch bench/batch-xargs.i PLUGIN_DIR SOURCE_DIR OUTDIR

   Same outputs as "rastix-batch pages OUTDIR pages/" (no summary, no
   records, no resuming). */

_xargs_argv = get_argv();
plug_dir, _(_xargs_argv(2) + "/", plug_dir());
set_path, _xargs_argv(3) + "/:" + get_path();
include, "image.i", 1;
include, "png.i", 1;
include, "page.i", 1;
include, "batch.i", 1;

func xargs_pages(out, files)
{
  extern _batch_pending;
  img_threads, 1;
  for (k = 1; k <= numberof(files); ++k) {
    name = files(k);
    base = strpart(name, strfind("/", name, back=1)(2) + 1:-4);
    _batch_pending = [];
    batch_pages, name, out + "/" + base, [];
    for (j = 1; j <= numberof(_batch_pending); ++j) rename, _batch_temporary(_batch_pending(j)), _batch_pending(j);
  }
}

xargs_pages, _xargs_argv(4), _xargs_argv(5:);
