#!/usr/bin/env bash
# Checks the class-file major version of a class in a jar (bytes 6 and 7 of the class file).
#   check_class_version.sh JAR_TOOL JAR CLASS_PATH EXPECTED_MAJOR
set -euo pipefail
jar_tool=$1 jar="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")" class=$3 expected=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && "$jar_tool" xf "$jar" "$class")
major=$(od -An -tu1 -j6 -N2 "$work/$class" | awk '{ print $1 * 256 + $2 }')
if [ "$major" != "$expected" ]; then
  echo "$class in $jar has class-file version $major, not $expected" >&2
  exit 1
fi
echo "$class: class-file version $major"
