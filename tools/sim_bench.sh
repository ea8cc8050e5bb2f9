#!/bin/sh
# Benchmark of the simulated bench (not a test): for an idle console, five preflights, an
# A360 move and an F75 speed run, the host instructions per simulated second (counted by
# callgrind, repeatable on a loaded machine) and the simulated seconds per wall second of
# the release build. Needs valgrind.
#   tools/sim_bench.sh [build-dir]      (default: build/sim, the sim preset)
#   SIM_BENCH_CASES="idle f75" tools/sim_bench.sh    (a subset)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/sim}
cases=${SIM_BENCH_CASES:-idle h a360 f75}

(cd "$root" && cmake --preset sim -B "$out" >/dev/null)
cmake --build "$out" --target oryx-sim >/dev/null
sim="$out/bench/oryx-sim"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-6s %12s %10s %12s %16s\n' case simulated_s wall_s x_real_time M_instr/sim_s
for name in $cases; do
  script="$root/tools/sim_bench/$name.script"
  "$sim" --script "$script" --stats >/dev/null 2>"$work/stats"
  stats=$(grep 'oryx-sim: simulated' "$work/stats")
  simulated=$(echo "$stats" | sed -n 's/.*simulated \([0-9.]*\) s in \([0-9.]*\) s.*/\1/p')
  wall=$(echo "$stats" | sed -n 's/.*simulated \([0-9.]*\) s in \([0-9.]*\) s.*/\2/p')
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
    "$sim" --script "$script" >/dev/null 2>"$work/callgrind.log"
  instructions=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/callgrind.log")
  awk -v n="$name" -v s="$simulated" -v w="$wall" -v i="$instructions" 'BEGIN {
    printf "%-6s %12.3f %10.3f %12.1f %16.1f\n", n, s, w, s / w, i / s / 1e6 }'
done
