#!/usr/bin/env bash
# Fails when a library holds an absolute path of the building machine (the repository's or the
# build folder's): fatal messages name source files from the repository root.
#   check_no_build_paths.sh LIBRARY
set -euo pipefail
lib=$1
text=$(strings -a "$lib")
status=0
for dir in "$(cd "$(dirname "$0")/../.." && pwd)" "$(cd "$(dirname "$lib")/.." && pwd)"; do
  found=$(grep -F "$dir/" <<<"$text" || true)
  if [ -n "$found" ]; then
    echo "$lib holds paths of the building machine:" >&2
    head -5 <<<"$found" >&2
    status=1
  fi
done
exit "$status"
