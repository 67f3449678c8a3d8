// CVideoPinBase: what every video pin of the filter shares, on top of CTessorOutputPin: the
// stream's description, the four offered types and the connection check, the one buffer of
// 5 bytes per pixel, the row layout a downstream proposal (QueryAccept) asks for, the restart
// from a position, the copy of a host frame into a sample and the frame clock (m_rtNext) with
// its worker steps. A concrete video pin adds its worker's shape and its fetch.
// CVideoOutputPin, the Playback pin, is the simplest of them: it fetches by milliseconds and
// runs freely, paced by downstream.
//
// Threads: see CTessorOutputPin. m_Stream is immutable. m_ullLayout is written by QueryAccept on
// whatever thread proposes (downstream's, or the worker's own for a type attached to a sample)
// and read once per frame by the worker: one atomic word, so a frame never mixes two proposals.
// m_rtNext is written by SetStartPosition (inside the seek, under m_PositionLock, with the
// positions of the base) and by the worker's advance (under m_PositionLock, only when no seek
// came since its fetch); the worker reads it with the seek count under the same leaf lock.
// m_mt (the connection's subtype) is set while stopped and read by the worker.
#pragma once

#include <atomic>
#include <memory>

#include "baseclasses/own_lines.h"
#include "pins/tessor_output_pin.h"
#include "pins/video_format.h"

// One frame on its way to a sample: the host frame (the worker owns its reference and releases
// it after delivery, whatever the result) and the sample's start and stop, segment-relative.
struct TimedFrame {
  ISourceFrame* pFrame;
  REFERENCE_TIME rtStart;
  REFERENCE_TIME rtStop;
};

class CVideoPinBase : public CTessorOutputPin {
 public:
  // args.video is the stream's video block, its size already the output size when the host set
  // one. A stream that cannot be played (video_format::CVideoStream::IsUsable) builds a pin
  // that offers and accepts no type, asks for no buffer and so never gets a worker.
  CVideoPinBase(const PinArgs& args, HRESULT* phr);
  ~CVideoPinBase() override;

  // YV12, YUY2, RGB32, RGB24 at positions 0 to 3, in VIDEOINFOHEADER2 (or VIDEOINFOHEADER when
  // OffersLegacyFormat). Under the pin lock.
  HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
  // A video type of one of the four subtypes, whatever its format block. No lock.
  // The agreed type (the kit's SetMediaType) gives the subtype the samples carry; the row
  // layout stays what it was, the frame's own until a proposal is accepted.
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  // One buffer of 5 x W x H bytes; E_FAIL when less is granted.
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
  // A dynamic change downstream proposes: a type of one of the four subtypes in a full
  // VIDEOINFOHEADER or VIDEOINFOHEADER2 block, with rows no shorter than the frame and, while
  // connected, an image (in the connection's subtype) that the granted buffer holds, gives the
  // row length and row order of the following copies; the connection's subtype stays. S_FALSE,
  // nothing changed, for anything else.
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;

  // The next fetch asks for rtStart, samples count from it and the next one is discontinuous.
  HRESULT SetStartPosition(REFERENCE_TIME rtStart) override;

  // The worker: the pin's Shape through the one loop with the frame steps.
  DWORD ThreadProc() override;

  const video_format::CVideoStream& VideoStream() const { return m_Stream; }
  // The stream time of the next frame to fetch (100 ns).
  REFERENCE_TIME NextFrameTime() const { return m_rtNext.load(); }
  int ElapsedMs() const { return m_nElapsedMs.load(); }

 protected:
  // What a worker's fetch brought back, and where it asked: the seek count, the frame time and
  // the segment start are read together before the fetch.
  struct FrameFetch {
    LONG nSeek = 0;
    REFERENCE_TIME rtNext = 0;
    REFERENCE_TIME rtSegment = 0;
    CHostRef<ISourceFrame> frame;
    // The host gave the sample times itself (its frame queue): they go out as they are, and the
    // pin's clock does not move.
    BOOL bHostTimes = FALSE;
    REFERENCE_TIME rtHostStart = 0;
    REFERENCE_TIME rtHostStop = 0;
    // Whether the worker's time limit (when its shape applies one) counts for this fetch.
    BOOL bUnderTimeLimit = TRUE;
    // A host face the fetch used and keeps until the worker's next fetch, across the run gate.
    CHostRef<IFrameSourceEx> frameSource;
  };

  // The pin's fetch for pFetch->rtNext, on the worker thread: stores the frame (and host times,
  // if any) and returns the host's result. By default FetchByMilliseconds.
  virtual HRESULT FetchFrame(FrameFetch* pFetch);
  // ITimelineSource::GetVideoFrame at rtNext in whole milliseconds (truncated) and the stream's
  // size: the fetch of the playback and two-pass pins and the export pin's plain one.
  HRESULT FetchByMilliseconds(FrameFetch* pFetch);
  // The type offers of the export pin may use the legacy header; the others never do.
  virtual BOOL OffersLegacyFormat() const { return FALSE; }
  // Every iteration, on the worker, before the fetch reads the clock.
  virtual void BeforeFrameFetch() {}
  // Moves the clock on by what take() gives (a skip ahead; nothing when it gives 0 or less),
  // in one step with take() against a seek's new start, and only outside a flush: lateness
  // measured before a seek never moves the new segment. Worker thread. A skip made is counted
  // in frames and traced.
  template <class Take>
  void SkipClockAhead(Take take) {
    REFERENCE_TIME rtSkip = 0;
    REFERENCE_TIME rtNext = 0;
    {
      CAutoLock lock(&m_PositionLock);
      if (m_bFlushing.load()) return;
      rtSkip = take();
      if (rtSkip <= 0) return;
      rtNext = SaturatingSum(m_rtNext.load(), rtSkip);
      m_rtNext.store(rtNext);
    }
    CountSkip(rtSkip, rtNext);
  }

  // Which optional steps this pin's worker takes (worker_loop.h).
  virtual const WorkerShape& Shape() const = 0;
  // The shapes of a free-running worker (playback, preview, force-sync): no step gate, no
  // thread settings, no time limit; with the graph events, or (preview, force-sync) without.
  static const WorkerShape kFreeRunningShape;
  static const WorkerShape kFreeRunningSilentShape;
  // Obtains a sample, has the frame write itself into it (after a type attached to the sample
  // has been offered to QueryAccept), stamps and delivers it: the base pin's delivery sequence.
  HRESULT DeliverFrame(const TimedFrame& job, LONG nFetchSeek);
  // Has the host frame write its pixels into pBuffer (cbBuffer bytes) in the connection's
  // subtype at the accepted row layout, and stores the data length in *pcbData. The export form
  // (pins built for Export) converts without resizing and leaves YV12 black wherever the host
  // does not write: a frame as asked for gets only its margins painted, one resized or
  // converted the whole picture first, and a copy that ended a row short is made again over a
  // black picture. The live form resizes a frame of another size. VFW_E_BUFFER_OVERFLOW, with nothing written and the frame
  // left as it was, when the copy would not fit. The frame's own failure to take the pin's size
  // or the connection's format (nothing is copied then) or to copy is returned.
  HRESULT CopyFrameToSample(ISourceFrame* pFrame, BYTE* pBuffer, long cbBuffer, long* pcbData);

  // QueryAccept's judgement, with the buffer the image must fit (cbLimit bytes) when bLimited:
  // the granted one for a proposal, the sample's own for a type attached to a sample.
  HRESULT AcceptProposal(const AM_MEDIA_TYPE* pmt, BOOL bLimited, LONG cbLimit);

  // Back to the start of the timeline without a seek: a new pass begins at 0. Only while no
  // worker runs.
  void RestartClockLocked();

 private:
  class CFrameSteps;
  class CFrameFill;

  void ReadFrameFetchPosition(FrameFetch* pFetch) const;
  // The frames a skip of rtSkip passed over, counted, and the skip traced.
  void CountSkip(REFERENCE_TIME rtSkip, REFERENCE_TIME rtNext);
  // a + b for b > 0, held at the largest time instead of wrapping (the host then reports the end).
  static REFERENCE_TIME SaturatingSum(REFERENCE_TIME a, REFERENCE_TIME b);
  // After an S_OK delivery of the frame fetched under nFetchSeek at rtFrom: the clock moves one
  // frame on, unless a seek has come since.
  void AdvanceFrameFrom(LONG nFetchSeek, REFERENCE_TIME rtFrom);

  const video_format::CVideoStream m_Stream;
  std::atomic<ULONGLONG> m_ullLayout;      // video_format::RowLayout, packed
  std::atomic<REFERENCE_TIME> m_rtNext;    // stored under m_PositionLock
  // The export form's YV12 row guards of the sample being filled (one byte a row), on lines of
  // their own; the worker's alone. NULL outside Export, for narrow pictures, or when they could
  // not be had: every picture is painted whole then.
  std::unique_ptr<BYTE[], COwnLinesFree> m_rowGuards;
  // Set when a worker starts, cleared by the copy of its first frame; the worker's alone.
  BOOL m_bFreshBuffer;
};

// The Playback pin: fetches the frame at the clock by milliseconds, delivers it and moves on at
// once; the renderer holding Receive paces it. Failed fetches and deliveries raise the graph
// events and are retried at the same time. No step gate, no thread settings, no time limit.
class CVideoOutputPin : public CVideoPinBase {
 public:
  using CVideoPinBase::CVideoPinBase;

 protected:
  const WorkerShape& Shape() const override { return kFreeRunningShape; }
};
