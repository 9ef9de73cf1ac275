#!/bin/sh
# Runs every benchmark program of a build (BUILD/bench/bench_*) and prints
# the rows they declare as one table. Each program's own output goes to
# BUILD/bench/results/NAME.log. Usage: bench/run_benchmarks.sh [BUILD]
build=${1:-build}
results=$build/bench/results
mkdir -p "$results"
rm -f "$results"/*.tsv "$results"/*.log
for program in "$build"/bench/bench_*; do
  [ -x "$program" ] || continue
  name=$(basename "$program")
  printf 'running %s\n' "$name" >&2
  if ! "$program" --benchmark_color=false --trb_table_out="$results/$name.tsv" >"$results/$name.log" 2>&1; then
    printf '%s failed; see %s\n' "$name" "$results/$name.log" >&2
  fi
done
set -- "$results"/*.tsv
[ -e "$1" ] || set --
"$build"/bench/trb_bench_table "$@"
