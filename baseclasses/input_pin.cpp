#include "baseclasses/input_pin.h"

#include "baseclasses/allocator.h"
#include "baseclasses/base_filter.h"

CBaseInputPin::CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock,
                             HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT),
      m_pAllocator(NULL),
      m_bReadOnly(FALSE),
      m_bFlushing(FALSE),
      m_bRunTimeError(FALSE) {
  ZeroMemory(&m_SampleProps, sizeof(m_SampleProps));
}

// Covers an allocator still held because no BreakConnect dropped it, for example one made by
// GetAllocator for a connection that was never completed.
CBaseInputPin::~CBaseInputPin() {
  if (m_pAllocator) m_pAllocator->Release();
}

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IMemInputPin)) {
    return GetInterface(static_cast<IMemInputPin*>(this), ppv);
  }
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
  if (!ppAllocator) return E_POINTER;
  *ppAllocator = NULL;
  CAutoLock lock(m_pLock);
  if (!m_pAllocator) {
    HRESULT hr = S_OK;
    CUnknown* pObject = CMemAllocator::CreateInstance(NULL, &hr);
    if (!pObject) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) {
      // The reference this query takes is the pin's own, kept in m_pAllocator. The AddRef at the
      // end of the method is the caller's, so a first call leaves two references.
      hr = pObject->NonDelegatingQueryInterface(IID_IMemAllocator,
                                                reinterpret_cast<void**>(&m_pAllocator));
    }
    if (FAILED(hr)) {
      delete pObject;  // nothing holds a reference yet
      m_pAllocator = NULL;
      return hr;
    }
  }
  *ppAllocator = m_pAllocator;
  m_pAllocator->AddRef();
  return S_OK;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
  if (!pAllocator) return E_POINTER;
  CAutoLock lock(m_pLock);
  // AddRef comes before Release because the upstream pin may pass back the very allocator it got
  // from GetAllocator; releasing first could destroy it.
  pAllocator->AddRef();
  if (m_pAllocator) m_pAllocator->Release();
  m_pAllocator = pAllocator;
  m_bReadOnly = bReadOnly;
  return S_OK;
}

STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
  return E_NOTIMPL;
}

// Fills m_SampleProps in one of two ways: in one call when the sample offers IMediaSample2,
// otherwise field by field from IMediaSample. Either way AM_SAMPLE_TYPECHANGED stays set only when
// there was a type to copy into *pType, and a failed copy comes back as the result.
HRESULT CBaseInputPin::ReadSampleProperties(IMediaSample* pSample, CMediaType* pType) {
  CComRef<IMediaSample2> pSample2;
  if (SUCCEEDED(pSample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&pSample2))) &&
      pSample2) {
    HRESULT hr = pSample2->GetProperties(sizeof(m_SampleProps),
                                         reinterpret_cast<BYTE*>(&m_SampleProps));
    if (FAILED(hr)) return hr;
    // The type belongs to the sample; the copy outlives it.
    if ((m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) && m_SampleProps.pMediaType) {
      hr = pType->Set(*m_SampleProps.pMediaType);
    } else {
      // The flag without a type would make Receive check an empty CMediaType and abort the stream.
      m_SampleProps.dwSampleFlags &= ~AM_SAMPLE_TYPECHANGED;
    }
    // The pointer refers to memory of the sample, so it must not stay behind in a member that
    // outlives the call.
    m_SampleProps.pMediaType = NULL;
    return hr;
  }

  // The flags below are added with |=, so what the previous sample left must go first.
  ZeroMemory(&m_SampleProps, sizeof(m_SampleProps));
  m_SampleProps.cbData = sizeof(m_SampleProps);
  m_SampleProps.dwStreamId = AM_STREAM_MEDIA;
  if (pSample->IsDiscontinuity() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
  if (pSample->IsPreroll() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_PREROLL;
  if (pSample->IsSyncPoint() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
  // S_OK means both times are set and VFW_S_NO_STOP_TIME only the start. With any other result
  // neither flag is set, and tStart and tStop must not be used.
  const HRESULT hrTime = pSample->GetTime(&m_SampleProps.tStart, &m_SampleProps.tStop);
  if (hrTime == S_OK) {
    m_SampleProps.dwSampleFlags |= AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
  } else if (hrTime == VFW_S_NO_STOP_TIME) {
    m_SampleProps.dwSampleFlags |= AM_SAMPLE_TIMEVALID;
  }
  pSample->GetPointer(&m_SampleProps.pbBuffer);
  m_SampleProps.lActual = pSample->GetActualDataLength();
  m_SampleProps.cbBuffer = pSample->GetSize();

  AM_MEDIA_TYPE* pAttached = NULL;
  HRESULT hr = S_OK;
  if (pSample->GetMediaType(&pAttached) == S_OK && pAttached) {
    m_SampleProps.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
    hr = pType->Set(*pAttached);
  }
  // GetMediaType hands out a copy that the caller owns. DeleteMediaType accepts NULL, so a sample
  // without a type needs no separate case.
  DeleteMediaType(pAttached);
  return hr;
}

STDMETHODIMP CBaseInputPin::Receive(IMediaSample* pSample) {
  if (!pSample) return E_POINTER;
  HRESULT hr = CheckStreaming();
  // The test is against S_OK and not FAILED, because S_FALSE, the answer while flushing, must stop
  // the sample as well.
  if (hr != S_OK) return hr;

  CMediaType type;
  hr = ReadSampleProperties(pSample, &type);
  if (FAILED(hr)) return hr;
  if (!(m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED)) return S_OK;

  if (CheckMediaType(&type) != S_OK) {
    // The stream cannot go on in a format this pin cannot read: every later sample fails too
    // until the upstream filter flushes or stops.
    m_bRunTimeError.store(TRUE, std::memory_order_release);
    m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
    return VFW_E_INVALIDMEDIATYPE;
  }
  // The lock is taken only now, for the change of the connection's type; samples without a type
  // change return above without it.
  CAutoLock lock(m_pLock);
  return SetMediaType(&type);
}

STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples,
                                            LONG* nSamplesProcessed) {
  if (!pSamples || !nSamplesProcessed) return E_POINTER;
  *nSamplesProcessed = 0;
  HRESULT hr = S_OK;
  for (LONG i = 0; i < nSamples; ++i) {
    // The sample that stops the loop is not counted. If the second of three answers S_FALSE,
    // *nSamplesProcessed is 1 and the result is S_FALSE.
    hr = Receive(pSamples[i]);
    if (hr != S_OK) break;
    ++*nSamplesProcessed;
  }
  return hr;
}

STDMETHODIMP CBaseInputPin::ReceiveCanBlock() { return S_OK; }

STDMETHODIMP CBaseInputPin::BeginFlush() {
  CAutoLock lock(m_pLock);
  m_bFlushing.store(TRUE, std::memory_order_release);
  return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush() {
  CAutoLock lock(m_pLock);
  m_bFlushing.store(FALSE, std::memory_order_release);
  m_bRunTimeError.store(FALSE, std::memory_order_release);
  return S_OK;
}

// The order decides which answer wins: a pin that refused a type and is now being flushed reports
// S_FALSE, not VFW_E_RUNTIME_ERROR.
HRESULT CBaseInputPin::CheckStreaming() {
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  if (IsStopped()) return VFW_E_WRONG_STATE;
  if (m_bFlushing.load(std::memory_order_acquire)) return S_FALSE;
  if (m_bRunTimeError.load(std::memory_order_acquire)) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
  // Cleared before the allocator test, so a pin without an allocator also starts its next run
  // without the old error.
  m_bRunTimeError.store(FALSE, std::memory_order_release);
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  m_bFlushing.store(FALSE, std::memory_order_release);
  return m_pAllocator->Decommit();
}

HRESULT CBaseInputPin::BreakConnect() {
  if (m_pAllocator) {
    // The upstream pin may never decommit an allocator it got from here.
    const HRESULT hr = m_pAllocator->Decommit();
    // When the decommit fails, the pin keeps both the allocator and its reference, so BreakConnect
    // can be called again.
    if (FAILED(hr)) return hr;
    m_pAllocator->Release();
    m_pAllocator = NULL;
  }
  return S_OK;
}
