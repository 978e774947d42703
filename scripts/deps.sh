#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Only what is missing is
# installed, so a machine that already has everything is left alone.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  nlohmann-json3-dev libtomlplusplus-dev libyaml-cpp-dev libre2-dev libspdlog-dev libssl-dev
  libgtest-dev libgmock-dev
)
# The benchmark: Google Benchmark for the micro-benchmarks, Node for the drivers and the peer.
packages+=(libbenchmark-dev)
if ! command -v node >/dev/null 2>&1; then
  packages+=(nodejs npm)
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
