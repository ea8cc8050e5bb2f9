#!/usr/bin/env bash
# The Slurm job-array script on a stub Slurm that runs its jobs here: a small campaign in
# three shards, the table as the dependent job; it equals the one command's table.
#   campaign_slurm.sh CAMPAIGN SIM WORK
set -euo pipefail
campaign=$(realpath "$1")
sim=$(realpath "$2")
work=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work/spool"
work=$(cd "$work" && pwd)
export SLURM_STUB_SPOOL=$work/spool PATH=$here/slurm_stub:$PATH
options=(--benches 2 --angles 2 --commands A1 --seed 3)
mkdir -p "$work/one"
(cd "$work/one" &&
 "$campaign" "${options[@]}" --markdown campaign.md --json campaign.json 2>/dev/null)
ORYX_CAMPAIGN=$campaign ORYX_SIM=$sim \
  "$here/../../../tools/campaign-slurm.sh" submit 3 "$work/campaign" "${options[@]}"
if ! cmp "$work/one/campaign.md" "$work/campaign/campaign.md" ||
   ! cmp "$work/one/campaign.json" "$work/campaign/campaign.json"; then
  cat "$work"/campaign/logs/*.log >&2
  exit 1
fi
steps=$(grep -c -- "run --shard [1-3]/3 " "$work/spool/steps")
if [ "$steps" -ne 3 ]; then
  echo "the array ran $steps shard steps, not 3" >&2
  exit 1
fi
echo "the Slurm array's table equals the one command's"
