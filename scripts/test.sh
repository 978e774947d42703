#!/usr/bin/env bash
# Installs missing dependencies, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
# The benchmark smoke test drives the Markdown peer too when its packages are installed.
if command -v npm >/dev/null 2>&1 && [ ! -d bench/node_modules ]; then
  (cd bench && npm ci --no-audit --no-fund --loglevel=error) ||
    echo "bench: could not install the peer's packages; the smoke test skips the peer" >&2
fi
jobs="${JOBS:-2}"
cd build
ctest --output-on-failure -j"$jobs"
