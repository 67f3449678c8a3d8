/*
 * Answers the renderer base's hooks from settings made by the test and hands the stream's events
 * to the recorder. While pins connect, the type and allocator hooks read lists and flags kept
 * under m_mxConfig. While the stream runs, samples, flushes, segments and end-of-stream reach the
 * recorder, and all of these but samples then go on to the base's own hook. InputAllocatorNotified
 * notes whether the upstream pin took the sink's allocator, and both ways of attaching a new media
 * type depend on that note.
 */
#include "tests/support/recording_sink.h"

namespace {

// {5c6f0e1a-8d2b-4c47-9a43-1f0b7e2d6a91}: the sink is never registered; the class identifier
// only answers GetClassID.
const CLSID kClsidRecordingSink = {
    0x5c6f0e1a, 0x8d2b, 0x4c47, {0x9a, 0x43, 0x1f, 0x0b, 0x7e, 0x2d, 0x6a, 0x91}};

// Callers hold m_mxConfig, which guards the list. A type that cannot be copied leaves the list as
// it was.
HRESULT AppendCopy(std::vector<CMediaType>* pTypes, const AM_MEDIA_TYPE& mt) {
  CMediaType copy;
  HRESULT hr = copy.Set(mt);
  if (FAILED(hr)) return hr;
  return CallBehindWall([&] {
    pTypes->push_back(copy);
    return S_OK;
  });
}

// Each GUID of the pattern that is not GUID_NULL must match; the format block is not looked at.
// (CMediaType::MatchesPartial would also compare the block whenever a format type is named.)
BOOL MatchesParts(const CMediaType& mt, const CMediaType& pattern) {
  // A pattern of MEDIATYPE_Video with two GUID_NULLs passes every video type; three GUID_NULLs
  // pass everything.
  if (pattern.majortype != GUID_NULL && pattern.majortype != mt.majortype) return FALSE;
  if (pattern.subtype != GUID_NULL && pattern.subtype != mt.subtype) return FALSE;
  if (pattern.formattype != GUID_NULL && pattern.formattype != mt.formattype) return FALSE;
  return TRUE;
}

}  // namespace

// ---- CRecordingSink

HRESULT CRecordingSink::Create(CRecordingSink** ppSink) {
  if (!ppSink) return E_POINTER;
  *ppSink = NULL;
  CComRef<CRecordingAllocator> pAllocator;
  HRESULT hr = CRecordingAllocator::Create(&pAllocator);
  if (FAILED(hr)) return hr;
  return CreateSink(ppSink, pAllocator.Get());
}

// The base is fully built before any member, so its owner and input pin can be handed to
// m_SeekingPassThrough here.
CRecordingSink::CRecordingSink(CRecordingAllocator* pAllocator, HRESULT* phr)
    : CRendererSink(TEXT("recording sink"), kClsidRecordingSink, phr),
      m_pAllocator(pAllocator),
      m_SeekingPassThrough(GetOwner(), InputPin()) {}

STDMETHODIMP CRecordingSink::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == NULL) return E_POINTER;
  // COM expects an object to give the same answer for an interface throughout its life, so the
  // switch has to be settled before anyone queries. It is atomic and needs no lock.
  if (riid == IID_IMediaSeeking && m_bPassSeeking.load()) {
    return GetInterface(static_cast<IMediaSeeking*>(&m_SeekingPassThrough), ppv);
  }
  return CRendererSink::NonDelegatingQueryInterface(riid, ppv);
}

// Emptying both lists means a later AcceptType starts afresh instead of adding to old entries. The
// preferred types are left alone.
void CRecordingSink::AcceptAnyType() {
  std::lock_guard<std::mutex> lock(m_mxConfig);
  m_bAcceptAny = TRUE;
  m_ExactTypes.clear();
  m_PartialTypes.clear();
}

HRESULT CRecordingSink::AcceptType(const AM_MEDIA_TYPE& mt) {
  std::lock_guard<std::mutex> lock(m_mxConfig);
  HRESULT hr = AppendCopy(&m_ExactTypes, mt);
  // Cleared only after the append succeeds; otherwise a failure would leave the sink with an empty
  // list that refuses everything.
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

// One match in either list is enough. After AcceptType(A) and AcceptPartialType(MEDIATYPE_Video),
// A passes and so does every video type, and the rest are refused.
HRESULT CRecordingSink::CheckInputType(const CMediaType* pmt) {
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

HRESULT CRecordingSink::GetInputMediaType(int iPosition, CMediaType* pMediaType) {
  if (!pMediaType) return E_POINTER;
  // Tested before the cast below, which would turn -1 into a huge index and report the end of the
  // list instead of a bad argument.
  if (iPosition < 0) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(m_mxConfig);
  // With two types stored, positions 0 and 1 give copies and 2 ends the list. VFW_S_NO_MORE_ITEMS
  // is a success code, so a caller has to compare with S_OK.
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

// Needs no m_mxConfig: the pointer never changes after construction, and the allocator has its own
// lock.
void CRecordingSink::GrantBuffers(LONG cbBuffer, LONG cBuffers) {
  m_pAllocator->SetGrant(cbBuffer, cBuffers);
}

BOOL CRecordingSink::LastAllocatorRequest(ALLOCATOR_PROPERTIES* pRequest) {
  return m_pAllocator->LastRequest(pRequest);
}

// Takes m_mxConfig, which is not recursive, so it must not be called with that lock held.
BOOL CRecordingSink::UsesOwnAllocator() {
  std::lock_guard<std::mutex> lock(m_mxConfig);
  return m_bOwnAllocatorNotified;
}

// On success the caller owns the added reference; a refusal leaves NULL behind.
HRESULT CRecordingSink::GetInputAllocator(IMemAllocator** ppAllocator) {
  if (!ppAllocator) return E_POINTER;
  *ppAllocator = NULL;
  std::lock_guard<std::mutex> lock(m_mxConfig);
  if (!m_bSupplyAllocator) return VFW_E_NO_ALLOCATOR;
  *ppAllocator = m_pAllocator.Get();
  (*ppAllocator)->AddRef();
  return S_OK;
}

HRESULT CRecordingSink::GetInputAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
  if (!pProps) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_mxConfig);
  if (!m_bReportRequirements) return E_NOTIMPL;
  *pProps = m_Requirements;
  return S_OK;
}

// Each notification overwrites the note, so reconnecting with another allocator turns it off.
void CRecordingSink::InputAllocatorNotified(IMemAllocator* pAllocator) {
  const BOOL bOwn = pAllocator == static_cast<IMemAllocator*>(m_pAllocator.Get());
  std::lock_guard<std::mutex> lock(m_mxConfig);
  m_bOwnAllocatorNotified = bOwn;
}

HRESULT CRecordingSink::ProposeMediaType(const AM_MEDIA_TYPE& mt) {
  CComRef<IPin> pUpstream;
  HRESULT hr = Pin().ConnectedTo(&pUpstream);
  if (FAILED(hr)) return hr;
  // Only the sink's own allocator can put the type on a buffer, so there is no point in asking
  // upstream without it.
  if (!UsesOwnAllocator()) return VFW_E_NO_ALLOCATOR;
  hr = pUpstream->QueryAccept(&mt);
  // QueryAccept refuses with S_FALSE, which SUCCEEDED would let through, hence the comparison with
  // S_OK.
  if (hr != S_OK) return hr;
  HRESULT hrAttach = m_pAllocator->AttachToNextBuffer(mt);
  return FAILED(hrAttach) ? hrAttach : hr;
}

HRESULT CRecordingSink::AttachMediaTypeToNextBuffer(const AM_MEDIA_TYPE& mt) {
  if (!UsesOwnAllocator()) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->AttachToNextBuffer(mt);
}

// Opens an activation for the recorder; StopStreaming closes it with OnInactive.
HRESULT CRecordingSink::StartStreaming() {
  m_Recorder.OnActive();
  return S_OK;
}

// Releases a Receive held at the gate, as a renderer releases a blocked Receive at a stop.
void CRecordingSink::StopStreaming(BOOL bCompleted) { m_Recorder.OnInactive(); }

// Recorded whatever the base pin's verdict (connected, streaming, not flushing, a format change
// adopted); outside the stream lock, so the gate can hold it.
HRESULT CRecordingSink::OnReceive(IMediaSample* pSample) {
  // The qualified name bypasses virtual dispatch, so CBaseInputPin's own Receive runs. As an
  // argument it finishes before the recorder is entered, which then has the verdict in hand.
  // Upstream gets the recorder's answer, not necessarily that verdict.
  return m_Recorder.OnReceive(pSample, Pin().CBaseInputPin::Receive(pSample));
}

// Recorded first, so a test woken by the base's EC_COMPLETE finds the end-of-stream already noted.
// The base's result is dropped.
HRESULT CRecordingSink::OnEndOfStream() {
  m_Recorder.OnEndOfStream();
  CRendererSink::OnEndOfStream();
  return S_OK;
}

// The gate lets a held Receive go before the base takes its stream lock.
void CRecordingSink::OnBeginFlush() {
  m_Recorder.OnBeginFlush();
  CRendererSink::OnBeginFlush();
}

// The recorder comes first here too, so it has noted the end of the flush before the base acts on
// it.
void CRecordingSink::OnEndFlush() {
  m_Recorder.OnEndFlush();
  CRendererSink::OnEndFlush();
}

void CRecordingSink::OnNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  m_Recorder.OnNewSegment(tStart, tStop, dRate);
  CRendererSink::OnNewSegment(tStart, tStop, dRate);
}
