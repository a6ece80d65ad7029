#!/usr/bin/env bash
# Installs what is missing (Debian), then configures in Release and builds the libraries and the
# demo; scripts/test.sh builds the rest (tests, benchmarks).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_missing.sh g++ cmake make pkg-config libgtest-dev libgmock-dev libeigen3-dev default-jdk-headless

build_dir="${BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" ${CMAKE_EXTRA_ARGS:-}
cmake --build "$build_dir" -j "$(nproc)" --target korvath_libraries
