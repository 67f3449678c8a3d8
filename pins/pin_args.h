// PinArgs: everything the roster hands a pin it builds, in one record: the owning filter and its
// lock, the clock the filter lends, the host stream, the settings the roster copies, and what the
// stream's record says of the stream (audio format, video block, track item).
#pragma once

#include <windows.h>
#include <mmreg.h>

#include "baseclasses/streams.h"
#include "pins/stream_clock.h"
#include "pins/trace_hub.h"
#include "quenVantrel.h"

// The filter's settings a new pin starts with; which of them a roster copies depends on its mode.
struct PinSettings {
  BOOL bBackground = FALSE;  // the worker runs in background processing mode
  int nPriority = 0;         // the worker thread's priority
  int nTimeLimitMs = 0;      // 0 or less: no limit
};

struct PinArgs {
  CBaseFilter* pFilter = NULL;            // the owner: its state and its graph events
  CCritSec* pLock = NULL;                 // the pin lock, the filter's; outlives the pin
  CStreamClock* pClock = NULL;            // lent by the filter; outlives the pin
  CTraceHub* pTrace = NULL;               // lent by the filter; outlives the pin; NULL: no trace
  int nBuildMode = BuildMode::Playback;   // the mode the pin is built for
  ITimelineSource* pSource = NULL;        // no reference taken; NULL for track-mode pins
  int nStream = -1;                       // the host's stream index; -1 for track-mode pins
  PinSettings settings;

  // Audio: the stream's format (its 18 bytes). All zero: no usable format.
  WAVEFORMATEX wfx = {};
  // Video: the stream's video block, its size already replaced by the output size when the host
  // set one, and the stream's own size before that.
  StreamVideoInfo video = {};
  int nSourceWidth = 0;
  int nSourceHeight = 0;
  // Track mode: the item the pin stands for (no reference taken) and 1 for the first of its two
  // pins, 0 for the second.
  ITrackItem* pTrackItem = NULL;
  int nTrackFlag = 0;
};
