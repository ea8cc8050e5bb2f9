#!/usr/bin/env bash
# A robustness campaign on a Slurm cluster: its plan split in SHARDS, one job-array task
# per shard, and the table as a job that starts once every task has ended (and names the
# runs of a task that failed).
#   tools/campaign-slurm.sh submit SHARDS DIR [CAMPAIGN OPTIONS]   (on the login node)
# makes DIR/plan.jsonl (oryx-campaign plan with the options), submits the array (task K
# writes DIR/results/shard-K.jsonl) and the table (DIR/campaign.md, DIR/campaign.json);
# the logs are in DIR/logs. DIR must be on a file system the nodes share. The programs
# are ORYX_CAMPAIGN and ORYX_SIM (default: this tree's build/sim), on the same path on
# every node. Slurm runs a copy of this script, so the tasks get every path as arguments.
#SBATCH --job-name=oryx-campaign
#SBATCH --cpus-per-task=8
#SBATCH --time=04:00:00
set -euo pipefail

submit() {
  local shards=$1 dir=$2
  shift 2
  if ! [[ "$shards" =~ ^[1-9][0-9]{0,4}$ ]]; then
    echo "SHARDS must be 1..99999, not '$shards'" >&2
    exit 2
  fi
  local tree
  tree=$(cd "$(dirname "$0")/.." && pwd)
  local campaign sim base=""
  campaign=$(realpath "${ORYX_CAMPAIGN:-$tree/build/sim/tools/campaign/oryx-campaign}")
  sim=$(realpath "${ORYX_SIM:-$tree/build/sim/bench/oryx-sim}")
  local options=("$@") k
  for ((k = 0; k < ${#options[@]}; ++k)); do
    if [ "${options[k]}" = --base ] && [ $((k + 1)) -lt ${#options[@]} ]; then
      base=$(realpath "${options[k + 1]}")
    fi
  done
  mkdir -p "$dir/results" "$dir/logs"
  dir=$(cd "$dir" && pwd)
  "$campaign" plan "${options[@]}" > "$dir/plan.jsonl"
  local array table
  array=$(sbatch --parsable --array="1-$shards" --output="$dir/logs/shard-%a.log" \
            "$0" task "$dir" "$shards" "$campaign" "$sim" "$base")
  array=${array%%;*}
  table=$(sbatch --parsable --dependency="afterany:$array" --output="$dir/logs/table.log" \
            "$0" table "$dir" "$campaign")
  echo "submitted shards as job $array and the table as job ${table%%;*};" \
       "the table will be $dir/campaign.md"
}

# One array task: shard SLURM_ARRAY_TASK_ID of SHARDS, on the task's cores.
task() {
  local dir=$1 shards=$2 campaign=$3 sim=$4 base=$5
  local k=${SLURM_ARRAY_TASK_ID:?not in a Slurm array task}
  local out="$dir/results/shard-$k.jsonl"
  local base_option=()
  [ -n "$base" ] && base_option=(--base "$base")
  srun "$campaign" run --shard "$k/$shards" --jobs "${SLURM_CPUS_PER_TASK:-1}" --sim "$sim" \
    "${base_option[@]}" "$dir/plan.jsonl" > "$out.part"
  mv "$out.part" "$out"
}

# The table in DIR, under names as short as the one command's would be.
table() {
  local dir=$1 campaign=$2
  cd "$dir"
  "$campaign" table --plan plan.jsonl --markdown campaign.md --json campaign.json \
    results/shard-*.jsonl
}

case "${1:-}" in
  submit) shift; [ $# -ge 2 ] || { echo "usage: $0 submit SHARDS DIR [options]" >&2; exit 2; }
          submit "$@" ;;
  task) shift; task "$@" ;;
  table) shift; table "$@" ;;
  *) echo "usage: $0 submit SHARDS DIR [campaign options]" >&2; exit 2 ;;
esac
