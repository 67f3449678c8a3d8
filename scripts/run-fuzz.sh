#!/usr/bin/env bash
# Builds the linux-fuzz preset (the whole tree with clang, the fuzz targets under AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs every fuzz target from its seed corpus. Fails when a
# target finds a crash, a leak, undefined behaviour or a hang; the input that did it is kept in
# build/linux-fuzz/artifacts/.
# Usage:
#   scripts/run-fuzz.sh            20000 executions per target (the test run's step)
#   scripts/run-fuzz.sh long       10^6 executions per target
#   scripts/run-fuzz.sh <n>        n executions per target
#   scripts/run-fuzz.sh <n>s       n seconds per target
set -uo pipefail
cd "$(dirname "$0")/.."

limit=(-runs=20000)
case "${1:-}" in
  "") ;;
  long) limit=(-runs=1000000) ;;
  *s) limit=(-max_total_time="${1%s}") ;;
  *) limit=(-runs="$1") ;;
esac

build=build/linux-fuzz
echo "=== linux-fuzz: configure and build"
# Only the targets and what they link: the rest of the tree is built by the other presets.
if ! cmake --preset linux-fuzz >/dev/null ||
   ! cmake --build --preset linux-fuzz --target vt_fuzzers -j "$(nproc)"; then
  echo "FAILED: linux-fuzz (build)"
  exit 1
fi

mkdir -p "$build/artifacts"
failed=()
for target in "$build"/fuzz/*_fuzzer; do
  name=$(basename "$target")
  # New inputs go to a working corpus beside the build; the seeds in the tree stay as written.
  work="$build/corpus/$name"
  mkdir -p "$work"
  log="$build/artifacts/$name.log"
  echo "=== $name: ${limit[*]}"
  # A run that outlasts the timeout is a hang; leaks are checked on every input.
  start=$(date +%s.%N)
  if "$target" "${limit[@]}" -timeout=20 -print_final_stats=1 \
       -artifact_prefix="$build/artifacts/$name-" "$work" "fuzz/corpus/$name" >"$log" 2>&1; then
    # libFuzzer's own rate counts whole seconds; a short run needs the real time.
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    speed=$(awk -v n="$runs" -v t0="$start" -v t1="$(date +%s.%N)" \
              'BEGIN { printf "%.0f", n / (t1 - t0) }')
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
    echo "$name: $runs executions, $speed per second, $cov"
  else
    grep -E '^(==[0-9]+==ERROR|SUMMARY|vt_fuzz:)|runtime error' "$log" | head -5
    echo "$name: FAILED (log: $log)"
    failed+=("$name")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all fuzz targets passed"
