/* The documentation in image.i: every declared built-in exists and has a
   DOCUMENT block, and every example in those blocks runs without error. */
include, "image.i", 1;

_docs_file = find_in_path("image.i", takefirst=1);
_docs = rdfile(_docs_file);
n = numberof(_docs);
_docs_names = _docs_examples = 0;
for (i = 1; i <= n; ++i) {
  name = string(0);
  if (sread(_docs(i), format="extern %[A-Za-z_0-9]", name) != 1) continue;
  check, "builtin " + name, is_func(symbol_def(name)) == 2;
  check, "documented " + name, i < n && strmatch(_docs(i + 1), "/* DOCUMENT");
  /* the example: lines after "Example:" up to "SEE ALSO:" or the end */
  example = [];
  in_example = 0;
  for (j = i + 1; j <= n && !strmatch(_docs(j), "*/"); ++j) {
    if (strmatch(_docs(j), "SEE ALSO:")) break;
    if (in_example) grow, example, _docs(j);
    if (strmatch(_docs(j), "Example:")) in_example = 1;
  }
  ++_docs_names;
  if (in_example) ++_docs_examples;
  if (numberof(example)) {
    msg = error_of(example);
    _test_report, "example of " + name, !msg, (msg ? "raised \"" + msg + "\"" : string(0));
  }
}
write, format="%d built-ins documented, %d with an example\n", _docs_names, _docs_examples;
