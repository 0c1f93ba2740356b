#!/bin/sh
# Stages `cmake --install` into a temporary DESTDIR and checks the layout:
# the record beside the plugin lists exactly the installed files; the
# autoload file alone makes every built-in known, loads image.i by its full
# path, so that a user's own image.i in the current folder does not stand
# in for it; a second install leaves the same files and record; `make
# uninstall` with that DESTDIR, run without any build folder, removes them
# all.
#   install_check.sh SOURCE_DIR BUILD_DIR Y_HOME Y_SITE
# RASTIX_SANITIZER_PRELOAD, when set, is preloaded into the interpreter.
set -eu
source=$1 build=$2 home=${3%/} site=${4%/}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL $*"; exit 1; }

DESTDIR="$stage/root" cmake --install "$build" >/dev/null
record="$home/lib/rastix-files.txt"
test -f "$stage/root$record" || fail "no install record $record"
(cd "$stage/root" && find . \( -type f -o -type l \) | sed 's|^\.||' | sort) > "$stage/found"
sort "$stage/root$record" > "$stage/listed"
cmp -s "$stage/found" "$stage/listed" || { diff "$stage/listed" "$stage/found"; fail "record differs from the installed files"; }
grep -q "^autoload, \"$site/i/image.i\"," "$stage/root$home/i-start/70rastix.i" ||
  fail "the autoload file does not name image.i by its full path"

# The staged files stand for the installed ones: the autoload file is read
# with the stage's prefix put before the full paths it names.
sed "s|\"$site/|\"$stage/root$site/|g" "$stage/root$home/i-start/70rastix.i" > "$stage/autoload.i"
mkdir "$stage/user"
# A user's folder with an image.i of its own, which must never be read.
cat > "$stage/user/image.i" <<EOI
write, "the user's own image.i was read";
EOI
cat > "$stage/check.i" <<EOI
plug_dir, "$stage/root$home/lib/";
include, "$stage/autoload.i", 1;
if (is_func(img_get_red) != 3) error, "img_get_red is not autoloaded";
if (IMG_RGB != 13) error, "IMG_RGB is not defined before image.i is loaded";
if (is_image(array(char, 3, 4, 4)) != 3) error, "is_image does not work after autoload";
if (is_func(img_get_red) != 2) error, "img_get_red is not the plugin's built-in";
if (img_get_type(img_convert(array(char, 3, 2, 2), IMG_UINT8)) != 0) error, "img_convert";
if (is_func(page_lines) != 3) error, "page_lines is not autoloaded";
if (numberof(page_lines(array(char(200), 20, 20)))) error, "page_lines after autoload";
if (is_func(page_lines) != 1) error, "page_lines is not the page layer's function";
write, format="%s\n", "loaded";
EOI
# In a fresh yorick, help on the index loads it.
cat > "$stage/index.i" <<EOI
plug_dir, "$stage/root$home/lib/";
include, "$stage/autoload.i", 1;
if (is_func(rastix) != 3) error, "the index rastix is not autoloaded";
help, rastix;
EOI
(cd "$stage/user" && LD_PRELOAD="${RASTIX_SANITIZER_PRELOAD:-}" timeout 60 yorick -batch "$stage/check.i") > "$stage/out" 2>&1 || true
grep -q "own image.i" "$stage/out" && fail "a user's image.i was loaded instead of the installed one"
grep -qx "loaded" "$stage/out" || { cat "$stage/out"; fail "the installed plugin does not load"; }
(cd "$stage/user" && LD_PRELOAD="${RASTIX_SANITIZER_PRELOAD:-}" timeout 60 yorick -batch "$stage/index.i") > "$stage/out" 2>&1 || true
grep -q "DOCUMENT rastix" "$stage/out" || { cat "$stage/out"; fail "help, rastix prints no index"; }

# A second install: the same files, the same record.
cp "$stage/root$record" "$stage/record1"
DESTDIR="$stage/root" cmake --install "$build" >/dev/null
cmp -s "$stage/record1" "$stage/root$record" || fail "a second install changed the record"
(cd "$stage/root" && find . \( -type f -o -type l \) | sed 's|^\.||' | sort) > "$stage/found2"
cmp -s "$stage/found" "$stage/found2" || fail "a second install changed the files"

# Uninstall from a copy of the Makefile and tools alone: no build folder.
mkdir "$stage/clone"
cp -r "$source/Makefile" "$source/tools" "$stage/clone/"
(cd "$stage/clone" && make -s uninstall DESTDIR="$stage/root" BUILD=absent) > "$stage/out" 2>&1 ||
  { cat "$stage/out"; fail "make uninstall failed"; }
left=$(cd "$stage/root" && find . \( -type f -o -type l \))
test -z "$left" || fail "left after uninstall: $left"
(cd "$stage/clone" && make -s uninstall DESTDIR="$stage/root") | grep -q "not installed" ||
  fail "a second uninstall does not say that nothing is installed"
echo "1 passed, 0 failed"
