#!/usr/bin/env bash
# Runs `kvbench --peer` several times pinned to one core and prints, per scene, the range of each
# figure over the runs as the README's table, with the side that took less time in every run
# ("neither" where the runs disagree). The raw outputs stay in a folder it names.
#   bash scripts/peer_table.sh [PEER_LIBRARY]
#   RUNS (5), CORE (3), STEPS (each scene's own), BUILD_DIR (build), KVBENCH_ARGS (e.g. --scene rain);
#   RAW=DIR tabulates the outputs of an earlier call again instead of running.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${BUILD_DIR:-build}"
peer="${1:-$build/bench/libkv_box2d3.so}"
runs="${RUNS:-5}"
core="${CORE:-3}"
args=(--peer "$peer")
[ -n "${STEPS:-}" ] && args+=(--steps "$STEPS")
# shellcheck disable=SC2206
[ -n "${KVBENCH_ARGS:-}" ] && args+=($KVBENCH_ARGS)
if [ -n "${RAW:-}" ]; then
  raw=$RAW
  runs=$(ls "$raw"/run*.txt | wc -l)
else
  for needed in "$build/bench/kvbench" "$peer"; do
    [ -e "$needed" ] || { echo "peer_table.sh: no $needed (see the README's \"Against the peer\")" >&2; exit 1; }
  done
  raw=$(mktemp -d "${TMPDIR:-/tmp}/peer_table.XXXXXX")
  for run in $(seq 1 "$runs"); do
    echo "run $run of $runs: taskset -c $core $build/bench/kvbench ${args[*]}" >&2
    taskset -c "$core" "$build/bench/kvbench" "${args[@]}" >"$raw/run$run.txt"
  done
fi

cpu() { sed -n "s/^$1[[:space:]]*: //p" /proc/cpuinfo | head -1; }
processor="$(cpu 'model name') (family $(cpu 'cpu family'), model $(cpu model), $(cpu 'cache size') cache per core as /proc/cpuinfo gives it)"
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
echo "$runs runs of \`taskset -c $core $build/bench/kvbench ${args[*]}\` at commit $commit on $(nproc --all) cores of" \
     "$processor; raw output in $raw"
echo
# A row of kvbench --peer: scene bodies joints steps | ms-ours ms-peer ratio | worst worst | MiB MiB ratio | moving moving
awk '
  function keep(key, v) {
    if (!((key) in lo) || v + 0 < lo[key] + 0) lo[key] = v
    if (!((key) in hi) || v + 0 > hi[key] + 0) hi[key] = v
  }
  function range(key) { return lo[key] == hi[key] ? lo[key] : lo[key] "–" hi[key] }
  $5 == "|" && $9 == "|" && $2 ~ /^[0-9]+$/ {
    s = $1
    if (!(s in bodies)) { order[++n] = s; bodies[s] = $2; joints[s] = $3 }
    keep(s SUBSEP "ours", $6); keep(s SUBSEP "peer", $7); keep(s SUBSEP "mib ours", $13); keep(s SUBSEP "mib peer", $14)
    # The ratio is of the unrounded times; the dash stands for a peer time of 0.
    if ($8 == "-") dash[s] = 1; else keep(s SUBSEP "ratio", $8)
    if ($8 != "-" && $8 + 0 < 1) ours_ahead[s]++; else if ($8 != "-" && $8 + 0 > 1) peer_ahead[s]++
    runs[s]++
  }
  END {
    print "| scene | bodies | joints | ours ms | peer ms | ours/peer | less time in every run | ours peak MiB | peer peak MiB |"
    print "|-------|-------:|-------:|--------:|--------:|----------:|:----------------------:|--------------:|--------------:|"
    for (i = 1; i <= n; ++i) {
      s = order[i]
      ratio = (s SUBSEP "ratio") in lo ? range(s SUBSEP "ratio") : "-"
      if (s in dash) ratio = ratio == "-" ? "-" : ratio " (and -)"
      ahead = ours_ahead[s] == runs[s] ? "ours" : peer_ahead[s] == runs[s] ? "peer" : "neither"
      printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", s, bodies[s], joints[s], range(s SUBSEP "ours"),
             range(s SUBSEP "peer"), ratio, ahead, range(s SUBSEP "mib ours"), range(s SUBSEP "mib peer")
    }
  }' "$raw"/run*.txt
