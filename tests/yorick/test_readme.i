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
