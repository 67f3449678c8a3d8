// CVideoForceSyncOutputPin2: the video pin of the ForceSync mode. It runs freely like the
// playback pin, but it listens to the renderer's quality messages: a message that frames arrive
// late makes the worker jump ahead in stream time by that lateness before its next fetch, so the
// picture catches up with the clock instead of falling further behind. A skip moves the clock
// (m_rtNext), not the segment start, so the next sample starts later than the last one stopped;
// the elapsed time grows by delivered frames only. The worker reports no failure to the graph.
//
// Threads. Notify comes on the renderer's thread, which is the worker's own inside Deliver (a
// renderer sends it from Receive): it takes only m_SkipLock, a leaf that nothing else is done
// under. The worker takes the pending skip and clears it in one hold of m_SkipLock, inside the
// base's m_PositionLock (lock order: m_PositionLock, then m_SkipLock), so that no message is lost
// between the read and the reset and none moves a segment that a seek has begun. The skip is
// kept with the seek count it was measured under, read before Notify tests the flush: a whole
// seek that passes between that test and the store leaves lateness of the old segment, which the
// worker then drops instead of moving the new segment's frames.
#pragma once

#include "pins/video_output_pin.h"

// The class name is the one the host contract and the roster know the force-sync pin by.
class CVideoForceSyncOutputPin2 : public CVideoPinBase {
 public:
  using CVideoPinBase::CVideoPinBase;

  // The lateness of the current segment not yet applied, 100 ns; never negative.
  REFERENCE_TIME GetPendingSkip() const;
  // rt when it is greater than 0, else 0 (a message that is not late cancels a skip), for the
  // current segment.
  void SetPendingSkip(REFERENCE_TIME rt);

  // Outside a flush, the message's Late replaces the pending skip. S_OK always.
  STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;
  // Lateness measured before a seek cannot move the first frame after it: the skip is cleared
  // first. S_FALSE, the skip kept, without a worker.
  HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

 protected:
  // No graph events: lateness is the renderer's business, failures stay here.
  const WorkerShape& Shape() const override { return kFreeRunningSilentShape; }
  void BeforeFrameFetch() override;
  // Between Notify's test of the flush and its store of the lateness: nothing happens here, but
  // a seek may pass through this point (a test widens it).
  virtual void AfterFlushTest() {}

 private:
  // The pending skip measured under the current seek count, cleared in the same hold.
  REFERENCE_TIME TakePendingSkip();
  // rt (0 when not greater) as lateness measured under the seek count nSeek.
  void StorePendingSkip(REFERENCE_TIME rt, LONG nSeek);
  REFERENCE_TIME CurrentSkipLocked() const;

  mutable CCritSec m_SkipLock;         // leaf; guards the two below
  REFERENCE_TIME m_rtPendingSkip = 0;  // under m_SkipLock
  LONG m_nSkipSeek = 0;                // under m_SkipLock: the seek count it belongs to
};
