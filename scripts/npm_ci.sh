#!/usr/bin/env bash
# Installs the npm packages of one folder (tests/conformance, editors/vscode) exactly as its lock
# file says. Skipped when the installed tree already came from the same lock file, so repeated
# test runs do not fetch again.
set -euo pipefail
dir="$1"
cd "$dir"
stamp=node_modules/.installed-from-lock
if [ -f "$stamp" ] && cmp -s package-lock.json "$stamp"; then
  exit 0
fi
npm ci --no-audit --no-fund
cp package-lock.json "$stamp"
