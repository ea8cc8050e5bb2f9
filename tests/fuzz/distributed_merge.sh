#!/usr/bin/env bash
# The console fuzzer's many-host form on two shards of this machine (GNU parallel's ':'),
# each fuzzing briefly from the shared corpus: both run, their finds come back, and the
# merge makes of them a corpus that covers everything they found.
#   distributed_merge.sh FUZZER WORK
# Exit code 77 (skipped) only where GNU parallel is not installed.
set -euo pipefail
fuzzer=$(realpath "$1")
work=$2
if ! command -v parallel >/dev/null; then
  echo "SKIP: GNU parallel is not installed (tools/setup-deps.sh test installs it)"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
printf ':\n:\n' > "$work/hosts"
ORYX_FUZZER=$fuzzer ORYX_FUZZ_DIR=$work \
  "$(dirname "$0")/../../tools/fuzz-console.sh" --hosts "$work/hosts" 2 1

for k in 1 2; do
  units=$(grep -h "stat::number_of_executed_units" "$work/hosts/shard-$k"/fuzz-*.log |
          awk '{s += $2} END {print s + 0}')
  if [ "$units" -eq 0 ]; then
    echo "shard $k ran no input" >&2
    exit 1
  fi
done
found=$(find "$work"/hosts/shard-*/new -type f | wc -l)
kept=$(find "$work/corpus" -type f | wc -l)
if [ "$kept" -eq 0 ] || [ "$kept" -gt "$found" ]; then
  echo "the merge kept $kept of the shards' $found finds" >&2
  exit 1
fi
for input in "$work"/corpus/*; do
  if ! ls "$work"/hosts/shard-*/new/"$(basename "$input")" >/dev/null 2>&1; then
    echo "the corpus holds $(basename "$input"), found by no shard" >&2
    exit 1
  fi
done
# Everything the shards found is covered: merging their finds again adds nothing.
mkdir -p "$work/again"
cp "$work"/corpus/* "$work/again/"
ASAN_OPTIONS=detect_leaks=0 "$fuzzer" -merge=1 -max_len=192 -timeout=120 "$work/again" \
  "$work"/hosts/shard-*/new > "$work/again.log" 2>&1
if ! grep -q "MERGE-OUTER: 0 new files" "$work/again.log"; then
  grep MERGE-OUTER "$work/again.log" >&2
  exit 1
fi
echo "two fuzzing shards ran and their $found finds merged into $kept inputs"
