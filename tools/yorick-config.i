/* Prints one of Yorick's own folders, for the build: "home" gives Y_HOME
   (where plugins and the i-start folder live), "site" gives Y_SITE (where
   include files live). */
what = get_argv()(0);
if (what == "home") {
  write, format="%s", Y_HOME;
} else if (what == "site") {
  write, format="%s", Y_SITE;
}
quit;
