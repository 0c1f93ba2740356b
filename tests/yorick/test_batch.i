/* The batch runner (batch.i), serially in this interpreter: a small
   generated corpus with broken files, the summary in input order, safe
   output names, resuming, forcing, files left by a run that stopped, and
   jobs of one's own. */
include, "png.i", 1;
include, "jpeg.i", 1;
include, "fits.i", 1;
include, "ieee.i", 1;
include, "page.i", 1;
include, "batch.i", 1;

func batch_test_tree_remove(dir)
{
  files = lsdir(dir, subdirs);
  if (is_array(files) && structof(files) == long) return;   /* no folder */
  for (k = 1; k <= numberof(files); ++k) remove, dir + "/" + files(k);
  for (k = 1; k <= numberof(subdirs); ++k) batch_test_tree_remove, dir + "/" + subdirs(k);
  rmdir, dir;
}

/* The files of the folder DIR, without its folders. */
func batch_test_files(dir)
{
  subdirs = [];
  return lsdir(dir, subdirs);
}

func batch_test_bytes(name)
{
  f = open(name, "rb", 1);
  if (!f) return [];
  n = sizeof(f);
  c = array(char, max(n, 1));
  if (n) _read, f, 0, c;
  close, f;
  return n ? c : [];
}

_bt_time = 0;
_bt_stamp = timestamp(_bt_time);
_bt_root = (get_env("TMPDIR") ? get_env("TMPDIR") : "/tmp") +
  swrite(format="/rastix-test-batch-%d-%d", _bt_time, long(random() * 1e9));
batch_test_tree_remove, _bt_root;
_bt_in = _bt_root + "/in";
mkdirp, _bt_in + "/sub";

/* The corpus: the same sky as FITS, PNG and colour JPEG, a
   truncated PNG, a text file, and an unsafe name. */
sky = array(20.0, 48, 32);
sky(10, 12) = 900.0;
sky(30, 20) = 700.0;
fits_write, _bt_in + "/a.fits", sky, overwrite=1;
png_write, _bt_in + "/b.png", char(min(sky, 255.0));
jpeg_write, _bt_in + "/c.jpg", char(min(sky, 255.0))(-:1:3, , ), , 95;
whole = batch_test_bytes(_bt_in + "/b.png");
f = open(_bt_in + "/d.png", "wb");
_write, f, 0, whole(1:60);                       /* truncated */
close, f;
f = create(_bt_in + "/e.fits");
write, f, "not a picture at all";
close, f;
png_write, _bt_in + "/sub/b$ (copy).png", char(min(sky, 255.0));

/* Output names: safe characters only, no hidden or summary name, each
   name once, in input order. */
check_same, "output names",
  _batch_output_names(["x/a.png", "y/a.png", "a-2.fits", "../../etc/p w$.png", ".hidden",
                       "summary.png", "noext", "dir/", "a.b.c.png"]),
  ["a", "a-2", "a-2-2", "p_w_", "_hidden", "file-summary", "noext", "file", "a.b.c"];

_bt_out = _bt_root + "/out";
counts = batch_run("sky", [_bt_in, _bt_in + "/sub/b$ (copy).png"], _bt_out,
                   params=[1, 0.5, 0.25, 300], quiet=1);
check_same, "sky: done, skipped, failed", counts, [4, 0, 2];
summary = rdfile(_bt_out + "/summary.csv");
check_same, "sky: summary in input order", summary(1:3),
  ["file,output,status,message,width,height,spots",
   _bt_in + "/a.fits,a,done,,48,32,2",
   _bt_in + "/b.png,b,done,,48,32,2"];
check, "sky: colour JPEG", strglob(_bt_in + "/c.jpg,c,done,,48,32,*", summary(4));
check_same, "sky: failed rows", summary(5:7),
  [_bt_in + "/d.png,d,failed,img_read: " + _bt_in + "/d.png is damaged or truncated (unexpected end of file),,,",
   _bt_in + "/e.fits,e,failed,\"not a PNG, JPEG or FITS image\",,,",
   _bt_in + "/sub/b$ (copy).png,b___copy_,done,,48,32,2"];
check_same, "sky: catalogue", rdfile(_bt_out + "/a.spots.csv"),
  ["x,y,value", "10,12,900", "30,20,700"];
check, "sky: rings picture", dimsof(png_read(_bt_out + "/a.rings.png"))(2) == 3;
check, "sky: no output of a failed file", !open(_bt_out + "/d.rings.png", "r", 1);
listing = batch_test_files(_bt_out);
check, "sky: no temporary file left", noneof(strpart(listing, 1:1) == ".") && noneof(strglob("*.part", listing));

/* Resuming: nothing is redone, the summary is the same to the byte. */
before = batch_test_bytes(_bt_out + "/summary.csv");
remove, _bt_out + "/summary.csv";
counts = batch_run("sky", [_bt_in, _bt_in + "/sub/b$ (copy).png"], _bt_out,
                   params=[1, 0.5, 0.25, 300], quiet=1);
check_same, "resume: all skipped", counts, [4, 6, 2];
check_same, "resume: same summary", batch_test_bytes(_bt_out + "/summary.csv"), before;

/* A missing output, a record of another file, a file left being
   processed: each is processed again; one left twice is failed. */
remove, _bt_out + "/b.rings.png";
f = create(_bt_out + "/.batch/c.running");
write, f, "1";
close, f;
f = create(_bt_out + "/.batch/a.running");
write, f, "2";
close, f;
_batch_pending = [];
counts = batch_run("sky", [_bt_in, _bt_in + "/sub/b$ (copy).png"], _bt_out,
                   params=[1, 0.5, 0.25, 300], quiet=1);
check_same, "stopped runs: counts", counts, [3, 4, 3];
check, "missing output: written again", open(_bt_out + "/b.rings.png", "r", 1);
check, "file left once: done again", !open(_bt_out + "/.batch/c.running", "r", 1);
summary = rdfile(_bt_out + "/summary.csv");
check_same, "file left twice: failed", summary(2),
  _bt_in + "/a.fits,a,failed,processing stopped 2 runs (crash or interruption); retry=1 runs it again,,,";
counts = batch_run("sky", [_bt_in, _bt_in + "/sub/b$ (copy).png"], _bt_out,
                   params=[1, 0.5, 0.25, 300], retry=1, quiet=1);
check_same, "retry: failed files redone", counts, [4, 3, 2];
check_same, "retry: summary back", batch_test_bytes(_bt_out + "/summary.csv"), before;
counts = batch_run("sky", _bt_in + "/a.fits", _bt_root + "/out-a", quiet=1);
counts = batch_run("sky", _bt_in + "/a.fits", _bt_root + "/out-a", force=1, quiet=1);
check_same, "force: redone", counts, [1, 0, 0];

/* Jobs of one's own, loaded by the job processes: errors, wrong
   results, outputs not written, quit and a time limit fail that file
   only. */
_bt_job = _bt_root + "/own-job.i";
f = create(_bt_job);
write, f, format="%s\n", [
  "func bt_size(file, out, params)",
  "{",
  "  img = batch_read_image(file);",
  "  if (params(1) == 2 && strglob(\"*c.jpg\", file)) error, \"no JPEG today\";",
  "  if (params(1) == 3 && strglob(\"*c.jpg\", file)) return 42;",
  "  name = batch_output(out, \".size.txt\");",
  "  if (params(1) == 4 && strglob(\"*c.jpg\", file)) return \"0,0\";",
  "  if (params(1) == 5 && strglob(\"*c.jpg\", file)) quit;",
  "  if (params(1) == 6 && strglob(\"*c.jpg\", file)) for (;;) img = img;",
  "  if (params(1) == 7 && strglob(\"*c.jpg\", file)) system, swrite(format=\"kill -KILL %d\", _batch_process_id());",
  "  if (params(1) == 8 && strglob(\"*c.jpg\", file)) { close, create(name); return \"0,0\"; }",
  "  f = create(name);",
  "  write, f, format=\"%d\\n\", numberof(img);",
  "  close, f;",
  "  return swrite(format=\"%d,%d\", img_get_width(img), img_get_height(img));",
  "}"];
close, f;
_bt_own = [_bt_in + "/b.png", _bt_in + "/c.jpg"];
table = [["by function", "1", "b,done,,48,32", "c,done,,48,32"],
         ["error", "2", "b,done,,48,32", "c,failed,no JPEG today,,"],
         ["not a string", "3", "b,done,,48,32", "c,failed,the job returned something other than a string,,"],
         ["output not written", "4", "b,done,,48,32", "c,failed,the job did not write " + _bt_root + "/own/c.size.txt,,"],
         ["quit", "5", "b,done,,48,32", "c,failed,the job called quit,,"],
         ["time limit", "6", "b,done,,48,32", "c,failed,timed out after 1 s (--timeout),,"],
         ["process killed", "7", "b,done,,48,32", "c,failed,the process running the job ended while processing this file,,"],
         ["empty output", "8", "b,done,,48,32", "c,failed,the job wrote nothing to " + _bt_root + "/own/c.size.txt,,"]];
for (k = 1; k <= dimsof(table)(3); ++k) {
  p = 0.0;
  sread, table(2, k), p;
  counts = batch_run("bt_size", _bt_own, _bt_root + "/own", params=p, load=_bt_job,
                     columns="width,height", force=1, quiet=1, timeout=1);
  rows = rdfile(_bt_root + "/own/summary.csv");
  check_same, "own job " + table(1, k), rows,
    ["file,output,status,message,width,height", _bt_own(1) + "," + table(3, k),
     _bt_own(2) + "," + table(4, k)];
  check, "own job " + table(1, k) + ": nothing half-written left",
    noneof(strpart(batch_test_files(_bt_root + "/own"), 1:1) == ".");
}
check_same, "own job output", rdfile(_bt_root + "/own/b.size.txt"), ["1536"];
check_error, "unknown job: one error before any file",
  "batch_run, \"bt_nothing\", _bt_own, _bt_root + \"/none\", quiet=1",
  "no job bt_nothing: the jobs are \"pages\" and \"sky\", or a function of your own defined in a file given with load=";
check, "unknown job: no summary", !open(_bt_root + "/none/summary.csv", "r", 1);
mkdirp, _bt_root + "/empty";
check_error, "no input", "batch_run, \"sky\", _bt_root + \"/empty\", _bt_root + \"/none\"",
  "no input files";
check_error, "output folder = input folder",
  "batch_run, \"sky\", _bt_in + \"/sub/\", _bt_in + \"/sub\", quiet=1",
  "the output folder " + _bt_in + "/sub is also an input folder: give another output folder";
check_error, "bad time limit", "batch_run, \"sky\", _bt_own, _bt_root + \"/none\", timeout=-1",
  "TIMEOUT must be a number of seconds";

/* One run at a time in an output folder: a live run's lock refuses a
   second run; a stopped run's lock is taken over. */
mkdirp, _bt_root + "/locked/.batch/lock";
f = create(_bt_root + "/locked/.batch/lock/owner");
write, f, format="%s %d\n", _batch_host(), _batch_read_count("/proc/1/stat");
close, f;
check_error, "lock held by a live run",
  "batch_run, \"sky\", _bt_own(1), _bt_root + \"/locked\", quiet=1",
  "the output folder " + _bt_root + "/locked is in use by another run (process 1): wait for it to end";
f = create(_bt_root + "/locked/.batch/lock/owner");
write, f, format="%s %d\n", "elsewhere", 1;
close, f;
check_error, "lock held on another machine",
  "batch_run, \"sky\", _bt_own(1), _bt_root + \"/locked\", quiet=1",
  "in use by a run on elsewhere (process 1): if it has stopped, remove " + _bt_root + "/locked/.batch/lock";
f = create(_bt_root + "/locked/.batch/lock/owner");
write, f, format="%s %d\n", _batch_host(), 999999999;
close, f;
check_same, "lock of a stopped run taken over",
  batch_run("sky", _bt_own(1), _bt_root + "/locked", quiet=1), [1, 0, 0];
check, "lock released", !open(_bt_root + "/locked/.batch/lock/owner", "r", 1);

/* Odd names: a line break, quotes and a leading dash stay one row and
   are skipped by the next run; a folder named like an image fails. */
_bt_odd = _bt_root + "/odd";
mkdirp, _bt_odd + "/x.png";
png_write, _bt_odd + "/line\nbreak.png", char(min(sky, 255.0));
png_write, _bt_odd + "/-dash \"q\".png", char(min(sky, 255.0));
counts = batch_run("sky", _bt_odd, _bt_root + "/odd-out", params=[1, 0.5, 0.25, 300], quiet=1);
check_same, "odd names: counts", counts, [2, 0, 1];
rows = rdfile(_bt_root + "/odd-out/summary.csv");
check_same, "odd names: rows", rows(2:),
  ["\"" + _bt_odd + "/-dash \"\"q\"\".png\",-dash__q_,done,,48,32,2",
   "\"" + _bt_odd + "/line", "break.png\",line_break,done,,48,32,2",
   _bt_odd + "/x.png,x,failed,is a folder,,,"];
counts = batch_run("sky", _bt_odd, _bt_root + "/odd-out", params=[1, 0.5, 0.25, 300], quiet=1);
check_same, "odd names: nothing redone", counts, [2, 3, 1];

/* Half a JPEG fails, with the reader's reason. */
whole = batch_test_bytes(_bt_in + "/c.jpg");
mkdirp, _bt_root + "/half";
f = open(_bt_root + "/half/half.jpg", "wb");
_write, f, 0, whole(1:numberof(whole) / 2);
close, f;
counts = batch_run("sky", _bt_root + "/half", _bt_root + "/half-out", params=[1, 0.5, 0.25, 300], quiet=1);
check_same, "half a JPEG: failed", counts, [0, 0, 1];
check, "half a JPEG: the reader's words",
  strglob(_bt_root + "/half/half.jpg,half,failed,img_read: " + _bt_root + "/half/half.jpg is damaged or truncated*",
          rdfile(_bt_root + "/half-out/summary.csv")(2));

/* The helpers refuse what they cannot draw with their own words. */
rgb = array(char, 3, 20, 10);
errors = [["batch_picture, 5.0", "batch_picture: expecting a grey image (a 2-D array of numbers)"],
          ["batch_picture, [\"a\", \"b\"](, -:1:2)", "batch_picture: expecting a grey image (a 2-D array of numbers)"],
          ["batch_picture, array(1.0, 2, 2, 2)", "batch_picture: expecting a grey image (a 2-D array of numbers)"],
          ["batch_draw_rings, rgb, [5], [5], 0, [1, 2, 3]", "batch_draw_rings: bad radius (expecting a number from 0 to 1e5, 0 excluded)"],
          ["batch_draw_rings, rgb, [5], [5], 1e19, [1, 2, 3]", "batch_draw_rings: bad radius (expecting a number from 0 to 1e5, 0 excluded)"],
          ["batch_draw_rings, rgb, [5], [5], \"3\", [1, 2, 3]", "batch_draw_rings: bad radius (expecting a number from 0 to 1e5, 0 excluded)"],
          ["batch_draw_rings, rgb, [5, 6], [5], 3, [1, 2, 3]", "batch_draw_rings: bad centres (expecting X and Y of the same length)"],
          ["batch_draw_rings, rgb, [5], [5], 3, [1, 2]", "batch_draw_rings: bad colour (expecting 3 numbers from 0 to 255)"],
          ["batch_draw_rings, array(char, 20, 10), [5], [5], 3, [1, 2, 3]", "batch_draw_rings: bad picture (expecting 3 x W x H char)"]];
for (k = 1; k <= dimsof(errors)(3); ++k) check_error, errors(1, k), errors(1, k), errors(2, k);
nan = array(0.0, 3, 2);
ieee_set, nan, 2;
check_same, "all-NaN picture is black", batch_picture(nan)(*), array(char, 18);
batch_draw_rings, rgb, [], [], 3, [1, 2, 3];
check_same, "no centres, nothing drawn", rgb(*), array(char, 600);

/* The sky job's default threshold follows the field's background and
   noise: on a bright, noisy background only the stars are spots. */
random_seed, 0.5;
field = 1000.0 + 12.0 * random_n(256, 256);
stars = [[40, 50], [128, 128], [200, 31], [77, 210], [230, 230]];
for (k = 1; k <= 5; ++k) field(stars(1, k), stars(2, k)) += 400.0;
fits_write, _bt_in + "/bright.fits", float(field), overwrite=1;
counts = batch_run("sky", _bt_in + "/bright.fits", _bt_root + "/bright", quiet=1);
check_same, "sky default threshold: the 5 stars, no noise peak",
  rdfile(_bt_root + "/bright/summary.csv")(2), _bt_in + "/bright.fits,bright,done,,256,256,5";

/* The pages job on a small page: a rising line of characters. */
page = array(char(230), 300, 120);
for (k = 0; k < 12; ++k) page(21 + 20 * k : 32 + 20 * k, 81 - k : 96 - k) = 20;
png_write, _bt_in + "/page.png", page;
counts = batch_run("pages", _bt_in + "/page.png", _bt_root + "/pages", quiet=1);
check_same, "pages: counts", counts, [1, 0, 0];
rows = rdfile(_bt_root + "/pages/summary.csv");
check_same, "pages: header", rows(1), "file,output,status,message,width,height,lines,skew";
check, "pages: one line, rising", strglob(_bt_in + "/page.png,page,done,,300,120,1,2.*", rows(2));
check_same, "pages: lines table", numberof(rdfile(_bt_root + "/pages/page.lines.csv")), 2;
check, "pages: straightened page", is_image(png_read(_bt_root + "/pages/page.page.png")) == 1;
check, "pages: boxes", dimsof(png_read(_bt_root + "/pages/page.boxes.png"))(2) == 3;

batch_test_tree_remove, _bt_root;
