#!/usr/bin/env bash
# The former name of the main job: scripts/run-export.sh, here for both targets (Linux first).
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/run-export.sh linux && scripts/run-export.sh win32
