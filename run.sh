#!/usr/bin/env bash
# Builds Orisonary (optimised, with the benchmarks) and starts the program.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DORISONARY_TESTS=OFF -DORISONARY_E2E_PROBE=OFF -DORISONARY_BENCH=ON >/dev/null
cmake --build build/release -j "$(nproc)"
if [ -x build/release/src/app/orisonary ]; then
  exec build/release/src/app/orisonary "$@"
fi
echo "Built the engines and benchmarks in build/release (bench/ programs under build/release/bench)."
echo "The application's windows are not built yet, so there is no program to start."
