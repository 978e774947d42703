#!/usr/bin/env bash
# Generates a private copy of examples/workspace with `qel-lsp generate`, then builds and tests
# one of its packages with that language's own tools. The repository's examples are never
# written to.
#   run_example.sh PACKAGE QEL_LSP REPO_ROOT [NODE_MODULES_DIR]
set -euo pipefail
package="$1"
qel="$2"
repo="$3"
node_modules="${4:-}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -R "$repo/examples/workspace" "$work/ws"
"$qel" generate "$work/ws"
# Generated once, the workspace is up to date.
"$qel" generate --check "$work/ws" >/dev/null

cd "$work/ws/$package"
case "$package" in
greeter)
  # Debian's pytest belongs to Debian's Python, which another python3 on the PATH may hide.
  python=python3
  if ! "$python" -c 'import pytest' 2>/dev/null; then
    python=/usr/bin/python3
  fi
  PYTHONPATH=src "$python" -m pytest -q -p no:cacheprovider tests
  ;;
shapes)
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build build -j2
  (cd build && ctest --output-on-failure)
  ;;
units)
  ln -s "$node_modules" node_modules
  node_modules/.bin/tsc -p .
  node --test dist/tests/
  ;;
wordcount)
  # No crates: the package builds from the standard library alone, without the network.
  cargo test --offline --quiet
  ;;
*)
  echo "unknown example package: $package" >&2
  exit 2
  ;;
esac
