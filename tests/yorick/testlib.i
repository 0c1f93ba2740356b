/* testlib.i -- checks for the built-in tests.

   check, name, cond              passes when COND is true
   check_same, name, got, want    passes when GOT and WANT have the same
                                  element type, dimensions and values
                                  (NaN equal to NaN)
   check_error, name, code, msg   passes when evaluating the statement(s)
                                  CODE (a string, or an array of lines)
                                  raises exactly the message MSG
   test_summary                   prints "N passed, N failed" and fails
                                  the run if any check failed */

_test_passed = 0;
_test_failed = 0;

func _test_report(name, ok, detail)
{
  extern _test_passed, _test_failed;
  if (ok) {
    _test_passed += 1;
  } else {
    _test_failed += 1;
    write, format="FAIL %s%s\n", name, (detail ? ": " + detail : "");
  }
}

func check(name, cond)
{
  _test_report, name, (cond ? 1 : 0), string(0);
}

func _test_text(x)
{
  if (is_void(x)) return "[]";
  if (structof(x) == string) return "\"" + x(*)(1) + "\"" + (numberof(x) > 1 ? "..." : "");
  if (!is_array(x)) return typeof(x);
  s = typeof(x) + "(" + sum(swrite(format="%d,", dimsof(x))) + ")";
  if (numberof(x) <= 8) s += "[" + sum(swrite(format="%g ", double(x(*)))) + "]";
  return s;
}

func same_values(got, want)
{
  if (is_void(got) || is_void(want)) return is_void(got) && is_void(want);
  if (structof(got) != structof(want)) return 0;
  dg = dimsof(got);
  dw = dimsof(want);
  if (numberof(dg) != numberof(dw) || anyof(dg != dw)) return 0;
  if (structof(got) == string) return allof(got == want);
  if (structof(got) == float || structof(got) == double) {
    nan_g = (got != got);
    nan_w = (want != want);
    if (anyof(nan_g != nan_w)) return 0;
    k = where(!nan_g);
    return !numberof(k) || allof(got(k) == want(k));
  }
  return allof(got == want);
}

func check_same(name, got, want)
{
  ok = same_values(got, want);
  _test_report, name, ok, (ok ? string(0) :
                           "got " + _test_text(got) + ", want " + _test_text(want));
}

/* Evaluates CODE (one or more statements, as a string) and returns the
   message it raised, or string(0) if it raised none. */
func error_of(code)
{
  if (catch(-1)) return catch_message;
  include, grow("func _test_body(void) {", code, "}"), 1;
  _test_body;
  return string(0);
}

func check_error(name, code, msg)
{
  got = error_of(code);
  ok = !is_void(got) && got == msg;
  _test_report, name, ok,
    (ok ? string(0) : "\"" + code + "\" raised " +
     (got ? "\"" + got + "\"" : "no error") + ", want \"" + msg + "\"");
}

func test_summary
{
  write, format="%d passed, %d failed\n", _test_passed, _test_failed;
  if (_test_failed) error, "some checks failed";
}
