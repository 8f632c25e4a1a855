#!/usr/bin/env bash
# Runs every libFuzzer target of tests/fuzz for minutes each, one after the
# other on one core, and prints the executions and findings per target.
#
#   bench/fuzz_long.sh [TARGET...]
#
# FUZZ_SECONDS  time per target (default 300)
# FUZZ_BUILD    build folder (default build-fuzz); built here with clang and
#               -DFTPPX_FUZZ=ON when its targets are missing or stale
# FUZZ_TIMEOUT, FUZZ_RSS_MB  per-input time (s) and memory (MB) limits
#
# What each run adds to the corpus stays in FUZZ_BUILD/fuzz-work/<target>/,
# so a second run goes on from there; findings are kept beside it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
seconds=${FUZZ_SECONDS:-300}
build=${FUZZ_BUILD:-build-fuzz}
if ! command -v clang++ >/dev/null; then
  echo "clang++ is missing (Debian: apt-get install clang libclang-rt-14-dev)" >&2
  exit 1
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DFTPPX_FUZZ=ON -DFTPPX_TESTS=OFF -DFTPPX_BENCH=OFF >/dev/null
cmake --build "$build" -j 2 --target fuzz_targets
echo "== each target for ${seconds} s, one process"
exec tests/fuzz/run_targets.sh "$build" "$seconds" "$@"
