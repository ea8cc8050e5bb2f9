#!/usr/bin/env bash
# The long soak: RUNS (default 1000) consecutive confirmed runs in one session on the
# release build of the simulated bench, across the tick's and the cycle counter's wrap.
#   tools/soak.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup-deps.sh sim
cmake --preset sim >/dev/null
cmake --build --preset sim -j "$(nproc)" --target oryx-sim
python3 tests/bench/soak.py build/sim/bench/oryx-sim "${1:-1000}"
