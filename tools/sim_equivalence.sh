#!/usr/bin/env bash
# Do two oryx-sim builds behave the same? The net under a change that must keep every
# byte (a speed change, a split): every bench scenario of tests/bench (with its
# "# args:") and every case of the fault matrix (tests/bench/fault_matrix.py) runs on
# both builds with a fixed seed (the scenario's own --seed, else 1), and each case's
# standard output, standard error and exit code must be the same bytes on both.
# Prints the count of cases and names each one that differs, and in what; a case that
# both builds refuse as bad input (exit code 2) never ran, and counts as one that differs.
#   tools/sim_equivalence.sh OTHER_ORYX_SIM [THIS_ORYX_SIM]
#       THIS_ORYX_SIM: default build/sim/bench/oryx-sim (the sim preset's release build)
#   SIM_EQUIVALENCE_ONLY=REGEX  only the cases whose name matches (grep -E), for example
#       '^console/|^fault_matrix/cpu-fault/'; names: a scenario's path in tests/bench
#       without .script, fault_matrix/FAULT/COMMAND/PHASE for the matrix
#   SIM_EQUIVALENCE_JOBS=N      runs at once (default: every core)
# Exit code: 0 every case the same, 1 a case differs, 2 bad usage or no case to run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: tools/sim_equivalence.sh OTHER_ORYX_SIM [THIS_ORYX_SIM]" >&2
  exit 2
}
if [ $# -lt 1 ] || [ $# -gt 2 ]; then usage; fi
other=$1
this=${2:-$root/build/sim/bench/oryx-sim}
for sim in "$other" "$this"; do
  if [ ! -f "$sim" ] || [ ! -x "$sim" ]; then
    echo "sim_equivalence: $sim is not an executable file" >&2
    exit 2
  fi
done
# Absolute, since the cases run from the source tree's root.
other=$(realpath "$other")
this=$(realpath "$this")
only=${SIM_EQUIVALENCE_ONLY:-}
jobs=${SIM_EQUIVALENCE_JOBS:-$(nproc)}
case $jobs in
  '' | *[!0-9]* | 0) echo "sim_equivalence: SIM_EQUIVALENCE_JOBS must be a count" >&2; exit 2 ;;
esac
# A simulator that hangs is a difference, not a hung check.
timeout_s=900

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/cases/fault_matrix"
python3 "$root/tests/bench/fault_matrix.py" --write-cases "$work/cases/fault_matrix"

# The case list: NAME, SCRIPT and the scenario's arguments, one case a line. Arguments
# come from the tree's own scripts but are never run as shell code: only words of
# option characters are taken, split at spaces.
list=$work/cases.txt
: >"$list"
add_case() {  # NAME SCRIPT ARGS
  if [ -n "$only" ] && ! printf '%s\n' "$1" | grep -Eq -- "$only"; then
    return 0
  fi
  printf '%s\t%s\t%s\n' "$1" "$2" "$3" >>"$list"
}
while IFS= read -r script; do
  name=${script#"$root/tests/bench/"}
  name=${name%.script}
  args=$(sed -n 's/^# args: *//p' "$script" | head -n 1)
  case $args in
    *[!A-Za-z0-9\ ./_=+-]*)
      echo "sim_equivalence: $name: its '# args:' line holds more than option words" >&2
      exit 2
      ;;
  esac
  case " $args " in
    *" --seed "*) ;;
    *) args="$args --seed 1" ;;
  esac
  add_case "$name" "$script" "$args"
done < <(find "$root/tests/bench" -name '*.script' | LC_ALL=C sort)
while IFS= read -r script; do
  name=fault_matrix/${script#"$work/cases/fault_matrix/"}
  add_case "${name%.script}" "$script" "--seed 1"
done < <(find "$work/cases/fault_matrix" -name '*.script' | LC_ALL=C sort)
count=$(wc -l <"$list")
if [ "$count" -eq 0 ]; then
  echo "sim_equivalence: no case matches '$only'" >&2
  exit 2
fi

# run SIDE SIM NAME SCRIPT ARGS: one case on one build, its three results kept.
run() {
  local out=$work/$1/$3 argv
  mkdir -p "$(dirname "$out")"
  set -f
  read -r -a argv <<<"$5"
  set +f
  local code=0
  (cd "$root" && timeout "$timeout_s" "$2" --script "$4" "${argv[@]}") \
    >"$out.stdout" 2>"$out.stderr" </dev/null || code=$?
  echo "$code" >"$out.rc"
}
while IFS=$'\t' read -r name script args; do
  for side in other this; do
    sim=$other
    [ "$side" = this ] && sim=$this
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
      wait -n || true
    done
    run "$side" "$sim" "$name" "$script" "$args" &
  done
done <"$list"
wait

differing=0
while IFS=$'\t' read -r name _ _; do
  what=
  for part in stdout stderr rc; do
    cmp -s "$work/other/$name.$part" "$work/this/$name.$part" || what="$what ${part/rc/exit code}"
  done
  if [ -n "$what" ]; then
    differing=$((differing + 1))
    echo "differs: $name:$what"
  elif [ "$(cat "$work/this/$name.rc")" = 2 ]; then
    # No case is bad input: one that both builds refuse never ran and proves nothing.
    differing=$((differing + 1))
    echo "refused: $name: exit code 2 on both builds: $(head -n 1 "$work/this/$name.stderr" | cut -c 1-200)"
  fi
done <"$list"
if [ "$differing" -eq 0 ]; then
  echo "$count cases: the same stdout, stderr and exit code on both builds"
  exit 0
fi
echo "$count cases: $differing differ"
exit 1
