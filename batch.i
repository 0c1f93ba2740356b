/*
 * batch.i -- runs one job over many image files, serially in a plain
 * yorick or over the ranks of mpy (Yorick linked with MPI).
 *
 *     include, "batch.i";
 *     batch_run, "sky", "night/", "night-out/";
 *
 * From the shell the same runs are (see rastix-batch):
 *
 *     rastix-batch sky night-out night/
 *     rastix-batch -n 4 sky night-out night/     (mpirun -np 4 mpy ...)
 *
 * Each input gives a few output files in the output folder and one row of
 * the summary table OUT/summary.csv, in input order.  Outputs and summary
 * are byte for byte the same whatever the number of ranks.  State that
 * lets a run resume is kept in OUT/.batch/.  Type "help, batch_run;".
 */

func batch_run(job, inputs, outdir, params=, load=, columns=, force=, retry=, threads=, progress=, quiet=)
/* DOCUMENT batch_run, job, inputs, outdir, params=, load=, columns=,
                       force=, retry=, threads=, progress=, quiet=
         or counts = batch_run(job, inputs, outdir, ...)
     Runs JOB on every file of INPUTS and writes the outputs into the
     folder OUTDIR (created if missing), with the summary table
     OUTDIR/summary.csv: a header line, then one line per input in input
     order, with the columns file, output, status ("done" or "failed"),
     message (why it failed) and the job's own columns.  As a function,
     returns [done, skipped, failed].

     JOB is "pages" (batch_pages), "sky" (batch_sky), or a per-file
     function of your own, given as a function or by its name.  It is
     called as
         fields = JOB(file, out, params)
     with the input FILE, the base name OUT of its outputs (OUTDIR/NAME,
     NAME made from the file's name) and PARAMS, and writes each output
     through batch_output; it returns its summary fields as one string
     of comma-separated values, or nil.  An error raised while it runs
     fails that file only: the message goes to the summary, the other
     files go on.

     INPUTS is an array of file names; a name that is a folder stands
     for the files in it (hidden files left out, sorted by name).  Input
     names decide output names, made safe: only letters, digits and
     ". _ + -" are kept (others become "_"), and a name used twice gets
     "-2", "-3", ... in input order, so no output lands outside OUTDIR.

     Under mpy (mpirun -np N mpy -batch ...), rank 0 hands the files out
     one at a time to the other N - 1 ranks as they become free, gathers
     their results and writes the summary; each rank loads the plugin,
     the image readers and the files of LOAD.  With 3 ranks or more, run
     mpy with rastix-mpy-fix.so preloaded, as rastix-batch does (see the
     README): Debian's mpy hangs without it.  In a plain yorick, or with one rank, the files
     are processed in turn.

     Resuming: a file whose outputs are complete from an earlier run of
     the same job is skipped, and so is a file that failed, so running
     the same command again does nothing more.  Every output is written
     under a temporary name and renamed when the file is done, so an
     interrupted run leaves no half-written output that looks complete.
     A file that was being processed when a run stopped (a rank died, or
     the run was interrupted) is run again and reported; one that stopped
     two runs is recorded as failed.
   Keywords:
     PARAMS=   numbers handed to the job (see batch_sky); default nil.
     LOAD=     file(s) every rank includes first, for instance the file
               defining your own JOB function.
     COLUMNS=  the header of your own JOB's fields, "a,b,c".
     FORCE=1   redo every file; RETRY=1 redo the files that failed.
     THREADS=  threads each rank uses in the plugin (default 1, so N
               ranks on one machine use N cores).
     PROGRESS= seconds between progress lines on rank 0 (default 2;
               0 prints one line per file); QUIET=1 prints nothing.
     A job of your own, in a file given with LOAD=:
       func image_size(file, out, params)
       {
         img = batch_read_image(file);
         return swrite(format="%d,%d", img_get_width(img), img_get_height(img));
       }
       batch_run, image_size, "scans/", "sizes/", columns="width,height";
   Example:
       sky = array(char(10), 40, 30);
       sky(20, 15) = 200;                       // one star
       png_write, "/tmp/batch-doc.png", sky;
       batch_run("sky", "/tmp/batch-doc.png", "/tmp/batch-doc", params=[1, 0.5, 0.25, 100], force=1, quiet=1)   // -> [1, 0, 0]
       rdfile("/tmp/batch-doc/summary.csv")(2)     // -> "/tmp/batch-doc.png,batch-doc,done,,40,30,1"
   SEE ALSO: batch_pages, batch_sky, batch_output, batch_read_image,
             rastix-batch (the command line, in Yorick's bin folder).
 */
{
  extern _batch_job, _batch_files, _batch_names, _batch_outdir, _batch_params,
    _batch_includes, _batch_threads, _batch_columns, _batch_options;
  if (is_func(job)) job = nameof(job);
  if (structof(job) != string || dimsof(job)(1)) error, "JOB must be a function or its name";
  if (structof(inputs) != string) error, "INPUTS must be file or folder names";
  if (structof(outdir) != string || dimsof(outdir)(1) || !strlen(outdir))
    error, "OUTDIR must be a folder name";
  if (job == "pages") job = "batch_pages";
  else if (job == "sky") job = "batch_sky";
  _batch_job = job;
  _batch_files = _batch_expand(inputs);
  _batch_names = _batch_output_names(_batch_files);
  _batch_outdir = _batch_absolute(outdir);
  _batch_params = is_void(params) ? [] : double(params);
  _batch_includes = is_void(load) ? [] : load;
  _batch_threads = is_void(threads) ? 1 : long(threads);
  if (job == "batch_pages") columns = _batch_pages_columns;
  else if (job == "batch_sky") columns = _batch_sky_columns;
  _batch_columns = columns;
  _batch_options = [(force ? 1 : 0), (retry ? 1 : 0), (quiet ? 1 : 0),
                    long((is_void(progress) ? 2.0 : progress) * 1000)];
  mkdirp, _batch_outdir + "/.batch";
  if (!is_void(mp_size) && mp_size > 1) {
    if (!mp_exec()) error, "batch_run must be called on rank 0 outside a parallel task";
    /* The other ranks know only what has been included in parallel. */
    mp_include, _batch_self;
    mp_exec, "_batch_task;";
  } else {
    _batch_task;
  }
  return _batch_counts;
}

func batch_output(out, suffix)
/* DOCUMENT name = batch_output(out, suffix)
     Returns the name under which a per-file job writes its output
     OUT + SUFFIX (OUT is the base name the runner passed to the job):
     a temporary name, renamed to OUT + SUFFIX once the job has returned,
     and removed if it fails.  Every output of a job goes through it, so
     the runner knows which outputs make the file complete.
     A job writing a picture half the size of its input does
         png_write, batch_output(out, ".half.png"), img(::2, ::2);
   Example:
       batch_output("/tmp/scan-7", ".half.png")    // -> "/tmp/scan-7.half.png.part"
   SEE ALSO: batch_run.
 */
{
  extern _batch_pending;
  if (strpart(suffix, 1:1) != ".") error, "an output suffix starts with \".\"";
  if (strglob("*/*", suffix)) error, "an output suffix holds no \"/\"";
  grow, _batch_pending, out + suffix;
  return out + suffix + ".part";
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
  if (!is_func(_page_file_kind)) include, "page.i", 1;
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

func batch_grey(img)
/* DOCUMENT grey = batch_grey(img)
     Returns the double grey image of the image IMG: its pixels as
     doubles for a grey image, the luma 0.2126 R + 0.7152 G + 0.0722 B
     for a colour one (alpha left out).
   Example:
       rgb = array(char, 3, 4, 2);
       rgb(2, , ) = 100;
       g = batch_grey(rgb);
       g(1, 1)                               // -> 71.52
   SEE ALSO: batch_read_image.
 */
{
  if (is_image(img) == 3)
    return 0.2126 * img(1, , ) + 0.7152 * img(2, , ) + 0.0722 * img(3, , );
  return double(img);
}

func batch_picture(grey)
/* DOCUMENT rgb = batch_picture(grey)
     Returns an RGB picture (3 x W x H char) of the grey image GREY,
     its finite values stretched from black (least) to white (greatest);
     NaN and infinite pixels are black.
   Example:
       rgb = batch_picture([[0.0, 1.0], [2.0, 4.0]]);
       rgb(1, , )                            // -> [[0, 64], [128, 255]]
   SEE ALSO: batch_draw_rings.
 */
{
  g = double(grey);
  finite = (g == g);                       /* no ordered test on a NaN */
  finite(where(finite)) = (abs(g(where(finite))) <= 1.7e308);
  level = array(char, dimsof(g));
  k = where(finite);
  if (numberof(k)) {
    lo = min(g(k));
    hi = max(g(k));
    scale = hi > lo ? 255.0 / (hi - lo) : 0.0;
    level(k) = char(long(floor((g(k) - lo) * scale + 0.5)));
  }
  return level(-:1:3, , );
}

func batch_draw_rings(rgb, x, y, r, colour)
/* DOCUMENT batch_draw_rings, rgb, x, y, r, colour
     Draws a ring two pixels thick of radius R around each (X(i), Y(i))
     on the RGB picture RGB (3 x W x H char), in COLOUR (3 chars),
     clipped to the picture.
   Example:
       rgb = array(char, 3, 40, 30);
       batch_draw_rings, rgb, [10, 30], [15, 20], 5, [char(80), char(255), char(80)];
   SEE ALSO: batch_sky, batch_picture.
 */
{
  w = dimsof(rgb)(3);
  h = dimsof(rgb)(4);
  t = span(0, 2 * pi, long(8 * pi * r));
  for (k = 1; k <= numberof(x); ++k) {
    for (d = 0; d <= 1; ++d) {
      px = long(floor(x(k) + (r + d) * cos(t) + 0.5));
      py = long(floor(y(k) + (r + d) * sin(t) + 0.5));
      in = where(px >= 1 & px <= w & py >= 1 & py <= h);
      if (!numberof(in)) continue;
      at = (px(in) - 1) * 3 + (py(in) - 1) * 3 * w;  /* offset of the red byte */
      for (c = 1; c <= 3; ++c) rgb(at + c) = colour(c);
    }
  }
}

func batch_pages(file, out, params)
/* DOCUMENT fields = batch_pages(file, out, params)
     The "pages" job of batch_run: reads the scanned page FILE (PNG or
     JPEG) with page_read, finds its lines of text (page_lines) and its
     skew (page_skew), and writes
       OUT.lines.csv   "count,xmin,xmax,ymin,ymax,slope,height", one line
                       of text a row, as page_lines gives them;
       OUT.page.png    the straightened page (page_deskew);
       OUT.boxes.png   the page with a box around each line (page_draw).
     PARAMS is not used.  Summary columns: width, height, lines, skew
     (degrees).
   Example:
       page = array(char(230), 300, 120);
       for (k = 0; k < 12; ++k) page(21 + 20*k : 32 + 20*k, 66 : 81) = 20;
       png_write, "/tmp/batch-page.png", page;
       batch_pages("/tmp/batch-page.png", "/tmp/batch-page", [])  // -> "300,120,1,0.0000"
   SEE ALSO: batch_run, page_lines, page_skew.
 */
{
  grey = page_read(file);
  lines = page_lines(grey);
  n = numberof(lines);
  skew = page_skew(lines) + 0.0;          /* never "-0.0000" */
  table = "count,xmin,xmax,ymin,ymax,slope,height";
  if (n) grow, table, swrite(format="%d,%.2f,%.2f,%.2f,%.2f,%.6f,%.2f", lines.count,
                             lines.xmin, lines.xmax, lines.ymin, lines.ymax, lines.slope,
                             lines.height);
  _batch_write_lines, batch_output(out, ".lines.csv"), table;
  png_write, batch_output(out, ".page.png"), page_deskew(grey, skew);
  png_write, batch_output(out, ".boxes.png"), page_draw(grey, (n ? lines : []));
  return swrite(format="%d,%d,%d,%.4f", dimsof(grey)(2), dimsof(grey)(3), n, skew);
}

func batch_sky(file, out, params)
/* DOCUMENT fields = batch_sky(file, out, params)
     The "sky" job of batch_run: finds the bright spots of the sky image
     FILE (FITS, PNG or JPEG; colour taken as its luma) with
     img_detect_spot, and writes
       OUT.spots.csv   the catalogue: "x,y,value", one line per spot, in
                       scan order (row by row), x and y from 1, value the
                       grey level at the spot;
       OUT.rings.png   the image (stretched when grey) with a green ring
                       around each spot.
     PARAMS = [centre, side, corner, threshold, side margin, corner
     margin, ring radius], the detector's six parameters and the radius;
     nil or a shorter array keeps the defaults [1.0, 0.5, 0.25, 800.0,
     0.0, 0.0, 7.0] for the missing ones.  Summary columns: width,
     height, spots.
   Example:
       sky = array(10.0, 32, 24);
       sky(9, 7) = sky(20, 15) = 900.0;
       fits_write, "/tmp/batch-sky.fits", sky, overwrite=1;
       batch_sky("/tmp/batch-sky.fits", "/tmp/batch-sky", [1, 0, 0, 800])   // -> "32,24,2"
       // outside batch_run the outputs keep their temporary names:
       rdfile("/tmp/batch-sky.spots.csv.part")(2)                    // -> "9,7,900"
   SEE ALSO: batch_run, img_detect_spot.
 */
{
  p = _batch_sky_defaults;
  if (numberof(params) > numberof(p)) error, "sky: at most 7 parameters";
  if (numberof(params)) p(1:numberof(params)) = params;
  img = batch_read_image(file);
  grey = batch_grey(img);
  flags = img_detect_spot(grey, p(1), p(2), p(3), p(4), p(5), p(6));
  k = where(flags);
  w = dimsof(grey)(2);
  lines = "x,y,value";
  x = y = [];
  if (numberof(k)) {
    x = (k - 1) % w + 1;
    y = (k - 1) / w + 1;
    grow, lines, swrite(format="%d,%d,%.10g", x, y, grey(k));
  }
  _batch_write_lines, batch_output(out, ".spots.csv"), lines;
  rgb = is_image(img) == 3 ? img(1:3, , ) : batch_picture(grey);
  batch_draw_rings, rgb, x, y, p(7), [char(80), char(255), char(80)];
  png_write, batch_output(out, ".rings.png"), rgb;
  return swrite(format="%d,%d,%d", w, dimsof(grey)(3), numberof(k));
}

/*---------------------------------------------------------------------------
 * The runner's machinery.
 */

_batch_self = current_include();
_batch_sky_defaults = [1.0, 0.5, 0.25, 800.0, 0.0, 0.0, 7.0];
_batch_sky_columns = "width,height,spots";
_batch_pages_columns = "width,height,lines,skew";
_batch_header = "file,output,status,message";
/* The plugin folder every rank adds to its plug_dir; the entry script
   sets it when it runs from a source tree. */
if (is_void(_batch_plugin_dir)) _batch_plugin_dir = "";

/* Everything that happens on every rank: the set-up the other ranks are
   handed, the libraries they load, and then rank 0 leads, the others
   work.  In a plain yorick this is the whole serial run. */
func _batch_task(void)
{
  extern _batch_job, _batch_files, _batch_names, _batch_outdir, _batch_params,
    _batch_includes, _batch_columns, _batch_threads, _batch_plugin_dir, _batch_counts;
  parallel = !is_void(mp_size) && mp_size > 1;
  if (parallel) {
    /* vpack carries arrays of numbers or strings, never nil */
    nparams = numberof(_batch_params);
    params = nparams ? _batch_params : [0.0];
    nincludes = numberof(_batch_includes);
    includes = nincludes ? _batch_includes : [""];
    columns = _batch_columns ? _batch_columns : "";
    mp_handout, _batch_job, _batch_files, _batch_names, _batch_outdir, params,
      nparams, includes, nincludes, columns, _batch_threads, _batch_plugin_dir;
    _batch_params = nparams ? params : [];
    _batch_includes = nincludes ? includes : [];
    _batch_columns = strlen(columns) ? columns : string(0);
  }
  /* In parallel these includes are collective: every rank must reach
     each of them, whatever it has loaded already. */
  if (strlen(_batch_plugin_dir)) plug_dir, _(_batch_plugin_dir, plug_dir());
  if (parallel || !is_func(img_detect_spot)) include, "image.i", 1;
  if (parallel || !is_func(png_write)) include, "png.i", 1;
  if (parallel || !is_func(jpeg_read)) include, "jpeg.i", 1;
  if (parallel || !is_func(fits_read)) include, "fits.i", 1;
  /* mpy autoloads nothing: what the page layer uses of Yorick's library */
  if (parallel || !is_func(ieee_test)) include, "ieee.i", 1;
  if (parallel || !is_func(msort)) include, "msort.i", 1;
  /* page.i also reads the image files (batch_read_image) */
  if (parallel || !is_func(page_lines)) include, "page.i", 1;
  for (i = 1; i <= numberof(_batch_includes); ++i) include, _batch_includes(i), 1;
  if (is_func(img_threads)) img_threads, _batch_threads;
  if (!parallel) {
    _batch_counts = _batch_lead(0);
  } else if (mp_rank) {
    _batch_work;
  } else {
    _batch_counts = _batch_lead(mp_size - 1);
  }
  if (parallel) mp_handin;
}

/* A worker rank: file indices from rank 0 until a 0. */
func _batch_work(void)
{
  for (;;) {
    i = mp_recv(0)(1);
    if (i <= 0) break;
    result = _batch_one(i);
    mp_send, 0, vpack(i, result);
  }
}

/* Rank 0: skips what is complete, hands out the rest to NWORKERS ranks
   (processes it itself when there are none), reports progress and writes
   the summary.  Returns [done, skipped, failed]. */
func _batch_lead(nworkers)
{
  extern _batch_options, _batch_columns;
  force = _batch_options(1);
  retry = _batch_options(2);
  quiet = _batch_options(3);
  every = _batch_options(4) / 1000.0;
  n = numberof(_batch_files);
  rows = array(string, n);
  for (i = 1; i <= n; ++i) rows(i) = _batch_known_row(i, force, retry, quiet);
  todo = where(!rows);
  ntodo = numberof(todo);
  nskipped = n - ntodo;
  if (!quiet)
    write, format="batch: %s, %d files: %d already done, %d to do on %d rank%s\n",
      _batch_job, n, nskipped, ntodo, nworkers + 1, (nworkers ? "s" : "");
  clock = [0.0, 0.0, 0.0];
  timer, clock;
  start = clock(3);
  last = start;
  nfinished = 0;
  next = 1;
  /* Two files queued per rank keep it busy between two messages.  Rank 0
     processes files only in a serial run: an error raised on rank 0 in a
     parallel task, even one caught, derails mpy's own error handling. */
  for (depth = 1; depth <= 2; ++depth)
    for (r = 1; r <= nworkers && next <= ntodo; ++r) mp_send, r, todo(next++);
  while (nfinished < ntodo) {
    if (nworkers) {
      r = mp_probe(1)(1);
      i = result = [];
      vunpack, mp_recv(r), i, result;
      if (next <= ntodo) mp_send, r, todo(next++);
    } else {
      i = todo(next++);
      result = _batch_one(i);
    }
    rows(i) = result;
    ++nfinished;
    timer, clock;
    if (!quiet && (clock(3) - last >= every || nfinished == ntodo)) {
      last = clock(3);
      rate = nfinished / max(last - start, 1e-9);
      write, format="batch: %d/%d done, %.2f files/s, %s left\n",
        nfinished, ntodo, rate, _batch_duration((ntodo - nfinished) / rate);
    }
  }
  for (r = 1; r <= nworkers; ++r) mp_send, r, 0;
  failed = array(0, n);
  for (i = 1; i <= n; ++i) failed(i) = _batch_row_failed(i, rows(i));
  header = _batch_header + (_batch_columns ? "," + _batch_columns : "");
  summary = _batch_outdir + "/summary.csv";
  _batch_write_lines, summary + ".part", grow(header, rows);
  rename, summary + ".part", summary;
  counts = [n - sum(failed), nskipped, sum(failed)];
  if (!quiet) {
    k = where(failed);
    for (j = 1; j <= numberof(k); ++j)
      write, format="batch: failed %s: %s\n", _batch_files(k(j)), _batch_failure(k(j), rows(k(j)));
    timer, clock;
    write, format="batch: %d done, %d failed (%d of them from an earlier run), %.1f s; summary %s\n",
      counts(1), counts(3), counts(2), clock(3) - start, summary;
  }
  return counts;
}

/* Processes file I on this rank and returns its summary row. */
func _batch_one(i)
{
  extern _batch_pending, _batch_error;
  file = _batch_files(i);
  out = _batch_outdir + "/" + _batch_names(i);
  state = _batch_outdir + "/.batch/" + _batch_names(i);
  /* Mark the file as being processed: if this rank dies, the next run
     knows, and counts the attempts. */
  tries = _batch_read_count(state + ".running") + 1;
  _batch_write_lines, state + ".running", swrite(format="%d", tries);
  _batch_pending = [];
  job = symbol_exists(_batch_job) ? symbol_def(_batch_job) : [];
  if (is_func(job)) {
    fields = _batch_call(job, _batch_absolute(file), out, _batch_params);
  } else {
    _batch_error = "no function " + _batch_job + " on this rank (load= the file defining it)";
  }
  outputs = _batch_pending;
  if (is_void(_batch_error) && !is_void(fields) &&
      (structof(fields) != string || dimsof(fields)(1)))
    _batch_error = "the job returned something other than a string";
  if (is_void(_batch_error)) {
    for (k = 1; k <= numberof(outputs); ++k)
      if (!open(outputs(k) + ".part", "rb", 1))
        _batch_error = "the job did not write " + outputs(k);
  }
  if (is_void(_batch_error)) {
    for (k = 1; k <= numberof(outputs); ++k) rename, outputs(k) + ".part", outputs(k);
    row = _batch_row(i, "done", "", fields);
  } else {
    for (k = 1; k <= numberof(outputs); ++k) remove, outputs(k) + ".part";
    row = _batch_row(i, "failed", _batch_error, []);
    outputs = [];
  }
  _batch_write_record, state, row, outputs;
  remove, state + ".running";
  return row;
}

/* Calls the job, catching any error into _batch_error. */
func _batch_call(job, file, out, params)
{
  extern _batch_error;
  _batch_error = [];
  if (catch(0x01 | 0x02 | 0x08 | 0x10)) {
    _batch_error = catch_message;
    return [];
  }
  return job(file, out, params);
}

/* The summary row that an earlier run left for file I, if it may be kept;
   nil when the file has to be processed. */
func _batch_known_row(i, force, retry, quiet)
{
  state = _batch_outdir + "/.batch/" + _batch_names(i);
  tries = _batch_read_count(state + ".running");
  if (tries && !force && !retry && tries >= 2) {
    row = _batch_row(i, "failed", swrite(format="processing stopped %d runs (crash or interruption); retry=1 runs it again", tries), []);
    _batch_write_record, state, row, [];
    remove, state + ".running";
    return row;
  }
  if (tries && !quiet)
    write, format="batch: %s was being processed when an earlier run stopped: running it again\n",
      _batch_files(i);
  if (force || tries) return string(0);
  f = open(state + ".record", "r", 1);
  if (!f) return string(0);
  lines = rdfile(f);
  close, f;
  if (numberof(lines) < 3 || lines(1) != _batch_job) return string(0);
  row = lines(3);
  prefix = _batch_row_prefix(i);
  if (strpart(row, 1:strlen(prefix)) != prefix) return string(0);
  if (retry && _batch_row_failed(i, row)) return string(0);
  for (k = 4; k <= numberof(lines); ++k)
    if (!open(_batch_outdir + "/" + lines(k), "rb", 1)) return string(0);
  return row;
}

/* The record of a processed file: the job, a check line, its summary row
   and its outputs (names in OUTDIR), written last and atomically. */
func _batch_write_record(state, row, outputs)
{
  names = outputs;
  for (k = 1; k <= numberof(names); ++k)
    names(k) = strpart(names(k), strlen(_batch_outdir) + 2:0);
  _batch_write_lines, state + ".record.part", grow(_batch_job, "rastix batch record", row, names);
  rename, state + ".record.part", state + ".record";
}

func _batch_row(i, status, message, fields)
{
  row = _batch_row_prefix(i) + status + "," + _batch_csv(message);
  if (_batch_columns && (is_void(fields) || !strlen(fields))) {
    /* as many empty fields as there are columns */
    fields = "";
    commas = numberof(where(strchar(_batch_columns) == ','));
    for (k = 1; k <= commas; ++k) fields += ",";
  }
  if (!is_void(fields)) row += "," + fields;
  return row;
}

/* The start of file I's summary row, before its status. */
func _batch_row_prefix(i)
{
  return _batch_csv(_batch_files(i)) + "," + _batch_csv(_batch_names(i)) + ",";
}

/* 1 if ROW, file I's summary row, says it failed. */
func _batch_row_failed(i, row)
{
  start = strlen(_batch_row_prefix(i));
  return strpart(row, start + 1:start + 7) == "failed,";
}

/* A CSV field: quoted when it holds a comma, a quote or a line break. */
func _batch_csv(text)
{
  if (!strlen(text)) return "";
  if (!strglob("*[,\"\n\r]*", text)) return text;
  return "\"" + streplace(text, strfind("\"", text, n=strlen(text)), "\"\"") + "\"";
}

/* The message of file I's failed summary row, for the report. */
func _batch_failure(i, row)
{
  message = strpart(row, strlen(_batch_row_prefix(i)) + 8:0);
  if (_batch_columns) {
    commas = numberof(where(strchar(_batch_columns) == ','));
    message = strpart(message, 1:-commas - 1);
  }
  return message;
}

func _batch_write_lines(name, lines)
{
  f = create(name);
  write, f, format="%s\n", lines;
  close, f;
}

func _batch_read_count(name)
{
  f = open(name, "r", 1);
  if (!f) return 0;
  n = 0;
  read, f, format="%d", n;
  close, f;
  return n;
}

func _batch_duration(seconds)
{
  s = long(seconds + 0.5);
  if (s >= 3600) return swrite(format="%dh%02dm", s / 3600, (s / 60) % 60);
  return swrite(format="%dm%02ds", s / 60, s % 60);
}

func _batch_absolute(name)
{
  if (strpart(name, 1:1) == "/") return name;
  return get_cwd() + name;
}

/* The input files: names as given, a folder replaced by its visible
   files sorted by name. */
func _batch_expand(inputs)
{
  files = [];
  for (k = 1; k <= numberof(inputs); ++k) {
    dir = inputs(k);
    subdirs = [];
    names = lsdir(dir, subdirs);             /* files only, not folders */
    if (is_void(names)) continue;            /* no file in the folder */
    if (structof(names) == long) {           /* not a folder */
      grow, files, dir;
      continue;
    }
    names = names(where(strpart(names, 1:1) != "."));
    if (!numberof(names)) continue;
    names = names(sort(names));
    grow, files, (strpart(dir, 0:0) == "/" ? dir : dir + "/") + names;
  }
  if (is_void(files)) error, "no input files";
  return files;
}

/* Safe, distinct output names made from the input names. */
func _batch_output_names(files)
{
  n = numberof(files);
  names = array(string, n);
  keep = array(char, 256);
  keep(1 + grow(indgen(48:57), indgen(65:90), indgen(97:122), 43, 45, 46, 95)) = 1;
  for (i = 1; i <= n; ++i) {
    base = files(i);
    slash = strfind("/", base, back=1)(2);
    if (slash > 0) base = strpart(base, slash + 1:0);
    dot = strfind(".", base, back=1)(1);
    if (dot > 0) base = strpart(base, 1:dot);
    if (strlen(base)) {
      c = strchar(base)(1:-1);
      bad = where(!keep(1 + long(c)));
      if (numberof(bad)) c(bad) = '_';
      if (c(1) == '.') c(1) = '_';
      base = string(&c);
    }
    if (!strlen(base) || base == "summary") base = "file" + (strlen(base) ? "-" + base : "");
    name = base;
    for (k = 2; anyof(names(1:i) == name); ++k) name = swrite(format="%s-%d", base, k);
    names(i) = name;
  }
  return names;
}
