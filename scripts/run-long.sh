#!/usr/bin/env bash
# The long reliability run, apart from the test command: the state-cycling walks at 10000 steps
# per build mode on Linux and under Wine (there each walk twice: driven directly, and driven by
# Wine's filter graph manager, reliability_graph_<Mode>), every fuzz target to 10^6 executions,
# and the Linux test programs and a long export under valgrind's memcheck. Takes about an hour
# on a machine of 15 cores. Usage:
#   scripts/run-long.sh [walks|fuzz|memcheck ...]   (default: all three)
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh

parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(walks fuzz memcheck)
steps=${VT_CYCLE_STEPS:-10000}
failed=()

for part in "${parts[@]}"; do
  case $part in
    walks)
      for preset in linux win32; do
        echo "=== walks: $steps steps per mode, $preset"
        cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$(nproc)" ||
          { failed+=("walks $preset (build)"); continue; }
        [ "$preset" = win32 ] && vt_wine_start
        VT_CYCLE_STEPS=$steps ctest --preset "$preset" -R '^reliability_' -j 8 --timeout 7200 ||
          failed+=("walks $preset")
        [ "$preset" = win32 ] && vt_wine_stop
      done
      ;;
    fuzz) scripts/run-fuzz.sh long || failed+=("fuzz") ;;
    memcheck) scripts/run-memcheck.sh || failed+=("memcheck") ;;
    *) echo "run-long: no part '$part' (walks, fuzz, memcheck)" >&2; exit 2 ;;
  esac
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "long run passed: ${parts[*]}"
