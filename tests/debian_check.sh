#!/bin/sh
# The Debian packaging agrees with the tree: the version in the first line
# of debian/changelog is the project's version, and debian/copyright names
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
for image in "$src"/data/*; do
  name=${image##*/}
  case "$name" in LICENSES.md | *.txt) continue ;; esac
  grep -q "^Files:.*data/$name" "$src/debian/copyright" ||
    { echo "debian/copyright does not cover data/$name (see data/LICENSES.md)"; status=1; }
done
test $status = 0 && echo "debian/ agrees: version $version, every sample image covered"
exit $status
