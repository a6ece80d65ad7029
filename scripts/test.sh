#!/usr/bin/env bash
# Builds everything (installing what is missing) and runs every test, then the Windows pass
# (scripts/test_windows.sh: the DLL under wine); WINDOWS=0 skips that pass.
set -euo pipefail
cd "$(dirname "$0")/.."
# xmllint checks the demo's SVG.
bash scripts/install_missing.sh libxml2-utils
bash scripts/build.sh
cmake --build "${BUILD_DIR:-build}" -j "$(nproc)"
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j "$(nproc)"
if [ "${WINDOWS:-1}" != 0 ]; then
  bash scripts/test_windows.sh
fi
