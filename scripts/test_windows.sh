#!/usr/bin/env bash
# The Windows pass: cross-builds korvath2d.dll with mingw-w64 (installing it and wine if missing),
# checks that it exports exactly the twelve kv_ functions, runs the C interface tests on it under
# wine, and compares the poses of a mixed scene after 600 steps, bit for bit, with the Linux
# library's (built first by scripts/test.sh into BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_missing.sh g++-mingw-w64-x86-64-posix wine64 googletest

linux_build="${BUILD_DIR:-build}"
win_build="${WIN_BUILD_DIR:-build-win}"
if [ ! -x "$linux_build/korvath2d/kv_pose_bits" ]; then
  bash scripts/build.sh
  cmake --build "$linux_build" -j "$(nproc)" --target kv_pose_bits
fi

cmake -S . -B "$win_build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
      -DKORVATH_TESTS=OFF -DKORVATH_WINE_TESTS=ON -DEigen3_DIR=/usr/share/eigen3/cmake ${CMAKE_EXTRA_ARGS:-}
cmake --build "$win_build" -j "$(nproc)" --target korvath2d korvath2d_tests kv_pose_bits

bin="$win_build/korvath2d"
bash korvath2d/tests/check_exports.sh "$bin/korvath2d.dll"

wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
WINEPREFIX=$(mktemp -d)
export WINEPREFIX WINEDEBUG=-all
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
# The prefix goes once its server has stopped and written it out.
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
# The programs load korvath2d.dll from their own folder.
(cd "$bin" && "$wine" korvath2d_tests.exe)

linux_bits=$("$linux_build/korvath2d/kv_pose_bits" 600)
windows_bits=$(cd "$bin" && "$wine" kv_pose_bits.exe 600 | tr -d '\r')
if [ "$linux_bits" != "$windows_bits" ]; then
  echo "the DLL under wine and the Linux library give different poses after 600 steps:" >&2
  diff <(echo "$linux_bits") <(echo "$windows_bits") | head -20 >&2
  exit 1
fi
echo "the DLL under wine and the Linux library give the same pose bits after 600 steps ($(echo "$linux_bits" | wc -l) values)"
