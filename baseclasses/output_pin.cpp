#include "baseclasses/output_pin.h"

CBaseOutputPin::CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock,
                               HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT),
      m_pAllocator(NULL),
      m_pInputPin(NULL) {}

CBaseOutputPin::~CBaseOutputPin() {
  if (m_pAllocator) m_pAllocator->Release();
  if (m_pInputPin) m_pInputPin->Release();
}

HRESULT CBaseOutputPin::SizeAndNotifyAllocator(IMemInputPin* pPin, IMemAllocator* pAlloc,
                                               const ALLOCATOR_PROPERTIES& request) {
  // Each try gets the input pin's request as it was: DecideBufferSize may write into it.
  ALLOCATOR_PROPERTIES props = request;
  HRESULT hr = DecideBufferSize(pAlloc, &props);
  if (FAILED(hr)) return hr;
  return pPin->NotifyAllocator(pAlloc, FALSE);
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
  if (!ppAlloc) return E_POINTER;
  *ppAlloc = NULL;
  if (!pPin) return E_POINTER;

  ALLOCATOR_PROPERTIES request;
  ZeroMemory(&request, sizeof(request));
  // Most input pins have no requirements (E_NOTIMPL); the request then stays empty.
  pPin->GetAllocatorRequirements(&request);
  if (request.cbAlign == 0) request.cbAlign = 1;

  // The input pin's own allocator first: it may be one the downstream filter needs (shared
  // memory, a renderer's surfaces). A pin that answers success with no allocator has none.
  HRESULT hr = pPin->GetAllocator(ppAlloc);
  if (SUCCEEDED(hr) && !*ppAlloc) hr = VFW_E_NO_ALLOCATOR;
  if (SUCCEEDED(hr)) {
    hr = SizeAndNotifyAllocator(pPin, *ppAlloc, request);
    if (SUCCEEDED(hr)) return S_OK;
  }
  if (*ppAlloc) {
    (*ppAlloc)->Release();
    *ppAlloc = NULL;
  }

  hr = InitAllocator(ppAlloc);
  if (SUCCEEDED(hr) && !*ppAlloc) hr = E_NOINTERFACE;
  if (SUCCEEDED(hr)) {
    hr = SizeAndNotifyAllocator(pPin, *ppAlloc, request);
    if (SUCCEEDED(hr)) return S_OK;
  }
  if (*ppAlloc) {
    (*ppAlloc)->Release();
    *ppAlloc = NULL;
  }
  return hr;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc) {
  if (!ppAlloc) return E_POINTER;
  *ppAlloc = NULL;
  return CoCreateInstance(CLSID_MemoryAllocator, NULL, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                          reinterpret_cast<void**>(ppAlloc));
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags) {
  if (!ppSample) return E_POINTER;
  *ppSample = NULL;
  if (!m_pAllocator) return E_NOINTERFACE;
  const HRESULT hr = m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
  // A downstream allocator that reports success without a sample would have the caller
  // write through NULL.
  if (SUCCEEDED(hr) && *ppSample == NULL) return E_UNEXPECTED;
  return hr;
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample) {
  if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
  return m_pInputPin->Receive(pSample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                          double dRate) {
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  return m_Connected->NewSegment(tStart, tStop, dRate);
}

HRESULT CBaseOutputPin::Active() {
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Decommit();
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pPin) {
  HRESULT hr = CBasePin::CheckConnect(pPin);
  if (FAILED(hr)) return hr;
  IMemInputPin* pInputPin = NULL;
  hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&pInputPin));
  if (FAILED(hr) || !pInputPin) return VFW_E_NO_TRANSPORT;
  if (m_pInputPin) m_pInputPin->Release();
  m_pInputPin = pInputPin;
  return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin* pReceivePin) {
  if (!m_pInputPin) return VFW_E_NO_TRANSPORT;
  if (m_pAllocator) {
    m_pAllocator->Release();
    m_pAllocator = NULL;
  }
  return DecideAllocator(m_pInputPin, &m_pAllocator);
}

HRESULT CBaseOutputPin::BreakConnect() {
  if (m_pAllocator) {
    // The downstream pin may not decommit an allocator it did not create; without this its
    // memory would stay allocated after the connection is gone.
    const HRESULT hr = m_pAllocator->Decommit();
    if (FAILED(hr)) return hr;
    m_pAllocator->Release();
    m_pAllocator = NULL;
  }
  if (m_pInputPin) {
    m_pInputPin->Release();
    m_pInputPin = NULL;
  }
  return S_OK;
}

STDMETHODIMP CBaseOutputPin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
  if (!pConnector || !pmt) return E_POINTER;
  return E_UNEXPECTED;
}

STDMETHODIMP CBaseOutputPin::EndOfStream() { return E_UNEXPECTED; }

STDMETHODIMP CBaseOutputPin::BeginFlush() { return E_UNEXPECTED; }

STDMETHODIMP CBaseOutputPin::EndFlush() { return E_UNEXPECTED; }
