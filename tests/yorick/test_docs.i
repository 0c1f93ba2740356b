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

/* The index, `help, rastix`: it names every built-in of image.i and every
   function and structure of page.i and batch.i (internal names, starting
   with an underscore, aside), and nothing else of the form img_, page_ or
   batch_. */
func _docs_words(lines)
{
  words = [];
  for (k = 1; k <= numberof(lines); ++k) {
    rest = lines(k);
    for (;;) {
      w = strtok(rest, " \t,.;:()");
      if (!w(1)) break;
      grow, words, w(1);
      rest = w(2);
      if (!rest) break;
    }
  }
  return words;
}
_docs = rdfile(find_in_path("image.i", takefirst=1));
first = where(_docs == "func rastix(void)");
check, "image.i defines rastix", numberof(first) == 1;
last = first(1) + where(strmatch(_docs(first(1):), "*/"))(1) - 1;
indexed = _docs_words(_docs(first(1) + 1 : last));
wanted = [];
for (_docs_file_index = 1; _docs_file_index <= 4; ++_docs_file_index) {
  lines = rdfile(find_in_path(["image.i", "image_files.i", "page.i", "batch.i"](_docs_file_index), takefirst=1));
  for (i = 1; i <= numberof(lines); ++i) {
    name = string(0);
    if (sread(lines(i), format="extern %[A-Za-z_0-9]", name) != 1 &&
        sread(lines(i), format="func %[A-Za-z_0-9]", name) != 1 &&
        sread(lines(i), format="struct %[A-Za-z_0-9]", name) != 1) continue;
    if (strpart(name, 1:1) != "_" && name != "rastix") grow, wanted, name;
  }
}
for (k = 1; k <= numberof(wanted); ++k)
  check, "the index names " + wanted(k), anyof(indexed == wanted(k));
for (k = 1; k <= numberof(indexed); ++k)
  if (strgrep("^(img|page|batch)_", indexed(k))(2) > 0)
    check, "the index names only what exists: " + indexed(k), anyof(wanted == indexed(k));
check, "rastix is a function", is_func(rastix) == 1;
