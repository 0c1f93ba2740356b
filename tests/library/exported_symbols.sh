#!/bin/sh
# The shared library exports exactly the functions that rastix.h declares
# with RASTIX_API: nothing declared is missing, nothing else leaks out.
#   exported_symbols.sh LIBRARY HEADER
set -eu
lib=$1 header=$2
declared=$(mktemp) exported=$(mktemp)
trap 'rm -f "$declared" "$exported"' EXIT
# Drop preprocessor lines and comments, join the declarations, and take the
# name in front of the parameter list of every RASTIX_API declaration.
grep -v '^[[:space:]]*#' "$header" | tr '\n' ' ' |
  sed 's:/\*[^*]*\*\+\([^/*][^*]*\*\+\)*/::g' |
  grep -o 'RASTIX_API[^(;]*(' |
  sed 's/^.*[^A-Za-z0-9_]\([A-Za-z_][A-Za-z0-9_]*\)[[:space:]]*($/\1/' | sort -u > "$declared"
nm -D --defined-only "$lib" | awk '{ print $NF }' | sed 's/@.*//' | sort -u > "$exported"
test -s "$declared" || { echo "no RASTIX_API declaration found in $header"; exit 1; }
missing=$(comm -23 "$declared" "$exported")
extra=$(comm -13 "$declared" "$exported")
test -z "$missing" || echo "declared in rastix.h, not exported:" $missing
test -z "$extra" || echo "exported, not declared in rastix.h:" $extra
test -z "$missing$extra" || exit 1
echo "$(wc -l < "$declared") functions exported, as declared"
