/* rastix-batch.i -- the command line of the batch runner (see batch.i):

     yorick -batch rastix-batch.i [OPTIONS] JOB OUTDIR INPUT...
     mpirun -np N mpy -batch rastix-batch.i [OPTIONS] JOB OUTDIR INPUT...

   JOB is pages, sky, or the name of a per-file function defined in a file
   given with --load.  INPUT are files or folders.  OPTIONS:
     --params=A,B,...   numbers handed to the job (sky: see batch_sky)
     --load=FILE        a file every rank includes (may be repeated)
     --columns=A,B,...  the summary header of your own job's fields
     --threads=N        plugin threads per job process (default 1)
     --processes=N      job processes (per rank under mpy; default 1)
     --timeout=S        seconds a file may take (default: no limit)
     --pictures=no      write no pictures (default yes)
     --progress=S       seconds between progress lines (default 2)
     --force            redo every file;  --retry  redo the failed ones
     --quiet            no progress and no report
   Runs on rank 0 only; batch_run hands the work to the other ranks.  The
   environment variables RASTIX_SOURCE_DIR (where batch.i and image.i are)
   and RASTIX_PLUGIN_DIR (where rastix.so is) point it at an uninstalled
   build; the rastix-batch script sets them.  Yorick's exit status does
   not tell how the run went: with RASTIX_BATCH_STATUS set, the counts
   "done skipped failed" (or "error MESSAGE") are written to that file,
   from which rastix-batch makes its exit status. */

func _batch_cli_usage(msg)
{
  write, format="%s\n", "usage: rastix-batch [-n RANKS] [--hostfile FILE] [--params=A,B,..] [--load=FILE]";
  write, format="%s\n", "         [--columns=A,B,..] [--threads=N] [--processes=N] [--timeout=S] [--pictures=no]";
  write, format="%s\n", "         [--progress=S] [--force] [--retry] [--quiet]";
  write, format="%s\n", "         JOB OUTDIR INPUT...      (JOB: pages, sky or your function)";
  error, msg;
}

func _batch_cli_numbers(text)
{
  fields = strpart(text, strword(text, ",", 64));
  fields = fields(where(strlen(fields)));
  values = array(0.0, numberof(fields));
  for (i = 1; i <= numberof(fields); ++i) {
    v = 0.0;
    tail = string(0);
    if (sread(fields(i), v, tail, format="%lf%s") != 1) _batch_cli_usage, "not a number: " + fields(i);
    values(i) = v;
  }
  return values;
}

func _batch_cli_main(args)
{
  src = get_env("RASTIX_SOURCE_DIR");
  if (src) set_path, src + "/:" + get_path();
  plugins = get_env("RASTIX_PLUGIN_DIR");
  if (plugins) plug_dir, _(plugins + "/", plug_dir());
  include, "batch.i", 1;
  params = load = columns = threads = progress = timeout = processes = [];
  pictures = 1;
  force = retry = quiet = 0;
  positional = [];
  for (i = 1; i <= numberof(args); ++i) {
    a = args(i);
    if (strpart(a, 1:2) != "--") {
      grow, positional, a;
      continue;
    }
    eq = strfind("=", a)(2);
    key = eq > 0 ? strpart(a, 3:eq - 1) : strpart(a, 3:0);
    value = eq > 0 ? strpart(a, eq + 1:0) : string(0);
    if (key == "force") force = 1;
    else if (key == "retry") retry = 1;
    else if (key == "quiet") quiet = 1;
    else if (!value) _batch_cli_usage, "option --" + key + " needs a value (--" + key + "=...)";
    else if (key == "params") params = _batch_cli_numbers(value);
    else if (key == "load") grow, load, value;
    else if (key == "columns") columns = value;
    else if (key == "threads") threads = long(_batch_cli_numbers(value)(1));
    else if (key == "progress") progress = _batch_cli_numbers(value)(1);
    else if (key == "timeout") timeout = _batch_cli_numbers(value)(1);
    else if (key == "processes") processes = long(_batch_cli_numbers(value)(1));
    else if (key == "pictures" && (value == "yes" || value == "no")) pictures = (value == "yes");
    else if (key == "pictures") _batch_cli_usage, "--pictures is yes or no";
    else _batch_cli_usage, "unknown option " + a;
  }
  if (numberof(positional) < 3) _batch_cli_usage, "JOB, OUTDIR and at least one INPUT are needed";
  counts = batch_run(positional(1), positional(3:), positional(2), params=params, load=load,
                     columns=columns, force=force, retry=retry, threads=threads,
                     progress=progress, quiet=quiet, timeout=timeout, pictures=pictures,
                     processes=processes);
  _batch_cli_status, swrite(format="%d %d %d", counts(1), counts(2), counts(3));
}

func _batch_cli_status(text)
{
  name = get_env("RASTIX_BATCH_STATUS");
  if (!name || !strlen(name)) return;
  f = create(name);
  write, f, format="%s\n", text;
  close, f;
}

/* An error is told once, on one line, and left in the status file. */
func _batch_cli_run(args)
{
  if (catch(-1)) {
    write, format="rastix-batch: %s\n", catch_message;
    _batch_cli_status, "error " + catch_message;
    return;
  }
  _batch_cli_main, args;
}

_batch_cli_argv = get_argv();
_batch_cli_run, (numberof(_batch_cli_argv) > 1 ? _batch_cli_argv(2:) : []);
