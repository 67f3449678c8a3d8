#!/usr/bin/env bash
# The main job: builds quenVantrel and the export tool, exports the tool's embedded default
# timeline (10 s of 1280x720 at 29.97 fps with stereo 48 kHz audio, Export mode) and checks the
# files twice: vt_export reads back every frame's time code and every sample's position, then
# ffprobe reads the files as any player would (frame count, rate and size; sample count).
# Installs nothing: scripts/install-deps.sh does.
#
#   scripts/run-export.sh          the Windows product in Wine's real filter graph manager, with
#                                  the classic AVI export through Wine's AVI Mux as well
#   scripts/run-export.sh linux    the Linux build over the project's stand-in graph
#
# The files go to build/export/<target>/.
set -uo pipefail
cd "$(dirname "$0")/.."
target=${1:-win32}
out=build/export/$target
status=0

case $target in
  win32 | linux) ;;
  *) echo "run-export: the target is win32 or linux, not '$target'" >&2; exit 2 ;;
esac
if ! command -v ffprobe >/dev/null; then
  echo "run-export: ffprobe is missing (package ffmpeg; scripts/install-deps.sh)" >&2
  exit 1
fi

echo "=== $target: build"
if ! cmake --preset "$target" >/dev/null ||
   ! cmake --build --preset "$target" -j "$(nproc)" --target quenVantrel vt_export; then
  echo "FAILED: $target build"
  exit 1
fi

echo "=== $target: export into $out"
rm -rf "$out"
mkdir -p "$out"
if [ "$target" = win32 ]; then
  source scripts/wine-env.sh
  vt_wine_start || exit 1
  timeout 900 wine build/win32/module/vt_export.exe --output "$out"
else
  timeout 900 build/linux/module/vt_export --output "$out"
fi
tool_exit=$?
case $tool_exit in
  0) ;;  # the tool itself says that every file verified
  4) echo "FAILED: vt_export did not verify the video"; status=1 ;;
  *) echo "FAILED: vt_export exit code $tool_exit"; status=1 ;;
esac

# probe <file> <stream selector> <entries>: ffprobe's key=value lines for the first such stream.
probe() {
  ffprobe -v error -select_streams "$2" -count_frames -show_entries "stream=$3" \
    -of default=noprint_wrappers=1 "$1" 2>&1
}

# expect <what> <file> <actual lines> <key=value ...>: every pair is among the lines.
expect() {
  local what=$1 file=$2 lines=$3 missing=()
  shift 3
  for pair in "$@"; do
    grep -qx "$pair" <<<"$lines" || missing+=("$pair")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    echo "ffprobe: $file: ${*}: ok"
    return 0
  fi
  echo "ffprobe: $file: expected ${missing[*]}; ffprobe says: $(tr '\n' ' ' <<<"$lines")"
  return 1
}

echo "=== $target: ffprobe"
wav=$out/audio0.wav
expect audio "$wav" "$(probe "$wav" a:0 sample_rate,channels,duration_ts)" \
  sample_rate=48000 channels=2 duration_ts=480000 || status=1

videos=("$out/video0.y4m")
[ "$target" = win32 ] && videos+=("$out/video0.avi")
for video in "${videos[@]}"; do
  # Y4M gives the rate as 30000/1001; the AVI as 10^7 over the frame length, 10000000/333667.
  rate=avg_frame_rate=30000/1001
  [ "${video##*.}" = avi ] && rate=avg_frame_rate=10000000/333667
  expect video "$video" "$(probe "$video" v:0 width,height,avg_frame_rate,nb_read_frames)" \
    width=1280 height=720 "$rate" nb_read_frames=300 || status=1
done

echo "files: $out/"
ls -l "$out"
[ $status -eq 0 ] && echo "run-export: $target export complete" || echo "run-export: FAILED"
exit $status
