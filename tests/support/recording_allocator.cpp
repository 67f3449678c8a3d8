/*
 * Puts a thin layer over the platform's memory allocator. Most IMemAllocator calls go straight
 * through, while SetProperties and GetBuffer are altered by settings a test makes beforehand.
 * SetProperties notes the request and then substitutes the granted size and count; GetBuffer takes
 * the pending media type, if there is one, and puts it on the sample it has just obtained. The
 * settings share one mutex, which is not held during calls to the inner allocator, so a GetBuffer
 * that blocks for a free buffer does not keep a test from changing them.
 */
#include "tests/support/recording_allocator.h"

#include <new>
#include <utility>

HRESULT CRecordingAllocator::Create(CRecordingAllocator** ppAllocator) {
  if (!ppAllocator) return E_POINTER;
  *ppAllocator = NULL;
  CComRef<IMemAllocator> pInner;
  HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, NULL, CLSCTX_INPROC_SERVER,
                                IID_IMemAllocator, reinterpret_cast<void**>(&pInner));
  if (FAILED(hr)) return hr;
  if (!pInner) return E_UNEXPECTED;  // success reported with no object
  CRecordingAllocator* pAllocator = new (std::nothrow) CRecordingAllocator(pInner);
  if (!pAllocator) return E_OUTOFMEMORY;
  pAllocator->NonDelegatingAddRef();
  *ppAllocator = pAllocator;
  return S_OK;
}

CRecordingAllocator::CRecordingAllocator(IMemAllocator* pInner)
    : CUnknown(TEXT("recording allocator"), NULL), m_pInner(pInner) {}

STDMETHODIMP CRecordingAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CRecordingAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                                ALLOCATOR_PROPERTIES* pActual) {
  if (!pRequest || !pActual) return E_POINTER;
  // Changes go into a copy, so the caller's structure and m_LastRequest keep what was asked. After
  // SetGrant(4096, 1), a request for 2 buffers of 160 bytes goes on as 1 of 4096, while
  // LastRequest still tells 2 of 160.
  ALLOCATOR_PROPERTIES granted = *pRequest;
  LONG cbSamples = 0;
  {
    std::lock_guard<std::mutex> lock(m_mxState);
    m_bHaveRequest = TRUE;
    m_LastRequest = *pRequest;
    if (m_cbGrantBuffer > 0) granted.cbBuffer = m_cbGrantBuffer;
    if (m_cGrantBuffers > 0) granted.cBuffers = m_cGrantBuffers;
    cbSamples = m_cbSamples;
  }
  if (cbSamples <= 0) return m_pInner->SetProperties(&granted, pActual);
  // The samples are this small, whatever the properties say they are.
  const LONG cbReported = granted.cbBuffer;
  // With ShrinkSamples(100) and a grant of 4096, the inner allocator is asked for 100-byte buffers
  // and pActual is then set back to 4096. The other fields of pActual stay the inner allocator's
  // answer.
  granted.cbBuffer = cbSamples;
  const HRESULT hr = m_pInner->SetProperties(&granted, pActual);
  if (SUCCEEDED(hr)) pActual->cbBuffer = cbReported;
  return hr;
}

STDMETHODIMP CRecordingAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
  return m_pInner->GetProperties(pProps);
}

STDMETHODIMP CRecordingAllocator::Commit() { return m_pInner->Commit(); }

STDMETHODIMP CRecordingAllocator::Decommit() { return m_pInner->Decommit(); }

STDMETHODIMP CRecordingAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime,
                                            REFERENCE_TIME* pEndTime, DWORD dwFlags) {
  // The buffer comes first: if this fails, the pending type has not been touched and waits for the
  // next call.
  HRESULT hr = m_pInner->GetBuffer(ppBuffer, pStartTime, pEndTime, dwFlags);
  if (FAILED(hr)) return hr;
  if (!*ppBuffer) return E_UNEXPECTED;
  std::unique_ptr<CMediaType> pType;
  {
    std::lock_guard<std::mutex> lock(m_mxState);
    // Moving the type out under the lock gives it to one caller only when several ask for buffers
    // at once.
    pType = std::move(m_pPendingType);
  }
  if (pType) {
    HRESULT hrType = (*ppBuffer)->SetMediaType(pType.get());
    if (FAILED(hrType)) {
      // The change is not lost: the buffer goes back and the caller hears why.
      (*ppBuffer)->Release();
      *ppBuffer = NULL;
      std::lock_guard<std::mutex> lock(m_mxState);
      // A type attached while the lock was free is the newer one and stays; the refused one is
      // then dropped.
      if (!m_pPendingType) m_pPendingType = std::move(pType);
      return hrType;
    }
  }
  return hr;
}

STDMETHODIMP CRecordingAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
  return m_pInner->ReleaseBuffer(pBuffer);
}

// Read only by SetProperties, so it has no effect on buffers already agreed.
void CRecordingAllocator::ShrinkSamples(LONG cbSamples) {
  std::lock_guard<std::mutex> lock(m_mxState);
  m_cbSamples = cbSamples;
}

void CRecordingAllocator::SetGrant(LONG cbBuffer, LONG cBuffers) {
  std::lock_guard<std::mutex> lock(m_mxState);
  m_cbGrantBuffer = cbBuffer;
  m_cGrantBuffers = cBuffers;
}

// pRequest may be NULL to learn only whether a request was made; before the first one it receives
// zeros.
BOOL CRecordingAllocator::LastRequest(ALLOCATOR_PROPERTIES* pRequest) const {
  std::lock_guard<std::mutex> lock(m_mxState);
  if (pRequest) *pRequest = m_LastRequest;
  return m_bHaveRequest;
}

// The copy is complete before the lock is taken, so a failure leaves an earlier pending type in
// place. A second success before the next GetBuffer replaces the first type.
HRESULT CRecordingAllocator::AttachToNextBuffer(const AM_MEDIA_TYPE& mt) {
  std::unique_ptr<CMediaType> pType(new (std::nothrow) CMediaType());
  if (!pType) return E_OUTOFMEMORY;
  HRESULT hr = pType->Set(mt);
  if (FAILED(hr)) return hr;
  std::lock_guard<std::mutex> lock(m_mxState);
  m_pPendingType = std::move(pType);
  return S_OK;
}

BOOL CRecordingAllocator::HasPendingType() const {
  std::lock_guard<std::mutex> lock(m_mxState);
  return m_pPendingType != nullptr;
}
