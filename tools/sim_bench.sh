#!/bin/sh
# Benchmark of the simulated bench (not a test): for an idle console, five preflights, an
# A360 move and an F75 speed run, the host instructions per simulated second (counted by
# callgrind, repeatable on a loaded machine) and the simulated seconds per wall second of
# the release build. Needs valgrind.
#   tools/sim_bench.sh [build-dir] [baseline-oryx-sim]
#       build-dir: default build/sim, the sim preset
#       baseline-oryx-sim: another build's oryx-sim (a previous commit's, say), measured
#       side by side with this one: its figures and the ratios follow each case's
#       A build older than --stats cannot say what it simulated: its wall time is then
#       taken around the process, and its figures per simulated second divide by this
#       build's simulated time for the same script (marked "*": exact where the two
#       builds give the same bytes, tools/sim_equivalence.sh tells; where the firmware's
#       runs differ, their lengths may too)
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

# has_stats SIM: whether the build reports its simulated and wall time (--stats)
has_stats() {
  "$1" --help 2>/dev/null | grep -q -- '--stats'
}

# measure SIM SIMULATED SCRIPT [ARGS...]: prints "simulated_s wall_s instructions", the
# wall time the best of three runs (the machine may be loaded). SIMULATED: the simulated
# time to take for a build without --stats.
measure() {
  program=$1
  fallback=$2
  script=$3
  shift 3
  wall=
  for run in 1 2 3; do
    if has_stats "$program"; then
      "$program" --script "$script" "$@" --stats >/dev/null 2>"$work/stats"
      stats=$(grep 'oryx-sim: simulated' "$work/stats")
      simulated=$(echo "$stats" | sed -n 's/.*simulated \([0-9.]*\) s in \([0-9.]*\) s.*/\1/p')
      this=$(echo "$stats" | sed -n 's/.*simulated \([0-9.]*\) s in \([0-9.]*\) s.*/\2/p')
    else
      start=$(date +%s.%N)
      "$program" --script "$script" "$@" >/dev/null 2>&1
      this=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
      simulated=$fallback
    fi
    wall=$(awk -v a="${wall:-$this}" -v b="$this" 'BEGIN { print (b < a) ? b : a }')
  done
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
    "$program" --script "$script" "$@" >/dev/null 2>"$work/callgrind.log"
  instructions=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/callgrind.log")
  echo "$simulated $wall $instructions"
}

mark=
if [ -z "$base" ]; then
  printf '%-10s %12s %10s %12s %16s\n' case simulated_s wall_s x_real_time M_instr/sim_s
else
  if ! has_stats "$base"; then
    mark="*"
    echo "* $base has no --stats: per this build's simulated time, wall time around the process"
  fi
  printf '%-10s %12s %12s %16s %16s %10s %10s\n' case simulated_s x_real_time M_instr/sim_s \
    base_M_instr base_x_rt instr_ratio
fi
for name in $cases; do
  script="$root/tools/sim_bench/${name#image-}.script"
  extra=
  [ "$name" = "${name#image-}" ] || extra="--image $image"
  set -- $(measure "$sim" - "$script" $extra)
  if [ -z "$base" ]; then
    awk -v n="$name" -v s="$1" -v w="$2" -v i="$3" 'BEGIN {
      printf "%-10s %12.3f %10.3f %12.1f %16.1f\n", n, s, w, s / w, i / s / 1e6 }'
  else
    this="$*"
    set -- $(measure "$base" "$1" "$script" $extra)
    set -- $this "$@"
    awk -v n="$name" -v s="$1" -v w="$2" -v i="$3" -v bs="$4" -v bw="$5" -v bi="$6" \
      -v m="$mark" 'BEGIN {
      printf "%-10s %12.3f %12.1f %16.1f %15.1f%1s %9.1f%1s %10.2f\n", n, s, s / w,
        i / s / 1e6, bi / bs / 1e6, m, bs / bw, m, (bi / bs) / (i / s) }'
  fi
done
