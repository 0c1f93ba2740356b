#!/bin/sh
# The Debian packaging agrees with the tree: the version in the first line
# of debian/changelog is the project's version, debian/copyright gives the
# sources the licence of LICENSE (BSD-3-Clause, the same text) and names
# every bundled sample image.
#   debian_check.sh VERSION SOURCE_DIR
set -eu
version=$1 src=$2
status=0
first=$(head -n 1 "$src/debian/changelog")
case "$first" in
  *"($version)"*) ;;
  *) echo "debian/changelog starts with \"$first\", the project is at $version:" \
          "add an entry for $version (dch -v $version)"
     status=1 ;;
esac
# The words of a licence text: from "Redistribution" on, in LICENSE and in
# the License paragraph of debian/copyright (without its " ." lines).
words() { sed -n '/Redistribution/,$p' | sed 's/^ \.$//' | tr -s ' \t' '\n\n' | grep -v '^$'; }
sources=$(awk '/^Files: \*$/ { f = 1; next } f && /^License:/ { print $2; exit }' "$src/debian/copyright")
if test "$sources" != BSD-3-Clause; then
  echo "debian/copyright gives the sources (Files: *) \"$sources\", LICENSE says BSD-3-Clause"
  status=1
elif ! head -n 1 "$src/LICENSE" | grep -q "^BSD 3-Clause License$"; then
  echo "LICENSE is not the BSD 3-Clause licence"
  status=1
else
  awk 'prev == "" && /^License: BSD-3-Clause$/ { f = 1 } f && /^$/ { exit } f { print } { prev = $0 }' "$src/debian/copyright" |
    words > "${TMPDIR:-/tmp}/copyright-words.$$"
  words < "$src/LICENSE" | cmp -s - "${TMPDIR:-/tmp}/copyright-words.$$" ||
    { echo "the BSD-3-Clause text of debian/copyright differs from LICENSE"; status=1; }
  rm -f "${TMPDIR:-/tmp}/copyright-words.$$"
fi
for image in "$src"/data/*; do
  name=${image##*/}
  case "$name" in LICENSES.md | *.txt) continue ;; esac
  grep -q "^Files:.*data/$name" "$src/debian/copyright" ||
    { echo "debian/copyright does not cover data/$name (see data/LICENSES.md)"; status=1; }
done
test $status = 0 && echo "debian/ agrees: version $version, licence of LICENSE, every sample image covered"
exit $status
