// CStreamClock: what the filter's streams share. The filter owns one and lends it to every pin it
// builds, so that the pins never see the filter itself: the build mode the filter is in now (the
// pins' Inactive reads it live), whether a video pin was ever built (audio carries the position
// only without video), whether the export pins offer the legacy video header, the stop and rate
// every segment carries, the start of the current segment (the last seek) and the current
// position, which the workers move after every delivered sample and the progress report reads.
//
// Threads. The filter writes the mode, the video flag and the duration under its lock; the seek
// moves the segment on the application thread (under the filter lock); workers move the
// position; anyone reads. The pins' workers share no lock and write no shared memory with each
// sample: each pin keeps the position of its last sample in its own CPositionWriter, and
// the clock's position is the furthest of them (the seek's while none has one). A worker tests
// "this sample still belongs to the current segment" and stores its position inside a window
// of its writer. A seek first makes every pin's test fail (its flush flag), then waits for each
// pin's window to close, and clears every writer last (ConfirmSeek), so a sample that a seek
// overtook can never leave its old position behind it.
#pragma once

#include <windows.h>

#include <atomic>

#include "baseclasses/sync.h"
#include "pins/host_arithmetic.h"
#include "quenVantrel.h"

class CStreamClock;

// One pin's position, and its moves. The worker opens the window before its test of the sample
// and closes it after the store; a seek that has made the pin's test fail waits until the
// window is closed, so any store of a sample that passed the test before is over by then. Both
// the window's opening and the test's flag are sequentially consistent: either the seek sees
// the window open (and waits), or the worker's test sees the seek's flag (and stores nothing).
// The worker's store happens before the close (release), which the seek's wait reads
// (acquire), so the clearing that follows comes after it.
//
// A writer joins its clock's list when built and leaves it when destroyed (under the filter's
// lock, while no worker runs); the position it held then stays the clock's.
class CPositionWriter {
 public:
  explicit CPositionWriter(CStreamClock* pClock);
  ~CPositionWriter();
  CPositionWriter(const CPositionWriter&) = delete;
  CPositionWriter& operator=(const CPositionWriter&) = delete;

  // The seeking thread, once the pin's test fails for every sample on its way: returns when no
  // store of an earlier one is left. The window holds no wait and no call out, so it closes
  // within a few instructions of the worker's running; yield is called while it is open.
  template <class Yield>
  void WaitWhileMoving(Yield yield) const {
    while (m_bMoving.load(std::memory_order_seq_cst)) yield();
  }
  void WaitWhileMoving() const {
    WaitWhileMoving([] { SwitchToThread(); });
  }

 private:
  friend class CStreamClock;

  // The worker's window, open for the object's life.
  class CWindow {
   public:
    explicit CWindow(std::atomic<BOOL>* pMoving) : m_pMoving(pMoving) {
      m_pMoving->store(TRUE, std::memory_order_seq_cst);
    }
    ~CWindow() { m_pMoving->store(FALSE, std::memory_order_release); }
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;

   private:
    std::atomic<BOOL>* const m_pMoving;
  };

  CStreamClock* const m_pClock;
  CPositionWriter* m_pNext;  // the clock's list, under its m_WritersLock
  // Written by the pin's worker alone (the clearing by the seek, once the window is closed).
  std::atomic<BOOL> m_bMoving{FALSE};
  std::atomic<BOOL> m_bHasPosition{FALSE};   // stored after m_rtPosition (release)
  std::atomic<REFERENCE_TIME> m_rtPosition{0};
};

class CStreamClock {
 public:
  CStreamClock() = default;
  CStreamClock(const CStreamClock&) = delete;
  CStreamClock& operator=(const CStreamClock&) = delete;

  // The filter's BuildMode, any int the host gave.
  int BuildMode() const { return m_nBuildMode.load(std::memory_order_acquire); }
  void SetBuildMode(int nMode) { m_nBuildMode.store(nMode, std::memory_order_release); }
  BOOL HasVideo() const { return m_bHasVideo.load(std::memory_order_acquire); }
  // Set by the roster whenever it builds a video pin for a usable stream; only a new filter
  // starts without.
  void MarkVideoBuilt() { m_bHasVideo.store(TRUE, std::memory_order_release); }
  // The host's SetLegacyFormat: the export pins offer VIDEOINFOHEADER instead of
  // VIDEOINFOHEADER2 while it is set.
  BOOL LegacyFormat() const { return m_bLegacyFormat.load(std::memory_order_acquire); }
  void SetLegacyFormat(BOOL b) { m_bLegacyFormat.store(b, std::memory_order_release); }

  // The rate every segment carries; it never changes.
  static constexpr double kRate = 1.0;
  // The stop every segment carries: the source's duration, or an export's time limit. Written
  // when a source is bound, while the filter is stopped.
  REFERENCE_TIME Duration() const { return m_rtDuration.load(std::memory_order_acquire); }
  void SetDuration(REFERENCE_TIME rt) { m_rtDuration.store(rt, std::memory_order_release); }

  REFERENCE_TIME SegmentStart() const { return m_rtStart.load(std::memory_order_acquire); }
  // The furthest position a writer holds, or the last seek's while none holds one. Any thread
  // but a worker's (it takes the list's leaf lock).
  REFERENCE_TIME Position() const;

  // A seek to rt: the segment starts there and so does the position. The filter calls it before
  // it tells the pins, and ConfirmSeek once every pin's test fails for the old segment and no
  // pin's window is open, so that a sample delivered from the old segment in between cannot
  // leave its position behind: each clears every writer. Application thread, one seek at a
  // time (the filter lock).
  void Seek(REFERENCE_TIME rt);
  void ConfirmSeek(REFERENCE_TIME rt);
  // Back to the start of the timeline without a seek (a new export pass).
  void Rewind();

  // After a sample that starts rtSampleStart into the segment went out: the writer's position
  // moves there, unless the sample is audio while the filter has video (video carries the
  // position then), or stillCurrent() says a seek has overtaken the sample. The test and the
  // store run inside the writer's window. Returns whether the position moved. Worker thread.
  template <class StillCurrent>
  BOOL MovePosition(CPositionWriter* pWriter, BOOL bAudio, REFERENCE_TIME rtSampleStart,
                    StillCurrent stillCurrent) {
    if (bAudio && HasVideo()) return FALSE;
    CPositionWriter::CWindow window(&pWriter->m_bMoving);
    if (!stillCurrent()) return FALSE;
    // Sample times are the host's on the queue path, any value: the sum wraps, never overflows.
    pWriter->m_rtPosition.store(
        host_arithmetic::WrappingSum(m_rtStart.load(std::memory_order_acquire), rtSampleStart),
        std::memory_order_relaxed);
    pWriter->m_bHasPosition.store(TRUE, std::memory_order_release);
    return TRUE;
  }

 private:
  friend class CPositionWriter;

  // Every writer, and the writers gone, forget their positions; the seek's stands. Under
  // m_WritersLock.
  void ClearWritersLocked();
  REFERENCE_TIME PositionLocked() const;

  std::atomic<int> m_nBuildMode{BuildMode::Playback};
  std::atomic<BOOL> m_bHasVideo{FALSE};
  std::atomic<BOOL> m_bLegacyFormat{FALSE};
  std::atomic<REFERENCE_TIME> m_rtDuration{0};
  std::atomic<REFERENCE_TIME> m_rtStart{0};    // the last seek
  // Leaf lock of the writers' list and of m_rtCurrent; never taken by a worker.
  mutable CCritSec m_WritersLock;
  CPositionWriter* m_pWriters = NULL;
  REFERENCE_TIME m_rtCurrent = 0;  // the last seek's
  BOOL m_bHasKept = FALSE;         // m_rtKept holds the furthest position of writers gone
  REFERENCE_TIME m_rtKept = 0;
};
