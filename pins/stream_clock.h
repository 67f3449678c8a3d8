// CStreamClock: what the filter's streams share. The filter owns one and lends it to every pin it
// builds, so that the pins never see the filter itself: the build mode the filter is in now (the
// pins' Inactive reads it live), whether a video pin was ever built (audio carries the position
// only without video), whether the export pins offer the legacy video header, the stop and rate
// every segment carries, the start of the current segment (the last seek) and the current
// position, which the workers move after every delivered sample and the progress report reads.
//
// Threads. The filter writes the mode, the video flag and the duration under its lock; the seek
// moves the segment on the application thread (under the filter lock); workers move the
// position; anyone reads. Every value is atomic, and no lock is shared by the pins: each worker
// tests "this sample still belongs to the current segment" and stores the position inside a
// window of its own pin's CPositionWriter. A seek first makes every pin's test fail (its flush
// flag), then waits for each pin's window to close, and stores its position last
// (ConfirmSeek), so a sample that a seek overtook can never leave its old position behind it.
#pragma once

#include <windows.h>

#include <atomic>

#include "pins/host_arithmetic.h"
#include "quenVantrel.h"

// One pin's moves of the stream position. The worker opens the window before its test of the
// sample and closes it after the store; a seek that has made the pin's test fail waits until
// the window is closed, so any store of a sample that passed the test before is over by then.
// Both the window's opening and the test's flag are sequentially consistent: either the seek
// sees the window open (and waits), or the worker's test sees the seek's flag (and stores
// nothing). The worker's store happens before the close (release), which the seek's wait reads
// (acquire), so the seek's own store comes after it.
class CPositionWriter {
 public:
  CPositionWriter() = default;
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

  std::atomic<BOOL> m_bMoving{FALSE};  // written by the pin's worker alone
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
  // Set by the roster whenever it builds a video pin; only a new filter starts without.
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
  REFERENCE_TIME Position() const { return m_rtCurrent.load(std::memory_order_acquire); }

  // A seek to rt: the segment starts there and so does the position. The filter calls it before
  // it tells the pins, and ConfirmSeek once every pin's test fails for the old segment and no
  // pin's window is open, so that a sample delivered from the old segment in between cannot
  // leave its position behind. Application thread, one seek at a time (the filter lock).
  void Seek(REFERENCE_TIME rt);
  void ConfirmSeek(REFERENCE_TIME rt);
  // Back to the start of the timeline without a seek (a new export pass).
  void Rewind();

  // After a sample that starts rtSampleStart into the segment went out: the position moves there,
  // unless the sample is audio while the filter has video (video carries the position then), or
  // stillCurrent() says a seek has overtaken the sample. The test and the store run inside the
  // window of the pin's writer. Returns whether the position moved. Worker thread.
  template <class StillCurrent>
  BOOL MovePosition(CPositionWriter* pWriter, BOOL bAudio, REFERENCE_TIME rtSampleStart,
                    StillCurrent stillCurrent) {
    if (bAudio && HasVideo()) return FALSE;
    CPositionWriter::CWindow window(&pWriter->m_bMoving);
    if (!stillCurrent()) return FALSE;
    // Sample times are the host's on the queue path, any value: the sum wraps, never overflows.
    m_rtCurrent.store(host_arithmetic::WrappingSum(m_rtStart.load(std::memory_order_acquire),
                                                   rtSampleStart),
                      std::memory_order_release);
    return TRUE;
  }

 private:
  // A cache line of its own for the one value every worker writes: the values they read with
  // every sample stay in their own caches.
  static constexpr size_t kCacheLine = 64;

  std::atomic<int> m_nBuildMode{BuildMode::Playback};
  std::atomic<BOOL> m_bHasVideo{FALSE};
  std::atomic<BOOL> m_bLegacyFormat{FALSE};
  std::atomic<REFERENCE_TIME> m_rtDuration{0};
  std::atomic<REFERENCE_TIME> m_rtStart{0};    // the last seek
  [[maybe_unused]] char m_abApart[kCacheLine];
  std::atomic<REFERENCE_TIME> m_rtCurrent{0};
  [[maybe_unused]] char m_abAfter[kCacheLine - sizeof(REFERENCE_TIME)];
};
