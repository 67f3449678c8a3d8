/*
 * Delivers samples, flushes, segments and the end-of-stream on the calling thread, so a call
 * returns once the connected sink has answered. The feeder holds the one media type and buffer
 * size that its pin uses to agree a connection and an allocator. After that the filter must be
 * paused or run, which commits the allocator and normally opens a segment, before Send can get a
 * buffer. The sink has to be active first, since that segment reaches it during the feeder's own
 * activation.
 */
#include "tests/sinks/sample_feeder.h"

#include <cstring>
#include <new>

namespace {

// {0b5e8f27-9c14-4d3a-a6e1-53f7d2c84b09}: never registered.
const CLSID kClsidSampleFeeder = {
    0x0b5e8f27, 0x9c14, 0x4d3a, {0xa6, 0xe1, 0x53, 0xf7, 0xd2, 0xc8, 0x4b, 0x09}};

}  // namespace

CSampleFeederPin::CSampleFeederPin(CSampleFeeder* pFeeder, CCritSec* pLock, HRESULT* phr)
    : CBaseOutputPin(TEXT("sample feeder output"), pFeeder, pLock, phr, L"Out"),
      m_pFeeder(pFeeder) {}

HRESULT CSampleFeederPin::CheckMediaType(const CMediaType* pmt) {
  if (pmt == NULL) return E_POINTER;
  return *pmt == m_pFeeder->m_mt ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CSampleFeederPin::GetMediaType(int iPosition, CMediaType* pmt) {
  if (pmt == NULL) return E_POINTER;
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  return pmt->Set(m_pFeeder->m_mt);
}

// One buffer is enough because Send gives its sample back before it returns. The allocator may
// grant more than was asked, but a smaller buffer fails the connection here instead of a later
// Send.
HRESULT CSampleFeederPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
  if (pAlloc == NULL || pRequest == NULL) return E_POINTER;
  pRequest->cBuffers = 1;
  pRequest->cbBuffer = m_pFeeder->m_cbBuffer;
  if (pRequest->cbAlign <= 0) pRequest->cbAlign = 1;
  ALLOCATOR_PROPERTIES granted = {};
  HRESULT hr = pAlloc->SetProperties(pRequest, &granted);
  if (FAILED(hr)) return hr;
  return granted.cbBuffer < m_pFeeder->m_cbBuffer ? E_FAIL : S_OK;
}

// The base class commits the allocator first, and a failure there sends no segment. Going from
// paused to running does not activate the pin again, so no second segment follows. The stop time
// is the largest REFERENCE_TIME, which leaves the segment open-ended.
HRESULT CSampleFeederPin::Active() {
  HRESULT hr = CBaseOutputPin::Active();
  if (SUCCEEDED(hr) && m_pFeeder->m_bSegmentAtStart) {
    hr = DeliverNewSegment(0, 0x7FFFFFFFFFFFFFFFLL, 1.0);
  }
  return hr;
}

// A new base class object starts with a count of zero, so the reference added here is the caller's
// and the first.
HRESULT CSampleFeeder::Create(const CMediaType& mt, LONG cbBuffer, CSampleFeeder** ppFeeder) {
  if (ppFeeder == NULL) return E_POINTER;
  *ppFeeder = new (std::nothrow) CSampleFeeder(mt, cbBuffer);
  if (*ppFeeder == NULL) return E_OUTOFMEMORY;
  (*ppFeeder)->NonDelegatingAddRef();
  return S_OK;
}

CSampleFeeder::CSampleFeeder(const CMediaType& mt, LONG cbBuffer)
    : CBaseFilter(TEXT("sample feeder"), NULL, &m_csFilter, kClsidSampleFeeder),
      m_mt(mt),
      m_cbBuffer(cbBuffer),
      m_Pin(this, &m_csFilter, NULL) {}

HRESULT CSampleFeeder::Send(const FedSample& sample) {
  IMediaSample* pSample = NULL;
  HRESULT hr = m_Pin.GetDeliveryBuffer(&pSample, NULL, NULL, 0);
  if (FAILED(hr)) return hr;
  CComRef<IMediaSample> pHeld;
  // Attach takes over the reference that came with the buffer, so every return below gives the
  // buffer back.
  pHeld.Attach(pSample);
  BYTE* pb = NULL;
  hr = pSample->GetPointer(&pb);
  if (FAILED(hr)) return hr;
  // With cbUnfilled at -1 and eight bytes, the length is 8 and they are copied; with cbUnfilled at
  // 5, the length is 5 and the buffer's contents are left as they were.
  const LONG cbActual =
      sample.cbUnfilled >= 0 ? sample.cbUnfilled : static_cast<LONG>(sample.bytes.size());
  if (cbActual > pSample->GetSize()) return E_INVALIDARG;
  if (sample.cbUnfilled < 0 && cbActual > 0) std::memcpy(pb, sample.bytes.data(), cbActual);
  pSample->SetActualDataLength(cbActual);
  REFERENCE_TIME rtStart = sample.rtStart, rtStop = sample.rtStop;
  // Null pointers mark the sample as having no times.
  pSample->SetTime(sample.bTimed ? &rtStart : NULL, sample.bTimed ? &rtStop : NULL);
  pSample->SetDiscontinuity(sample.bDiscontinuity);
  pSample->SetSyncPoint(TRUE);
  return m_Pin.Deliver(pSample);
}

// Stops at the first failing step, so a sink that refuses the flush gets no new segment.
HRESULT CSampleFeeder::SendSeek() {
  HRESULT hr = m_Pin.DeliverBeginFlush();
  if (SUCCEEDED(hr)) hr = m_Pin.DeliverEndFlush();
  if (SUCCEEDED(hr)) hr = m_Pin.DeliverNewSegment(0, 0x7FFFFFFFFFFFFFFFLL, 1.0);
  return hr;
}
