#!/usr/bin/env bash
# The long run of the console fuzzer.
#   tools/fuzz-console.sh [SECONDS] [JOBS]
# On this machine: JOBS fuzzing processes (default: every core) for SECONDS (default
# 3600), from the committed seeds, sharing what they find in build/fuzz/corpus; a finding
# stops its process with the input saved as build/fuzz/long/crash-*.
#   tools/fuzz-console.sh --hosts FILE [SECONDS] [JOBS]
# On several machines through GNU parallel: FILE lists them as its --sshloginfile does
# (user@host, ':' for this machine; a host listed twice fuzzes twice). Each host needs
# this tree at the same path with the fuzzer built (cmake --preset fuzz, the target
# console_fuzzer). Each fuzzes JOBS processes for SECONDS from the shared corpus (the
# seeds and build/fuzz/corpus, sent to it on its standard input) and sends back what it
# found (new inputs and findings, build/fuzz/hosts/shard-K); then libFuzzer's merge
# makes build/fuzz/corpus the minimal corpus of the old one and every host's finds.
# At the end: the inputs run, per second, the coverage and the findings (exit code 1 if
# any). ORYX_FUZZER names another fuzzer program (then nothing is built) and
# ORYX_FUZZ_DIR another folder than build/fuzz.
set -euo pipefail
tree=$(cd "$(dirname "$0")/.." && pwd)
options=(-max_len=192 -timeout=120 -print_final_stats=1)

# One host's part: the shared corpus as a tar on standard input; fuzzes into a fresh
# folder and writes it as a tar (shard-K/new, shard-K/crash-*, shard-K/*.log) on
# standard output.
shard() {
  local fuzzer=$1 seconds=$2 jobs=$3 k=$4
  work=$(mktemp -d "${TMPDIR:-/tmp}/oryx-fuzz.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/shared" "$work/shard-$k/new"
  tar -x -C "$work/shared" -f -
  cd "$work/shard-$k"
  if [ "$jobs" -gt 1 ]; then
    ASAN_OPTIONS=detect_leaks=0 "$fuzzer" -jobs="$jobs" -workers="$jobs" -seed="$k" \
      -max_total_time="$seconds" "${options[@]}" -artifact_prefix="$work/shard-$k/" \
      new ../shared >/dev/null 2>&1 || true
  else
    ASAN_OPTIONS=detect_leaks=0 "$fuzzer" -seed="$k" -max_total_time="$seconds" \
      "${options[@]}" -artifact_prefix="$work/shard-$k/" new ../shared \
      >/dev/null 2>fuzz-0.log || true
  fi
  tar -c -C "$work" -f - "shard-$k"
}

# The inputs run and the highest coverage in the logs under $1.
report() {
  local dir=$1 seconds=$2 processes=$3 corpus=$4 inputs coverage findings
  inputs=$(find "$dir" -name 'fuzz-*.log' -exec grep -h "stat::number_of_executed_units" {} + |
           awk '{s += $2} END {print s + 0}')
  coverage=$(find "$dir" -name 'fuzz-*.log' -exec grep -h "cov: " {} + |
             sed -E 's/.*cov: ([0-9]+).*/\1/' | sort -n | tail -1 || true)
  findings=$(find "$dir" \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \) | wc -l)
  echo "console fuzzer: ${inputs} inputs in ${seconds} s on ${processes} processes" \
       "($((inputs / seconds)) per second), coverage ${coverage:-0} edges," \
       "corpus $(find "$corpus" -type f | wc -l) inputs, findings ${findings}"
  [ "$findings" -eq 0 ]
}

fuzzer_program() {
  if [ -n "${ORYX_FUZZER:-}" ]; then
    realpath "$ORYX_FUZZER"
    return
  fi
  "$tree/tools/setup-deps.sh" test
  (cd "$tree" && cmake --preset fuzz >/dev/null &&
   cmake --build --preset fuzz -j "$(nproc)" --target console_fuzzer >/dev/null)
  echo "$tree/build/fuzz/tests/fuzz/console_fuzzer"
}

if [ "${1:-}" = shard ]; then
  shift
  shard "$@"
  exit 0
fi

hosts=""
if [ "${1:-}" = --hosts ]; then
  hosts=$(realpath "$2")
  shift 2
fi
seconds=${1:-3600}
jobs=${2:-$(nproc)}
if ! [[ "$seconds" =~ ^[1-9][0-9]{0,7}$ && "$jobs" =~ ^[1-9][0-9]{0,3}$ ]]; then
  echo "usage: $0 [--hosts FILE] [SECONDS] [JOBS] (whole numbers from 1)" >&2
  exit 2
fi
fuzzer=$(fuzzer_program)
dir=${ORYX_FUZZ_DIR:-$tree/build/fuzz}
mkdir -p "$dir/corpus"
dir=$(cd "$dir" && pwd)

if [ -z "$hosts" ]; then
  mkdir -p "$dir/long"
  cd "$dir/long"
  rm -f fuzz-*.log
  ASAN_OPTIONS=detect_leaks=0 "$fuzzer" -jobs="$jobs" -workers="$jobs" \
    -max_total_time="$seconds" "${options[@]}" -reload=60 \
    ../corpus "$tree/tests/fuzz/corpus" >/dev/null 2>&1 || true
  report . "$seconds" "$jobs" ../corpus
  exit
fi

# A shard per listing of a host, all at once: each host's slots are its listings.
logins=$(mktemp)
trap 'rm -f "$logins"' EXIT
grep -Ev '^[[:space:]]*(#|$)' "$hosts" | sed -E 's#^[0-9]+/##' | sort | uniq -c |
  awk '{print $1 "/" $2}' > "$logins"
shards=$(awk -F/ '{s += $1} END {print s + 0}' "$logins")
if [ "$shards" -eq 0 ]; then
  echo "$hosts: no host" >&2
  exit 2
fi
rm -rf "$dir/hosts"
mkdir -p "$dir/hosts"
shared=$(mktemp -d)
trap 'rm -f "$logins"; rm -rf "$shared"' EXIT
cp -r "$tree"/tests/fuzz/corpus/. "$shared/"
cp -r "$dir/corpus/." "$shared/"
tar -c -C "$shared" -f - . |
  parallel --will-cite --sshloginfile "$logins" --pipe --tee \
    "$tree/tools/fuzz-console.sh shard $fuzzer $seconds $jobs {}" ::: $(seq "$shards") |
  tar -x -i -C "$dir/hosts" -f -
# The old corpus and every host's finds, merged into a minimal corpus.
merged=$(mktemp -d "$dir/corpus.merge.XXXXXX")
ASAN_OPTIONS=detect_leaks=0 "$fuzzer" -merge=1 "${options[@]}" "$merged" "$dir/corpus" \
  "$dir"/hosts/shard-*/new > "$dir/hosts/merge.log" 2>&1
rm -rf "$dir/corpus"
mv "$merged" "$dir/corpus"
report "$dir/hosts" "$seconds" "$((shards * jobs))" "$dir/corpus"
