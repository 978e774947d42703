#!/usr/bin/env bash
# Runs the benchmark and regenerates docs/performance.md.
# Usage: scripts/bench.sh [S|M|L|M-links|XL|all ...] [--no-peer] [--no-micro]   (default: S M L)
# Sizes not named keep their last results (bench/results/<size>.json) in the page.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-2}"
args=()
micro=1
for a in "$@"; do
  case "$a" in
    --no-micro) micro=0 ;;
    *) args+=("$a") ;;
  esac
done

scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_BENCH=ON >/dev/null
targets=(qel-lsp)
if [ "$micro" = 1 ]; then
  targets+=(bench_micro)
fi
cmake --build build -j"$jobs" --target "${targets[@]}"

# The peer and its Markdown parser, at the versions of the lock file.
scripts/npm_ci.sh bench

if [ "$micro" = 1 ]; then
  mkdir -p build/bench-work bench/results
  node bench/generate.mjs S build/bench-work/micro >/dev/null
  QEL_BENCH_DOC="$(find build/bench-work/micro -name 'mod_0001.py.md' | head -n 1)" \
    build/bench_micro --benchmark_min_time=0.2 --benchmark_out=bench/results/micro.json \
    --benchmark_out_format=json
fi

node bench/run.mjs "${args[@]}"
