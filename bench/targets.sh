#!/bin/sh
# targets.sh BENCH_BUILD [REPEATS] -- the rate of a few kernels on each
# vector target this processor runs, from the same programs in one run:
# every case runs REPEATS times (default 7), the targets alternating,
# pinned to one core and on one thread; the table shows the medians (MP/s)
# and each target's ratio to the one before it.  RASTIX_BENCH_TARGETS
# chooses the targets (default: every one of this architecture), and
# RASTIX_BENCH_CASES the cases (lines "PROGRAM BENCHMARK").
#   sh bench/targets.sh build-bench
build=${1:?usage: targets.sh BENCH_BUILD [REPEATS]}
repeats=${2:-7}
core=${RASTIX_BENCH_CORE:-$(($(nproc) - 1))}
targets=$(sed -n 's/^\([a-z0-9]*\) *\(all\|x86_64\) .*/\1/p' "$(dirname "$0")/../simd/targets.list")
[ "$(uname -m)" = x86_64 ] || targets=baseline
targets=${RASTIX_BENCH_TARGETS:-$targets}
cases=${RASTIX_BENCH_CASES:-"bench_copy f64_to_i16/rastix/2048
bench_copy i32_to_u8/rastix/2048
bench_copy rgb_to_u8/rastix/2048
bench_morphology erode/f32/r1/rastix
bench_morphology erode/u8/r1/rastix
bench_compare extract/rastix/u8
bench_compare extract/rastix/f32
bench_compare extract/rastix/f64"}
rate() {  # TARGET PROGRAM CASE: the case's MP/s, or nothing when it is not run
  RASTIX_SIMD=$1 RASTIX_THREADS=1 taskset -c "$core" "$build/$2" \
    --benchmark_filter="^$3\$" --benchmark_min_time=0.1 2>/dev/null |
    awk -v n="$3" '$1 == n {
      for (k = NF; k > 1 && $k !~ /\/s$/; --k) {}
      r = $k; sub("/s$", "", r); f = 1
      if (r ~ /k$/) f = 1e3; else if (r ~ /M$/) f = 1e6; else if (r ~ /G$/) f = 1e9
      sub("[kMG]$", "", r); print r * f; exit }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
printf '%-34s' case
for t in $targets; do printf ' %9s' "$t"; done
printf '   ratios (each target / the one before)\n'
echo "$cases" | while read -r program name; do
  out=$(mktemp -d)
  i=0
  while [ $i -lt "$repeats" ]; do
    for t in $targets; do rate "$t" "$program" "$name" >> "$out/$t"; done
    i=$((i + 1))
  done
  printf '%-34s' "$name"
  previous=
  ratios=
  for t in $targets; do
    m=$(median < "$out/$t")
    printf ' %9.0f' "${m:-0}"
    [ -n "$previous" ] && ratios="$ratios $(awk -v a="$m" -v b="$previous" 'BEGIN { printf "%.2f", b ? a / b : 0 }')"
    previous=$m
  done
  echo "  $ratios"
  rm -rf "$out"
done
