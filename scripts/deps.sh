#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Only what is missing is
# installed, so a machine that already has everything is left alone.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  nlohmann-json3-dev libtomlplusplus-dev libyaml-cpp-dev libre2-dev libspdlog-dev libssl-dev
  libgtest-dev libgmock-dev
)
# The benchmark's micro-benchmarks (scripts/bench.sh); its drivers use the Node below.
packages+=(libbenchmark-dev)

# The editor tests: a headless Neovim, and Node with npm for the protocol client and the VS Code
# extension. Programs already on the PATH, from any source, are used as they are.
if ! command -v nvim >/dev/null 2>&1; then
  packages+=(neovim)
fi
if ! command -v node >/dev/null 2>&1; then
  packages+=(nodejs npm)
elif ! command -v npm >/dev/null 2>&1; then
  packages+=(npm)
fi

# The example workspace's packages are built and tested with their own tools: Debian's pytest
# for Python, CMake for C++ (above), node for TypeScript (below), and cargo for Rust unless a
# Rust toolchain is already on the PATH.
packages+=(python3-pytest)
# The Neovim test attaches clangd to a generated C++ header beside qel-lsp.
if ! command -v clangd >/dev/null 2>&1; then
  packages+=(clangd)
fi
if ! command -v cargo >/dev/null 2>&1; then
  packages+=(cargo)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! apt-get install -y --no-install-recommends "${missing[@]}"; then
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
