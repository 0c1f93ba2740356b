#!/bin/sh
# sources_listed.sh SOURCE_DIR -- every source, test, benchmark and fuzz
# target of the tree is named in the build list of its kind: the build
# lists its files by name, and a file left out would silently never be
# compiled or run.
cd "$1" || exit 2
status=0
check() {  # LIST_FILE NAMING(path|stem) FILES...
  list=$1 naming=$2
  shift 2
  for file in "$@"; do
    [ -e "$file" ] || continue
    if [ "$naming" = path ]; then word=$file; else word=$(basename "${file%.*}"); fi
    if ! grep -Eq "(^|[[:space:](])$word([[:space:])]|\$)" "$list"; then
      echo "$file is not listed in $list"
      status=1
    fi
  done
}
check cmake/core.cmake path base/*.cpp containers/*.cpp simd/*.cpp core/*.cpp core/kernels/*.cpp
check cmake/plugin.cmake path builtins/*.cpp
check cmake/core_tests.cmake stem tests/core/test_*.cpp
check cmake/tests.cmake stem tests/yorick/test_*.i
check cmake/bench.cmake stem bench/bench_*.cpp
check fuzz/CMakeLists.txt stem fuzz/fuzz_*.cpp
exit $status
