/*
 * Generates a fixed run of PCM samples on a worker thread and pushes them downstream through one
 * output pin. Active resets the counters and events, sends the segment and starts the worker;
 * ThreadProc then calls DeliverOne for each sample, sends end-of-stream, signals that it is done
 * and waits to be told to leave. Inactive sets the exit event, decommits the allocator and joins
 * the thread, in that order. The two events and the atomic counters are what the worker shares
 * with the threads that control and watch it.
 */
#include "tests/support/pattern_source.h"

#include <mmreg.h>

#include <new>

#include "tests/support/sample_hash.h"

namespace {

// {8e1b7c52-3a6d-4f0e-b1c9-5d2a7e4f6b03}: never registered; answers GetClassID only.
const CLSID kClsidPatternSource = {
    0x8e1b7c52, 0x3a6d, 0x4f0e, {0xb1, 0xc9, 0x5d, 0x2a, 0x7e, 0x4f, 0x6b, 0x03}};

}  // namespace

// ---- CPatternSourcePin

CPatternSourcePin::CPatternSourcePin(CPatternSource* pFilter, CCritSec* pLock, LONG cSamples,
                                     HRESULT* phr)
    : CAMThread(phr),
      CBaseOutputPin(TEXT("pattern source output"), pFilter, pLock, phr, L"Out"),
      m_cSamples(cSamples),
      m_evExit(TRUE, phr),
      m_evWorkerDone(TRUE, phr) {}

CPatternSourcePin::~CPatternSourcePin() {
  // The worker reads this object's members: it must be gone before they are.
  m_evExit.Set();
  Close();
}

// The cast keeps the low 8 bits: sample 2, byte 3 is 74 + 33 + 5 = 112, while sample 7, byte 0 is
// 264 and becomes 8. Samples whose numbers differ by 256 therefore hold the same bytes.
BYTE CPatternSourcePin::PatternByte(LONG lSample, LONG j) {
  return static_cast<BYTE>(lSample * 37 + j * 11 + 5);
}

// Goes through PatternByte just as DeliverOne does, so a change of the pattern keeps expectation
// and delivery in step.
std::uint64_t CPatternSourcePin::PatternHash(LONG lSample) {
  BYTE bytes[kSampleBytes];
  for (LONG j = 0; j < kSampleBytes; ++j) bytes[j] = PatternByte(lSample, j);
  return Fnv1a64(bytes, sizeof bytes);
}

HRESULT CPatternSourcePin::CheckMediaType(const CMediaType* pmt) {
  if (!pmt) return E_POINTER;
  CMediaType offered;
  HRESULT hr = CPatternSource::OfferedType(&offered);
  if (FAILED(hr)) return hr;
  return *pmt == offered ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CPatternSourcePin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (!pMediaType) return E_POINTER;
  if (iPosition < 0) return E_INVALIDARG;
  // This is a success code, so a caller that tests only FAILED would take an unfilled type for a
  // real one.
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  return CPatternSource::OfferedType(pMediaType);
}

HRESULT CPatternSourcePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
  if (!pAlloc || !pRequest) return E_POINTER;
  // Works on a copy, leaving the caller's request as it was, and raises only what is too small: 1
  // buffer of 100 bytes becomes 2 of 160, while 4 of 4096 stay as they are.
  ALLOCATOR_PROPERTIES request = *pRequest;
  if (request.cBuffers < 2) request.cBuffers = 2;
  if (request.cbBuffer < kSampleBytes) request.cbBuffer = kSampleBytes;
  if (request.cbAlign < 1) request.cbAlign = 1;
  ALLOCATOR_PROPERTIES actual = {};
  HRESULT hr = pAlloc->SetProperties(&request, &actual);
  if (FAILED(hr)) return hr;
  // SetProperties may succeed with less than was asked. One buffer is enough to go on, only
  // slower, but a buffer below 160 bytes could not hold a sample.
  return actual.cbBuffer >= kSampleBytes && actual.cBuffers >= 1 ? S_OK : E_FAIL;
}

HRESULT CPatternSourcePin::Active() {
  CAutoLock lock(m_pLock);
  HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr)) return hr;
  m_cDelivered.store(0, std::memory_order_release);
  m_hrLastDeliver.store(S_OK, std::memory_order_release);
  // Both events are manual reset and still set from the previous run. They must be cleared before
  // Create, or the new worker would leave at once and WaitForWorkerDone would return early.
  m_evExit.Reset();
  m_evWorkerDone.Reset();
  // The run's segment goes first, before the worker can deliver anything.
  DeliverNewSegment(0, m_cSamples * kSampleDuration, 1.0);
  if (!Create()) {
    // Undoes the commit made above, so a pin without a worker is not left active.
    CBaseOutputPin::Inactive();
    return E_FAIL;
  }
  return hr;
}

HRESULT CPatternSourcePin::Inactive() {
  CAutoLock lock(m_pLock);
  m_evExit.Set();
  // Decommitting wakes a worker blocked in GetDeliveryBuffer; downstream, stopped first, has
  // already let go of a worker blocked in Receive.
  HRESULT hr = CBaseOutputPin::Inactive();
  // Waits for the thread to end while m_pLock is held, so the worker must never take that lock: it
  // would wait for this thread, which is waiting for it.
  Close();
  return hr;
}

STDMETHODIMP CPatternSourcePin::Notify(IBaseFilter*, Quality) { return S_OK; }

HRESULT CPatternSourcePin::DeliverOne(LONG lSample) {
  CComRef<IMediaSample> pSample;
  HRESULT hr = GetDeliveryBuffer(&pSample, NULL, NULL, 0);
  if (FAILED(hr)) return hr;
  if (!pSample) return E_UNEXPECTED;
  BYTE* pb = NULL;
  hr = pSample->GetPointer(&pb);
  if (FAILED(hr)) return hr;
  // Checked before the pattern is written, as the loop fills kSampleBytes bytes whatever the
  // buffer holds.
  if (pSample->GetSize() < kSampleBytes) return VFW_E_BUFFER_OVERFLOW;
  for (LONG j = 0; j < kSampleBytes; ++j) pb[j] = PatternByte(lSample, j);
  // Times are in 100 ns units, and the product is 64-bit because kSampleDuration is: sample 3 runs
  // from 300000 to 400000, that is 30 ms to 40 ms.
  REFERENCE_TIME rtStart = lSample * kSampleDuration;
  REFERENCE_TIME rtStop = rtStart + kSampleDuration;
  pSample->SetTime(&rtStart, &rtStop);
  pSample->SetSyncPoint(TRUE);
  pSample->SetDiscontinuity(lSample == 0);
  pSample->SetActualDataLength(kSampleBytes);
  return Deliver(pSample);
}

DWORD CPatternSourcePin::ThreadProc() {
  try {
    for (LONG lSample = 0; lSample < m_cSamples && !m_evExit.Check(); ++lSample) {
      HRESULT hr = DeliverOne(lSample);
      m_hrLastDeliver.store(hr, std::memory_order_release);
      if (hr != S_OK) break;  // refused, flushing or stopping: nothing more to send
      m_cDelivered.fetch_add(1, std::memory_order_acq_rel);
    }
    // End-of-stream also follows a refused sample; only a request to exit, or an exception, holds
    // it back. With m_cSamples 0 it is all that is sent.
    if (!m_evExit.Check()) DeliverEndOfStream();
  } catch (...) {
    // Nothing may unwind out of a thread procedure; the test sees the shortfall in Delivered.
  }
  // Set after the end-of-stream call has returned, so a test that waited for it knows nothing more
  // will arrive in this activation.
  m_evWorkerDone.Set();
  m_evExit.Wait();
  return 0;
}

// ---- CPatternSource

HRESULT CPatternSource::Create(LONG cSamples, CPatternSource** ppSource) {
  if (!ppSource) return E_POINTER;
  *ppSource = NULL;
  if (cSamples < 0) return E_INVALIDARG;
  CPatternSource* pSource = new (std::nothrow) CPatternSource(cSamples);
  if (!pSource) return E_OUTOFMEMORY;
  // This is the reference the caller receives and must release.
  pSource->NonDelegatingAddRef();
  *ppSource = pSource;
  return S_OK;
}

CPatternSource::CPatternSource(LONG cSamples)
    : CBaseFilter(TEXT("pattern source"), NULL, &m_csFilter, kClsidPatternSource),
      m_Pin(this, &m_csFilter, cSamples, NULL) {}

CPatternSource::~CPatternSource() = default;

HRESULT CPatternSource::OfferedType(CMediaType* pmt) {
  if (!pmt) return E_POINTER;
  pmt->InitMediaType();
  pmt->SetType(&MEDIATYPE_Audio);
  pmt->SetSubtype(&MEDIASUBTYPE_PCM);
  pmt->SetFormatType(&FORMAT_WaveFormatEx);
  pmt->SetSampleSize(2);
  WAVEFORMATEX wfx = {};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = 1;
  // The fields below depend on one another: 1 channel of 16 bits makes a block of 2 bytes, and
  // 8000 blocks make 16000 bytes a second. The pin's 160 bytes per 10 ms follow from that, so a
  // new rate or width means changing kSampleBytes as well.
  wfx.nSamplesPerSec = 8000;
  wfx.wBitsPerSample = 16;
  wfx.nBlockAlign = 2;
  wfx.nAvgBytesPerSec = 16000;
  wfx.cbSize = 0;
  if (!pmt->SetFormat(reinterpret_cast<BYTE*>(&wfx), sizeof wfx)) return E_OUTOFMEMORY;
  return S_OK;
}
