#!/usr/bin/env bash
# Pages per second of the batch runner (the pages job) beside the plain
# alternative a user would write, xargs starting yoricks on 10 files each
# (bench/batch-xargs.i, the same outputs), at N = 1, 2, 4, 8, 15 and the
# number of cores (rastix-batch: serially for 1, mpy ranks beyond), on
# PAGES generated pages of 1000-1300 x 750-950 pixels (bench/batch-pages.i,
# default 200), the median of REPEAT runs of each (default 3), the two
# alternated.  Also the time of a run with nothing to do, and with
# pictures left out.  Every run must give the serial run's outputs.
#   bench/batch-scaling.sh            (after make; needs yorick-mpy-openmpi)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/ensure-deps mpi
make plugin >/dev/null
pages=${PAGES:-200}
repeat=${REPEAT:-3}
cores=$(nproc)
counts=${COUNTS:-"1 2 4 8 15 $cores"}
counts=$(printf "%s\n" $counts | sort -n -u | tr '\n' ' ')
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
yorick -batch bench/batch-pages.i build . "$work/in" "$pages" >/dev/null

now() { date +%s.%N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
# Seconds of one rastix-batch run of N (1: serial) into OUT, with ARGS.
runner() {
  n=$1 out=$2; shift 2
  rm -rf "$out"
  start=$(now)
  if [ "$n" = 1 ]; then tools/rastix-batch --quiet "$@" pages "$out" "$work/in" </dev/null || true
  else tools/rastix-batch -n "$n" --quiet "$@" pages "$out" "$work/in" </dev/null || true; fi
  echo "$(now) - $start" | bc
}
# Seconds of one xargs run with N processes into OUT.
plain() {
  n=$1 out=$2
  rm -rf "$out"; mkdir -p "$out"
  start=$(now)
  ls "$work"/in/*.png | xargs -P "$n" -n 10 yorick -batch bench/batch-xargs.i build . "$out"
  echo "$(now) - $start" | bc
}
same() {
  diff -r -x summary.csv -x .batch "$work/reference" "$1" >/dev/null || { echo "$2: outputs differ" >&2; exit 1; }
}

echo "$pages pages of 1000-1300 x 750-950 pixels (8-bit grey PNG); median of $repeat runs; $cores cores"
echo "load before: $(uptime | sed 's/.*load average/load average/')"
runner 1 "$work/reference" >/dev/null
printf "%-6s %14s %10s %8s %12s\n" N rastix-batch xargs ratio "speed-up"
one=""
for n in $counts; do
  a=() b=()
  for r in $(seq "$repeat"); do
    a+=("$(runner "$n" "$work/r$n")")
    b+=("$(plain "$n" "$work/x$n")")
  done
  same "$work/r$n" "rastix-batch, $n"
  same "$work/x$n" "xargs, $n"
  ta=$(printf "%s\n" "${a[@]}" | median)
  tb=$(printf "%s\n" "${b[@]}" | median)
  [ -z "$one" ] && one=$ta
  printf "%-6s %14.1f %10.1f %8.2f %12.2f\n" "$n" "$(echo "$pages / $ta" | bc -l)" \
    "$(echo "$pages / $tb" | bc -l)" "$(echo "$tb / $ta" | bc -l)" "$(echo "$one / $ta" | bc -l)"
done
echo "(pages/s; ratio = rastix-batch / xargs speed; speed-up over rastix-batch at N = 1)"

for n in 1 8; do
  t=$(for r in $(seq "$repeat"); do runner "$n" "$work/nopic$n" --pictures=no; done | median)
  echo "N = $n, --pictures=no: $(echo "$pages / $t" | bc -l | xargs printf "%.1f") pages/s"
done
# A run with nothing to do: the fixed cost (start-up, skipping 200 files).
for n in 1 2 8 15; do
  t=$(for r in $(seq "$repeat"); do
        s=$(now)
        if [ "$n" = 1 ]; then tools/rastix-batch --quiet pages "$work/reference" "$work/in" </dev/null || true
        else tools/rastix-batch -n "$n" --quiet pages "$work/reference" "$work/in" </dev/null || true; fi
        echo "$(now) - $s" | bc
      done | median)
  echo "N = $n, nothing to do: $t s"
done
echo "load after: $(uptime | sed 's/.*load average/load average/')"
