/* The README: every ```yorick block runs without error, on its own, in a
   scratch folder where data/ is the bundled data folder, and the results
   it states with "// -> VALUE" are compared (as in the DOCUMENT examples);
   the list of built-ins and helpers names every built-in of
   builtins/builtins.list and every function of page.i. */
include, "image.i", 1;
include, "page.i", 1;
include, "docslib.i", 1;

_readme = rdfile(test_source_dir + "README.md");
_scratch = test_plugin_dir + "/readme-run/";
mkdirp, _scratch;
if (!open(_scratch + "data/page.png", "r", 1)) system, "ln -sfn " + test_source_dir + "data " + _scratch + "data";
_here = cd(_scratch);
_blocks = 0;
for (i = 1; i <= numberof(_readme); ++i) {
  if (_readme(i) != "```yorick") continue;
  for (j = i + 1; j <= numberof(_readme) && _readme(j) != "```"; ++j);
  ++_blocks;
  docs_run_example, swrite(format="README block at line %d", i + 1), _readme(i+1:j-1);
  i = j;
}
cd, _here;
check, "README has examples", _blocks >= 5;

/* the one-line list of built-ins and helpers */
_text = sum(_readme + "\n");
func readme_lists(name)
{
  return strmatch(_text, "`" + name + "(") || strmatch(_text, "`" + name + "`") ||
    strmatch(_text, "`" + name + ",");
}
_names = builtin_names();
for (k = 1; k <= numberof(_names); ++k) check, "README lists " + _names(k), readme_lists(_names(k));
_page = rdfile(find_in_path("page.i", takefirst=1));
for (k = 1; k <= numberof(_page); ++k) {
  name = string(0);
  if (sread(_page(k), format="func %[A-Za-z_0-9]", name) != 1 || strpart(name, 1:1) == "_") continue;
  check, "README lists " + name, readme_lists(name);
}

/* The Troubleshooting row of refused pixel types quotes the exact message
   of every built-in it names, for a complex and for a colour image. */
_row = _readme(where(strpart(_readme, 1:18) == "| \"bad pixel type\"")(1));
_cell = strpart(_row, 2:strfind("|", _row, 1)(1));
_quoted = [];
for (_rest = _cell; ; ) {
  q = strfind("\"", _rest, n=2);
  if (q(4) < 0) break;
  grow, _quoted, strpart(_rest, q(2)+1:q(3));
  _rest = strpart(_rest, q(4)+1:0);
}
z = array(1i, 6, 6);
c = array(char, 3, 6, 6);
_calls = ["img_morph_erosion(IMG, 1)", "img_segmentation_new(IMG, 0)",
          "img_detect_spot(IMG, 1.0, 0.5, 0.25, 10.0, 1, 1)", "img_estimate_noise(IMG)",
          "img_extract_rectangle(IMG, 3, 3)", "img_local_threshold(IMG, 1, 1.0)"];
for (k = 1; k <= numberof(_calls); ++k)
  for (t = 1; t <= 2; ++t) {
    code = streplace(_calls(k), strfind("IMG", _calls(k)), ["z", "c"](t));
    got = error_of(code);
    check, "Troubleshooting quotes what " + code + " raises (" + (got ? got : "nothing") + ")",
      got && anyof(_quoted == got);
  }
