/* run.i -- runs one test script of the built-ins in the real interpreter,
   against the freshly built, uninstalled plugin:

     yorick -batch tests/yorick/run.i PLUGIN_DIR SOURCE_DIR test_NAME.i

   PLUGIN_DIR holds rastix.so, SOURCE_DIR holds image.i.  The script ends
   with the line "N passed, N failed" and the run fails (exit status 1) if
   any check failed. */

_test_argv = get_argv();
if (numberof(_test_argv) < 4) error, "usage: run.i PLUGIN_DIR SOURCE_DIR SCRIPT";
plug_dir, _(_test_argv(-2) + "/", plug_dir());
test_source_dir = _test_argv(-1) + "/";
test_plugin_dir = _test_argv(-2);
set_path, _test_argv(-1) + "/:" + _test_argv(-1) + "/tests/yorick/:" + get_path();
include, "testlib.i", 1;
include, _test_argv(0), 1;
test_summary;
