// What an export of the reference timeline must produce, worked out from the options with the
// filter's own arithmetic: the frame length of a stream (10^7 / rate, truncated), its rounded
// milliseconds that count against a time limit, the 200 ms audio chunks, the time every frame
// is fetched for, and so how many frames and samples each file must hold.
#pragma once

#include <windows.h>

#include "tools/export_tool/export_options.h"

struct VideoExpectation {
  int nWidth = 0;
  int nHeight = 0;
  REFERENCE_TIME rtFrameLength = 0;  // D: 10^7 / rate, truncated
  REFERENCE_TIME rtAvgTimePerFrame = 0;  // what the media type says: rounded
  LONGLONG llFrames = 0;           // frames the file must hold

  // The timeline time coded in frame llFrame: its start, k x D. The pins that fetch by whole
  // milliseconds get the same frame, the host's nearest to the millisecond.
  REFERENCE_TIME FrameTime(LONGLONG llFrame) const;
};

struct AudioExpectation {
  int nSamplesPerSec = 0;
  int nChannels = 0;
  LONGLONG llFrames = 0;  // sample frames the file must hold, from frame 0 on
};

// The filter's frame length and its rounded milliseconds for a rate.
REFERENCE_TIME FrameLength(double dFramesPerSecond);
int FrameMilliseconds(double dFramesPerSecond);

VideoExpectation ExpectVideo(const ExportOptions& options, const VideoStreamOption& stream);
AudioExpectation ExpectAudio(const ExportOptions& options, const AudioStreamOption& stream);

// The bytes an AVI of llFrames frames of cbFrame bytes takes: the frames, their chunk headers
// and index entries, and the headers (with room for the multiplexer's padding of them).
ULONGLONG AviFileBytes(LONGLONG llFrames, ULONG cbFrame);
