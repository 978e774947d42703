#!/usr/bin/env bash
# Fails when an include crosses the layers the wrong way. The authoring library (core/) knows
# nothing of the protocol: it includes nothing from rpc/ or lsp/ and no JSON header, except
# the package.json reader adapter (core/json_value.*). The JSON-RPC framework (rpc/) knows
# nothing of qel: it includes nothing from core/ or lsp/.
# Usage: check_layering.sh [SOURCE_ROOT] (default: the repository holding this script).
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]'
found=0

# check DIR PATTERN WHY [FILE_TO_SKIP ...]
check() {
    local dir="$1" pattern="$2" why="$3"
    shift 3
    [ -d "$root/$dir" ] || return 0
    local hits
    hits="$(cd "$root" && grep -rnE --include='*.cpp' --include='*.hpp' --include='*.h' \
        "$include$pattern" "$dir" || true)"
    for skip in "$@"; do
        hits="$(printf '%s\n' "$hits" | grep -v "^$skip:" || true)"
    done
    if [ -n "$hits" ]; then
        printf '%s\n' "$hits" | sed "s|\$|   <- $why|"
        found=1
    fi
}

check core '(rpc|lsp)/' "core/ must not include rpc/ or lsp/"
check core 'nlohmann/' "core/ reads JSON only in core/json_value.*" \
    core/json_value.cpp core/json_value.hpp
check rpc '(core|lsp)/' "rpc/ must not include core/ or lsp/"

if [ "$found" -ne 0 ]; then
    echo "include layering broken (see above)" >&2
    exit 1
fi
echo "include layering holds"
