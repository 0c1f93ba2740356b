#!/bin/sh
# `make install` as a new user runs it: in a fresh clone of the source's
# HEAD, with nothing built.  First an install stopped before anything is
# built (cmake --install right after configuring): what it leaves must be
# removed by `make uninstall`.  Then `make install`, which must build
# everything it copies: every file of the record is there and nothing else,
# the command line is reachable through the prefix's bin folder, and `make
# uninstall` from that state leaves nothing.  Only the targets `make
# install` builds are built.
#   install_fresh_clone.sh SOURCE_DIR WORK_DIR Y_HOME
# The build uses JOBS jobs (make's variable, default: every processor).
# Exits 77 (skipped) when SOURCE_DIR is not a git work tree.
set -eu
source=$1 work=$2 home=${3%/} jobs=${JOBS:-$(nproc)}
fail() { echo "FAIL $*"; exit 1; }
git -C "$source" rev-parse --verify -q HEAD >/dev/null 2>&1 ||
  { echo "not a git work tree: skipped"; exit 77; }
rm -rf "$work"
mkdir -p "$work"
git clone -q --no-hardlinks "$source" "$work/clone"
stage="$work/root"
record="$home/lib/rastix-files.txt"
staged() { (cd "$stage" 2>/dev/null && find . \( -type f -o -type l \) | sed 's|^\.||' | sort); }
cd "$work/clone"

# An install that stops at its first file: nothing is built yet.
make -s configure > "$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure"; }
if DESTDIR="$stage" cmake --install build > "$work/early.log" 2>&1; then
  fail "cmake --install succeeded with nothing built"
fi
staged > "$work/early"
test ! -s "$work/early" || test "$(cat "$work/early")" = "$record" ||
  { cat "$work/early"; fail "a stopped install left more than its record"; }
test ! -e "$stage$home/i-start/70rastix.i" || fail "a stopped install left the autoload file"
make -s uninstall DESTDIR="$stage" > "$work/uninstall.log" 2>&1 ||
  { cat "$work/uninstall.log"; fail "make uninstall after a stopped install"; }
test -z "$(staged)" || fail "left after a stopped install and uninstall: $(staged)"

# The whole install, from the same clone where only configure ran.
make -s install DESTDIR="$stage" JOBS="$jobs" > "$work/install.log" 2>&1 ||
  { tail -n 30 "$work/install.log"; fail "make install from a fresh clone"; }
test -f "$stage$record" || fail "no install record"
staged > "$work/found"
sort "$stage$record" > "$work/listed"
cmp -s "$work/found" "$work/listed" ||
  { diff "$work/listed" "$work/found"; fail "the record differs from the installed files"; }
for f in rastix.so rastix-mpy-fix.so; do
  test -s "$stage$home/lib/$f" || fail "$home/lib/$f is not installed"
done
link=$(grep '/bin/rastix-batch$' "$work/listed" | grep -v "^$home/bin/") ||
  fail "no rastix-batch outside Yorick's folders"
test -L "$stage$link" || fail "$link is not a link"
# The link is relative, so it also works in the stage.
"$stage$link" --help | grep -q "rastix-batch \[-n N\]" || fail "$link --help"

make -s uninstall DESTDIR="$stage" > "$work/uninstall.log" 2>&1 ||
  { cat "$work/uninstall.log"; fail "make uninstall"; }
test -z "$(staged)" || fail "left after uninstall: $(staged)"
cd /
rm -rf "$work"
echo "1 passed, 0 failed"
