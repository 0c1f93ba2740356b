#!/bin/sh
# Compiles core_from_c.c as strict C99 with the flags pkg-config gives for
# rastix, links it with a C compiler, and runs it.  From the build tree the
# caller points PKG_CONFIG_PATH at the uninstalled rastix.pc and
# LD_LIBRARY_PATH at the library; against the installed library neither is
# needed.
#   run_c_program.sh [CC]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cc=${1:-${CC:-cc}}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# shellcheck disable=SC2046  # the pkg-config flags are meant to split
$cc -std=c99 -pedantic-errors -Wall -Wextra -Werror $(pkg-config --cflags rastix) \
    "$here/core_from_c.c" -o "$out/core_from_c" $(pkg-config --libs rastix) -lm
# A sanitizer build's library needs its runtime loaded first.
if test -n "${RASTIX_SANITIZER_PRELOAD:-}"; then
  LD_PRELOAD="$RASTIX_SANITIZER_PRELOAD" "$out/core_from_c"
else
  "$out/core_from_c"
fi
