#!/usr/bin/env bash
# Pages per second of the batch runner (the pages job) serially in yorick
# and over 1, 2, 4 and 8 mpy ranks, on PAGES generated scans (default 200),
# the median of REPEAT runs (default 3), with the machine's load beside.
# Rank 0 hands out and gathers: N ranks have N - 1 working (1 rank runs
# serially).  Every run must give the serial run's outputs, byte for byte.
#   bench/batch-scaling.sh            (after make; needs yorick-mpy-openmpi)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/ensure-deps mpi
cmake --build build --target rastix rastix_mpy_recv_fix -- --no-print-directory >/dev/null
pages=${PAGES:-200}
repeat=${REPEAT:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
yorick -batch tests/batch/corpus.i build . "$work/in" "$pages" 0 >/dev/null
rm -f "$work/in/pages/scan-torn.png"

# Seconds of one run into OUT: "$@" is the rastix-batch command before JOB.
run() {
  out=$1; shift
  rm -rf "$out"
  start=$(date +%s.%N)
  "$@" --quiet pages "$out" "$work/in/pages" </dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

echo "load before: $(uptime | sed 's/.*load average/load average/')"
printf "%-8s %8s %10s %9s %12s\n" ranks seconds pages/s speed-up "vs 0.8 x N"
serial=$(for r in $(seq "$repeat"); do run "$work/serial" tools/rastix-batch; done | median)
printf "%-8s %8.2f %10.1f %9s %12s\n" serial "$serial" "$(echo "$pages / $serial" | bc -l)" 1.00 -
for n in 1 2 4 8; do
  t=$(for r in $(seq "$repeat"); do run "$work/mpi$n" tools/rastix-batch -n "$n"; done | median)
  diff -r "$work/serial" "$work/mpi$n" >/dev/null || { echo "$n ranks: outputs differ" >&2; exit 1; }
  s=$(echo "$serial / $t" | bc -l)
  printf "%-8s %8.2f %10.1f %9.2f %12.2f\n" "$n" "$t" "$(echo "$pages / $t" | bc -l)" "$s" \
    "$(echo "$s / (0.8 * $n)" | bc -l)"
done
echo "load after: $(uptime | sed 's/.*load average/load average/')"
