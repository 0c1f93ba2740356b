#!/bin/sh
# Stages `cmake --install` into a temporary DESTDIR and checks that the
# layout works as Yorick expects: the autoload file alone makes every
# built-in known, and the first call loads image.i and the plugin.
#   install_check.sh BUILD_DIR Y_HOME Y_SITE
# RASTIX_SANITIZER_PRELOAD, when set, is preloaded into the interpreter.
set -eu
build=$1 home=${2%/} site=${3%/}
stage=$(mktemp -d)
# cmake --install records what it installed in the build folder, which
# `make uninstall` reads: keep the record of a real install, and leave none
# behind for this staged one.
manifest="$build/install_manifest.txt"
saved=$(mktemp)
if test -f "$manifest"; then cp "$manifest" "$saved"; else rm -f "$saved"; fi
trap 'rm -rf "$stage"; if test -f "$saved"; then mv "$saved" "$manifest"; else rm -f "$manifest"; fi' EXIT
DESTDIR="$stage" cmake --install "$build" >/dev/null
for f in "$home/lib/rastix.so" "$site/i/image.i" "$site/i/page.i" "$home/i-start/70rastix.i"; do
  test -f "$stage$f" || { echo "not installed: $f"; exit 1; }
done
cat > "$stage/check.i" <<EOI
plug_dir, "$stage$home/lib/";
set_path, "$stage$site/i/:" + get_path();
include, "$stage$home/i-start/70rastix.i", 1;
if (is_func(img_get_red) != 3) error, "img_get_red is not autoloaded";
if (is_image(array(char, 3, 4, 4)) != 3) error, "is_image does not work after autoload";
if (is_func(img_get_red) != 2) error, "img_get_red is not the plugin's built-in";
if (is_func(page_lines) != 3) error, "page_lines is not autoloaded";
if (numberof(page_lines(array(char(200), 20, 20)))) error, "page_lines after autoload";
if (is_func(page_lines) != 1) error, "page_lines is not the page layer's function";
write, format="%s\n", "2 passed, 0 failed";
EOI
LD_PRELOAD="${RASTIX_SANITIZER_PRELOAD:-}" yorick -batch "$stage/check.i"
