#!/usr/bin/env bash
# Checks that a korvath2d library exports exactly the twelve kv_ functions the host header declares,
# and that it needs no runtime beside the system's: on Linux the C library, libm and the dynamic
# loader; on Windows KERNEL32 and the C runtime msvcrt; and that it holds no absolute path of the
# building machine.
#   check_exports.sh LIBRARY [plain|sanitized]   (a sanitized build also needs the sanitizer runtimes)
set -euo pipefail
lib=$1
mode=${2:-plain}
header="$(cd "$(dirname "$0")/.." && pwd)/include/korvath2d.h"

expected=$(grep -E '^KV_API' "$header" | grep -oE 'kv_[a-z]+\(' | tr -d '(' | sort)
case "$lib" in
  *.dll)
    # The export directory lists one "[ n] name" line per name after its table header.
    exported=$(x86_64-w64-mingw32-objdump -p "$lib" |
      awk '/\[Ordinal\/Name Pointer\] Table/ { t = 1; next } t && /^[[:space:]]*\[/ { print $NF; next } t { t = 0 }' | sort)
    ;;
  *)
    exported=$(nm -D --defined-only "$lib" | awk '{ print $NF }' | sort)
    ;;
esac

status=0
if [ "$(echo "$expected" | wc -l)" -ne 12 ]; then
  echo "the header declares $(echo "$expected" | wc -l) functions, not 12" >&2
  status=1
fi
if [ "$exported" != "$expected" ]; then
  echo "exports of $lib differ from the twelve functions (< expected, > exported):" >&2
  diff <(echo "$expected") <(echo "$exported") >&2 || true
  status=1
fi

# The sanitizers' own records name files by their absolute paths; only the plain build ships.
if [[ "$mode" == plain ]]; then
  bash "$(dirname "$0")/check_no_build_paths.sh" "$lib" || status=1
fi

if [[ "$lib" == *.dll ]]; then
  needed=$(x86_64-w64-mingw32-objdump -p "$lib" | awk '/DLL Name:/ { print $3 }' | sort)
  unexpected=$(echo "$needed" | grep -viE '^(kernel32\.dll|msvcrt\.dll)$' || true)
elif [[ "$mode" == plain ]]; then
  needed=$(objdump -p "$lib" | awk '/NEEDED/ { print $2 }' | sort)
  unexpected=$(echo "$needed" | grep -vE '^(libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2)$' || true)
fi
if [ -n "${unexpected:-}" ]; then
  echo "$lib needs more than the system's runtime:" >&2
  echo "$unexpected" >&2
  status=1
fi

[ "$status" -eq 0 ] && echo "$lib: exactly the twelve kv_ functions exported, no runtime beside the system's"
exit "$status"
