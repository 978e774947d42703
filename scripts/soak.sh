#!/usr/bin/env bash
# The long editing session of tests/e2e/soak_test.cpp against the AddressSanitizer and
# UndefinedBehaviorSanitizer build in build-asan/, with LeakSanitizer on: EDITS edits (default
# 10000), INTERVAL_MS apart (default 50, about typing speed), in a workspace with DOCS generated
# documents (default 150). Fails when the session fails (an unanswered request, diagnostics
# that differ from a fresh server's, a leak) or when the server's resident memory at the end is
# more than 10% above what it was after warm-up.
# Usage: [EDITS=n] [INTERVAL_MS=ms] [DOCS=n] [SEED=n] [BUILD_DIR=dir] scripts/soak.sh
# BUILD_DIR=build runs it against the ordinary build instead (no leak check); QEL_LSP_BINARY
# names another server binary for the session to drive.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-2}"
build="${BUILD_DIR:-build-asan}"
if [ "$build" = build-asan ]; then
  # The same configuration as scripts/sanitize.sh, so the two share one build.
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1" \
    -DCMAKE_CXX_COMPILER=g++ -DQEL_SANITIZE="address;undefined" >/dev/null
fi
cmake --build "$build" -j"$jobs" --target qel-lsp e2e_tests

# A small quarantine: freed memory held back for use-after-free checks would otherwise count
# as growth of the server's resident memory.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:quarantine_size_mb=16}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
report="$(mktemp)"
trap 'rm -f "$report"' EXIT
QEL_SOAK_EDITS="${EDITS:-10000}" QEL_SOAK_INTERVAL_MS="${INTERVAL_MS:-50}" \
  QEL_SOAK_DOCS="${DOCS:-150}" QEL_SOAK_SEED="${SEED:-1}" QEL_SOAK_QUIET_MS="${QUIET_MS:-3000}" \
  QEL_SOAK_REPORT="$report" \
  "$build/tests/e2e_tests" --gtest_filter='Soak.*'

warm="$(awk '$1 == "rss_warm_kib" { print $2 }' "$report")"
end="$(awk '$1 == "rss_end_kib" { print $2 }' "$report")"
echo "server RSS: ${warm} KiB after warm-up, ${end} KiB at the end"
if [ -z "$warm" ] || [ -z "$end" ] || [ "$warm" -le 0 ]; then
  echo "!! no memory figures reported" >&2
  exit 1
fi
if [ $((end * 100)) -gt $((warm * 110)) ]; then
  echo "!! resident memory grew by more than 10%" >&2
  exit 1
fi
echo "resident memory flat (within 10%)"
