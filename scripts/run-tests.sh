#!/usr/bin/env bash
# Builds and tests every configuration: linux, linux-tsan, linux-asan, and win32 and win64 under
# Wine (each in its own prefix). Fails if any configuration fails to build or any test fails.
# Usage:
#   scripts/run-tests.sh [preset ...]      (default: all five)
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(linux linux-tsan linux-asan win32 win64)
jobs=$(nproc)
failed=()

for preset in "${presets[@]}"; do
  echo "=== $preset: configure and build"
  if ! cmake --preset "$preset" >/dev/null || ! cmake --build --preset "$preset" -j "$jobs"; then
    failed+=("$preset (build)")
    continue
  fi
  echo "=== $preset: test"
  if [ "$preset" = win32 ] || [ "$preset" = win64 ]; then
    vt_wine_start "$preset"
    trap vt_wine_stop EXIT
    ctest --preset "$preset" -j "$jobs" || failed+=("$preset")
    vt_wine_stop
    trap - EXIT
  else
    ctest --preset "$preset" -j "$jobs" || failed+=("$preset")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all configurations passed: ${presets[*]}"
