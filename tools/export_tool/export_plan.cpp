#include "tools/export_tool/export_plan.h"

#include <cmath>

namespace {

constexpr int kAudioChunkMs = 200;  // what the audio pin asks the host for at a time

// The roster gives the time limit to the Playback, Export and two-pass pins only.
bool TimeLimitApplies(const ExportOptions& options) {
  return options.nTimeLimitMs > 0 &&
         (options.nBuildMode == BuildMode::Export || options.nBuildMode == BuildMode::Playback);
}

LONGLONG CeilDiv(LONGLONG llA, LONGLONG llB) { return (llA + llB - 1) / llB; }

}  // namespace

REFERENCE_TIME FrameLength(double dFramesPerSecond) {
  return static_cast<REFERENCE_TIME>(1000.0 / dFramesPerSecond * 10000.0);
}

int FrameMilliseconds(double dFramesPerSecond) {
  return static_cast<int>(1000.0 / dFramesPerSecond + 0.5);
}

REFERENCE_TIME VideoExpectation::FrameTime(LONGLONG llFrame) const {
  return llFrame * rtFrameLength;
}

VideoExpectation ExpectVideo(const ExportOptions& options, const VideoStreamOption& stream) {
  VideoExpectation video;
  video.nWidth = stream.nWidth;
  video.nHeight = stream.nHeight;
  video.rtFrameLength = FrameLength(stream.dFramesPerSecond);
  video.rtAvgTimePerFrame =
      static_cast<REFERENCE_TIME>(std::llround(1e7 / stream.dFramesPerSecond));
  // Every frame that starts before the end of the timeline...
  video.llFrames = CeilDiv(VtMsToRefTime(options.nDurationMs), video.rtFrameLength);
  // ...unless the limit comes first: a frame goes out while the frames before it count less.
  if (TimeLimitApplies(options)) {
    const LONGLONG llLimited =
        CeilDiv(options.nTimeLimitMs, FrameMilliseconds(stream.dFramesPerSecond));
    if (llLimited < video.llFrames) video.llFrames = llLimited;
  }
  return video;
}

AudioExpectation ExpectAudio(const ExportOptions& options, const AudioStreamOption& stream) {
  AudioExpectation audio;
  audio.nSamplesPerSec = stream.nSamplesPerSec;
  audio.nChannels = stream.nChannels;
  LONGLONG llMs = options.nDurationMs;
  if (TimeLimitApplies(options)) {
    const LONGLONG llLimited = CeilDiv(options.nTimeLimitMs, kAudioChunkMs) * kAudioChunkMs;
    if (llLimited < llMs) llMs = llLimited;
  }
  audio.llFrames = llMs * stream.nSamplesPerSec / 1000;
  return audio;
}

ULONGLONG AviFileBytes(LONGLONG llFrames, ULONG cbFrame) {
  // Per frame: its bytes (padded to even), an 8-byte chunk header and a 16-byte index entry;
  // then the headers, with room for the multiplexer's padding of them.
  constexpr ULONGLONG kHeaderBytes = 64 * 1024;
  const ULONGLONG cbPadded = cbFrame + (cbFrame & 1);
  return static_cast<ULONGLONG>(llFrames) * (cbPadded + 8 + 16) + kHeaderBytes;
}
