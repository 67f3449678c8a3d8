// What the platform's Sample Grabber passes on, taken through its ISampleGrabberCB::SampleCB
// (buffer mode off, so every sample is seen, on the upstream worker's thread, inside Receive),
// and the checks of audio samples against the fake host's byte pattern.
//
// The Sample Grabber calls back before it delivers downstream, so a sample that the renderer
// then refuses (stopping, flushing) is seen too: the checks allow a sample to repeat exactly.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <mmreg.h>
#include <qedit.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "tests/support/graph_helpers.h"
#include "tests/support/test_timeouts.h"

// One sample as it passed, times and flags as the upstream pin set them.
struct TimedBytes {
  REFERENCE_TIME rtStart = 0;
  REFERENCE_TIME rtStop = 0;
  BOOL bTimeValid = FALSE;  // GetTime gave both times
  BOOL bDiscontinuity = FALSE;
  BOOL bSyncPoint = FALSE;
  std::vector<BYTE> bytes;
};

// The callback object: owned by the test (on its fixture, declared before the graph, so it
// outlives the grabber that references it); reference counts are tracked but never delete.
class CGrabbedSamples : public ISampleGrabberCB {
 public:
  CGrabbedSamples() = default;
  CGrabbedSamples(const CGrabbedSamples&) = delete;
  CGrabbedSamples& operator=(const CGrabbedSamples&) = delete;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP SampleCB(double dSampleTime, IMediaSample* pSample) override;
  STDMETHODIMP BufferCB(double dSampleTime, BYTE* pBuffer, LONG cbBuffer) override;

  std::vector<TimedBytes> Samples() const;
  size_t Count() const;
  // Waits until at least cSamples have passed; the failure says how many did.
  testing::AssertionResult WaitForSamples(size_t cSamples, DWORD dwMs = kGenerousWaitMs) const;

 private:
  std::atomic<LONG> m_cRef{0};
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_arrived;  // a sample was added
  std::vector<TimedBytes> m_samples;          // under m_mutex
};

// Adds a Sample Grabber in callback mode to the graph, taking whatever type of that majortype
// the pin offers and calling back into pRecorder.
testing::AssertionResult AddGrabber(CTestGraph& graph, LPCWSTR pszName, const GUID& majortype,
                                    CGrabbedSamples* pRecorder, IBaseFilter** ppGrabber);
inline testing::AssertionResult AddAudioGrabber(CTestGraph& graph, LPCWSTR pszName,
                                                CGrabbedSamples* pRecorder,
                                                IBaseFilter** ppGrabber) {
  return AddGrabber(graph, pszName, MEDIATYPE_Audio, pRecorder, ppGrabber);
}

// The samples of stream nStream (format wfx) from timeline position nFromMs to nToMs, as one
// segment that starts at nFromMs: each sample's bytes are the stream's bytes at its time, the
// first starts at 0, each starts where the one before stopped (an exact repeat of the sample
// before is allowed, see above), and the last stops at nToMs - nFromMs.
testing::AssertionResult IsWholeSegment(const std::vector<TimedBytes>& samples, int nStream,
                                        const WAVEFORMATEX& wfx, int nFromMs, int nToMs);

// The samples cut before every one marked discontinuous (but the first): one run per segment.
std::vector<std::vector<TimedBytes>> SplitAtDiscontinuities(const std::vector<TimedBytes>& samples);

// Each sample carries the stream's bytes at its time in a segment that starts at nSegmentMs;
// no claim about gaps.
testing::AssertionResult EachSampleMatchesItsTime(const std::vector<TimedBytes>& samples,
                                                  int nStream, const WAVEFORMATEX& wfx,
                                                  int nSegmentMs);
