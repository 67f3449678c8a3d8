#include "baseclasses/base_pin.h"

#include <new>

#include <wchar.h>

#include "baseclasses/base_filter.h"
#include "baseclasses/enumerators.h"
#include "baseclasses/kit_string.h"

namespace {

// The open end of a segment.
const REFERENCE_TIME kMaxTime = 0x7FFFFFFFFFFFFFFFLL;

// A refusal of one type says nothing about the next; any other failure is worth reporting.
bool IsPlainRefusal(HRESULT hr) {
  // VFW_E_NO_ACCEPTABLE_TYPES counts as plain because hrFailure starts with it in both search
  // loops: the first telling failure replaces it and later ones do not. After E_FAIL,
  // E_OUTOFMEMORY and E_ACCESSDENIED, in that order, the caller gets E_OUTOFMEMORY.
  return hr == E_FAIL || hr == E_INVALIDARG || hr == VFW_E_TYPE_NOT_ACCEPTED ||
         hr == VFW_E_NO_ACCEPTABLE_TYPES;
}

// What a caller's out-parameter type holds when there is no connection: an empty type.
void InitEmptyMediaType(AM_MEDIA_TYPE* pmt) {
  // Zeroing leaves the format block and pUnk NULL, so the caller has nothing to free.
  ZeroMemory(pmt, sizeof(*pmt));
  pmt->bFixedSizeSamples = TRUE;
  pmt->lSampleSize = 1;
}

}  // namespace

CBasePin::CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                   LPCWSTR pName, PIN_DIRECTION dir)
    : CUnknown(pObjectName, NULL),
      m_pName(NULL),
      m_pId(NULL),
      m_Connected(NULL),
      m_dir(dir),
      m_pLock(pLock),
      m_pFilter(pFilter),
      m_pQSink(NULL),
      m_mt(),
      m_tStart(0),
      m_tStop(kMaxTime),
      m_dRate(1.0),
      m_TypeVersion(1) {
  // A NULL pName is allowed: name and id then both stay NULL, and QueryId answers an empty string.
  if (pName) {
    m_pName = CopyKitName(pName);
    if (!m_pName && phr) *phr = E_OUTOFMEMORY;
  }
}

CBasePin::~CBasePin() {
  // The filter disconnects its pins before deleting them; a pin deleted while still connected
  // gives its peer reference back rather than leaking it.
  if (m_Connected) m_Connected->Release();
  delete[] m_pId;
  delete[] m_pName;
}

HRESULT CBasePin::SetId(LPCWSTR pId) {
  WCHAR* pCopy = NULL;
  if (pId) {
    // Copying before the old id is freed keeps that id intact when memory runs out, and lets pId
    // point at the current id. A NULL pId drops the id, so Id() falls back to the name.
    pCopy = CopyKitName(pId);
    if (!pCopy) return E_OUTOFMEMORY;
  }
  delete[] m_pId;
  m_pId = pCopy;
  return S_OK;
}

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IPin)) return GetInterface(static_cast<IPin*>(this), ppv);
  if (IsEqualIID(riid, IID_IQualityControl)) {
    return GetInterface(static_cast<IQualityControl*>(this), ppv);
  }
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Holding just a pin therefore keeps the whole filter alive.
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

BOOL CBasePin::IsStopped() { return m_pFilter->IsStopped(); }

void CBasePin::IncrementTypeVersion() { m_TypeVersion.fetch_add(1, std::memory_order_acq_rel); }

STDMETHODIMP CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
  if (!pReceivePin) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  // Without a type, each enumerated type is a candidate and nothing is filtered out.
  if (!pmt) return AgreeMediaTypeLocked(pReceivePin, NULL);
  HRESULT hr = S_OK;
  const CMediaType partial(*pmt, &hr);
  if (FAILED(hr)) return hr;
  return AgreeMediaTypeLocked(pReceivePin, &partial);
}

HRESULT CBasePin::AgreeMediaTypeLocked(IPin* pReceivePin, const CMediaType* pmt) {
  if (pmt && !pmt->IsPartiallySpecified()) return AttemptConnectionLocked(pReceivePin, pmt);

  HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
  for (int pass = 0; pass < 2; ++pass) {
    // The receiving pin's preferences first: it knows what it can take without converting.
    CComRef<IEnumMediaTypes> pEnum;
    HRESULT hr = pass == 0 ? pReceivePin->EnumMediaTypes(&pEnum) : EnumMediaTypes(&pEnum);
    // A side that cannot enumerate is skipped without its error being reported, since the other
    // pass may still find a type.
    if (FAILED(hr) || !pEnum) continue;
    hr = TryMediaTypesLocked(pReceivePin, pmt, pEnum);
    if (SUCCEEDED(hr)) return S_OK;
    if (!IsPlainRefusal(hr) && IsPlainRefusal(hrFailure)) hrFailure = hr;
  }
  return hrFailure;
}

HRESULT CBasePin::TryMediaTypesLocked(IPin* pReceivePin, const CMediaType* pmt,
                                      IEnumMediaTypes* pEnum) {
  HRESULT hr = pEnum->Reset();
  if (FAILED(hr)) return hr;
  HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
  for (;;) {
    AM_MEDIA_TYPE* pOffered = NULL;
    ULONG cFetched = 0;
    // The end of the list and a failing Next are treated alike: the search stops with the most
    // telling failure seen so far.
    if (pEnum->Next(1, &pOffered, &cFetched) != S_OK || cFetched != 1 || !pOffered) {
      DeleteMediaType(pOffered);
      return hrFailure;
    }
    hr = S_OK;  // the copy reports only a failure
    CMediaType offered(*pOffered, &hr);
    // Freed as soon as it is copied, so the exits and the continue below have nothing left to
    // clean up.
    DeleteMediaType(pOffered);
    if (FAILED(hr)) return hr;
    // The partial type only filters; the type attempted is the one offered, unchanged.
    if (pmt && !offered.MatchesPartial(pmt)) continue;
    hr = AttemptConnectionLocked(pReceivePin, &offered);
    if (SUCCEEDED(hr)) return hr;
    if (!IsPlainRefusal(hr) && IsPlainRefusal(hrFailure)) hrFailure = hr;
  }
}

HRESULT CBasePin::AttemptConnectionLocked(IPin* pReceivePin, const CMediaType* pmt) {
  HRESULT hr = CheckPeerAndTypeLocked(pReceivePin, pmt);
  if (FAILED(hr)) return hr;
  // The peer and the type are stored before the other pin is asked, so a CompleteConnect override
  // finds m_Connected and m_mt already set.
  hr = TakeConnectionLocked(pReceivePin, pmt);
  if (SUCCEEDED(hr)) {
    hr = pReceivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
    if (SUCCEEDED(hr)) {
      hr = CompleteConnect(pReceivePin);
      if (SUCCEEDED(hr)) return hr;
      // The peer took the connection: it has to let go of it too.
      pReceivePin->Disconnect();
    }
  }
  // A failed SetMediaType also ends here, with the peer reference already taken.
  UndoConnectionLocked();
  return hr;
}

HRESULT CBasePin::CheckPeerAndTypeLocked(IPin* pPeer, const CMediaType* pmt) {
  HRESULT hr = CheckConnect(pPeer);
  if (SUCCEEDED(hr)) {
    hr = CheckMediaType(pmt);
    // Success codes are not enough: S_FALSE would pass SUCCEEDED, yet it is a refusal. A failure
    // such as E_OUTOFMEMORY goes back unchanged, so the search can report it.
    if (hr == S_OK) return S_OK;
    if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) hr = VFW_E_TYPE_NOT_ACCEPTED;
  }
  // No peer is stored at this point, so the effect is just BreakConnect, for whatever a
  // CheckConnect override took.
  UndoConnectionLocked();
  return hr;
}

HRESULT CBasePin::TakeConnectionLocked(IPin* pPeer, const CMediaType* pmt) {
  // The reference stays even when SetMediaType fails; the caller must then run
  // UndoConnectionLocked.
  m_Connected = pPeer;
  m_Connected->AddRef();
  return SetMediaType(pmt);
}

void CBasePin::UndoConnectionLocked() {
  // BreakConnect goes first so that an override can still use m_Connected. Its result is ignored
  // because the attempt is over either way. m_mt keeps the last type, so m_Connected alone tells
  // whether that type is in force.
  BreakConnect();
  if (m_Connected) {
    m_Connected->Release();
    m_Connected = NULL;
  }
}

STDMETHODIMP CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
  if (!pConnector || !pmt) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  HRESULT hr = S_OK;
  const CMediaType type(*pmt, &hr);
  if (FAILED(hr)) return hr;

  // There is no search on this side: the connector's type is taken or refused as it stands.
  hr = CheckPeerAndTypeLocked(pConnector, &type);
  if (FAILED(hr)) return hr;
  hr = TakeConnectionLocked(pConnector, &type);
  if (SUCCEEDED(hr)) hr = CompleteConnect(pConnector);
  if (SUCCEEDED(hr)) return S_OK;
  UndoConnectionLocked();
  return hr;
}

STDMETHODIMP CBasePin::Disconnect() {
  CAutoLock lock(m_pLock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  if (!m_Connected) return S_FALSE;
  const HRESULT hr = BreakConnect();
  // Unlike in UndoConnectionLocked, a failing BreakConnect stops the work here: the pin stays
  // connected and keeps its reference.
  if (FAILED(hr)) return hr;
  m_Connected->Release();
  m_Connected = NULL;
  return S_OK;
}

STDMETHODIMP CBasePin::ConnectedTo(IPin** pPin) {
  if (!pPin) return E_POINTER;
  CAutoLock lock(m_pLock);
  *pPin = m_Connected;
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  // Taken under the lock, so a Disconnect on another thread cannot release the peer before the
  // caller has its own reference.
  m_Connected->AddRef();
  return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (!m_Connected) {
    InitEmptyMediaType(pmt);
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(pmt, &m_mt);
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
  if (!pInfo) return E_POINTER;
  pInfo->pFilter = m_pFilter;
  m_pFilter->AddRef();
  CopyKitNameTruncated(pInfo->achName, sizeof(pInfo->achName) / sizeof(pInfo->achName[0]), m_pName);
  pInfo->dir = m_dir;
  return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
  if (!pPinDir) return E_POINTER;
  *pPinDir = m_dir;
  return S_OK;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR* Id) {
  if (!Id) return E_POINTER;
  // The qualified call is needed because the parameter Id hides the method of that name.
  const WCHAR* pName = CBasePin::Id() ? CBasePin::Id() : L"";
  // The count includes the terminator: a two-character id copies 3 characters, and a missing one
  // copies 1.
  const size_t cch = wcslen(pName) + 1;
  *Id = static_cast<LPWSTR>(CoTaskMemAlloc(cch * sizeof(WCHAR)));
  if (!*Id) return E_OUTOFMEMORY;
  wmemcpy(*Id, pName, cch);
  return S_OK;
}

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
  if (!pmt) return E_POINTER;
  HRESULT hr = S_OK;
  const CMediaType type(*pmt, &hr);
  if (FAILED(hr)) return hr;
  // Error codes from CheckMediaType also become S_FALSE; a failure is returned only for a NULL pmt
  // or a copy that fails.
  return CheckMediaType(&type) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
  return CEnumMediaTypes::Create(this, NULL, ppEnum);
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin** apPin, ULONG* nPin) { return E_NOTIMPL; }

STDMETHODIMP CBasePin::EndOfStream() { return S_OK; }

STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  // One lock spans the three writes so that a reader holding it sees values from the same segment.
  // They are stored unchecked and not passed on to the peer.
  CAutoLock lock(m_pLock);
  m_tStart = tStart;
  m_tStop = tStop;
  m_dRate = dRate;
  return S_OK;
}

STDMETHODIMP CBasePin::Notify(IBaseFilter* pSender, Quality q) { return E_NOTIMPL; }

STDMETHODIMP CBasePin::SetSink(IQualityControl* piqc) {
  CAutoLock lock(m_pLock);
  m_pQSink = piqc;
  return S_OK;
}

LONG CBasePin::GetMediaTypeVersion() { return m_TypeVersion.load(std::memory_order_acquire); }

HRESULT CBasePin::Active() { return S_OK; }

HRESULT CBasePin::Inactive() { return S_OK; }

HRESULT CBasePin::Run(REFERENCE_TIME tStart) { return S_OK; }

HRESULT CBasePin::SetMediaType(const CMediaType* pmt) {
  if (!pmt) return E_POINTER;
  // An override that still wants m_mt, and with it ConnectionMediaType, kept current has to call
  // this version.
  return m_mt.Set(*pmt);
}

HRESULT CBasePin::CheckConnect(IPin* pPin) {
  PIN_DIRECTION dir;
  const HRESULT hr = pPin->QueryDirection(&dir);
  if (FAILED(hr)) return hr;
  return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect() { return S_OK; }

HRESULT CBasePin::CompleteConnect(IPin* pReceivePin) { return S_OK; }

HRESULT CBasePin::GetMediaType(int iPosition, CMediaType* pMediaType) { return E_UNEXPECTED; }
