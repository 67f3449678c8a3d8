#!/usr/bin/env bash
# The main job: builds quenVantrel and the export demo, then exports the reference host's tone
# timeline through the filter: on Linux over the project's stand-in graph, and as the Windows
# product (quenVantrel.dll) inside Wine's real filter graph manager. Exits non-zero if either
# export is incomplete or damaged.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh
jobs=$(nproc)
status=0

for preset in linux win32; do
  echo "=== $preset: build"
  if ! cmake --preset "$preset" >/dev/null ||
     ! cmake --build --preset "$preset" -j "$jobs" --target vt_export_demo; then
    echo "FAILED: $preset build"
    status=1
    continue
  fi
done
[ $status -eq 0 ] || exit $status

echo "=== linux: export demo"
build/linux/module/vt_export_demo build/linux/module/quenVantrel.so || status=1

echo "=== win32: export demo under Wine"
vt_wine_start
trap vt_wine_stop EXIT
( cd build/win32/module && timeout 300 wine vt_export_demo.exe ) || status=1
exit $status
