#!/bin/sh
# tools/ensure-deps with apt-get, dpkg-query and sudo replaced by stand-ins
# (nothing is installed): one line per set of packages it installs and none
# of apt's output when apt succeeds; apt's output and a failure status when
# apt fails; nothing at all when every package is there.
#   ensure_deps_check.sh SOURCE_DIR
set -eu
source=$1
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
fail() { echo "FAIL $*"; exit 1; }
cat > "$stubs/dpkg-query" <<'EOS'
#!/bin/sh
for p; do :; done
case " $STUB_INSTALLED " in *" $p "*) printf 'install ok installed' ;; *) exit 1 ;; esac
EOS
cat > "$stubs/apt-get" <<'EOS'
#!/bin/sh
i=0; while [ $i -lt 40 ]; do echo "apt says line $i of $*"; i=$((i + 1)); done
[ -z "${STUB_APT_FAIL:-}" ] || { echo "E: Unable to locate package $STUB_APT_FAIL"; exit 100; }
EOS
printf '#!/bin/sh\nexec "$@"\n' > "$stubs/sudo"
chmod +x "$stubs"/*
run() { PATH="$stubs:$PATH" TMPDIR="$stubs" sh "$source/tools/ensure-deps" "$@" 2>&1; }
base="yorick yorick-dev yorick-z cmake make g++ pkg-config libgtest-dev libpng-dev libjpeg-dev"

out=$(STUB_INSTALLED="$base" run mpi)
test "$out" = "installing for batch runs over MPI: yorick-mpy-openmpi" ||
  fail "mpi, only its own set missing, printed: $out"
out=$(STUB_INSTALLED="$base" run bench)
case "$out" in
  "installing for make bench (gnuplot draws its plot"*": libbenchmark-dev libopencv-dev gnuplot-nox"*) ;;
  *) fail "bench, only its own set missing, printed: $out" ;;
esac
test "$(echo "$out" | wc -l)" = 1 || fail "bench printed more than one line: $out"
out=$(STUB_INSTALLED="yorick make" run fuzz)
test "$(echo "$out" | wc -l)" = 2 || fail "two sets missing, printed: $out"
echo "$out" | grep -q "^installing the build tools and Yorick: yorick-dev yorick-z cmake g++ pkg-config libgtest-dev libpng-dev libjpeg-dev$" ||
  fail "the base set's line: $out"
echo "$out" | grep -q "^installing for make fuzz: clang libclang-rt-14-dev$" || fail "the fuzz set's line: $out"
out=$(STUB_INSTALLED="$base" run)
test -z "$out" || fail "nothing missing, printed: $out"
if out=$(STUB_INSTALLED="" STUB_APT_FAIL=cmake run); then fail "a failing apt-get gave success"; fi
echo "$out" | grep -q "E: Unable to locate package cmake" || fail "apt's error is not shown: $out"
test -z "$(find "$stubs" -name 'rastix-apt.*')" || fail "the log is left behind"
echo "1 passed, 0 failed"
