#!/usr/bin/env bash
# The demo's command line: --help prints the usage on standard output (status 0); anything else but
# a step count and --svg FILE is a usage error (status 2, the usage on standard error); with --svg
# it draws the final scene as well-formed SVG with every body and pin of the scene, and a FILE it
# cannot write is refused before the run.
#   check_demo.sh DEMO
set -euo pipefail
demo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for args in "--bogus" "10 20" "-5" "10x" "--svg" "10 --svg" "--svg a.svg --svg b.svg" "99999999999" "--steps 10" ""; do
  [ -z "$args" ] && continue
  set +e
  # shellcheck disable=SC2086
  (cd "$work" && "$demo" $args >"$work/out" 2>"$work/err")
  code=$?
  set -e
  if [ "$code" -ne 2 ] || ! grep -q '^usage: demo \[STEPS\] \[--svg FILE\]$' "$work/err" || [ -s "$work/out" ]; then
    echo "demo $args: status $code, expected 2 with the usage line and no output" >&2
    status=1
  fi
done
"$demo" --help >"$work/out" 2>"$work/err" || { echo "demo --help: status $?, expected 0" >&2; status=1; }
if ! grep -q '^usage: demo \[STEPS\] \[--svg FILE\]$' "$work/out" || ! grep -q 'STEPS .*steps of 1/60 s' "$work/out" ||
   [ -s "$work/err" ]; then
  echo "demo --help: expected the usage, saying what STEPS is, on standard output alone" >&2
  status=1
fi
if (cd "$work" && "$demo" "" >/dev/null 2>&1); then
  echo "demo '': accepted an empty step count" >&2
  status=1
fi

# Both orders of the arguments; the picture and the sentences describe the same final scene.
"$demo" --svg "$work/scene.svg" 30 >"$work/out"
"$demo" 30 --svg "$work/again.svg" >/dev/null
cmp -s "$work/scene.svg" "$work/again.svg" || { echo "the same run drew two different pictures" >&2; status=1; }
grep -q '^The pyramid ' "$work/out" || { echo "no sentence on the pyramid" >&2; status=1; }
grep -q '^Of the 40 discs, ' "$work/out" || { echo "no sentence on the discs" >&2; status=1; }
grep -q "^The chain's tip swung " "$work/out" || { echo "no sentence on the chain" >&2; status=1; }
xmllint --noout "$work/scene.svg" || { echo "the SVG is not well-formed" >&2; status=1; }
# 3 fixed boxes, 211 pyramid boxes and 16 links; 40 discs and the chain's anchor; 16 pins.
count() { xmllint --xpath "count($1)" "$work/scene.svg"; }
boxes=$(count '//*[local-name()="g"]/*[local-name()="rect"]')
discs=$(count '//*[local-name()="circle"][not(@class="pin")]')
pins=$(count '//*[local-name()="circle"][@class="pin"]')
if [ "$boxes $discs $pins" != "230 41 16" ]; then
  echo "the SVG holds $boxes boxes, $discs discs and $pins pins, not 230, 41 and 16" >&2
  status=1
fi

# A file that cannot be written is refused before the run: nothing is simulated or printed.
set +e
"$demo" 1 --svg "$work/missing/scene.svg" >"$work/out" 2>"$work/err"
code=$?
set -e
if [ "$code" -ne 1 ] || [ -s "$work/out" ] || ! grep -q "^demo: cannot write $work/missing/scene.svg\$" "$work/err"; then
  echo "demo --svg to a missing folder: status $code, expected 1 with only the refusal, before any step" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "demo: --help gives status 0, usage errors 2; the SVG is well-formed and complete"
exit "$status"
