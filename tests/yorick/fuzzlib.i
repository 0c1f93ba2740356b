/* fuzzlib.i -- the built-in fuzzer: calls built-ins many times with random
   argument lists and checks that each call either returns or raises one of
   the messages it may raise.

   A table entry (fz_entry) names a built-in, the kinds of its positional
   arguments, and the messages it may raise besides the interpreter's own
   argument errors.  For each call the fuzzer draws an argument count
   (mostly the right one), and for each argument either a plausible value of
   its kind or an arbitrary value of any Yorick type; sometimes it adds a
   keyword.  After every call it checks that the values around the call on
   the interpreter stack are intact and that no handle gained or lost a
   reference.

   Kinds: "img" an image of any pixel type, "int" an integer scalar,
   "real" a real scalar, "nilint" nil or an integer, "any" anything;
   fz_kind adds more (see fz_plausible). */

include, "ieee.i", 1;

/* ---------------------------------------------------------------- random */

/* A uniform integer in 1..N (COUNT of them when given). */
func fz_pick(n, count) { return long(random(count) * n) + 1; }
func fz_chance(p) { return random() < p; }

_fz_nan = [0.0, 0.0, 0.0];  /* ieee_set changes arrays, not scalars */
ieee_set, _fz_nan, [2, 1, -1];
_fz_pinf = _fz_nan(2);
_fz_ninf = _fz_nan(3);
_fz_nan = _fz_nan(1);
/* Reals that break careless arithmetic. */
fz_special_reals = [_fz_nan, _fz_pinf, _fz_ninf, -0.0, 0.0, 1.0, -1.0, 0.5,
                    1.7976931348623157e308, -1.7976931348623157e308,
                    8.98846567431158e307, 2.2250738585072014e-308, 2.2250738585072014e-308 / 2.0^52,
                    2147483648.0, -2147483649.0, 9.223372036854775808e18,
                    1.8446744073709552e19, 1e300, 3.4028235e38, 255.5];
/* Integers at the edges of every width and of image sizes. */
fz_special_ints = [0, 1, -1, 2, 3, 4, 5, -2, 7, 255, 256, -128, 32767, 32768,
                   65535, 65536, 2147483647, 2147483648, -2147483648,
                   4294967295, 4294967296, 9223372036854775807,
                   -9223372036854775807 - 1, 1000000000000];

fz_special_floats = float([_fz_nan, _fz_pinf, _fz_ninf, -0.0, 0.0, 1.0, -1.0, 0.5,
                           3.4028234663852886e38, -3.4028234663852886e38,
                           1.1754943508222875e-38, 2147483648.0, 2147483520.0,
                           9.223372036854775808e18, 1.8446744073709552e19,
                           16777217.0, 255.5]);

func fz_real_scalar(void)
{
  if (fz_chance(0.5)) return fz_special_reals(fz_pick(numberof(fz_special_reals)));
  return (random() - 0.5) * 10.0^fz_pick(6);
}

func fz_int_scalar(void)
{
  v = fz_chance(0.6) ? fz_special_ints(fz_pick(numberof(fz_special_ints))) : fz_pick(20) - 10;
  k = fz_pick(8);
  if (k == 1) return char(v);
  if (k == 2) return short(v);
  if (k == 3) return int(v);
  return v;
}

/* Random values for an array of dimension list DIMS and element type
   name T (char, short, int, long, float, double, complex). */
func fz_values(t, dims)
{
  n = 1;
  for (i = 2; i <= numberof(dims); ++i) n *= dims(i);
  style = fz_pick(4);
  if (t == "float" || t == "double" || t == "complex") {
    /* No arithmetic on the special values: the interpreter traps. */
    specials = (t == "float" ? fz_special_floats : fz_special_reals);
    ns = numberof(specials);
    x = (random(n) - 0.5) * 10.0^fz_pick(5);
    if (t == "float") x = float(x);
    if (style == 1) x = specials(fz_pick(ns, n));
    else if (style == 2) x(fz_pick(n)) = specials(fz_pick(ns));
    else if (style == 3) x = array(specials(fz_pick(ns)), n);
    if (t == "complex") {
      z = array(complex, n);
      z.re = x;
      z.im = (random(n) - 0.5) * 10.0;
      if (fz_chance(0.3)) z(fz_pick(n)).im = specials(fz_pick(ns));
      x = z;
    }
  } else {
    x = long(random(n) * 256) - 128;
    if (style == 1) x = fz_special_ints(fz_pick(numberof(fz_special_ints), n));
    else if (style == 2) x = array(fz_int_scalar(), n);
    if (t == "char") x = char(x & 255);
    else if (t == "short") x = short(x & 65535);
    else if (t == "int") x = int(x & 0xffffffff);
  }
  if (numberof(dims) == 1) return x(1);
  return reform(x, dims);
}

fz_types = ["char", "short", "int", "long", "float", "double", "complex"];

/* An image side: mostly tiny, sometimes one pixel, sometimes long. */
func fz_side(void)
{
  k = fz_pick(10);
  if (k <= 2) return 1;
  if (k == 3) return 20 + fz_pick(60);
  return fz_pick(8);
}

func fz_image(void)
{
  w = fz_side();
  h = fz_side();
  if (fz_chance(0.25)) return fz_values("char", [3, 2 + fz_pick(2), w, h]);
  return fz_values(fz_types(fz_pick(7)), [2, w, h]);
}

struct fz_struct { long a; double b; }
func fz_function(x) { return x; }

/* Any Yorick value: arrays of every numeric type, rank and size, strings,
   pointers, structures, ranges, nil, functions, handles of other kinds. */
func fz_junk(void)
{
  k = fz_pick(16);
  if (k <= 6) {
    t = fz_types(fz_pick(7));
    /* dimension lists stop at rank 10; arrays do not */
    if (fz_chance(0.03)) return array(fz_values(t, [0]), 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
    rank = fz_chance(0.1) ? 4 + fz_pick(6) : fz_pick(5) - 1;
    dims = [rank];
    for (i = 1; i <= rank; ++i) dims = _(dims, (rank > 4 ? 1 : fz_pick(4)));
    return fz_values(t, dims);
  }
  if (k == 7) return fz_image();
  if (k == 8) return (fz_chance(0.5) ? "text" : ["a", "bc", string(0)]);
  if (k == 9) return (fz_chance(0.5) ? &[1, 2] : [&[1.5], &[]]);
  if (k == 10) return fz_struct(a = 3, b = 2.5);
  if (k == 11) {
    j = fz_pick(3);
    if (j == 1) return 1:3;
    if (j == 2) return 2:-1:2;
    return ::;
  }
  if (k == 12) return [];
  if (k == 13) return (fz_chance(0.5) ? fz_function : sin);
  if (k == 14) return save(a = 1);
  if (k == 15) return (fz_chance(0.5) ? fz_int_scalar() : fz_real_scalar());
  return fz_other_handle();
}

/* A handle of a kind the built-in may not expect: an object of the
   interpreter's own, or one of the held handles named in fz_handles. */
fz_handles = [];
func fz_other_handle(void)
{
  if (numberof(fz_handles) && fz_chance(0.7)) {
    h = symbol_def(fz_handles(fz_pick(numberof(fz_handles))));
    if (!is_void(h)) return h;
  }
  return save(b = 2);
}

/* Plausible value of KIND.  More kinds are added with fz_kind, NAME,
   GENERATOR: GENERATOR() draws a value of kind NAME. */
fz_kind_names = [];
fz_kind_funcs = [];
func fz_kind(name, generator)
{
  extern fz_kind_names, fz_kind_funcs;
  fz_kind_names = _(fz_kind_names, name);
  fz_kind_funcs = _(fz_kind_funcs, nameof(generator));
}

func fz_plausible(kind)
{
  if (kind == "img") return fz_image();
  if (kind == "int") return fz_int_scalar();
  if (kind == "real") return fz_chance(0.8) ? fz_real_scalar() : fz_int_scalar();
  if (kind == "nilint") return fz_chance(0.5) ? [] : fz_int_scalar();
  if (kind == "any") return fz_junk();
  k = where(fz_kind_names == kind);
  if (!numberof(k)) error, "fuzzer: unknown argument kind " + kind;
  gen = symbol_def(fz_kind_funcs(k(1)));
  return gen();
}

/* ---------------------------------------------------------------- table */

fz_names = [];
fz_kinds = [];
fz_messages = [];
/* fz_entry, NAME, KINDS, MESSAGES
   NAME of a built-in, KINDS its positional arguments as a string of kind
   names separated by spaces, MESSAGES the messages it may raise (a string
   ending with "*" matches every message that starts so). */
func fz_entry(name, kinds, messages)
{
  extern fz_names, fz_kinds, fz_messages;
  fz_names = _(fz_names, name);
  words = kinds ? strtok(kinds, " ", 20) : [string(0)];
  fz_kinds = _(fz_kinds, &(words(where(words))));
  fz_messages = _(fz_messages, &messages);
}

fz_bad_data = "bad data type for an image -- type \"help, is_image;\" for more details";
fz_bad_dims = "bad dimensions for an image -- type \"help, is_image;\" for more details";
fz_image_messages = [fz_bad_data, fz_bad_dims];
/* The interpreter's own errors for arguments of the wrong kind. */
fz_interpreter_messages = ["expecting scalar integer argument",
                           "expecting scalar real argument",
                           "expecting array argument",
                           "expecting argument of type *",
                           "cannot convert non-number to *",
                           "memory manager failed to allocate*",
                           "unrecognized keyword: *"];

func fz_accepted(msg, messages)
{
  list = _(messages, fz_interpreter_messages);
  for (i = 1; i <= numberof(list); ++i) {
    m = list(i);
    if (!m) continue;
    if (strpart(m, 0:0) == "*") {
      if (strpart(msg, 1:strlen(m) - 1) == strpart(m, 1:-1)) return 1;
    } else if (msg == m) {
      return 1;
    }
  }
  return 0;
}

/* ---------------------------------------------------------------- calls */

/* A short description of any value, for the fault reports. */
func fz_text(x)
{
  if (catch(-1)) return typeof(x) + " (rank above 10)";
  if (is_void(x)) return "[]";
  if (is_range(x)) return "range";
  if (!is_array(x)) return typeof(x);
  t = typeof(x);
  if (numberof(dimsof(x)) > 1) t += "(" + sum(swrite(format="%d,", dimsof(x)(2:))) + ")";
  s = structof(x);
  if (s == char || s == short || s == int || s == long)
    return t + " [" + sum(swrite(format="%d ", long(x(*)(1:min(8, numberof(x)))))) + "]";
  if (s == float || s == double)
    return t + " [" + sum(swrite(format="%g ", double(x(*)(1:min(8, numberof(x)))))) + "]";
  if (s == string) return t + " \"" + (x(*)(1) ? x(*)(1) : "(nil)") + "\"";
  return t;
}

_fz_guard_below = 0x5a5a5a;
_fz_guard_above = -0x3c3c3c;
/* The call is made as an argument of fz_wrap, between two known values: a
   built-in that pops or overwrites the wrong stack entries changes them. */
func fz_wrap(below, result, above)
{
  extern fz_stack_broken;
  if (below != _fz_guard_below || above != _fz_guard_above) fz_stack_broken = 1;
  return result;
}

/* Calls F with the N arguments a1..aN (and the keyword bogus=KW when KW is
   given: a keyword none of these built-ins knows); returns string(0) or the
   message raised. */
func fz_call(f, n, kw, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16)
{
  if (catch(-1)) return catch_message;
  b = _fz_guard_below;
  c = _fz_guard_above;
  if (is_void(kw)) {
    if (n == 0) { f; return string(0); }
    if (n == 1) r = fz_wrap(b, f(a1), c);
    else if (n == 2) r = fz_wrap(b, f(a1, a2), c);
    else if (n == 3) r = fz_wrap(b, f(a1, a2, a3), c);
    else if (n == 4) r = fz_wrap(b, f(a1, a2, a3, a4), c);
    else if (n == 5) r = fz_wrap(b, f(a1, a2, a3, a4, a5), c);
    else if (n == 6) r = fz_wrap(b, f(a1, a2, a3, a4, a5, a6), c);
    else if (n == 7) r = fz_wrap(b, f(a1, a2, a3, a4, a5, a6, a7), c);
    else if (n == 8) r = fz_wrap(b, f(a1, a2, a3, a4, a5, a6, a7, a8), c);
    else if (n == 9) r = fz_wrap(b, f(a1, a2, a3, a4, a5, a6, a7, a8, a9), c);
    else if (n == 10) r = fz_wrap(b, f(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10), c);
    else if (n == 11) r = fz_wrap(b, f(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11), c);
    else if (n == 12) r = fz_wrap(b, f(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12), c);
    else if (n == 13) r = fz_wrap(b, f(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13), c);
    else if (n == 14) r = fz_wrap(b, f(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14), c);
    else if (n == 15) r = fz_wrap(b, f(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15), c);
    else r = fz_wrap(b, f(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16), c);
  } else {
    if (n == 0) r = fz_wrap(b, f(bogus=kw), c);
    else if (n == 1) r = fz_wrap(b, f(a1, bogus=kw), c);
    else if (n == 2) r = fz_wrap(b, f(a1, bogus=kw, a2), c);
    else r = fz_wrap(b, f(a1, a2, bogus=kw, a3), c);
  }
  return string(0);
}

/* fz_caller, NAME, CALLER: calls of NAME are made, half of the time, by
   CALLER(f, a1, a2, a3, a4) instead of fz_call (for keywords that only
   some built-ins know); CALLER returns like fz_call. */
fz_caller_names = [];
fz_caller_funcs = [];
func fz_caller(name, caller)
{
  extern fz_caller_names, fz_caller_funcs;
  fz_caller_names = _(fz_caller_names, name);
  fz_caller_funcs = _(fz_caller_funcs, nameof(caller));
}

/* fz_guard, NAME, GUARD: GUARD(n, a1, a2, a3, a4) returns 0 to skip a
   call of NAME whose arguments would make it allocate and fill an
   unreasonable, yet possible, amount of memory (an allocation beyond any
   machine fails at once and is kept). */
fz_guard_names = [];
fz_guard_funcs = [];
func fz_guard(name, guard)
{
  extern fz_guard_names, fz_guard_funcs;
  fz_guard_names = _(fz_guard_names, name);
  fz_guard_funcs = _(fz_guard_funcs, nameof(guard));
}

/* Whether X is an integer scalar of magnitude between LO and HI. */
func fz_between(x, lo, hi)
{
  s = structof(x);
  if (!is_array(x) || dimsof(x)(1) || (s != char && s != short && s != int && s != long))
    return 0;
  return abs(x) >= lo && abs(x) <= hi;
}

/* Draws the arguments of one call of table entry I into a1..a16 (extern
   to fz_one) and returns their count. */
func fz_arguments(i)
{
  extern a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16;
  kinds = *fz_kinds(i);
  m = numberof(kinds);
  n = fz_chance(0.85) ? m : min(16, max(0, m + fz_pick(5) - 3));
  a1 = a2 = a3 = a4 = a5 = a6 = a7 = a8 = a9 = a10 = a11 = a12 = a13 = a14 = a15 = a16 = [];
  for (k = 1; k <= n; ++k) {
    v = (k <= m && fz_chance(0.8)) ? fz_plausible(kinds(k)) : fz_junk();
    symbol_set, swrite(format="a%d", k), v;
  }
  return n;
}

fz_calls = 0;
fz_skipped = 0;
fz_errors = 0;
fz_verbose = 0;
fz_faults = 0;
fz_check_after_call = [];   /* hook: a function returning string(0) or a fault */

/* Makes COUNT calls of every table entry; returns the number of faults. */
func fz_run(count)
{
  extern fz_calls, fz_skipped, fz_errors, fz_faults, fz_stack_broken, fz_per_entry;
  extern a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16;
  fz_per_entry = array(0, numberof(fz_names));
  for (i = 1; i <= numberof(fz_names); ++i) {
    name = fz_names(i);
    f = symbol_exists(name) ? symbol_def(name) : [];
    if (!is_func(f)) continue;  /* a built-in this build does not have */
    messages = *fz_messages(i);
    k = numberof(fz_caller_names) ? where(fz_caller_names == name) : [];
    caller = numberof(k) ? symbol_def(fz_caller_funcs(k(1))) : [];
    k = numberof(fz_guard_names) ? where(fz_guard_names == name) : [];
    guard = numberof(k) ? symbol_def(fz_guard_funcs(k(1))) : [];
    shown = [];
    t0 = array(double, 3);
    timer, t0;
    for (c = 1; c <= count; ++c) {
      n = fz_arguments(i);
      if (!is_void(guard) && !guard(n, a1, a2, a3, a4)) {
        fz_skipped += 1;
        continue;
      }
      kw = fz_chance(0.05) ? fz_junk() : [];
      if (!is_void(kw)) n = min(n, 3);
      fz_stack_broken = 0;
      if (!is_void(caller) && fz_chance(0.5)) {
        kw = [];
        n = min(n, 4);
        msg = caller(f, a1, a2, a3, a4);
      } else {
        msg = fz_call(f, n, kw, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13,
                      a14, a15, a16);
      }
      fz_calls += 1;
      fz_per_entry(i) += 1;
      fault = string(0);
      if (msg) {
        fz_errors += 1;
        if (!fz_accepted(msg, messages)) fault = "unexpected error \"" + msg + "\"";
      }
      if (fz_stack_broken) fault = "stack entries around the call changed";
      if (!fault && is_func(fz_check_after_call)) {
        /* the arguments may hold handles: describe them, then let them go */
        described = array(string, max(n, 1));
        for (k = 1; k <= n; ++k) described(k) = fz_text(symbol_def(swrite(format="a%d", k)));
        a1 = a2 = a3 = a4 = a5 = a6 = a7 = a8 = a9 = a10 = a11 = a12 = a13 = a14 = a15 = a16 = [];
        fault = fz_check_after_call(name);
      } else {
        described = [];
      }
      if (fault) {
        fz_faults += 1;
        /* each distinct fault of an entry is shown once, with its call */
        if (!numberof(shown) || noneof(shown == fault)) {
          shown = _(shown, fault);
          write, format="FAULT %s (%d arguments%s): %s\n", name, n,
            (is_void(kw) ? "" : " and a keyword"), fault;
          for (k = 1; k <= n; ++k)
            write, format="    a%d: %s\n", k,
              (numberof(described) ? described(k) : fz_text(symbol_def(swrite(format="a%d", k))));
        }
      }
    }
    if (fz_verbose) {
      t1 = array(double, 3);
      timer, t1;
      write, format="  %-36s %6d calls %7.2f s\n", name, count, (t1 - t0)(3);
    }
  }
  return fz_faults;
}
