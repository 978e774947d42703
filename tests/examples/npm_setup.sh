#!/usr/bin/env bash
# Installs the npm packages of the TypeScript example from its committed lock file into a
# directory of the build tree, so the example tests can link them into their copies.
#   npm_setup.sh REPO_ROOT DIR
set -euo pipefail
repo="$1"
dir="$2"
mkdir -p "$dir"
cp "$repo/examples/workspace/units/package.json" "$repo/examples/workspace/units/package-lock.json" "$dir/"
exec "$repo/scripts/npm_ci.sh" "$dir"
