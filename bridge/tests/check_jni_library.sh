#!/usr/bin/env bash
# Checks that the JNI library exports exactly the native methods of the generated header, finds
# the engine library beside itself (RUNPATH $ORIGIN), needs nothing else beyond the C library and
# holds no absolute path of the building machine.
#   check_jni_library.sh LIBRARY GENERATED_HEADER [plain|sanitized]
set -euo pipefail
lib=$1 header=$2 mode=${3:-plain}

expected=$(grep -oE 'Java_io_korvath_physics_World2D_[A-Za-z0-9_]+' "$header" | sort -u)
exported=$(nm -D --defined-only "$lib" | awk '{ print $NF }' | sort)
status=0
if [ "$(echo "$expected" | wc -l)" -ne 12 ]; then
  echo "the generated header declares $(echo "$expected" | wc -l) native methods, not 12" >&2
  status=1
fi
if [ "$exported" != "$expected" ]; then
  echo "exports of $lib differ from the native methods (< expected, > exported):" >&2
  diff <(echo "$expected") <(echo "$exported") >&2 || true
  status=1
fi

# The sanitizers' own records name files by their absolute paths; only the plain build ships.
if [[ "$mode" == plain ]]; then
  bash "$(dirname "$0")/../../korvath2d/tests/check_no_build_paths.sh" "$lib" || status=1
fi

dynamic=$(objdump -p "$lib")
runpath=$(awk '$1 == "RUNPATH" { print $2 }' <<<"$dynamic")
if [ "$runpath" != '$ORIGIN' ]; then
  echo "RUNPATH of $lib is '$runpath', not \$ORIGIN" >&2
  status=1
fi
needed=$(awk '$1 == "NEEDED" { print $2 }' <<<"$dynamic" | sort)
if ! grep -qE '^libkorvath2d\.so(\.[0-9]+)*$' <<<"$needed"; then
  echo "$lib does not need libkorvath2d" >&2
  status=1
fi
if [ "$mode" == plain ]; then
  unexpected=$(grep -vE '^(libkorvath2d\.so(\.[0-9]+)*|libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2)$' <<<"$needed" || true)
  if [ -n "$unexpected" ]; then
    echo "$lib needs more than libkorvath2d and the C library:" >&2
    echo "$unexpected" >&2
    status=1
  fi
fi

[ "$status" -eq 0 ] && echo "$lib: the twelve native methods exported, libkorvath2d found beside it"
exit "$status"
