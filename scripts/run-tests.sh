#!/usr/bin/env bash
# Builds and tests every configuration: linux, linux-tsan, linux-asan, and win32 and win64 under
# Wine (each in its own prefix, on a virtual X display and a PulseAudio server with a null sink
# that this run starts and stops: scripts/wine-env.sh), then linux-fuzz: a short run of every fuzz
# target (scripts/run-fuzz.sh). Fails if any configuration fails to build, any test fails or a fuzz
# target finds a crash. Ends with the time each configuration took, its build included.
# Usage:
#   scripts/run-tests.sh [preset ...]      (default: all six)
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(linux linux-tsan linux-asan win32 win64 linux-fuzz)
jobs=$(nproc)
failed=()

# One configuration: build, then its tests (the Windows ones with their Wine server running).
run_preset() {
  local preset=$1
  if [ "$preset" = linux-fuzz ]; then
    scripts/run-fuzz.sh || failed+=("$preset")
    return
  fi
  echo "=== $preset: configure and build"
  if ! cmake --preset "$preset" >/dev/null || ! cmake --build --preset "$preset" -j "$jobs"; then
    failed+=("$preset (build)")
    return
  fi
  echo "=== $preset: test"
  if [ "$preset" = win32 ] || [ "$preset" = win64 ]; then
    if vt_wine_start "$preset"; then
      ctest --preset "$preset" -j "$jobs" || failed+=("$preset")
    else
      failed+=("$preset (wine, display or sound server)")
    fi
    vt_wine_stop
  else
    ctest --preset "$preset" -j "$jobs" || failed+=("$preset")
  fi
}

# What each configuration took, build included, for keeping an eye on the command's time.
times=()
for preset in "${presets[@]}"; do
  started=$SECONDS
  run_preset "$preset"
  times+=("$preset=$((SECONDS - started))s")
done
echo "time per configuration: ${times[*]}"

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all configurations passed: ${presets[*]}"
