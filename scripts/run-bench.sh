#!/usr/bin/env bash
# Builds the benchmark program and runs it natively (linux preset), under Wine (win32, and win64
# when asked), three rounds with the presets taking turns in each (VT_BENCH_ROUNDS sets how
# many), then prints every figure that has a goal, and the others worth watching, as the median
# of the rounds with their spread (lowest to highest), beside the goal.
# Usage:
#   scripts/run-bench.sh [linux|win32|win64|all] [benchmark arguments ...]
#   (default linux; all = linux win32 win64; e.g. --benchmark_filter=Video --benchmark_min_time=1)
#   VT_BENCH_ROUNDS=1 scripts/run-bench.sh all      # one round, no spread
#   taskset -c 0,1 scripts/run-bench.sh linux       # the figures on two cores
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
rounds=${VT_BENCH_ROUNDS:-3}

# The figures, one line each: preset (a regular expression), benchmark row, counter, what it is,
# and the goal (">= x", "<= x" or "-" for none).
figures() {
  cat <<'EOF'
linux|BM_VideoExport/YV12/w:1920/h:1080|vs_copy|YV12 1080p export / copy-only plain loop|>= 0.95
linux|BM_VideoExport/YV12/w:3840/h:2160|vs_copy|YV12 2160p export / copy-only plain loop|>= 0.95
linux|BM_VideoExport/YV12/w:1920/h:1080|vs_fill_copy|YV12 1080p export / fill+copy plain loop|>= 1.3
win32|BM_PlatformGraphExport/YV12/w:1920/h:1080|vs_copy|1080p YV12 export in Wine's own graph / plain loop|>= 0.90
win32|BM_PlatformGraphExport/RGB32/w:1920/h:1080|vs_copy|1080p RGB32 export in Wine's own graph / plain loop|>= 0.85
linux|BM_VideoStreams/w:1920/h:1080/streams:4|scaling|4 streams 1080p / 1 stream, total throughput|>= 3.6
linux|BM_VideoStreams/w:16/h:16/streams:4|scaling|4 streams 16x16 / 1 stream, total throughput|>= 3
linux|BM_VideoSampleCost/Export|us_per_sample|fixed cost per sample, 16x16, us|<= 1
win32|BM_VideoSampleCost/Export|us_per_sample|fixed cost per sample, 16x16, project's sinks, us|<= 1
win32|BM_PlatformGraphSampleCost|us_per_sample|fixed cost per sample, 16x16, Wine's own graph, us|<= 1
win64|BM_PlatformGraphExport/YV12/w:1920/h:1080|vs_copy|1080p YV12 export in Wine's own graph / plain loop|-
win64|BM_PlatformGraphExport/RGB32/w:1920/h:1080|vs_copy|1080p RGB32 export in Wine's own graph / plain loop|-
win64|BM_PlatformGraphSampleCost|us_per_sample|fixed cost per sample, 16x16, Wine's own graph, us|-
.*|BM_VideoExport/YV12/w:1920/h:1080|vs_copy|YV12 1080p export / copy-only plain loop|-
.*|BM_VideoExport/YV12/w:3840/h:2160|vs_copy|YV12 2160p export / copy-only plain loop|-
.*|BM_VideoExport/YUY2/w:1920/h:1080|vs_copy|YUY2 1080p export / copy-only plain loop|-
.*|BM_VideoExport/YUY2/w:3840/h:2160|vs_copy|YUY2 2160p export / copy-only plain loop|-
.*|BM_VideoExport/RGB32/w:1920/h:1080|vs_copy|RGB32 1080p export / copy-only plain loop|-
.*|BM_VideoExport/RGB32/w:3840/h:2160|vs_copy|RGB32 2160p export / copy-only plain loop|-
.*|BM_VideoExport/YV12/w:1920/h:1080|vs_fill_copy|YV12 1080p export / fill+copy plain loop|-
.*|BM_VideoExport/YV12/w:1920/h:1080|fps|YV12 1080p export, frames per second|-
.*|BM_VideoStreams/w:1920/h:1080/streams:2|scaling|2 streams 1080p / 1 stream|-
.*|BM_VideoStreams/w:16/h:16/streams:2|scaling|2 streams 16x16 / 1 stream|-
.*|BM_VideoSampleCost/Export|us_per_sample|fixed cost per sample, 16x16, us|-
.*|BM_VideoSampleCost/Playback|us_per_sample|fixed cost per sample, 16x16, Playback, us|-
.*|BM_AudioExport/Export/prerendered_8k_mono|us_per_chunk|per 200 ms audio chunk, 8 kHz mono, us|-
linux|BM_ReferenceFrameCopy/YUY2/w:1920/h:1080|time_us|reference host's 1080p YUY2 frame, us|< 1000
win32|BM_ReferenceFrameCopy/YUY2/w:1920/h:1080|time_us|reference host's 1080p YUY2 frame, us|< 2000
.*|BM_SeekToFirstSample/w:16/h:16|time_us|seek to the first new sample, 16x16, us|< 2000
.*|BM_SeekToFirstSample/w:1920/h:1080|time_us|seek to the first new sample, 1080p YV12, us|< 2000
.*|BM_VideoSampleCost/Export|growth_kb|resident-set growth over 100,000 frames, kB|-
EOF
}

# Every value of every row's counters in one results file, as "preset row counter value" lines;
# the counters' SI suffixes are expanded, and the time of a seek row or a reference-host frame
# row (its second and third fields) becomes time_us.
values() {
  local preset=$1 file=$2
  awk -v preset="$preset" '
    function number(text,   n, suffix) {
      suffix = substr(text, length(text))
      n = text + 0
      if (suffix == "k") n *= 1e3; else if (suffix == "M") n *= 1e6; else if (suffix == "G") n *= 1e9
      else if (suffix == "m") n *= 1e-3; else if (suffix == "u") n *= 1e-6
      return n
    }
    $1 ~ /^BM_/ {
      row = $1; sub(/\/manual_time$/, "", row)
      if ($0 ~ /ERROR OCCURRED/) { print preset, row, "error", 1; next }
      if (row ~ /Seek|ReferenceFrameCopy/) {
        t = $2 + 0
        if ($3 == "ms") t *= 1000; else if ($3 == "ns") t /= 1000; else if ($3 == "s") t *= 1e6
        print preset, row, "time_us", t
      }
      for (i = 2; i <= NF; ++i) {
        if ($i !~ /^[a-z_]+=/) continue
        split($i, kv, "=")
        print preset, row, kv[1], number(kv[2])
      }
    }' "$file"
}

status=0
declare -A built=()
for preset in "${presets[@]}"; do
  echo "=== $preset: build"
  if ! cmake --preset "$preset" >/dev/null || \
     ! cmake --build --preset "$preset" -j "$(nproc)" --target vt_bench >/dev/null; then
    echo "$preset: the build failed" >&2
    status=1
    continue
  fi
  built[$preset]=1
done

all_values=$(mktemp)
trap 'vt_wine_cleanup; rm -f "$all_values"' EXIT
for ((round = 1; round <= rounds; ++round)); do
  for preset in "${presets[@]}"; do
    [ -n "${built[$preset]:-}" ] || continue
    out="build/$preset/bench/vt_bench-results-$round.txt"
    echo "=== $preset: round $round of $rounds (nproc $(nproc)," \
         "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')," \
         "load $(cut -d' ' -f1-3 /proc/loadavg))"
    if [ "$preset" = linux ]; then
      build/linux/bench/vt_bench "$@" 2>&1 | tee "$out"
    else
      vt_wine_start "$preset" || { status=1; continue; }
      timeout 1800 wine "build/$preset/bench/vt_bench.exe" "$@" </dev/null 2>&1 | tee "$out"
      vt_wine_stop
    fi
    grep -q "ERROR OCCURRED" "$out" && status=1
    values "$preset" "$out" >> "$all_values"
  done
done

echo "=== the figures: median of $rounds rounds (lowest-highest), and the goal"
figures | while IFS='|' read -r match row counter what goal; do
  for preset in "${presets[@]}"; do
    [[ $preset =~ ^($match)$ ]] || continue
    # A row with a goal is printed once, by its own line; the catch-all lines skip it.
    if [ "$match" = ".*" ] && figures | grep -q "^$preset|$row|$counter|"; then continue; fi
    awk -v preset="$preset" -v row="$row" -v counter="$counter" -v what="$what" -v goal="$goal" '
      $1 == preset && $2 == row && $3 == "error" { error = 1 }
      $1 == preset && $2 == row && $3 == counter { v[n++] = $4 }
      END {
        if (error) { printf "  %-6s %-58s ERROR\n", preset, what; exit }
        if (n == 0) exit
        for (i = 0; i < n; ++i) for (j = i + 1; j < n; ++j) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
        median = n % 2 ? v[int(n / 2)] : (v[n / 2 - 1] + v[n / 2]) / 2
        verdict = ""
        if (goal != "-") {
          split(goal, g, " ")
          met = (g[1] == ">=" && median >= g[2]) || (g[1] == "<=" && median <= g[2]) ||
                (g[1] == "<" && median < g[2])
          verdict = sprintf("goal %s: %s", goal, met ? "met" : "NOT met")
        }
        printf "  %-6s %-58s %9s  (%s-%s, %d runs)  %s\n", preset, what, shown(median),
               shown(v[0]), shown(v[n - 1]), n, verdict
      }
      function shown(x) { return x >= 100 ? sprintf("%.0f", x) : sprintf("%.3g", x) }' "$all_values"
  done
done
exit $status
