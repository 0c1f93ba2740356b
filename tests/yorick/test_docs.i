/* The documentation in image.i and page.i: every declared built-in and
   every function of the page layer exists and has a DOCUMENT block, and every
   example in those blocks runs without error. */
include, "image.i", 1;
include, "page.i", 1;

/* Checks the declarations of FILE that match FORMAT (a sread format
   reading the name), whose symbols must be of kind KIND (is_func). */
func _docs_check(file, format, kind)
{
  extern _docs_names, _docs_examples;
  docs = rdfile(find_in_path(file, takefirst=1));
  n = numberof(docs);
  for (i = 1; i <= n; ++i) {
    name = string(0);
    if (sread(docs(i), format=format, name) != 1) continue;
    if (strpart(name, 1:1) == "_") continue;      /* internal helpers */
    check, "defined " + name, is_func(symbol_def(name)) == kind;
    check, "documented " + name, i < n && strmatch(docs(i + 1), "/* DOCUMENT");
    /* the example: lines after "Example:" up to "SEE ALSO:" or the end */
    example = [];
    in_example = 0;
    for (j = i + 1; j <= n && !strmatch(docs(j), "*/"); ++j) {
      if (strmatch(docs(j), "SEE ALSO:")) break;
      if (in_example) grow, example, docs(j);
      if (strmatch(docs(j), "Example:")) in_example = 1;
    }
    ++_docs_names;
    if (in_example) ++_docs_examples;
    if (numberof(example)) {
      msg = error_of(example);
      _test_report, "example of " + name, !msg, (msg ? "raised \"" + msg + "\"" : string(0));
    }
  }
}

_docs_names = _docs_examples = 0;
_docs_check, "image.i", "extern %[A-Za-z_0-9]", 2;
write, format="%d built-ins documented, %d with an example\n", _docs_names, _docs_examples;
_docs_names = _docs_examples = 0;
_docs_check, "page.i", "func %[A-Za-z_0-9]", 1;
write, format="%d page functions documented, %d with an example\n", _docs_names, _docs_examples;
