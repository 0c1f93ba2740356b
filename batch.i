/*
 * batch.i -- runs one job over many image files, in job processes of
 * this machine or over the ranks of mpy (Yorick linked with MPI).
 *
 *     include, "batch.i";
 *     batch_run, "sky", "night/", "night-out/";
 *
 * From the shell the same runs are (see rastix-batch):
 *
 *     rastix-batch sky night-out night/
 *     rastix-batch -n 4 sky night-out night/          (4 at a time)
 *     rastix-batch -n 4 --mpi sky night-out night/    (mpirun -np 4 mpy ...)
 *
 * Each input gives a few output files in the output folder and one row of
 * the summary table OUT/summary.csv, in input order.  Outputs and summary
 * are byte for byte the same whatever the number of processes or ranks.  State that
 * lets a run resume is kept in OUT/.batch/.  Type "help, batch_run;".
 */

func batch_run(job, inputs, outdir, params=, load=, columns=, force=, retry=, threads=, progress=, quiet=, timeout=, pictures=, processes=)
/* DOCUMENT batch_run, job, inputs, outdir, params=, load=, columns=,
                       force=, retry=, threads=, progress=, quiet=,
                       timeout=, pictures=, processes=
         or counts = batch_run(job, inputs, outdir, ...)
     Runs JOB on every file of INPUTS and writes the outputs into the
     folder OUTDIR (created if missing), with the summary table
     OUTDIR/summary.csv: a header line, then one line per input in input
     order, with the columns file, output, status ("done" or "failed"),
     message (why it failed) and the job's own columns.  As a function,
     returns [done, skipped, failed]: files done, files an earlier run
     had finished (done or failed), files failed.

     JOB is one of the jobs of the table _batch_jobs ("pages":
     batch_pages, "sky": batch_sky), or a per-file function of your own,
     defined in a file given with LOAD= and named by its name (or given
     itself).  It is called as
         fields = JOB(file, out, params)
     with the input FILE, the base name OUT of its outputs (OUTDIR/NAME,
     NAME made from the file's name) and PARAMS, and writes each output
     through batch_output; it returns its summary fields as one string
     of comma-separated values, or nil.  An error raised while it runs
     fails that file only: the message goes to the summary, the other
     files go on.  A JOB that does not exist is an error before any file
     is processed.

     The jobs run in job processes, plain yoricks started on this file
     (PROCESSES= of them, default 1, per rank), so a job that calls
     quit, crashes its process or runs past TIMEOUT= fails its file only,
     and a new process takes the next files.  The job processes load the
     plugin, image.i, page.i and the files of LOAD=.  On one machine,
     PROCESSES=N runs N files at a time without MPI.

     INPUTS is an array of file names; a name that is a folder stands
     for the files in it (hidden files left out, sorted by name; a
     folder inside it named like an image file is an input that fails,
     other folders are left out with a note).  OUTDIR may not be one of
     the input folders.  Input names decide output names, made safe: only
     letters, digits and ". _ + -" are kept (others become "_"), and a
     name used twice gets "-2", "-3", ... in input order, so no output
     lands outside OUTDIR.

     Under mpy (mpirun -np N mpy -batch ..., see rastix-batch), rank 0
     hands the files out two at a time to every job process as it
     becomes free, its own included, gathers the results and writes the
     summary.  Run mpy with rastix-mpy-fix.so preloaded, as rastix-batch
     does (see the README): Debian's mpy hangs without it with 3 ranks or
     more, and every waiting rank keeps a core busy.  Waiting ranks and
     job processes sleep.

     Only one run at a time uses an output folder: a second run is
     refused with a message naming the first (OUTDIR/.batch/lock).  The
     summary is written to a temporary file and renamed, and also every
     5 s while the run goes, with the files finished so far, so a summary
     survives a run that dies.  A file whose outputs cannot be written (a
     full disk) fails with "no space left on device"; a later plain run
     tries such files again.

     Resuming: a file whose outputs are complete from an earlier run of
     the same job is skipped, and so is a file that failed, so running
     the same command again does nothing more.  Every output is written
     under a temporary name and renamed when the file is done, so an
     interrupted run leaves no half-written output that looks complete.
     A file that was being processed when a whole run stopped (killed, or
     the machine lost) is run again and reported; one that stopped two
     runs is recorded as failed.
   Keywords:
     PARAMS=   numbers handed to the job (see batch_sky); default nil.
     LOAD=     file(s) every job process includes first, for instance
               the file defining your own JOB function.
     COLUMNS=  the header of your own JOB's fields, "a,b,c".
     FORCE=1   redo every file; RETRY=1 redo the files that failed.
     PROCESSES= job processes of this machine (of each rank under mpy);
               default 1.
     THREADS=  threads each job process uses in the plugin (default 1,
               so N processes on one machine use N cores).
     TIMEOUT=  seconds a file may take (default 0: no limit); a file
               taking longer fails, its process is stopped.
     PICTURES=0  the jobs write no pictures (see batch_pictures).
     PROGRESS= seconds between progress lines on rank 0 (default 2;
               0 prints one line per file); QUIET=1 prints nothing.
     A job of your own, in a file given with LOAD=:
       func image_size(file, out, params)
       {
         img = batch_read_image(file);
         return swrite(format="%d,%d", img_get_width(img), img_get_height(img));
       }
       batch_run, "image_size", "scans/", "sizes/", load="size.i", columns="width,height";
   Example:
       sky = array(char(10), 40, 30);
       sky(20, 15) = 200;                       // one star
       img_write, "/tmp/batch-doc.png", sky;
       batch_run("sky", "/tmp/batch-doc.png", "/tmp/batch-doc", params=[1, 0.5, 0.25, 100], force=1, quiet=1)   // -> [1, 0, 0]
       rdfile("/tmp/batch-doc/summary.csv")(2)     // -> "/tmp/batch-doc.png,batch-doc,done,,40,30,1"
   SEE ALSO: batch_pages, batch_sky, batch_output, batch_read_image,
             rastix-batch (the command line).
 */
{
  extern _batch_job, _batch_files, _batch_names, _batch_outdir, _batch_params,
    _batch_includes, _batch_threads, _batch_columns, _batch_options, _batch_timeout,
    _batch_pictures, _batch_plug_dirs, _batch_path, _batch_counts, _batch_child_starts,
    _batch_processes;
  if (is_func(job)) job = nameof(job);
  if (structof(job) != string || dimsof(job)(1)) error, "JOB must be a function or its name";
  if (structof(inputs) != string) error, "INPUTS must be file or folder names";
  if (structof(outdir) != string || dimsof(outdir)(1) || !strlen(outdir))
    error, "OUTDIR must be a folder name";
  if (!is_void(timeout) && (!is_scalar(timeout) || !(timeout >= 0)))
    error, "TIMEOUT must be a number of seconds";
  k = where(_batch_jobs(1, ) == job);
  columns = numberof(k) ? _batch_jobs(3, k(1)) : columns;
  if (numberof(k)) job = _batch_jobs(2, k(1));
  _batch_job = job;
  _batch_outdir = _batch_absolute(outdir);
  _batch_files = _batch_expand(inputs, _batch_outdir, quiet);
  _batch_names = _batch_output_names(_batch_files);
  _batch_params = is_void(params) ? [] : double(params);
  _batch_includes = is_void(load) ? [] : load;
  _batch_threads = is_void(threads) ? 1 : long(threads);
  if (!is_void(processes) && (!is_scalar(processes) || !(processes >= 1 && processes <= 1024)))
    error, "PROCESSES must be a number of processes from 1 to 1024";
  _batch_processes = is_void(processes) ? 1 : long(processes);
  _batch_timeout = is_void(timeout) ? 0.0 : double(timeout);
  _batch_pictures = is_void(pictures) ? 1 : (pictures ? 1 : 0);
  _batch_columns = columns;
  _batch_options = [(force ? 1 : 0), (retry ? 1 : 0), (quiet ? 1 : 0),
                    long((is_void(progress) ? 2.0 : progress) * 1000)];
  _batch_plug_dirs = plug_dir();
  _batch_path = get_path();
  mkdirp, _batch_outdir + "/.batch";
  _batch_lock, _batch_outdir;
  _batch_counts = [];
  _batch_child_starts = 0;
  _batch_locked_run;
  _batch_unlock, _batch_outdir;
  return _batch_counts;
}

/* The jobs batch_run knows by name: name, function, summary columns. */
_batch_jobs = [["pages", "batch_pages", "width,height,lines,skew"],
               ["sky", "batch_sky", "width,height,spots"]];

func _batch_job_list(void)
{
  names = "\"" + _batch_jobs(1, ) + "\"";
  list = names(1);
  for (k = 2; k <= numberof(names); ++k) list += (k < numberof(names) ? ", " : " and ") + names(k);
  return list;
}

/* The run, once the output folder is locked: an error releases it. */
func _batch_locked_run(void)
{
  extern _batch_counts;
  if (catch(-1)) {
    _batch_slots_stop;
    _batch_unlock, _batch_outdir;
    error, catch_message;
  }
  if (!is_void(mp_size) && mp_size > 1) {
    if (!mp_exec()) error, "batch_run must be called on rank 0 outside a parallel task";
    /* The other ranks know only what has been included in parallel. */
    mp_include, _batch_self;
    mp_exec, "_batch_task;";
    /* rank 0 leads in serial mode, while the other ranks work */
    _batch_counts = _batch_lead(mp_size - 1);
  } else {
    _batch_counts = _batch_lead(0);
  }
}

func batch_pictures(void)
/* DOCUMENT batch_pictures()
     Returns 1 when the jobs of batch_run write their pictures, 0 when
     the run was asked for none (pictures=0, or --pictures=no on the
     command line).  A job of your own asks it before writing a picture.
   Example:
       batch_pictures()                         // -> 1
   SEE ALSO: batch_run, batch_output.
 */
{
  return _batch_pictures;
}

func batch_output(out, suffix)
/* DOCUMENT name = batch_output(out, suffix)
     Returns the name under which a per-file job writes its output
     OUT + SUFFIX (OUT is the base name the runner passed to the job):
     a temporary name (the same, hidden), renamed to OUT + SUFFIX once
     the job has returned, and removed if it fails.  Every output of a job goes through it, so
     the runner knows which outputs make the file complete.
     A job writing a picture half the size of its input does
         img_write, batch_output(out, ".half.png"), img(::2, ::2);
   Example:
       batch_output("/tmp/scan-7", ".half.png")    // -> "/tmp/.scan-7.half.png"
   SEE ALSO: batch_run.
 */
{
  extern _batch_pending;
  if (structof(suffix) != string || dimsof(suffix)(1)) error, "an output suffix is a string";
  if (strpart(suffix, 1:1) != ".") error, "an output suffix starts with \".\"";
  if (strglob("*/*", suffix)) error, "an output suffix holds no \"/\"";
  grow, _batch_pending, out + suffix;
  /* the outputs begun, removed if the process running the job is lost */
  if (_batch_tries) _batch_try_lines, _batch_state + ".running", grow(_batch_tries, _batch_pending);
  return _batch_temporary(out + suffix);
}

/* The temporary name of the output NAME: the same name, hidden (no output
   name starts with a dot), so its suffix still tells its kind. */
func _batch_temporary(name)
{
  slash = strfind("/", name, back=1)(2);
  return strpart(name, 1:slash) + "." + strpart(name, slash + 1:0);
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
     Returns an RGB picture (3 x W x H char) of the grey image GREY (a
     2-D array of integers or reals), its finite values stretched from
     black (least) to white (greatest); NaN and infinite pixels are
     black.  Anything else raises "batch_picture: expecting a grey image".
   Example:
       rgb = batch_picture([[0.0, 1.0], [2.0, 4.0]]);
       rgb(1, , )                            // -> [[0x00,0x40],[0x80,0xff]]
   SEE ALSO: batch_draw_rings.
 */
{
  if (!_batch_is_real_array(grey) || dimsof(grey)(1) != 2)
    error, "batch_picture: expecting a grey image (a 2-D array of numbers)";
  g = double(grey);
  finite = (g == g);                       /* no ordered test on a NaN */
  k = where(finite);
  if (numberof(k)) finite(k) = (abs(g(k)) <= 1.7e308);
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
     Draws a ring two pixels thick of radius R (a number greater than 0)
     around each (X(i), Y(i)) on the RGB picture RGB (3 x W x H char), in
     COLOUR (3 numbers from 0 to 255), clipped to the picture.  Other
     arguments raise "batch_draw_rings: bad NAME".
   Example:
       rgb = array(char, 3, 40, 30);
       batch_draw_rings, rgb, [10, 30], [15, 20], 5, [80, 255, 80];
       rgb(, 15, 15)                         // -> [0x50,0xff,0x50]
   SEE ALSO: batch_sky, batch_picture.
 */
{
  if (structof(rgb) != char || dimsof(rgb)(1) != 3 || dimsof(rgb)(2) != 3)
    error, "batch_draw_rings: bad picture (expecting 3 x W x H char)";
  if (numberof(x) && (!_batch_is_real_array(x) || !_batch_is_real_array(y) ||
                      numberof(x) != numberof(y) || anyof(abs(x) > 1e9) || anyof(abs(y) > 1e9)))
    error, "batch_draw_rings: bad centres (expecting X and Y of the same length)";
  if (!_batch_is_real_array(r) || dimsof(r)(1) || !(r > 0 && r <= 1e5))
    error, "batch_draw_rings: bad radius (expecting a number from 0 to 1e5, 0 excluded)";
  if (!_batch_is_real_array(colour) || numberof(colour) != 3 || anyof(!(colour >= 0 & colour <= 255)))
    error, "batch_draw_rings: bad colour (expecting 3 numbers from 0 to 255)";
  colour = char(colour);
  w = dimsof(rgb)(3);
  h = dimsof(rgb)(4);
  t = span(0, 2 * pi, max(long(8 * pi * r), 8));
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

func _batch_is_real_array(a)
{
  s = structof(a);
  return is_array(a) && (s == char || s == short || s == int || s == long || s == float ||
                         s == double);
}

func batch_pages(file, out, params)
/* DOCUMENT fields = batch_pages(file, out, params)
     The "pages" job of batch_run: reads the scanned page FILE (PNG or
     JPEG) with page_read, finds its lines of text (page_lines) and its
     skew (page_skew), and writes
       OUT.lines.csv   "count,xmin,xmax,ymin,ymax,slope,height", one line
                       of text a row, as page_lines gives them;
       OUT.page.png    the straightened page (page_deskew);
       OUT.boxes.png   the page with a box around each line (page_draw);
     the two pictures only when batch_pictures() is 1.  PARAMS is not
     used.  Summary columns: width, height, lines, skew (degrees).
   Example:
       page = array(char(230), 300, 120);
       for (k = 0; k < 12; ++k) page(21 + 20*k : 32 + 20*k, 66 : 81) = 20;
       img_write, "/tmp/batch-page.png", page;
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
  if (batch_pictures()) {
    _batch_write_picture, batch_output(out, ".page.png"), page_deskew(grey, skew);
    _batch_write_picture, batch_output(out, ".boxes.png"), page_draw(grey, (n ? lines : []));
  }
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
                       around each spot, when batch_pictures() is 1.
     PARAMS = [centre, side, corner, threshold, side margin, corner
     margin, ring radius], the detector's six parameters and the radius;
     nil or a shorter array keeps the defaults [1.0, 0.5, 0.25, -, 0.0,
     0.0, 7.0] for the missing ones.  The default threshold follows the
     field: the smoothed level of its background (the median pixel) plus
     5 times the smoothed noise (img_estimate_noise), so that noise
     peaks are not spots whatever the background and the noise.
     Summary columns: width, height, spots.
   Example:
       sky = array(10.0, 32, 24);
       sky(9, 7) = sky(20, 15) = 900.0;
       fits_write, "/tmp/batch-sky.fits", sky, overwrite=1;
       batch_sky("/tmp/batch-sky.fits", "/tmp/batch-sky", [1, 0, 0, 800])   // -> "32,24,2"
       // outside batch_run the outputs keep their temporary names:
       rdfile("/tmp/.batch-sky.spots.csv")(2)                    // -> "9,7,900"
   SEE ALSO: batch_run, img_detect_spot.
 */
{
  p = _batch_sky_defaults;
  if (numberof(params) > numberof(p)) error, "sky: at most 7 parameters";
  if (numberof(params)) p(1:numberof(params)) = params;
  if (!(p(7) > 0 && p(7) <= 1e5)) error, "sky: the ring radius (parameter 7) must be > 0";
  img = batch_read_image(file);
  grey = batch_grey(img);
  if (numberof(params) < 4) p(4) = _batch_sky_threshold(grey, p(1), p(2), p(3));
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
  if (batch_pictures()) {
    rgb = is_image(img) == 3 ? img(1:3, , ) : batch_picture(grey);
    batch_draw_rings, rgb, x, y, p(7), [80, 255, 80];
    _batch_write_picture, batch_output(out, ".rings.png"), rgb;
  }
  return swrite(format="%d,%d,%d", w, dimsof(grey)(3), numberof(k));
}

/* The sky job's default threshold for GREY smoothed with the weights
   CENTRE, SIDE, CORNER: the smoothed background plus 5 smoothed noise
   levels.  The background is the median of at most 2^16 pixels taken
   evenly. */
func _batch_sky_threshold(grey, centre, side, corner)
{
  sample = grey(*)(::max(numberof(grey) / 65536, 1));
  sample = _batch_select(sample, sample == sample);     /* no NaN */
  if (!numberof(sample)) return 0.0;
  background = sample(sort(sample))((numberof(sample) + 1) / 2);
  noise = img_estimate_noise(grey);
  if (!(noise == noise)) noise = 0.0;
  return (centre + 4 * side + 4 * corner) * background +
    5 * sqrt(centre^2 + 4 * side^2 + 4 * corner^2) * noise;
}

/* Writes the picture IMG into the PNG file NAME (img_write's fast
   compression). */
func _batch_write_picture(name, img)
{
  img_write, name, img;
}
/*---------------------------------------------------------------------------
 * The runner's machinery.
 *
 * Every rank (the one yorick without MPI) keeps its job processes busy:
 * plain yoricks started on this file, reading file numbers on their
 * standard input and answering each with a small result file in a
 * private folder of the rank (never on the output folder, which may be
 * full).  A job that quits, crashes or runs past the time limit ends only
 * its process: its file fails and a new process takes the next ones.
 * Rank 0 hands out the files, two per job process so that none waits,
 * keeps its own job processes busy too, and writes the summary.
 */

_batch_self = current_include();
_batch_sky_defaults = [1.0, 0.5, 0.25, 0.0, 0.0, 0.0, 7.0];
_batch_header = "file,output,status,message";
/* Defaults, kept when the file is included again (mp_include includes it
   on rank 0 too, in the middle of a run). */
if (is_void(_batch_pictures)) _batch_pictures = 1;
if (is_void(_batch_timeout)) _batch_timeout = 0.0;
if (is_void(_batch_processes)) _batch_processes = 1;
if (is_void(_batch_child_starts)) _batch_child_starts = 0;
if (is_void(_batch_tries)) _batch_tries = string(0);
if (is_void(_batch_state)) _batch_state = string(0);
if (is_void(_batch_quit)) _batch_quit = quit;

/* Everything that happens on every rank: the set-up the other ranks are
   handed; then the other ranks work, and rank 0 leads once back in
   serial mode.  In a plain yorick this is the whole run. */
func _batch_task(void)
{
  extern _batch_job, _batch_files, _batch_names, _batch_outdir, _batch_params,
    _batch_includes, _batch_columns, _batch_threads, _batch_plug_dirs, _batch_path,
    _batch_timeout, _batch_pictures, _batch_options, _batch_processes;
  /* vpack carries arrays of numbers or strings, never nil */
  nparams = numberof(_batch_params);
  params = nparams ? _batch_params : [0.0];
  nincludes = numberof(_batch_includes);
  includes = nincludes ? _batch_includes : [""];
  columns = _batch_columns ? _batch_columns : "";
  mp_handout, _batch_job, _batch_files, _batch_names, _batch_outdir, params,
    nparams, includes, nincludes, columns, _batch_threads, _batch_plug_dirs, _batch_path,
    _batch_timeout, _batch_pictures, _batch_options, _batch_processes;
  _batch_params = nparams ? params : [];
  _batch_includes = nincludes ? includes : [];
  _batch_columns = strlen(columns) ? columns : string(0);
  if (mp_rank) _batch_work;
}

/* A worker rank: file numbers from rank 0, passed on to its job
   processes; results back to rank 0; a 0 ends the task. */
func _batch_work(void)
{
  _batch_slots_start, _batch_processes;
  stopping = 0;
  waiting = [];                          /* given by rank 0, not yet passed on */
  while (!stopping || numberof(waiting) || anyof(_batch_queue)) {
    busy = 0;
    if (!stopping && !is_void(mp_probe(0))) {
      i = mp_recv(0)(1);
      if (i > 0) grow, waiting, i;
      else stopping = 1;
      busy = 1;
    }
    for (s = 1; s <= _batch_slots; ++s) {
      while (numberof(waiting) && _batch_given(s) < 2) {
        _batch_child_give, s, waiting(1);
        waiting = _batch_rest(waiting);
      }
      if (!_batch_given(s)) continue;
      result = _batch_child_poll(s);
      if (numberof(result) == 1) {
        mp_send, 0, vpack(-1, result(1));
        stopping = 1;
        waiting = [];
        _batch_queue(, ) = 0;
        break;
      } else if (!is_void(result)) {
        i = 0;
        sread, result(1), i;
        mp_send, 0, vpack(i, result(2));
        busy = 1;
      }
    }
    _batch_idle, busy;
  }
  _batch_slots_stop;
}

/* Waits about 4 ms when nothing happened (BUSY 0), so that an idle rank
   sleeps.  Yorick's pause cannot be used: it is refused inside an
   include and breaks catch; so the wait is the next line of a ticker, a
   shell that writes one every 4 ms (read -t times out on a pipe that
   never has data: no process started per tick). */
func _batch_idle(busy)
{
  extern _batch_ticker;
  if (busy) return;
  if (is_void(_batch_ticker))
    _batch_ticker = popen("exec bash -c 'exec 3<> <(:); while :; do read -t 0.004 -u 3; echo; done'", 0);
  rdline, _batch_ticker;
}

func _batch_now(void)
{
  clock = [0.0, 0.0, 0.0];
  timer, clock;
  return clock(3);
}

/* Rank 0: skips what is complete, hands out the rest to its own job
   process and to NWORKERS other ranks, reports progress and writes the
   summary.  Returns [done, skipped, failed]. */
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
  earlier = 0;
  for (i = 1; i <= n; ++i) if (rows(i)) earlier += _batch_row_failed(i, rows(i));
  if (!quiet)
    write, format="batch: %s, %d files: %d already done or failed, %d to do by %d job processes%s\n",
      _batch_job, n, nskipped, ntodo, _batch_processes * (nworkers + 1),
      (nworkers ? swrite(format=" on %d ranks", nworkers + 1) : "");
  start = _batch_now();
  last = start;
  written = start - 4.0;                /* a first summary after 1 s */
  nfinished = 0;
  next = 1;
  outstanding = array(0, max(nworkers, 1));
  /* a rank's job processes each keep two files, so none waits */
  depth = 2 * _batch_processes;
  if (ntodo) _batch_slots_start, _batch_processes;
  for (d = 1; d <= depth; ++d)
    for (r = 1; r <= nworkers && next <= ntodo; ++r) {
      mp_send, r, todo(next++);
      ++outstanding(r);
    }
  fatal = string(0);
  while (nfinished < ntodo && !fatal) {
    busy = 0;
    for (;;) {
      from = nworkers ? mp_probe(0) : [];
      if (is_void(from)) break;
      for (k = 1; k <= numberof(from); ++k) {
        r = from(k);
        i = result = [];
        vunpack, mp_recv(r), i, result;
        if (i < 0) {
          fatal = result;
          outstanding(r) = -1;        /* that rank has stopped */
          continue;
        }
        rows(i) = result;
        ++nfinished;
        --outstanding(r);
        if (next <= ntodo && !fatal) {
          mp_send, r, todo(next++);
          ++outstanding(r);
        }
      }
      busy = 1;
    }
    for (s = 1; s <= _batch_slots && !fatal; ++s) {
      while (_batch_given(s) < 2 && next <= ntodo) {
        _batch_child_give, s, todo(next++);
        busy = 1;
      }
      if (!_batch_given(s)) continue;
      result = _batch_child_poll(s);
      if (numberof(result) == 1) {
        fatal = result(1);              /* the job process could not start */
      } else if (!is_void(result)) {
        i = 0;
        sread, result(1), i;
        rows(i) = result(2);
        ++nfinished;
        busy = 1;
      }
    }
    now = _batch_now();
    if (!quiet && (now - last >= every || nfinished == ntodo) && nfinished) {
      last = now;
      rate = nfinished / max(last - start, 1e-9);
      write, format="batch: %d/%d done, %.2f files/s, %s left\n",
        nfinished, ntodo, rate, _batch_duration((ntodo - nfinished) / rate);
    }
    if (now - written >= 5.0) {
      written = now;
      _batch_write_summary, rows;      /* a summary so far survives a dead run */
    }
    _batch_idle, busy;
  }
  /* Every rank has returned what it had; a 0 ends its task. */
  for (r = 1; r <= nworkers; ++r) {
    while (outstanding(r) > 0) {
      from = mp_probe(1);
      vunpack, mp_recv(from(1)), i, result;
      if (i > 0) rows(i) = result;
      outstanding(from(1)) = i > 0 ? outstanding(from(1)) - 1 : -1;
      if (i < 0 && !fatal) fatal = result;
    }
    if (!outstanding(r)) mp_send, r, 0;
  }
  _batch_slots_stop;
  if (fatal) error, fatal;
  failed = array(0, n);
  for (i = 1; i <= n; ++i) failed(i) = _batch_row_failed(i, rows(i));
  problem = _batch_write_summary(rows);
  counts = [n - sum(failed), nskipped, sum(failed)];
  if (!quiet) {
    k = where(failed);
    for (j = 1; j <= numberof(k); ++j)
      write, format="batch: failed %s: %s\n", _batch_files(k(j)), _batch_failure(k(j), rows(k(j)));
    write, format="batch: %d done, %d failed%s, %.1f s; summary %s\n", counts(1), counts(3),
      (earlier ? swrite(format=" (%d of them recorded by an earlier run)", earlier) : ""),
      _batch_now() - start, (problem ? "not written" : _batch_outdir + "/summary.csv");
  }
  if (problem) error, problem;
  return counts;
}

/* Writes OUTDIR/summary.csv from the ROWS known (nil rows left out)
   under a temporary name, checked, then renamed: a failed write keeps
   the summary there was, and a summary that would not change is not
   written again.  Returns nil, or why it could not be written. */
func _batch_write_summary(rows)
{
  header = _batch_header + (_batch_columns ? "," + _batch_columns : "");
  summary = _batch_outdir + "/summary.csv";
  known = where(rows);
  lines = numberof(known) ? grow(header, rows(known)) : [header];
  f = open(summary, "r", 1);
  if (f) {
    before = rdfile(f);
    close, f;
    /* rdfile splits quoted line breaks too: compare whole texts */
    if (numberof(before) && _batch_join(before) == _batch_join(lines)) return [];
  }
  problem = _batch_try_lines(summary + ".part", lines);
  if (problem) return problem;
  rename, summary + ".part", summary;
  return [];
}

/* LINES joined by line breaks (or by SEPARATOR). */
func _batch_join(lines, separator)
{
  if (is_void(separator)) separator = "\n";
  text = lines(1);
  for (k = 2; k <= numberof(lines); ++k) text += separator + lines(k);
  return text;
}

func _batch_exists(names)
{
  found = array(0, dimsof(names));
  for (k = 1; k <= numberof(names); ++k) {
    f = open(names(k), "rb", 1);
    found(k) = !is_void(f);
    if (f) close, f;
  }
  return found;
}

/*---------------------------------------------------------------------------
 * The job process of a rank, seen from the rank.
 */

/* The job processes of this rank are slots 1 to _batch_slots: slot S has
   its process (_batch_streams, its input), its pid, the files it was
   given (at most 2, the first one in progress) and when that one began.
   Their settings are in one private folder, their results in one folder
   each. */
func _batch_slots_start(nslots)
{
  extern _batch_slots, _batch_streams, _batch_pids, _batch_queue, _batch_since,
    _batch_ctrl;
  _batch_slots = nslots;
  _batch_streams = save();
  _batch_pids = array(0, nslots);
  _batch_queue = array(0, 2, nslots);
  _batch_since = array(0.0, nslots);
  tmp = get_env("TMPDIR");
  tmp = tmp && strlen(tmp) ? tmp : "/tmp";
  base = tmp + "/rastix-batch-";
  _batch_remove_stale, tmp;
  for (k = 0; ; ++k) {
    name = base + swrite(format="%d-%d", _batch_process_id(), k);
    if (!mkdir(name)) break;
    if (k > 100) error, "cannot make a folder under " + base;
  }
  _batch_ctrl = name;
  f = createb(name + "/settings");
  job = _batch_job;
  files = _batch_files;
  names = _batch_names;
  outdir = _batch_outdir;
  params = is_void(_batch_params) ? [0.0] : _batch_params;
  nparams = numberof(_batch_params);
  includes = is_void(_batch_includes) ? [""] : _batch_includes;
  nincludes = numberof(_batch_includes);
  columns = _batch_columns ? _batch_columns : "";
  threads = _batch_threads;
  pictures = _batch_pictures;
  plug_dirs = _batch_plug_dirs;
  path = _batch_path;
  save, f, job, files, names, outdir, params, nparams, includes, nincludes, columns,
    threads, pictures, plug_dirs, path;
  close, f;
  for (s = 1; s <= nslots; ++s) _batch_child_start, s;
}

/* Removes the private folders in TMP left by runs killed on this
   machine (their process is gone). */
func _batch_remove_stale(tmp)
{
  subdirs = [];
  files = lsdir(tmp, subdirs);
  if (!numberof(subdirs)) return;
  mine = _batch_select(subdirs, strglob("rastix-batch-[0-9]*-[0-9]*", subdirs));
  for (k = 1; k <= numberof(mine); ++k) {
    pid = 0;
    if (sread(strpart(mine(k), 14:0), pid) == 1 && pid > 0 && !_batch_alive(pid))
      system, "rm -rf '" + tmp + "/" + mine(k) + "'";
  }
}

func _batch_slot_dir(s)
{
  return _batch_ctrl + swrite(format="/%d", s);
}

/* Starts the job process of slot S, reading file numbers from a pipe;
   gives it again what the slot's process had been given. */
func _batch_child_start(s)
{
  extern _batch_pids, _batch_queue, _batch_child_starts;
  dir = _batch_slot_dir(s);
  mkdir, dir;
  remove, dir + "/pid";
  remove, dir + "/error";
  remove, dir + "/ready";
  ++_batch_child_starts;
  /* the shell writes its own number, which yorick keeps through exec */
  save, _batch_streams, swrite(format="s%d", s),
    popen(swrite(format="echo $$ >'%s/pid'; exec '%sbin/yorick' -batch '%s' --rastix-batch-job '%s' '%s'",
                 dir, Y_HOME, _batch_self, _batch_ctrl, dir), 1);
  _batch_pids(s) = 0;
  given = _batch_queue(, s);
  _batch_queue(, s) = 0;
  for (k = 1; k <= 2; ++k) if (given(k)) _batch_child_give, s, given(k);
}

/* The number of files slot S was given and has not finished. */
func _batch_given(s)
{
  return (_batch_queue(1, s) > 0) + (_batch_queue(2, s) > 0);
}

/* Hands file I to the job process of slot S (it queues what it is
   given). */
func _batch_child_give(s, i)
{
  extern _batch_queue, _batch_since;
  n = _batch_given(s);
  if (!n) _batch_since(s) = _batch_now();
  _batch_queue(n + 1, s) = i;
  f = _batch_streams(swrite(format="s%d", s));
  write, f, format="%d\n", i;
  fflush, f;
}

/* The result [i, row] of the file slot S works on, when it is finished;
   nil while it runs.  A process that ended or ran past the time limit
   fails its file and is replaced.  [message] when the process could not
   start at all. */
func _batch_child_poll(s)
{
  extern _batch_queue, _batch_since, _batch_pids;
  i = _batch_queue(1, s);
  dir = _batch_slot_dir(s);
  name = dir + swrite(format="/result-%d", i);
  f = open(name, "r", 1);
  if (f) {
    lines = rdfile(f);
    close, f;
    remove, name;
    _batch_queue(, s) = [_batch_queue(2, s), 0];
    _batch_since(s) = _batch_now();
    return [swrite(format="%d", i), _batch_unescape(lines(1))];
  }
  if (!_batch_pids(s)) {
    _batch_pids(s) = _batch_read_count(dir + "/pid");
    if (!_batch_pids(s)) return [];
  }
  message = string(0);
  if (!_batch_alive(_batch_pids(s))) {
    f = open(dir + "/error", "r", 1);
    if (f) return [rdfile(f)(1)];       /* the job process could not start */
    if (!open(dir + "/ready", "r", 1))
      return ["the job process could not start (see its messages above)"];
    /* a result written just before the end */
    if (open(name, "r", 1)) return [];
    message = "the process running the job ended while processing this file";
  } else if (_batch_timeout > 0 && _batch_now() - _batch_since(s) > _batch_timeout) {
    system, swrite(format="kill -KILL %d 2>/dev/null", _batch_pids(s));
    message = swrite(format="timed out after %g s (--timeout)", _batch_timeout);
  }
  if (!message) return [];
  key = swrite(format="s%d", s);
  f = _batch_streams(noop(key));
  save, _batch_streams, noop(key), 0;          /* drops the stream */
  close, f;                              /* waits for the process */
  _batch_queue(, s) = [_batch_queue(2, s), 0];
  row = _batch_abandon(i, message);
  if (_batch_child_starts > numberof(_batch_files) + 10 * _batch_slots)
    return ["the job process keeps ending: " + message];
  _batch_child_start, s;
  return [swrite(format="%d", i), row];
}

/* The elements of A where MASK is true, nil when there are none (A(where(0))
   would be all of A). */
func _batch_select(a, mask)
{
  k = where(mask);
  return numberof(k) ? a(k) : [];
}

/* The array A without its first element. */
func _batch_rest(a)
{
  return numberof(a) > 1 ? a(2:) : [];
}

/* Ends the job processes: the end of its input ends each one. */
func _batch_slots_stop(void)
{
  extern _batch_streams, _batch_ctrl, _batch_queue, _batch_slots;
  if (!is_void(_batch_streams)) {
    for (s = 1; s <= _batch_slots; ++s) {
      key = swrite(format="s%d", s);
      f = _batch_streams(noop(key));
      save, _batch_streams, noop(key), 0;
      if (typeof(f) == "text_stream") close, f;
    }
  }
  _batch_streams = [];
  _batch_queue = [];
  _batch_slots = 0;
  if (_batch_ctrl) {
    system, "rm -rf '" + _batch_ctrl + "'";
    _batch_ctrl = [];
  }
}

/* Records file I as failed with MESSAGE after its job process was lost:
   removes what it had begun to write; returns the row. */
func _batch_abandon(i, message)
{
  state = _batch_outdir + "/.batch/" + _batch_names(i);
  f = open(state + ".running", "r", 1);
  if (f) {
    lines = rdfile(f);
    close, f;
    for (k = 2; k <= numberof(lines); ++k) remove, _batch_temporary(lines(k));
  }
  row = _batch_row(i, "failed", message, []);
  _batch_try_record, state, row, [];
  remove, state + ".running";
  return row;
}

func _batch_alive(pid)
{
  f = open(swrite(format="/proc/%d/stat", pid), "r", 1);
  if (!f) return 0;
  line = rdline(f);
  close, f;
  close_paren = strfind(")", line, back=1)(2);
  return strpart(line, close_paren + 2:close_paren + 2) != "Z";
}

func _batch_process_id(void)
{
  f = open("/proc/self/stat", "r");
  pid = 0;
  read, f, pid;
  close, f;
  return pid;
}

/*---------------------------------------------------------------------------
 * The job process itself.
 */

/* The main loop of a job process: reads its settings from CTRL, loads
   what the job needs, then processes the files whose numbers arrive on
   its input until the input ends, answering in the folder DIR. */
func _batch_job_main(ctrl, dir)
{
  extern _batch_job, _batch_files, _batch_names, _batch_outdir, _batch_params,
    _batch_includes, _batch_columns, _batch_threads, _batch_pictures, quit;
  if (catch(-1)) {
    f = create(dir + "/error");
    write, f, format="%s\n", _batch_one_line(catch_message);
    close, f;
    _batch_quit;
    return;
  }
  f = openb(ctrl + "/settings");
  restore, f, job, files, names, outdir, params, nparams, includes, nincludes, columns,
    threads, pictures, plug_dirs, path;
  close, f;
  _batch_job = job;
  _batch_files = files;
  _batch_names = names;
  _batch_outdir = outdir;
  _batch_params = nparams ? params : [];
  _batch_includes = nincludes ? includes : [];
  _batch_columns = strlen(columns) ? columns : string(0);
  _batch_threads = threads;
  _batch_pictures = pictures;
  plug_dir, plug_dirs;
  set_path, path;
  /* a plugin that fails to load inside an include loses its message */
  if (noneof(_batch_exists(plug_dirs + "rastix.so")))
    error, "cannot find the plugin rastix.so in " + _batch_join(plug_dirs, " ");
  if (!is_func(img_detect_spot)) include, "image.i", 1;
  if (!is_func(page_lines)) include, "page.i", 1;
  for (k = 1; k <= numberof(_batch_includes); ++k) include, _batch_includes(k), 1;
  if (!symbol_exists(_batch_job) || !is_func(symbol_def(_batch_job)))
    error, "no job " + _batch_job + ": the jobs are " + _batch_job_list() +
      ", or a function of your own defined in a file given with load=";
  img_threads, _batch_threads;
  input = open("/dev/stdin", "r");
  close, create(dir + "/ready");
  /* a job calling quit fails its file instead of ending the process */
  quit = _batch_job_quit;
  for (;;) {
    line = rdline(input);
    if (!line) break;
    i = 0;
    if (sread(line, i) != 1 || i < 1 || i > numberof(_batch_files)) continue;
    row = _batch_one(i);
    name = dir + swrite(format="/result-%d", i);
    f = create(name + ".part");
    write, f, format="%s\n", _batch_escape(row);
    close, f;
    rename, name + ".part", name;
  }
}

func _batch_job_quit(status)
{
  error, "the job called quit";
}

func _batch_one_line(text)
{
  return streplace(text, strfind("\n", text, n=strlen(text) + 1), " ");
}

/* Processes file I in this process and returns its summary row. */
func _batch_one(i)
{
  extern _batch_pending, _batch_error, _batch_state, _batch_tries;
  file = _batch_files(i);
  out = _batch_outdir + "/" + _batch_names(i);
  state = _batch_outdir + "/.batch/" + _batch_names(i);
  _batch_state = state;
  /* Mark the file as being processed, with the outputs begun (see
     batch_output): if its process or the whole run stops, they are
     removed, and the next run counts the attempts. */
  _batch_tries = swrite(format="%d", _batch_read_count(state + ".running") + 1);
  _batch_pending = [];
  _batch_try_lines, state + ".running", _batch_tries;
  if (_batch_is_folder(file)) {
    _batch_error = "is a folder";
  } else {
    fields = _batch_call(symbol_def(_batch_job), file, out, _batch_params);
  }
  outputs = _batch_pending;
  if (is_void(_batch_error) && !is_void(fields) &&
      (structof(fields) != string || dimsof(fields)(1)))
    _batch_error = "the job returned something other than a string";
  for (k = 1; k <= numberof(outputs) && is_void(_batch_error); ++k) {
    f = open(_batch_temporary(outputs(k)), "rb", 1);
    if (!f) _batch_error = "the job did not write " + outputs(k);
    else if (!sizeof(f)) _batch_error = _batch_space_message(outputs(k), "the job wrote nothing to ");
    if (f) close, f;
  }
  if (is_void(_batch_error)) {
    for (k = 1; k <= numberof(outputs); ++k) rename, _batch_temporary(outputs(k)), outputs(k);
    row = _batch_row(i, "done", "", fields);
    problem = _batch_try_record(state, row, outputs);
    if (problem) {
      /* the outputs are complete only with their record */
      for (k = 1; k <= numberof(outputs); ++k) remove, outputs(k);
      remove, state + ".record";
      row = _batch_row(i, "failed", problem, []);
    }
  } else {
    for (k = 1; k <= numberof(outputs); ++k) remove, _batch_temporary(outputs(k));
    row = _batch_row(i, "failed", _batch_one_line(_batch_error), []);
    _batch_try_record, state, row, [];
  }
  remove, state + ".running";
  _batch_tries = string(0);
  return row;
}

/* _batch_write_lines and _batch_write_record returning the error
   message rather than raising it. */
func _batch_try_lines(name, lines)
{
  if (catch(0x02 | 0x08 | 0x10)) return _batch_one_line(catch_message);
  _batch_write_lines, name, lines;
  return [];
}

func _batch_try_record(state, row, outputs)
{
  if (catch(0x02 | 0x08 | 0x10)) return _batch_one_line(catch_message);
  _batch_write_record, state, row, outputs;
  return [];
}

func _batch_is_folder(name)
{
  subdirs = [];
  return structof(lsdir(name, subdirs)) != long;
}

/* Calls the job, catching any error into _batch_error.  An interruption
   (Ctrl-C) is no failure of the file: the process ends, and the next
   run processes the file again. */
func _batch_call(job, file, out, params)
{
  extern _batch_error;
  _batch_error = [];
  if (catch(-1)) {
    if (strpart(catch_message, 1:18) == "Keyboard interrupt") {
      remove, _batch_state + ".running";
      _batch_quit;
    }
    _batch_error = catch_message;
    return [];
  }
  return job(file, out, params);
}

/* The message for NAME that came out short or empty: "no space left
   on device" when the file system of NAME has no room left (df). */
func _batch_space_message(name, what)
{
  dir = strpart(name, 1:strfind("/", name, back=1)(1));
  f = popen(swrite(format="df -P -k '%s' 2>/dev/null", dir), 0);
  lines = rdfile(f);
  close, f;
  free = -1;
  if (numberof(lines) >= 2) {
    words = strpart(lines(0), strword(lines(0), " ", 6));
    sread, words(4), free;
  }
  if (free == 0) return "cannot write " + name + ": no space left on device";
  return what + name;
}

/* 1 if the failure MESSAGE may go away by itself (a full disk): a plain
   run tries such a file again. */
func _batch_transient(message)
{
  m = strcase(0, message);
  return strglob("*no space left on device*", m) || strglob("*disk quota exceeded*", m);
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
  if (numberof(lines) < 3 || lines(1) != _batch_record_job() || lines(2) != "rastix batch record")
    return string(0);
  row = _batch_unescape(lines(3));
  prefix = _batch_row_prefix(i);
  if (strpart(row, 1:strlen(prefix)) != prefix) return string(0);
  if (_batch_row_failed(i, row) && (retry || _batch_transient(_batch_failure(i, row))))
    return string(0);
  for (k = 4; k <= numberof(lines); ++k)
    if (!open(_batch_outdir + "/" + lines(k), "rb", 1)) return string(0);
  return row;
}

/* The record of a processed file: the job, a check line, its summary row
   (line breaks escaped) and its outputs (names in OUTDIR), written last
   and atomically. */
func _batch_write_record(state, row, outputs)
{
  names = outputs;
  for (k = 1; k <= numberof(names); ++k)
    names(k) = strpart(names(k), strlen(_batch_outdir) + 2:0);
  _batch_write_lines, state + ".record.part",
    grow(_batch_record_job(), "rastix batch record", _batch_escape(row), names);
  rename, state + ".record.part", state + ".record";
}

/* The job as a record names it: a run without pictures is another job. */
func _batch_record_job(void)
{
  return _batch_job + (_batch_pictures ? "" : " pictures=0");
}

/* TEXT with backslashes and line breaks written as \\, \n and \r, so
   that it fits on one line; _batch_unescape undoes it. */
func _batch_escape(text)
{
  c = strchar(text)(1:-1);
  special = (c == '\\') | (c == '\n') | (c == '\r');
  if (noneof(special)) return text;
  out = array(char, numberof(c) + sum(special));
  at = indgen(numberof(c)) + special(cum)(1:-1) + special;   /* where each char goes */
  out(at) = c;
  k = where(special);
  out(at(k) - 1) = '\\';
  code = char(indgen(0:255));          /* \n -> n, \r -> r, \\ stays */
  code(1 + '\n') = 'n';
  code(1 + '\r') = 'r';
  out(at(k)) = code(1 + long(c(k)));
  return string(&out);
}

func _batch_unescape(text)
{
  c = strchar(text)(1:-1);
  if (noneof(c == '\\')) return text;
  out = array(char, numberof(c));
  n = 0;
  for (k = 1; k <= numberof(c); ++k) {
    if (c(k) == '\\' && k < numberof(c)) {
      ++k;
      out(++n) = (c(k) == 'n' ? '\n' : (c(k) == 'r' ? '\r' : c(k)));
    } else {
      out(++n) = c(k);
    }
  }
  return string(&out(1:n));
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

/* Writes LINES into the file NAME, checking that they all got there (a
   full disk truncates text files without a word). */
func _batch_write_lines(name, lines)
{
  f = create(name);
  write, f, format="%s\n", lines;
  close, f;
  f = open(name, "rb", 1);
  size = f ? sizeof(f) : -1;
  if (f) close, f;
  if (size != sum(strlen(lines) + 1)) {
    remove, name;
    error, _batch_space_message(name, "cannot write ");
  }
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

/* NAME as an absolute path without "//", "/./" or a trailing "/". */
func _batch_absolute(name)
{
  if (strpart(name, 1:1) != "/") name = get_cwd() + "/" + name;
  parts = strpart(name, strword(name, "/", 1 + strlen(name)));
  parts = _batch_select(parts, (strlen(parts) > 0) & (parts != "."));
  if (!numberof(parts)) return "/";
  path = "";
  for (k = 1; k <= numberof(parts); ++k) path += "/" + parts(k);
  return path;
}

/* The folder DIR as the system names it (links followed), or nil when
   it is no folder. */
func _batch_real_folder(dir)
{
  here = get_cwd();
  if (catch(0x02 | 0x08 | 0x10)) return [];
  real = cd(dir);
  cd, here;
  return _batch_absolute(real);
}

/* The input files: names as given, a folder replaced by its visible
   files sorted by name.  Folders inside a folder are not searched: one
   named like an image file is taken as an input (it then fails as a
   folder), the others are told about. */
func _batch_expand(inputs, outdir, quiet)
{
  files = [];
  out = _batch_real_folder(outdir);
  for (k = 1; k <= numberof(inputs); ++k) {
    dir = inputs(k);
    subdirs = [];
    names = lsdir(dir, subdirs);             /* files only, not folders */
    if (structof(names) == long) {           /* not a folder */
      grow, files, dir;
      continue;
    }
    if (!is_void(out) && _batch_real_folder(dir) == out)
      error, "the output folder " + outdir + " is also an input folder: give another output folder";
    while (strlen(dir) > 1 && strpart(dir, 0:0) == "/") dir = strpart(dir, 1:-1);
    prefix = dir == "/" ? "/" : dir + "/";
    if (numberof(subdirs)) subdirs = _batch_select(subdirs, strpart(subdirs, 1:1) != ".");
    if (numberof(subdirs)) {
      image_like = _batch_image_like(subdirs);
      grow, names, _batch_select(subdirs, image_like);
      other = where(!image_like);
      if (!quiet && numberof(other))
        write, format="batch: folder %s not searched (only the files of an input folder are)\n",
          prefix + subdirs(other);
    }
    if (is_void(names)) continue;            /* no file in the folder */
    names = _batch_select(names, strpart(names, 1:1) != ".");
    if (!numberof(names)) continue;
    grow, files, prefix + names(sort(names));
  }
  if (is_void(files)) error, "no input files";
  return files;
}

/* 1 for each of NAMES that ends like an image file's name. */
func _batch_image_like(names)
{
  lower = strcase(0, names);
  like = array(0, dimsof(names));
  for (k = 1; k <= numberof(_batch_image_suffixes); ++k)
    like |= strglob("*" + _batch_image_suffixes(k), lower);
  return like;
}
_batch_image_suffixes = [".png", ".jpg", ".jpeg", ".fits", ".fit", ".fts"];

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

/*---------------------------------------------------------------------------
 * The lock of an output folder: a folder made atomically, holding the
 * machine and process of its run.
 */

func _batch_lock(outdir)
{
  lock = outdir + "/.batch/lock";
  owner = swrite(format="%s %d", _batch_host(), _batch_process_id());
  for (attempt = 1; attempt <= 2; ++attempt) {
    if (!mkdir(lock)) {
      f = create(lock + "/owner");
      write, f, format="%s\n", owner;
      close, f;
      return;
    }
    f = open(lock + "/owner", "r", 1);
    held = f ? rdline(f) : string(0);
    if (f) close, f;
    host = string(0);
    pid = 0;
    if (held) sread, held, host, pid;
    if (held && host == _batch_host() && pid > 0 && _batch_alive(pid))
      error, "the output folder " + outdir + " is in use by another run (process " +
        swrite(format="%d", pid) + "): wait for it to end";
    if (held && host != _batch_host())
      error, "in use by a run on " + host +
        swrite(format=" (process %d): if it has stopped, remove ", pid) + lock;
    /* the run holding it has stopped */
    remove, lock + "/owner";
    rmdir, lock;
  }
  error, "cannot lock the output folder " + outdir;
}

func _batch_unlock(outdir)
{
  lock = outdir + "/.batch/lock";
  remove, lock + "/owner";
  rmdir, lock;
}

func _batch_host(void)
{
  f = open("/proc/sys/kernel/hostname", "r", 1);
  host = f ? rdline(f) : "localhost";
  if (f) close, f;
  return host;
}

/* A job process starts with this file as its script. */
_batch_argv = get_argv();
if (numberof(_batch_argv) >= 4 && _batch_argv(-2) == "--rastix-batch-job") {
  /* its settings give the path to the other include files */
  include, ["_batch_job_main, _batch_argv(-1), _batch_argv(0);"], 1;
} else if (!is_func(_page_file_kind)) {
  /* batch_read_image, by its full path beside this file */
  include, strpart(_batch_self, 1:strfind("/", _batch_self, back=1)(2)) + "image_files.i", 1;
}
