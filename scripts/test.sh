#!/usr/bin/env bash
# Installs missing dependencies, builds everything and runs every test: the ordinary build
# first, then the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
jobs="${JOBS:-2}"
(cd build && ctest --output-on-failure -j"$jobs")
scripts/sanitize.sh
