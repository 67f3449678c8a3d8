#include "baseclasses/enumerators.h"

#include <climits>
#include <new>

#include "baseclasses/base_filter.h"
#include "baseclasses/base_pin.h"
#include "baseclasses/media_type.h"

namespace {

// COM's rule for Next: without pcFetched the caller may ask for one item only.
bool IsValidNextRequest(ULONG cRequested, void* pItems, ULONG* pcFetched) {
  return pItems && (pcFetched || cRequested == 1);
}

// The new object starts with a count of 0 and GetInterface takes the first reference, so the
// caller receives exactly one. The cast to TInterface selects the right base before the pointer is
// stored through void**.
template <class TEnum, class TInterface, class TSource>
HRESULT CreateEnumerator(TSource* pSource, TEnum* pCopy, TInterface** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = NULL;
  TEnum* pEnum = new (std::nothrow) TEnum(pSource, pCopy);
  if (!pEnum) return E_OUTOFMEMORY;
  return GetInterface(static_cast<TInterface*>(pEnum), reinterpret_cast<void**>(ppEnum));
}

}  // namespace

CEnumPins::CEnumPins(CBaseFilter* pFilter, CEnumPins* pCopy)
    : CUnknown(TEXT("CEnumPins"), NULL),
      m_pFilter(pFilter),
      m_Position(pCopy ? pCopy->m_Position : 0),
      m_PinCount(pCopy ? pCopy->m_PinCount : 0),
      m_Version(pCopy ? pCopy->m_Version : 0) {
  // This reference keeps the filter, and with it the lock and the pin table used below, alive
  // until the destructor releases it.
  m_pFilter->AddRef();
  // A clone skips this and keeps the count and version of its original, so both go out of sync at
  // the same pin change. A fresh enumerator reads the two under one lock so that they belong
  // together.
  if (!pCopy) {
    CAutoLock lock(m_pFilter->m_pLock);
    m_PinCount = m_pFilter->GetPinCount();
    m_Version = m_pFilter->GetPinVersion();
  }
}

CEnumPins::~CEnumPins() { m_pFilter->Release(); }

HRESULT CEnumPins::Create(CBaseFilter* pFilter, CEnumPins* pCopy, IEnumPins** ppEnum) {
  return CreateEnumerator<CEnumPins, IEnumPins>(pFilter, pCopy, ppEnum);
}

STDMETHODIMP CEnumPins::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IEnumPins)) return GetInterface(static_cast<IEnumPins*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

BOOL CEnumPins::IsOutOfSync() const { return m_Version != m_pFilter->GetPinVersion(); }

STDMETHODIMP CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
  // A NULL array is E_POINTER; an array with a NULL pcFetched and a request for other than one pin
  // is E_INVALIDARG.
  if (!IsValidNextRequest(cPins, ppPins, pcFetched)) return ppPins ? E_INVALIDARG : E_POINTER;
  if (pcFetched) *pcFetched = 0;
  if (IsOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;

  ULONG cFetched = 0;
  CAutoLock lock(m_pFilter->m_pLock);
  // The position moves on for a hole too, but cFetched does not. With a table of pin, hole, pin,
  // Next(2) returns both pins and S_OK and leaves m_Position at 3; a further Next(1) gives
  // S_FALSE.
  while (cFetched < cPins && m_Position < m_PinCount) {
    CBasePin* pPin = m_pFilter->GetPin(m_Position++);
    if (!pPin) continue;  // a hole in the filter's table is not a pin
    ppPins[cFetched] = pPin;
    pPin->AddRef();
    ++cFetched;
  }
  if (pcFetched) *pcFetched = cFetched;
  return cFetched == cPins ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumPins::Skip(ULONG cPins) {
  if (IsOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  // m_Position does not pass m_PinCount, so the difference is not negative and the unsigned
  // comparison holds even for a huge cPins.
  const ULONG cLeft = static_cast<ULONG>(m_PinCount - m_Position);
  if (cPins > cLeft) return S_FALSE;
  m_Position += static_cast<int>(cPins);
  return S_OK;
}

STDMETHODIMP CEnumPins::Reset() {
  CAutoLock lock(m_pFilter->m_pLock);
  m_Version = m_pFilter->GetPinVersion();
  m_PinCount = m_pFilter->GetPinCount();
  m_Position = 0;
  return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = NULL;
  if (IsOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  return Create(m_pFilter, this, ppEnum);
}

// The version decides later whether m_Position still means anything in the pin's list. A clone
// takes both from its original instead of asking the pin.
CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pCopy)
    : CUnknown(TEXT("CEnumMediaTypes"), NULL),
      m_pPin(pPin),
      m_Position(pCopy ? pCopy->m_Position : 0),
      m_Version(pCopy ? pCopy->m_Version : pPin->GetMediaTypeVersion()) {
  m_pPin->AddRef();
}

CEnumMediaTypes::~CEnumMediaTypes() { m_pPin->Release(); }

HRESULT CEnumMediaTypes::Create(CBasePin* pPin, CEnumMediaTypes* pCopy, IEnumMediaTypes** ppEnum) {
  return CreateEnumerator<CEnumMediaTypes, IEnumMediaTypes>(pPin, pCopy, ppEnum);
}

STDMETHODIMP CEnumMediaTypes::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IEnumMediaTypes)) {
    return GetInterface(static_cast<IEnumMediaTypes*>(this), ppv);
  }
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

BOOL CEnumMediaTypes::IsOutOfSync() const { return m_Version != m_pPin->GetMediaTypeVersion(); }

STDMETHODIMP CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes,
                                   ULONG* pcFetched) {
  if (!IsValidNextRequest(cMediaTypes, ppMediaTypes, pcFetched)) {
    return ppMediaTypes ? E_INVALIDARG : E_POINTER;
  }
  if (pcFetched) *pcFetched = 0;
  if (IsOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;

  ULONG cFetched = 0;
  CAutoLock lock(m_pPin->m_pLock);
  while (cFetched < cMediaTypes) {
    CMediaType type;
    // Anything but S_OK ends the list, including success codes such as S_FALSE. The position is
    // advanced only after the copy was made, so a failed copy does not lose a type.
    if (m_pPin->GetMediaType(m_Position, &type) != S_OK) break;
    AM_MEDIA_TYPE* pCopy = CreateMediaType(&type);
    if (!pCopy) {
      // Hand out what was fetched; the type that did not fit is offered again next time.
      if (cFetched == 0) return E_OUTOFMEMORY;
      break;
    }
    ++m_Position;
    ppMediaTypes[cFetched++] = pCopy;
  }
  if (pcFetched) *pcFetched = cFetched;
  return cFetched == cMediaTypes ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG cMediaTypes) {
  if (IsOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  if (cMediaTypes == 0) return S_OK;
  // Keeps the addition below from overflowing int; a request that large cannot be met in any case.
  if (cMediaTypes > static_cast<ULONG>(INT_MAX - m_Position)) return S_FALSE;
  // The pin gives no count: the last type skipped must exist.
  const int lastSkipped = m_Position + static_cast<int>(cMediaTypes) - 1;
  CMediaType type;
  CAutoLock lock(m_pPin->m_pLock);
  // Only the last skipped index is probed. From position 2, Skip(3) asks for index 4 and, if it
  // exists, moves to 5; otherwise the position stays at 2.
  if (m_pPin->GetMediaType(lastSkipped, &type) != S_OK) return S_FALSE;
  m_Position = lastSkipped + 1;
  return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Reset() {
  m_Position = 0;
  m_Version = m_pPin->GetMediaTypeVersion();
  return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = NULL;
  if (IsOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  return Create(m_pPin, this, ppEnum);
}
