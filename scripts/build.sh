#!/usr/bin/env bash
# Installs what is missing (Debian), then configures and builds everything in Release.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_missing.sh g++ cmake make pkg-config libgtest-dev libgmock-dev libeigen3-dev default-jdk-headless

build_dir="${BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" ${CMAKE_EXTRA_ARGS:-}
cmake --build "$build_dir" -j "$(nproc)"
