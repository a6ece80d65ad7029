#!/usr/bin/env bash
# Writes the C interface's answers to the scene, then runs the Java test on the bridge under the
# JVM's JNI checks; any JNI warning fails the test.
#   run_java_test.sh JAVA SCENE_RUNNER SCENE RESULTS LIBRARY_DIR CLASSPATH
set -euo pipefail
java=$1 runner=$2 scene=$3 results=$4 libdir=$5 classpath=$6

"$runner" "$scene" "$results"
# The engine library must be found through the bridge's RUNPATH alone.
unset LD_LIBRARY_PATH
status=0
output=$("$java" -Xcheck:jni -Djava.library.path="$libdir" -cp "$classpath" World2DTest "$scene" "$results" 2>&1) ||
  status=$?
echo "$output"
if grep -qiE 'warning|fatal error' <<<"$output"; then
  echo "the JVM reported a JNI problem" >&2
  exit 1
fi
exit "$status"
