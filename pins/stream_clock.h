// CStreamClock: what the filter's streams share. The filter owns one and lends it to every pin it
// builds, so that the pins never see the filter itself: the build mode the filter is in now (the
// pins' Inactive reads it live), whether a video pin was ever built (audio carries the position
// only without video), whether the export pins offer the legacy video header, the stop and rate
// every segment carries, the start of the current segment (the last seek) and the current
// position, which the workers move after every delivered sample and the progress report reads.
//
// Threads. The filter writes the mode, the video flag and the duration under its lock; the seek
// moves the segment on the application thread (under the filter lock); workers move the
// position; anyone reads. Every value is atomic. m_PositionLock, a leaf, makes a worker's test
// "this sample still belongs to the current segment" and its store of the position one step
// against a seek's store, so a sample that a seek overtook can never leave its old position
// behind the seek.
#pragma once

#include <windows.h>

#include <atomic>

#include "baseclasses/sync.h"
#include "pins/host_arithmetic.h"
#include "quenVantrel.h"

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
  REFERENCE_TIME Position() const { return m_rtCurrent.load(std::memory_order_acquire); }

  // A seek to rt: the segment starts there and so does the position. The filter calls it before
  // it tells the pins, and ConfirmSeek once every pin has taken its new position, so that a
  // sample delivered from the old segment in between cannot leave its position behind.
  void Seek(REFERENCE_TIME rt);
  void ConfirmSeek(REFERENCE_TIME rt);
  // Back to the start of the timeline without a seek (a new export pass).
  void Rewind();

  // After a sample that starts rtSampleStart into the segment went out: the position moves there,
  // unless the sample is audio while the filter has video (video carries the position then), or
  // stillCurrent() says a seek has overtaken the sample. Returns whether the position moved.
  template <class StillCurrent>
  BOOL MovePosition(BOOL bAudio, REFERENCE_TIME rtSampleStart, StillCurrent stillCurrent) {
    if (bAudio && HasVideo()) return FALSE;
    CAutoLock lock(&m_PositionLock);
    if (!stillCurrent()) return FALSE;
    // Sample times are the host's on the queue path, any value: the sum wraps, never overflows.
    m_rtCurrent.store(host_arithmetic::WrappingSum(m_rtStart.load(), rtSampleStart),
                      std::memory_order_release);
    return TRUE;
  }

 private:
  std::atomic<int> m_nBuildMode{BuildMode::Playback};
  std::atomic<BOOL> m_bHasVideo{FALSE};
  std::atomic<BOOL> m_bLegacyFormat{FALSE};
  std::atomic<REFERENCE_TIME> m_rtDuration{0};
  std::atomic<REFERENCE_TIME> m_rtStart{0};    // the last seek; stored under m_PositionLock
  std::atomic<REFERENCE_TIME> m_rtCurrent{0};  // stored under m_PositionLock
  CCritSec m_PositionLock;                     // leaf: nothing is called while it is held
};
