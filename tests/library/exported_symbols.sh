#!/bin/sh
# A shared object of rastix exports exactly its interface: the library the
# functions that rastix.h declares with RASTIX_API; the plugin those, its
# entry yk_rastix and one Y_ routine for each name of the built-ins' list.
# Nothing declared is missing, nothing else leaks out.
#   exported_symbols.sh LIBRARY HEADER [BUILTINS_LIST]
set -eu
lib=$1 header=$2 builtins=${3:-}
expected=$(mktemp) exported=$(mktemp)
trap 'rm -f "$expected" "$exported"' EXIT
# Drop preprocessor lines and comments, join the declarations, and take the
# name in front of the parameter list of every RASTIX_API declaration.
grep -v '^[[:space:]]*#' "$header" | tr '\n' ' ' |
  sed 's:/\*[^*]*\*\+\([^/*][^*]*\*\+\)*/::g' |
  grep -o 'RASTIX_API[^(;]*(' |
  sed 's/^.*[^A-Za-z0-9_]\([A-Za-z_][A-Za-z0-9_]*\)[[:space:]]*($/\1/' > "$expected"
test -s "$expected" || { echo "no RASTIX_API declaration found in $header"; exit 1; }
if test -n "$builtins"; then
  echo yk_rastix >> "$expected"
  grep -E '^[A-Za-z_][A-Za-z_0-9]*$' "$builtins" | sed 's/^/Y_/' >> "$expected"
fi
sort -u -o "$expected" "$expected"
nm -D --defined-only "$lib" | awk '{ print $NF }' | sed 's/@.*//' | sort -u > "$exported"
missing=$(comm -23 "$expected" "$exported")
extra=$(comm -13 "$expected" "$exported")
test -z "$missing" || echo "${lib##*/}: expected, not exported:" $missing
test -z "$extra" || echo "${lib##*/}: exported, not expected:" $extra
test -z "$missing$extra" || exit 1
echo "${lib##*/}: $(wc -l < "$expected") symbols exported, as expected"
