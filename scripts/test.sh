#!/usr/bin/env bash
# Installs missing dependencies, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
jobs="${JOBS:-2}"
cd build
ctest --output-on-failure -j"$jobs"
