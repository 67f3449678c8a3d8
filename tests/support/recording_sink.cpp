#include "tests/support/recording_sink.h"

#include <evcode.h>

#include <new>

namespace {

// {5c6f0e1a-8d2b-4c47-9a43-1f0b7e2d6a91}: the sink is never registered; the class identifier
// only answers GetClassID.
const CLSID kClsidRecordingSink = {
    0x5c6f0e1a, 0x8d2b, 0x4c47, {0x9a, 0x43, 0x1f, 0x0b, 0x7e, 0x2d, 0x6a, 0x91}};

HRESULT AppendCopy(std::vector<CMediaType>* pTypes, const AM_MEDIA_TYPE& mt) {
  CMediaType copy;
  HRESULT hr = copy.Set(mt);
  if (FAILED(hr)) return hr;
  try {
    pTypes->push_back(copy);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Each GUID of the pattern that is not GUID_NULL must match; the format block is not looked at.
// (CMediaType::MatchesPartial would also compare the block whenever a format type is named.)
BOOL MatchesParts(const CMediaType& mt, const CMediaType& pattern) {
  if (pattern.majortype != GUID_NULL && pattern.majortype != mt.majortype) return FALSE;
  if (pattern.subtype != GUID_NULL && pattern.subtype != mt.subtype) return FALSE;
  if (pattern.formattype != GUID_NULL && pattern.formattype != mt.formattype) return FALSE;
  return TRUE;
}

}  // namespace

// ---- CRecordingInputPin

CRecordingInputPin::CRecordingInputPin(CRecordingSink* pSink, CCritSec* pLock, HRESULT* phr)
    : CBaseInputPin(TEXT("recording sink input"), pSink, pLock, phr, L"In"), m_pSink(pSink) {}

HRESULT CRecordingInputPin::CheckMediaType(const CMediaType* pmt) {
  return m_pSink->CheckType(pmt);
}

HRESULT CRecordingInputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  return m_pSink->PreferredType(iPosition, pMediaType);
}

HRESULT CRecordingInputPin::Active() {
  m_pSink->m_Recorder.OnActive();
  return CBaseInputPin::Active();
}

HRESULT CRecordingInputPin::Inactive() {
  // Released before the allocator is decommitted, as a renderer releases a blocked Receive.
  m_pSink->m_Recorder.OnInactive();
  return CBaseInputPin::Inactive();
}

STDMETHODIMP CRecordingInputPin::GetAllocator(IMemAllocator** ppAllocator) {
  return m_pSink->OfferAllocator(ppAllocator);
}

STDMETHODIMP CRecordingInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
  HRESULT hr = CBaseInputPin::NotifyAllocator(pAllocator, bReadOnly);
  if (SUCCEEDED(hr)) m_pSink->OnAllocatorNotified(pAllocator);
  return hr;
}

STDMETHODIMP CRecordingInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
  return m_pSink->Requirements(pProps);
}

STDMETHODIMP CRecordingInputPin::Receive(IMediaSample* pSample) {
  if (!pSample) return E_POINTER;
  try {
    return m_pSink->m_Recorder.OnReceive(pSample, CBaseInputPin::Receive(pSample));
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

STDMETHODIMP CRecordingInputPin::EndOfStream() {
  try {
    if (m_pSink->m_Recorder.OnEndOfStream()) m_pSink->OnEndOfStreamTookEffect();
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return CBaseInputPin::EndOfStream();
}

STDMETHODIMP CRecordingInputPin::BeginFlush() {
  HRESULT hr = CBaseInputPin::BeginFlush();
  try {
    m_pSink->DropPendingComplete();
    m_pSink->m_Recorder.OnBeginFlush();
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return hr;
}

STDMETHODIMP CRecordingInputPin::EndFlush() {
  try {
    m_pSink->m_Recorder.OnEndFlush();
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return CBaseInputPin::EndFlush();
}

STDMETHODIMP CRecordingInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                            double dRate) {
  try {
    m_pSink->m_Recorder.OnNewSegment(tStart, tStop, dRate);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return CBaseInputPin::NewSegment(tStart, tStop, dRate);
}

HRESULT CRecordingInputPin::GetNotifiedAllocator(IMemAllocator** ppAllocator) {
  if (!ppAllocator) return E_POINTER;
  CAutoLock lock(m_pLock);
  *ppAllocator = m_pAllocator;
  if (m_pAllocator) m_pAllocator->AddRef();
  return m_pAllocator ? S_OK : VFW_E_NO_ALLOCATOR;
}

HRESULT CRecordingInputPin::GetConnectedPin(IPin** ppPin) {
  if (!ppPin) return E_POINTER;
  CAutoLock lock(m_pLock);
  *ppPin = m_Connected;
  if (m_Connected) m_Connected->AddRef();
  return m_Connected ? S_OK : VFW_E_NOT_CONNECTED;
}

// ---- CRecordingSink

HRESULT CRecordingSink::Create(CRecordingSink** ppSink) {
  if (!ppSink) return E_POINTER;
  *ppSink = NULL;
  CComRef<CRecordingAllocator> pAllocator;
  HRESULT hr = CRecordingAllocator::Create(&pAllocator);
  if (FAILED(hr)) return hr;
  CRecordingSink* pSink = new (std::nothrow) CRecordingSink(pAllocator);
  if (!pSink) return E_OUTOFMEMORY;
  pSink->NonDelegatingAddRef();
  *ppSink = pSink;
  return S_OK;
}

CRecordingSink::CRecordingSink(CRecordingAllocator* pAllocator)
    : CBaseFilter(TEXT("recording sink"), NULL, &m_csFilter, kClsidRecordingSink),
      m_pAllocator(pAllocator),
      m_Pin(this, &m_csFilter, NULL),
      m_SeekingPassThrough(GetOwner(), &m_Pin) {}

CRecordingSink::~CRecordingSink() = default;

STDMETHODIMP CRecordingSink::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IAMFilterMiscFlags) {
    return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  }
  if (riid == IID_IMediaSeeking && m_bPassSeeking.load()) {
    return GetInterface(static_cast<IMediaSeeking*>(&m_SeekingPassThrough), ppv);
  }
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CRecordingSink::GetMiscFlags() { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

void CRecordingSink::AcceptAnyType() {
  std::lock_guard<std::mutex> lock(m_mxConfig);
  m_bAcceptAny = TRUE;
  m_ExactTypes.clear();
  m_PartialTypes.clear();
}

HRESULT CRecordingSink::AcceptType(const AM_MEDIA_TYPE& mt) {
  std::lock_guard<std::mutex> lock(m_mxConfig);
  HRESULT hr = AppendCopy(&m_ExactTypes, mt);
  if (SUCCEEDED(hr)) m_bAcceptAny = FALSE;
  return hr;
}

void CRecordingSink::AcceptPartialType(const GUID& majortype, const GUID& subtype,
                                       const GUID& formattype) {
  CMediaType partial;
  partial.majortype = majortype;
  partial.subtype = subtype;
  partial.formattype = formattype;
  std::lock_guard<std::mutex> lock(m_mxConfig);
  if (SUCCEEDED(AppendCopy(&m_PartialTypes, partial))) m_bAcceptAny = FALSE;
}

HRESULT CRecordingSink::AddPreferredType(const AM_MEDIA_TYPE& mt) {
  std::lock_guard<std::mutex> lock(m_mxConfig);
  return AppendCopy(&m_PreferredTypes, mt);
}

HRESULT CRecordingSink::CheckType(const CMediaType* pmt) {
  if (!pmt) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_mxConfig);
  if (m_bAcceptAny) return S_OK;
  for (const CMediaType& exact : m_ExactTypes) {
    if (*pmt == exact) return S_OK;
  }
  for (const CMediaType& partial : m_PartialTypes) {
    if (MatchesParts(*pmt, partial)) return S_OK;
  }
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CRecordingSink::PreferredType(int iPosition, CMediaType* pMediaType) {
  if (!pMediaType) return E_POINTER;
  if (iPosition < 0) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(m_mxConfig);
  if (static_cast<size_t>(iPosition) >= m_PreferredTypes.size()) return VFW_S_NO_MORE_ITEMS;
  return pMediaType->Set(m_PreferredTypes[iPosition]);
}

void CRecordingSink::SupplyAllocator(BOOL bSupply) {
  std::lock_guard<std::mutex> lock(m_mxConfig);
  m_bSupplyAllocator = bSupply;
}

void CRecordingSink::ReportRequirements(const ALLOCATOR_PROPERTIES& props) {
  std::lock_guard<std::mutex> lock(m_mxConfig);
  m_bReportRequirements = TRUE;
  m_Requirements = props;
}

void CRecordingSink::GrantBuffers(LONG cbBuffer, LONG cBuffers) {
  m_pAllocator->SetGrant(cbBuffer, cBuffers);
}

BOOL CRecordingSink::LastAllocatorRequest(ALLOCATOR_PROPERTIES* pRequest) {
  return m_pAllocator->LastRequest(pRequest);
}

BOOL CRecordingSink::UsesOwnAllocator() {
  std::lock_guard<std::mutex> lock(m_mxConfig);
  return m_bOwnAllocatorNotified;
}

HRESULT CRecordingSink::OfferAllocator(IMemAllocator** ppAllocator) {
  if (!ppAllocator) return E_POINTER;
  *ppAllocator = NULL;
  std::lock_guard<std::mutex> lock(m_mxConfig);
  if (!m_bSupplyAllocator) return VFW_E_NO_ALLOCATOR;
  *ppAllocator = m_pAllocator.Get();
  (*ppAllocator)->AddRef();
  return S_OK;
}

HRESULT CRecordingSink::Requirements(ALLOCATOR_PROPERTIES* pProps) {
  if (!pProps) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_mxConfig);
  if (!m_bReportRequirements) return E_NOTIMPL;
  *pProps = m_Requirements;
  return S_OK;
}

void CRecordingSink::OnAllocatorNotified(IMemAllocator* pAllocator) {
  const BOOL bOwn = pAllocator == static_cast<IMemAllocator*>(m_pAllocator.Get());
  std::lock_guard<std::mutex> lock(m_mxConfig);
  m_bOwnAllocatorNotified = bOwn;
}

HRESULT CRecordingSink::ProposeMediaType(const AM_MEDIA_TYPE& mt) {
  CComRef<IPin> pUpstream;
  HRESULT hr = m_Pin.GetConnectedPin(&pUpstream);
  if (FAILED(hr)) return hr;
  if (!UsesOwnAllocator()) return VFW_E_NO_ALLOCATOR;
  hr = pUpstream->QueryAccept(&mt);
  if (hr != S_OK) return hr;
  HRESULT hrAttach = m_pAllocator->AttachToNextBuffer(mt);
  return FAILED(hrAttach) ? hrAttach : hr;
}

HRESULT CRecordingSink::AttachMediaTypeToNextBuffer(const AM_MEDIA_TYPE& mt) {
  if (!UsesOwnAllocator()) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->AttachToNextBuffer(mt);
}

LONG CRecordingSink::CompletesSent() {
  std::lock_guard<std::mutex> lock(m_mxConfig);
  return m_cCompletesSent;
}

STDMETHODIMP CRecordingSink::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mxConfig);
    m_Completion.OnStop();
  }
  return CBaseFilter::Stop();
}

STDMETHODIMP CRecordingSink::Pause() {
  {
    std::lock_guard<std::mutex> lock(m_mxConfig);
    m_Completion.OnPause();
  }
  return CBaseFilter::Pause();
}

STDMETHODIMP CRecordingSink::Run(REFERENCE_TIME tStart) {
  HRESULT hr = CBaseFilter::Run(tStart);
  if (FAILED(hr)) return hr;
  BOOL bSend = FALSE;
  {
    std::lock_guard<std::mutex> lock(m_mxConfig);
    bSend = m_Completion.OnRun();
  }
  if (bSend) SendComplete();
  return hr;
}

void CRecordingSink::OnEndOfStreamTookEffect() {
  BOOL bSend = FALSE;
  {
    std::lock_guard<std::mutex> lock(m_mxConfig);
    bSend = m_Completion.OnEndOfStream(IsActive());
  }
  if (bSend) SendComplete();
}

void CRecordingSink::DropPendingComplete() {
  std::lock_guard<std::mutex> lock(m_mxConfig);
  m_Completion.OnFlush();
}

void CRecordingSink::SendComplete() {
  {
    std::lock_guard<std::mutex> lock(m_mxConfig);
    ++m_cCompletesSent;
  }
  NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}
