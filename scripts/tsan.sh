#!/usr/bin/env bash
# Builds everything with ThreadSanitizer in build-tsan/ and runs the concurrency tests (the
# fair lock, the dispatcher, concurrent document traffic, requests during reindexes, refreshes
# held at their hook while another runs, and the short editing session).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-2}"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ \
  -DQEL_SANITIZE=thread >/dev/null
cmake --build build-tsan -j"$jobs"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
# The editing session is many times slower under ThreadSanitizer; a short one stays within the
# per-test time limit.
export QEL_SOAK_EDITS="${QEL_SOAK_EDITS:-60}"
cd build-tsan
ctest --output-on-failure -j"$jobs" -R '^(FairRwLock|Dispatcher|DocumentSync|Concurrency|Caches/RefreshOverlap|Soak)' "$@"
