#!/usr/bin/env bash
# Regenerates the README's picture docs/session-a90.png: the walk-through session on the
# simulated bench with a trace, then oryx plot of its move.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup-deps.sh sim
cmake --preset sim >/dev/null
cmake --build --preset sim --target oryx-sim oryx >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/sim/bench/oryx-sim --script docs/session.script --trace "$work/session.csv" >"$work/session.log"
build/sim/tools/oryx/oryx plot "$work/session.csv" --report "$work/session.log" \
  --script docs/session.script -o docs/session-a90.png
echo "docs/session-a90.png written"
