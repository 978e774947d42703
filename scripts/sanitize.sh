#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/ and
# runs the whole test suite (LeakSanitizer included); the end-to-end tests drive the sanitized
# server binary. Extra arguments go to ctest. Tests labelled "editors", "bench" or "toolchains"
# (Node and Neovim clients, the benchmark smoke run, the examples built with their own tools)
# are left to the ordinary build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs="${JOBS:-2}"
# -O1 with line tables only: reports keep file:line, the build stays much cheaper than -O2 -g.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1" \
  -DCMAKE_CXX_COMPILER=g++ -DQEL_SANITIZE="address;undefined" -DQEL_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# A shorter editing session than the ordinary suite's, for the sanitizers' slowdown.
export QEL_SOAK_EDITS="${QEL_SOAK_EDITS:-150}"
cd build-asan
ctest --output-on-failure -j"$jobs" -LE 'editors|bench|toolchains' "$@"
