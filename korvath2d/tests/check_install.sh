#!/usr/bin/env bash
# Installs korvath2d into a temporary prefix and builds hosts against the installed tree: the demo
# through the CMake package config and through pkg-config, and the README's C and C++ examples
# (its one ```c and one ```cpp block, taken as they stand); each runs.
#   check_install.sh BUILD_DIR
set -euo pipefail
build=$1
here="$(cd "$(dirname "$0")" && pwd)"
demo="$here/../examples/demo/demo.c"
readme="$here/../../README.md"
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
libdir=$(pkg-config --variable=libdir korvath2d)
cc -std=c99 -Wall -Wextra -pedantic -Werror $(pkg-config --cflags korvath2d) "$demo" -o "$work/pc-demo" \
   $(pkg-config --libs korvath2d) -lm
LD_LIBRARY_PATH="$libdir" "$work/pc-demo" 5 >/dev/null
echo "pkg-config korvath2d: the demo builds and runs"

# The fenced block of the given language; exactly one must be there.
block() {
  local n
  n=$(grep -c "^\`\`\`$1\$" "$readme" || true)
  if [ "$n" -ne 1 ]; then
    echo "README.md has $n \`\`\`$1 blocks, not 1" >&2
    exit 1
  fi
  awk -v open="\`\`\`$1" '$0 == open { inside = 1; next } inside && /^```/ { exit } inside' "$readme"
}

block c >"$work/example.c"
cc -std=c99 -Wall -Wextra -pedantic -Werror $(pkg-config --cflags korvath2d) "$work/example.c" \
   -o "$work/c-example" $(pkg-config --libs korvath2d)
out=$(LD_LIBRARY_PATH="$libdir" "$work/c-example")
grep -qE '^box at \(-?[0-9.]+, -?[0-9.]+\), turned -?[0-9.]+ rad$' <<<"$out" || {
  echo "the README's C example printed: $out" >&2
  exit 1
}
echo "README's C example: builds and runs ($out)"

block cpp >"$work/example.cpp"
cmake -S "$here/installed_cpp_host" -B "$work/cpp-host" -DCMAKE_PREFIX_PATH="$work/prefix" \
      -DCMAKE_BUILD_TYPE=Release -DEXAMPLE_SOURCE="$work/example.cpp" >/dev/null
# The layers' targets bring the options that keep the bits, and C++20.
compile=$(cmake --build "$work/cpp-host" -v 2>&1 | grep -E ' -c [^ ]*example\.cpp' || true)
options=(' -ffp-contract=off' ' -std=(c|gnu)\+\+20')
[ "$(uname -m)" = x86_64 ] && options+=(' -msse2')
for option in "${options[@]}"; do
  grep -qE -- "$option" <<<"$compile" || {
    echo "the C++ example was not compiled with $option:" >&2
    echo "$compile" >&2
    exit 1
  }
done
out=$("$work/cpp-host/example")
grep -q '^the ray meets the box at y = ' <<<"$out" && grep -qE '^[1-9][0-9]* contacts began; ' <<<"$out" || {
  echo "the README's C++ example printed: $out" >&2
  exit 1
}
echo "README's C++ example: builds against korvath2d::dravik2d and runs"
