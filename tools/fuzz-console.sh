#!/usr/bin/env bash
# The long run of the console fuzzer: JOBS fuzzing processes (default: every core) for
# SECONDS (default 3600), from the committed seeds, sharing what they find in
# build/fuzz/corpus; a finding stops its process with the input saved as
# build/fuzz/long/crash-*. At the end: the inputs run, per second, and the coverage.
#   tools/fuzz-console.sh [SECONDS] [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-3600}
jobs=${2:-$(nproc)}
tools/setup-deps.sh test
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target console_fuzzer
mkdir -p build/fuzz/corpus build/fuzz/long
cd build/fuzz/long
rm -f fuzz-*.log
ASAN_OPTIONS=detect_leaks=0 ../tests/fuzz/console_fuzzer -jobs="$jobs" -workers="$jobs" \
  -max_total_time="$seconds" -max_len=192 -timeout=120 -reload=60 -print_final_stats=1 \
  ../corpus ../../../tests/fuzz/corpus >/dev/null 2>&1 || true
inputs=$(grep -h "stat::number_of_executed_units" fuzz-*.log | awk '{s += $2} END {print s + 0}')
coverage=$(grep -h "cov: " fuzz-*.log | sed -E 's/.*cov: ([0-9]+).*/\1/' | sort -n | tail -1 || true)
findings=$(find . -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \) | wc -l)
echo "console fuzzer: ${inputs} inputs in ${seconds} s on ${jobs} processes" \
     "($((inputs / seconds)) per second), coverage ${coverage:-0} edges," \
     "corpus $(ls ../corpus | wc -l) inputs, findings ${findings}"
[ "$findings" -eq 0 ]
