/* docslib.i -- running documentation examples and comparing the results
   they state.

   An example states a result by ending a line with "// -> VALUE": the line
   is an expression, or an assignment NAME = ..., and its value must equal
   VALUE (same dimensions and values; the element type is not compared,
   so "// -> 1" holds for an int).

   docs_run_example, LABEL, LINES     runs the example, one check a result
   docs_example(LINES, J)             the example of a DOCUMENT block
   builtin_names()                    the names of builtins/builtins.list */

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

/* GOT equals WANT; a char result is also stated as Yorick prints it
   (`[[0x2c,0xff]]`, not `[[44, 255]]`): TEXT, the stated value, is then
   compared with print's output, spaces aside. */
func docs_compare(label, got, want, text)
{
  ok = docs_equal(got, want);
  if (ok && structof(got) == char && text) {
    printed = print(got);
    printed = (numberof(printed) > 1 ? sum(printed) : printed(1));
    ok = strtrim(streplace(printed, strfind(" ", printed, n=1000), ""), 3) ==
         streplace(text, strfind(" ", text, n=1000), "");
    if (!ok) {
      _test_report, label, 0, "a char result is stated as " + text + ", Yorick prints " + printed;
      return;
    }
  }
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
    text = (strmatch(want, "\"") || strmatch(want, "\\")) ? "string(0)" : "\"" + want + "\"";
    grow, out, "docs_compare, " + where_label + ", (" + code + "), (" + want + "), " + text + ";";
  }
  return out;
}

/* The example of the DOCUMENT block that starts at line J of LINES: the
   lines after "Example:" up to "SEE ALSO:" or the end of the block; nil
   when it has none. */
func docs_example(lines, j)
{
  example = [];
  in_example = 0;
  for (n = numberof(lines); j <= n && !strmatch(lines(j), "*/"); ++j) {
    if (strmatch(lines(j), "SEE ALSO:")) break;
    if (in_example) grow, example, lines(j);
    if (strmatch(lines(j), "Example:")) {
      in_example = 1;
      example = [string(0)];
    }
  }
  return numberof(example) > 1 ? example(2:0) : [];
}

/* Runs the example LINES of LABEL, comparing the stated results. */
func docs_run_example(label, lines)
{
  if (!numberof(lines)) return;
  msg = error_of(docs_checked_example(label, lines));
  _test_report, "example of " + label, !msg, (msg ? "raised \"" + msg + "\"" : string(0));
}
