/* The documentation in image.i and page.i: every built-in of builtins/builtins.list is
   declared there with a DOCUMENT block and every declared one is in the
   list; every example in those blocks runs without error, and the results
   the examples state are compared.

   An example states a result by ending a line with "// -> VALUE": the line
   is an expression, or an assignment NAME = ..., and its value must equal
   VALUE (same dimensions and values; the element type is not compared,
   so "// -> 1" holds for an int). */
include, "image.i", 1;
include, "page.i", 1;

/* The names of builtins/builtins.list, in order. */
func builtin_names(void)
{
  lines = rdfile(test_source_dir + "builtins/builtins.list");
  keep = strgrep("^[A-Za-z_][A-Za-z_0-9]*$", lines);
  return lines(where(keep(2, ) > 0));
}

/* GOT equals WANT in dimensions and values. */
func docs_equal(got, want)
{
  if (is_void(got) || is_void(want)) return is_void(got) && is_void(want);
  if ((structof(got) == string) != (structof(want) == string)) return 0;
  dg = dimsof(got);
  dw = dimsof(want);
  if (numberof(dg) != numberof(dw) || anyof(dg != dw)) return 0;
  return allof(got == want);
}

func docs_compare(label, got, want)
{
  ok = docs_equal(got, want);
  _test_report, label, ok,
    (ok ? string(0) : "got " + _test_text(got) + ", want " + _test_text(want));
}

/* The lines of an example, with each "// -> VALUE" line turned into a
   comparison labelled LABEL. */
func docs_checked_example(label, lines)
{
  out = [];
  for (k = 1; k <= numberof(lines); ++k) {
    line = lines(k);
    arrow = strfind("// -> ", line);
    if (arrow(2) < 0) {
      grow, out, line;
      continue;
    }
    code = strtrim(strpart(line, 1:arrow(1)));
    want = strtrim(strpart(line, arrow(2)+1:0));
    if (strpart(code, 0:0) == ";") code = strpart(code, 1:-1);
    where_label = "\"" + label + ", line " + swrite(format="%d", k) + "\"";
    name = string(0);
    assigned = strgrep("^([A-Za-z_][A-Za-z_0-9]*) *=[^=]", code, sub=1);
    if (assigned(2) > 0) {
      grow, out, code + ";";
      code = strpart(code, assigned);
    }
    grow, out, "docs_compare, " + where_label + ", (" + code + "), (" + want + ");";
  }
  return out;
}

/* Runs the example LINES of LABEL, comparing the stated results. */
func docs_run_example(label, lines)
{
  if (!numberof(lines)) return;
  msg = error_of(docs_checked_example(label, lines));
  _test_report, "example of " + label, !msg, (msg ? "raised \"" + msg + "\"" : string(0));
}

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
  /* the example: lines after "Example:" up to "SEE ALSO:" or the end */
  example = [];
  in_example = 0;
  for (; j <= n && !strmatch(_docs(j), "*/"); ++j) {
    if (strmatch(_docs(j), "SEE ALSO:")) break;
    if (in_example) grow, example, _docs(j);
    if (strmatch(_docs(j), "Example:")) in_example = 1;
  }
  ++_docs_names;
  if (in_example) ++_docs_examples;
  docs_run_example, name, example;
}
for (k = 1; k <= numberof(_docs_listed); ++k)
  check, "declared " + _docs_listed(k), anyof(_docs_declared == _docs_listed(k));
write, format="%d names documented, %d with an example\n", _docs_names, _docs_examples;

/* page.i: every function of the page layer (the internal ones start with
   an underscore) and its structure have a DOCUMENT block and a working
   example. */
_docs = rdfile(find_in_path("page.i", takefirst=1));
n = numberof(_docs);
_docs_names = _docs_examples = 0;
for (i = 1; i <= n; ++i) {
  name = string(0);
  if (sread(_docs(i), format="func %[A-Za-z_0-9]", name) != 1 &&
      sread(_docs(i), format="struct %[A-Za-z_0-9]", name) != 1) continue;
  if (strpart(name, 1:1) == "_") continue;
  is_struct = strpart(_docs(i), 1:7) == "struct ";
  check, "page function " + name, is_struct || is_func(symbol_def(name)) == 1;
  /* a structure's block follows its closing brace */
  j = i + 1;
  if (is_struct) while (j < n && strpart(_docs(j), 1:1) != "}") ++j;
  if (is_struct) ++j;
  documented = j <= n && strmatch(_docs(j), "/* DOCUMENT");
  check, "documented " + name, documented;
  if (!documented) continue;
  example = [];
  in_example = 0;
  for (; j <= n && !strmatch(_docs(j), "*/"); ++j) {
    if (strmatch(_docs(j), "SEE ALSO:")) break;
    if (in_example) grow, example, _docs(j);
    if (strmatch(_docs(j), "Example:")) in_example = 1;
  }
  ++_docs_names;
  if (in_example) ++_docs_examples;
  docs_run_example, name, example;
}
write, format="%d page names documented, %d with an example\n", _docs_names, _docs_examples;
