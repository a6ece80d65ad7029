#!/usr/bin/env bash
# Installs korvath2d into a temporary prefix and builds the demo against the installed tree twice,
# through the CMake package config and through pkg-config, running each build for a few steps.
#   check_install.sh BUILD_DIR
set -euo pipefail
build=$1
here="$(cd "$(dirname "$0")" && pwd)"
demo="$here/../examples/demo/demo.c"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null

cmake -S "$here/installed_host" -B "$work/cmake-host" -DCMAKE_PREFIX_PATH="$work/prefix" \
      -DDEMO_SOURCE="$demo" >/dev/null
cmake --build "$work/cmake-host" >/dev/null
"$work/cmake-host/demo" 5 >/dev/null
echo "find_package(korvath2d): the demo builds and runs"

pc_dir=$(dirname "$(find "$work/prefix" -name korvath2d.pc)")
export PKG_CONFIG_PATH="$pc_dir"
cc -std=c99 -Wall -Wextra -pedantic -Werror $(pkg-config --cflags korvath2d) "$demo" -o "$work/pc-demo" \
   $(pkg-config --libs korvath2d) -lm
LD_LIBRARY_PATH="$(pkg-config --variable=libdir korvath2d)" "$work/pc-demo" 5 >/dev/null
echo "pkg-config korvath2d: the demo builds and runs"
