#!/bin/sh
# Benchmark of the simulated bench (not a test): for an idle console, five preflights, an
# A360 move and an F75 speed run, the host instructions per simulated second (counted by
# callgrind, repeatable on a loaded machine) and the simulated seconds per wall second of
# the release build. Needs valgrind.
#   tools/sim_bench.sh [build-dir] [baseline-oryx-sim]
#       build-dir: default build/sim, the sim preset
#       baseline-oryx-sim: another build's oryx-sim (a previous commit's, say), measured
#       side by side with this one: its figures and the ratios follow each case's
#   SIM_BENCH_CASES="idle f75" tools/sim_bench.sh    (a subset)
#   SIM_BENCH_CASES="f75 image-f75" tools/sim_bench.sh
#       image-NAME: case NAME in image mode, the board image (built with the stm32g474
#       preset) on the emulated Cortex-M4
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/sim}
base=${2:-}
cases=${SIM_BENCH_CASES:-idle h a360 f75}

(cd "$root" && cmake --preset sim -B "$out" >/dev/null)
cmake --build "$out" --target oryx-sim >/dev/null
sim="$out/bench/oryx-sim"
image="$root/build/stm32g474/oryx.elf"
case " $cases " in
  *" image-"*)
    (cd "$root" && cmake --preset stm32g474 >/dev/null && cmake --build --preset stm32g474 >/dev/null)
    ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# measure SIM SCRIPT [ARGS...]: prints "simulated_s wall_s instructions", the wall time
# the best of three runs (the machine may be loaded)
measure() {
  program=$1
  script=$2
  shift 2
  wall=
  for run in 1 2 3; do
    "$program" --script "$script" "$@" --stats >/dev/null 2>"$work/stats"
    stats=$(grep 'oryx-sim: simulated' "$work/stats")
    simulated=$(echo "$stats" | sed -n 's/.*simulated \([0-9.]*\) s in \([0-9.]*\) s.*/\1/p')
    this=$(echo "$stats" | sed -n 's/.*simulated \([0-9.]*\) s in \([0-9.]*\) s.*/\2/p')
    wall=$(awk -v a="${wall:-$this}" -v b="$this" 'BEGIN { print (b < a) ? b : a }')
  done
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
    "$program" --script "$script" "$@" >/dev/null 2>"$work/callgrind.log"
  instructions=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/callgrind.log")
  echo "$simulated $wall $instructions"
}

if [ -z "$base" ]; then
  printf '%-10s %12s %10s %12s %16s\n' case simulated_s wall_s x_real_time M_instr/sim_s
else
  printf '%-10s %12s %12s %16s %16s %10s %10s\n' case simulated_s x_real_time M_instr/sim_s \
    base_M_instr base_x_rt instr_ratio
fi
for name in $cases; do
  script="$root/tools/sim_bench/${name#image-}.script"
  extra=
  [ "$name" = "${name#image-}" ] || extra="--image $image"
  set -- $(measure "$sim" "$script" $extra)
  if [ -z "$base" ]; then
    awk -v n="$name" -v s="$1" -v w="$2" -v i="$3" 'BEGIN {
      printf "%-10s %12.3f %10.3f %12.1f %16.1f\n", n, s, w, s / w, i / s / 1e6 }'
  else
    this="$*"
    set -- $(measure "$base" "$script" $extra)
    set -- $this "$@"
    awk -v n="$name" -v s="$1" -v w="$2" -v i="$3" -v bs="$4" -v bw="$5" -v bi="$6" 'BEGIN {
      printf "%-10s %12.3f %12.1f %16.1f %16.1f %10.1f %10.2f\n", n, s, s / w, i / s / 1e6,
        bi / bs / 1e6, bs / bw, (bi / bs) / (i / s) }'
  fi
done
