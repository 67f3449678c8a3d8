#!/usr/bin/env bash
# Builds the benchmark program and runs it natively (linux preset), under Wine (win32, and win64
# when asked), then prints the figures that have targets: each video export against its
# plain-copy limit, the fixed cost per sample and per audio chunk, the seek, and memory.
# Usage:
#   scripts/run-bench.sh [linux|win32|win64|all] [benchmark arguments ...]
#   (default linux; all = linux win32 win64; e.g. --benchmark_filter=Video --benchmark_min_time=1)
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh

target=${1:-linux}
[ $# -gt 0 ] && shift
case $target in
  all) presets=(linux win32 win64) ;;
  linux|win32|win64) presets=("$target") ;;
  *) echo "usage: $0 [linux|win32|win64|all] [benchmark arguments ...]" >&2; exit 2 ;;
esac

# The rows that have targets, one line each: name and the counters that matter.
summarize() {
  local rows='^BM_(VideoExport|VideoSampleCost|SeekToFirstSample|AudioExport/.*prerendered.*:1)'
  local counters='^(vs_limit|fps|limit_fps|us_per_sample|us_per_chunk|growth_kb|peak_kb'
  counters+='|seek_call_us)='
  awk -v rows="$rows" -v counters="$counters" '$1 ~ rows {
         line = $1
         if ($0 ~ /ERROR OCCURRED/) { print "  " line "  ERROR"; next }
         if ($1 ~ /Seek/) line = line "  " $2 " " $3 " to the first new sample"
         for (i = 2; i <= NF; ++i)
           if ($i ~ counters)
             line = line "  " $i
         print "  " line
       }' "$1"
}

status=0
for preset in "${presets[@]}"; do
  echo "=== $preset: build"
  if ! cmake --preset "$preset" >/dev/null || \
     ! cmake --build --preset "$preset" -j "$(nproc)" --target vt_bench >/dev/null; then
    echo "$preset: the build failed" >&2
    status=1
    continue
  fi
  out="build/$preset/bench/vt_bench-results.txt"
  echo "=== $preset: run (nproc $(nproc), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2-))"
  if [ "$preset" = linux ]; then
    build/linux/bench/vt_bench "$@" 2>&1 | tee "$out"
  else
    vt_wine_start "$preset" || { status=1; continue; }
    timeout 1800 wine "build/$preset/bench/vt_bench.exe" "$@" </dev/null 2>&1 | tee "$out"
    vt_wine_stop
  fi
  echo "=== $preset: against the targets"
  summarize "$out"
done
exit $status
