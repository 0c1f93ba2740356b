/* The documentation in image.i, image_files.i, page.i and batch.i: every built-in of builtins/builtins.list is
   declared there with a DOCUMENT block and every declared one is in the
   list; every example in those blocks runs without error, and the results
   the examples state ("// -> VALUE", see docslib.i) are compared. */
include, "image.i", 1;
include, "page.i", 1;
include, "docslib.i", 1;

_docs_file = find_in_path("image.i", takefirst=1);
_docs = rdfile(_docs_file);
_docs_listed = builtin_names();
n = numberof(_docs);
_docs_names = _docs_examples = 0;
_docs_declared = [];
for (i = 1; i <= n; ++i) {
  name = string(0);
  if (sread(_docs(i), format="extern %[A-Za-z_0-9]", name) != 1 &&
      sread(_docs(i), format="local %[A-Za-z_0-9]", name) != 1) continue;
  is_extern = strpart(_docs(i), 1:7) == "extern ";
  /* a group of local lines shares one DOCUMENT block */
  if (!is_extern && i > 1 && strpart(_docs(i - 1), 1:6) == "local ") continue;
  if (is_extern) {
    grow, _docs_declared, name;
    check, "builtin " + name, is_func(symbol_def(name)) == 2;
    check, "listed " + name, anyof(_docs_listed == name);
  }
  /* the DOCUMENT block follows the declaration (after more local lines) */
  j = i + 1;
  while (!is_extern && j < n && strpart(_docs(j), 1:6) == "local ") ++j;
  documented = j <= n && strmatch(_docs(j), "/* DOCUMENT");
  check, "documented " + name, documented || !is_extern;
  if (!documented) continue;
  example = docs_example(_docs, j);
  ++_docs_names;
  if (!is_void(example)) ++_docs_examples;
  docs_run_example, name, example;
}
for (k = 1; k <= numberof(_docs_listed); ++k)
  check, "declared " + _docs_listed(k), anyof(_docs_declared == _docs_listed(k));
write, format="%d names documented, %d with an example\n", _docs_names, _docs_examples;

/* image_files.i, page.i and batch.i: every function of the users' layers (the internal
   ones start with an underscore) and its structure have a DOCUMENT block
   and a working example. */
include, "png.i", 1;
include, "jpeg.i", 1;
include, "fits.i", 1;
include, "batch.i", 1;
for (_docs_file_index = 1; _docs_file_index <= 3; ++_docs_file_index) {
_docs_layer = ["image_files.i", "page.i", "batch.i"](_docs_file_index);
_docs = rdfile(find_in_path(_docs_layer, takefirst=1));
n = numberof(_docs);
_docs_names = _docs_examples = 0;
for (i = 1; i <= n; ++i) {
  name = string(0);
  if (sread(_docs(i), format="func %[A-Za-z_0-9]", name) != 1 &&
      sread(_docs(i), format="struct %[A-Za-z_0-9]", name) != 1) continue;
  if (strpart(name, 1:1) == "_") continue;
  is_structure = strpart(_docs(i), 1:7) == "struct ";
  check, _docs_layer + " function " + name, is_structure || is_func(symbol_def(name)) == 1;
  /* a structure's block follows its closing brace */
  j = i + 1;
  if (is_structure) while (j < n && strpart(_docs(j), 1:1) != "}") ++j;
  if (is_structure) ++j;
  documented = j <= n && strmatch(_docs(j), "/* DOCUMENT");
  check, "documented " + name, documented;
  if (!documented) continue;
  example = docs_example(_docs, j);
  ++_docs_names;
  if (!is_void(example)) ++_docs_examples;
  docs_run_example, name, example;
}
write, format="%s: %d names documented, %d with an example\n", _docs_layer,
  _docs_names, _docs_examples;
}
