/*
 * Records the samples that a Sample Grabber hands to its callback and judges recorded audio
 * against a pattern that depends on stream and byte offset. AddGrabber puts a grabber into the
 * graph and points it at a CGrabbedSamples. From then on SampleCB adds samples on the streaming
 * thread while the test waits in WaitForSamples or takes a copy with Samples, all under one mutex.
 * The checks work on such copies and need no lock; they turn sample times into byte offsets
 * through OffsetAt. SplitAtDiscontinuities cuts a recording into runs that can each be checked as
 * a segment.
 */
#include "tests/wine/grabbed_samples.h"

#include <chrono>
#include <string>

#include "tests/support/fake_host_pattern.h"
#include "tests/support/wine_clsids.h"

STDMETHODIMP CGrabbedSamples::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == NULL) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISampleGrabberCB)) {
    *ppv = static_cast<ISampleGrabberCB*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = NULL;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CGrabbedSamples::AddRef() { return static_cast<ULONG>(++m_cRef); }

STDMETHODIMP_(ULONG) CGrabbedSamples::Release() { return static_cast<ULONG>(--m_cRef); }

// On the upstream worker's thread; nothing may unwind into the grabber.
STDMETHODIMP CGrabbedSamples::SampleCB(double /*dSampleTime*/, IMediaSample* pSample) {
  if (pSample == NULL) return E_POINTER;
  try {
    TimedBytes sample;
    // Compared with S_OK, not SUCCEEDED: GetTime has a success code for a sample with a start but
    // no stop time, and that must not count as valid.
    sample.bTimeValid = pSample->GetTime(&sample.rtStart, &sample.rtStop) == S_OK;
    // These flags answer S_FALSE for no, which SUCCEEDED would read as yes.
    sample.bDiscontinuity = pSample->IsDiscontinuity() == S_OK;
    sample.bSyncPoint = pSample->IsSyncPoint() == S_OK;
    BYTE* pData = NULL;
    const LONG cbData = pSample->GetActualDataLength();
    // A sample without readable data is still recorded, with empty bytes, so the count stays right
    // and the checks can report it.
    if (SUCCEEDED(pSample->GetPointer(&pData)) && pData != NULL && cbData > 0) {
      sample.bytes.assign(pData, pData + cbData);
    }
    // Taken only after the bytes are copied, so a large sample does not keep readers waiting.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_samples.push_back(std::move(sample));
    m_arrived.notify_all();
  } catch (...) {
    // Whatever was thrown, the sample is missing from the record and the grabber gets a failure
    // code.
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Not used by AddGrabber's setup, which selects SampleCB.
STDMETHODIMP CGrabbedSamples::BufferCB(double, BYTE*, LONG) { return E_NOTIMPL; }

std::vector<TimedBytes> CGrabbedSamples::Samples() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The copy is made before the lock is released, so the caller can walk it while more samples
  // arrive.
  return m_samples;
}

size_t CGrabbedSamples::Count() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_samples.size();
}

testing::AssertionResult CGrabbedSamples::WaitForSamples(size_t cSamples, DWORD dwMs) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The predicate is tested before the first wait, so samples that came earlier count and cSamples
  // of 0 returns at once. After a timeout the lock is held again, which makes reading the size for
  // the message sound.
  if (m_arrived.wait_for(lock, std::chrono::milliseconds(dwMs),
                         [&] { return m_samples.size() >= cSamples; })) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << m_samples.size() << " samples within " << dwMs << " ms, expected " << cSamples;
}

testing::AssertionResult AddGrabber(CTestGraph& graph, LPCWSTR pszName, const GUID& majortype,
                                    CGrabbedSamples* pRecorder, IBaseFilter** ppGrabber) {
  // Holds the filter until Detach passes the reference to the caller; on a failure *ppGrabber is
  // left untouched.
  CComRef<IBaseFilter> pFilter;
  testing::AssertionResult added = graph.AddNew(kClsidSampleGrabber, pszName, &pFilter);
  if (!added) return added;
  CComRef<ISampleGrabber> pGrabber;
  HRESULT hr = pFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&pGrabber));
  if (FAILED(hr)) return Succeeded(hr, "QueryInterface(ISampleGrabber)");
  // Majortype only: the grabber then takes whatever the pin offers of it.
  AM_MEDIA_TYPE mt = {};
  mt.majortype = majortype;
  hr = pGrabber->SetMediaType(&mt);
  // One-shot mode would stop after the first sample. Each step runs only if the one before
  // succeeded, so hr keeps the first failure.
  if (SUCCEEDED(hr)) hr = pGrabber->SetOneShot(FALSE);
  if (SUCCEEDED(hr)) hr = pGrabber->SetBufferSamples(FALSE);
  if (SUCCEEDED(hr)) hr = pGrabber->SetCallback(pRecorder, 0);  // 0: SampleCB
  if (FAILED(hr)) return Succeeded(hr, "configuring the Sample Grabber");
  *ppGrabber = pFilter.Detach();
  return testing::AssertionSuccess();
}

namespace {

// Flags are left out: a sample sent again with another discontinuity flag still counts as a
// repeat.
bool IsExactRepeat(const TimedBytes& sample, const TimedBytes& previous) {
  return sample.rtStart == previous.rtStart && sample.rtStop == previous.rtStop &&
         sample.bytes == previous.bytes;
}

// Reference times count 100 ns units, 10000 to a millisecond, and the division drops any fraction.
// With nSegmentMs 1000 and rtTime 2005000 the offset is that of 1200 ms.
LONGLONG OffsetAt(const WAVEFORMATEX& wfx, int nSegmentMs, REFERENCE_TIME rtTime) {
  return vt_test::AudioByteOffset(wfx, nSegmentMs + rtTime / 10000);
}

std::string SampleText(size_t i, const TimedBytes& sample) {
  return "sample " + std::to_string(i) + " [" + std::to_string(sample.rtStart) + ", " +
         std::to_string(sample.rtStop) + ") of " + std::to_string(sample.bytes.size()) + " bytes";
}

}  // namespace

testing::AssertionResult IsWholeSegment(const std::vector<TimedBytes>& samples, int nStream,
                                        const WAVEFORMATEX& wfx, int nFromMs, int nToMs) {
  // The stop time of the last sample taken, relative to the segment's start. From 1000 to 1400 ms,
  // samples [0, 2000000) and [2000000, 4000000) move it to 4000000, the 400 ms required at the
  // end. An empty list passes only if both positions are equal.
  REFERENCE_TIME rtExpected = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const TimedBytes& sample = samples[i];
    // Skipped before the start check, which a repeat would fail because rtExpected has already
    // moved to its stop. The comparison is with the direct neighbour, so several repeats in a row
    // pass too.
    if (i > 0 && IsExactRepeat(sample, samples[i - 1])) continue;
    if (!sample.bTimeValid)
      return testing::AssertionFailure() << SampleText(i, sample) << ": no times";
    if (sample.rtStart != rtExpected) {
      return testing::AssertionFailure()
             << SampleText(i, sample) << ": expected it to start at " << rtExpected;
    }
    const LONGLONG llOffset = OffsetAt(wfx, nFromMs, sample.rtStart);
    // The bytes must fill the time the sample claims, no more and no less.
    if (llOffset + static_cast<LONGLONG>(sample.bytes.size()) !=
        OffsetAt(wfx, nFromMs, sample.rtStop)) {
      return testing::AssertionFailure()
             << SampleText(i, sample) << ": its times cover "
             << OffsetAt(wfx, nFromMs, sample.rtStop) - llOffset << " bytes";
    }
    testing::AssertionResult bytes =
        vt_test::VerifyAudioPattern(nStream, llOffset, sample.bytes.data(), sample.bytes.size());
    if (!bytes) return bytes << " (" << SampleText(i, sample) << ")";
    rtExpected = sample.rtStop;
  }
  const REFERENCE_TIME rtEnd = VtMsToRefTime(nToMs - nFromMs);
  if (rtExpected != rtEnd) {
    return testing::AssertionFailure()
           << samples.size() << " samples end at " << rtExpected << ", expected " << rtEnd;
  }
  return testing::AssertionSuccess();
}

std::vector<std::vector<TimedBytes>> SplitAtDiscontinuities(
    const std::vector<TimedBytes>& samples) {
  std::vector<std::vector<TimedBytes>> segments;
  for (const TimedBytes& sample : samples) {
    // The empty test opens a run for the first sample whether or not it is marked, and keeps
    // back() valid. Four samples of which the first and third are marked give two runs of two.
    if (segments.empty() || sample.bDiscontinuity) segments.emplace_back();
    segments.back().push_back(sample);
  }
  return segments;
}

testing::AssertionResult EachSampleMatchesItsTime(const std::vector<TimedBytes>& samples,
                                                  int nStream, const WAVEFORMATEX& wfx,
                                                  int nSegmentMs) {
  // Samples are judged one by one, so gaps, overlaps and repeats pass, and so does an empty list.
  // The length is not compared with the stop time.
  for (size_t i = 0; i < samples.size(); ++i) {
    const TimedBytes& sample = samples[i];
    if (!sample.bTimeValid)
      return testing::AssertionFailure() << SampleText(i, sample) << ": no times";
    testing::AssertionResult bytes =
        vt_test::VerifyAudioPattern(nStream, OffsetAt(wfx, nSegmentMs, sample.rtStart),
                                    sample.bytes.data(), sample.bytes.size());
    if (!bytes) return bytes << " (" << SampleText(i, sample) << ")";
  }
  return testing::AssertionSuccess();
}
