// Stand-ins for the preview and force-sync pin classes, so that every roster row is built,
// counted and connectable before the real classes exist. Each real class replaces its stand-in
// here (same name, same constructor) and leaves the others alone.
//
// A stand-in offers one RGB32 type of its frame size, asks for one buffer of it and runs the
// common worker loop without fetching: it signals its start, behaves as a worker at the end of
// its source (end-of-stream once, then 1 ms polls) and leaves on m_bExit. It also records the
// seek calls it receives, stamped from one process-wide sequence, so that the order of the
// filter's broadcast across pins can be read.
#pragma once

#include <atomic>

#include "baseclasses/streams.h"
#include "pins/tessor_output_pin.h"
#include "quenVantrel.h"

// One seek call as a stand-in received it.
struct PlaceholderSeekCall {
  enum Kind { BeginFlush, StartPosition, EndFlush, NewSegment };
  Kind kind;
  LONG nSequence;          // process-wide order of all stand-ins' calls
  REFERENCE_TIME rtStart;  // StartPosition and NewSegment
  REFERENCE_TIME rtStop;   // NewSegment
  double dRate;            // NewSegment
};

class CPlaceholderPin : public CTessorOutputPin {
 public:
  enum Worker {
    kLiveWorker  // loops at its run gate
  };

  // What the roster gave the pin.
  int FrameWidth() const { return m_nFrameWidth; }
  int FrameHeight() const { return m_nFrameHeight; }
  int SourceWidth() const { return m_nSourceWidth; }
  int SourceHeight() const { return m_nSourceHeight; }

  // The seek calls received so far, oldest first, up to kMaxSeekCalls; returns how many.
  static const int kMaxSeekCalls = 64;
  int SeekCalls(PlaceholderSeekCall* pCalls, int nMax) const;

  HRESULT SetStartPosition(REFERENCE_TIME rtStart) override;
  HRESULT DeliverBeginFlush() override;
  HRESULT DeliverEndFlush() override;
  HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;

 protected:
  CPlaceholderPin(const PinArgs& args, HRESULT* phr, Worker worker, int nFrameWidth,
                  int nFrameHeight);
  DWORD ThreadProc() override;

 private:
  class CEndOfSourceSteps;

  void RecordSeekCall(PlaceholderSeekCall::Kind kind, REFERENCE_TIME rtStart,
                      REFERENCE_TIME rtStop, double dRate);
  // The RGB32 frame size in bytes; 0 when the frame has no area or does not fit a LONG.
  LONG FrameBytes() const;

  const Worker m_Worker;
  const int m_nFrameWidth, m_nFrameHeight;
  const int m_nSourceWidth, m_nSourceHeight;

  mutable CCritSec m_SeekLogLock;  // leaf; guards the two members below
  PlaceholderSeekCall m_aSeekCalls[kMaxSeekCalls];
  int m_nSeekCalls;
};

// The video pins share one constructor: the stream's video block (its size is the frame size
// after the output-size override) and the stream's own size before that override.
template <CPlaceholderPin::Worker kWorker>
class CPlaceholderVideoPinOf : public CPlaceholderPin {
 public:
  CPlaceholderVideoPinOf(const PinArgs& args, HRESULT* phr)
      : CPlaceholderPin(args, phr, kWorker, args.video.nWidth, args.video.nHeight) {}
};

class CVideoPreviewOutputPin : public CPlaceholderVideoPinOf<CPlaceholderPin::kLiveWorker> {
 public:
  using CPlaceholderVideoPinOf::CPlaceholderVideoPinOf;
};
class CVideoForceSyncOutputPin2 : public CPlaceholderVideoPinOf<CPlaceholderPin::kLiveWorker> {
 public:
  using CPlaceholderVideoPinOf::CPlaceholderVideoPinOf;
};
