#include "baseclasses/base_filter.h"

#include <new>

#include <wchar.h>

#include "baseclasses/base_pin.h"
#include "baseclasses/enumerators.h"
#include "baseclasses/kit_string.h"

CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid,
                         HRESULT* phr)
    : CUnknown(pName, pUnk),
      m_State(State_Stopped),
      m_pClock(NULL),
      m_tStart(),
      m_clsid(clsid),
      m_pLock(pLock),
      m_pName(NULL),
      m_pGraph(NULL),
      m_pSink(NULL),
      m_PinVersion(1) {}

// Only the name copy and the clock reference are owned. The graph and sink pointers carry no
// reference, and the lock belongs to whoever passed it in, so it must outlive the filter.
CBaseFilter::~CBaseFilter() {
  delete[] m_pName;
  if (m_pClock) m_pClock->Release();
}

STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IBaseFilter)) return GetInterface(static_cast<IBaseFilter*>(this), ppv);
  if (IsEqualIID(riid, IID_IMediaFilter)) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
  if (IsEqualIID(riid, IID_IPersist)) return GetInterface(static_cast<IPersist*>(this), ppv);
  if (IsEqualIID(riid, IID_IAMovieSetup)) return GetInterface(static_cast<IAMovieSetup*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* pClsID) {
  if (!pClsID) return E_POINTER;
  *pClsID = m_clsid;
  return S_OK;
}

// Covers the pins below index nPins, which lets Pause undo a partial start: if pin 2 fails to
// activate, pins 0 and 1 get Inactive and pin 2 does not. A failing pin does not end the loop; the
// first error is kept and returned. The caller holds m_pLock.
HRESULT CBaseFilter::DeactivateConnectedPinsLocked(int nPins) {
  HRESULT hr = S_OK;
  for (int i = 0; i < nPins; ++i) {
    CBasePin* pPin = GetPin(i);
    if (!pPin || !pPin->IsConnected()) continue;
    const HRESULT hrPin = pPin->Inactive();
    if (FAILED(hrPin) && SUCCEEDED(hr)) hr = hrPin;
  }
  return hr;
}

STDMETHODIMP CBaseFilter::Stop() {
  CAutoLock lock(m_pLock);
  HRESULT hr = S_OK;
  if (m_State != State_Stopped) hr = DeactivateConnectedPinsLocked(GetPinCount());
  // The filter counts as stopped even when a pin reported an error, which is still returned.
  m_State = State_Stopped;
  return hr;
}

STDMETHODIMP CBaseFilter::Pause() {
  CAutoLock lock(m_pLock);
  // Pins are activated only when leaving the stopped state; going from running to paused changes
  // m_State alone.
  if (m_State == State_Stopped) {
    const int nPins = GetPinCount();
    for (int i = 0; i < nPins; ++i) {
      CBasePin* pPin = GetPin(i);
      if (!pPin || !pPin->IsConnected()) continue;
      const HRESULT hr = pPin->Active();
      if (FAILED(hr)) {
        // The filter stays stopped, so Stop would never reach the pins started so far: their
        // workers and committed allocators would outlive the filter's view of its state.
        DeactivateConnectedPinsLocked(i);
        return hr;
      }
    }
  }
  m_State = State_Paused;
  return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(m_pLock);
  if (m_State == State_Stopped) {
    // Pause takes m_pLock again on the same thread, so the lock has to be recursive.
    const HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  // Set before the pins run, so a pin that asks for the stream time inside its Run already gets
  // the new base. On a filter already running, this is the only change.
  m_tStart = tStart;
  if (m_State != State_Running) {
    const int nPins = GetPinCount();
    for (int i = 0; i < nPins; ++i) {
      CBasePin* pPin = GetPin(i);
      if (!pPin || !pPin->IsConnected()) continue;
      const HRESULT hr = pPin->Run(tStart);
      // m_State is not yet Running here, but it is not Stopped either, so a later Stop still
      // deactivates the pins.
      if (FAILED(hr)) return hr;
    }
  }
  m_State = State_Running;
  return S_OK;
}

STDMETHODIMP CBaseFilter::GetState(DWORD dwMSecs, FILTER_STATE* State) {
  if (!State) return E_POINTER;
  *State = m_State;
  return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* pClock) {
  CAutoLock lock(m_pLock);
  // The new clock is referenced before the old one is released, so passing the current clock again
  // cannot drop its last reference.
  if (pClock) pClock->AddRef();
  if (m_pClock) m_pClock->Release();
  m_pClock = pClock;
  return S_OK;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** pClock) {
  if (!pClock) return E_POINTER;
  CAutoLock lock(m_pLock);
  *pClock = m_pClock;
  // The reference goes to the caller, who releases it. With no clock set, the result is NULL and
  // S_OK.
  if (m_pClock) m_pClock->AddRef();
  return S_OK;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** ppEnum) { return CEnumPins::Create(this, NULL, ppEnum); }

STDMETHODIMP CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
  if (!ppPin) return E_POINTER;
  *ppPin = NULL;
  if (!Id) return E_POINTER;
  CAutoLock lock(m_pLock);
  const int nPins = GetPinCount();
  for (int i = 0; i < nPins; ++i) {
    CBasePin* pPin = GetPin(i);
    // Pins without an id are passed over; the comparison is case-sensitive.
    if (pPin && pPin->Id() && wcscmp(pPin->Id(), Id) == 0) {
      return GetInterface(static_cast<IPin*>(pPin), reinterpret_cast<void**>(ppPin));
    }
  }
  return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
  if (!pInfo) return E_POINTER;
  CAutoLock lock(m_pLock);
  CopyKitNameTruncated(pInfo->achName, sizeof(pInfo->achName) / sizeof(pInfo->achName[0]), m_pName);
  pInfo->pGraph = m_pGraph;
  // m_pGraph is held without a reference, so the one taken here is for the caller to release.
  if (m_pGraph) m_pGraph->AddRef();
  return S_OK;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
  CAutoLock lock(m_pLock);
  // The name goes first: when it cannot be copied nothing changes.
  WCHAR* pNewName = NULL;
  if (pName) {
    pNewName = CopyKitName(pName);
    if (!pNewName) return E_OUTOFMEMORY;
  }
  IMediaEventSink* pSink = NULL;
  if (pGraph && SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink,
                                                 reinterpret_cast<void**>(&pSink))) &&
      pSink) {
    // The graph holds the filter; holding the graph's sink in turn would make a cycle.
    pSink->Release();
  } else {
    pSink = NULL;
  }
  // A NULL pGraph, used on leaving the graph, clears both pointers. Neither is counted, so they
  // are valid only while the filter is in the graph.
  m_pGraph = pGraph;
  m_pSink = pSink;
  delete[] m_pName;
  m_pName = pNewName;
  return S_OK;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR* pVendorInfo) { return E_NOTIMPL; }

HRESULT CBaseFilter::RegisterSetupData(BOOL bRegister) {
  const AMOVIESETUP_FILTER* pSetup = GetSetupData();
  if (!pSetup) return S_FALSE;
  if (!pSetup->clsID) return E_INVALIDARG;
  const HRESULT hrNoEntry = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

  CComRef<IFilterMapper2> pMapper2;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, NULL, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                reinterpret_cast<void**>(&pMapper2));
  if (SUCCEEDED(hr) && pMapper2) {
    // Any old entry is removed first, for registering as well as unregistering. A missing entry
    // counts as success, so both operations can be repeated.
    hr = pMapper2->UnregisterFilter(NULL, NULL, *pSetup->clsID);
    if (hr == hrNoEntry) hr = S_OK;
    if (SUCCEEDED(hr) && bRegister) {
      REGFILTER2 rf2;
      ZeroMemory(&rf2, sizeof(rf2));
      rf2.dwVersion = 1;
      rf2.dwMerit = pSetup->dwMerit;
      rf2.cPins = pSetup->nPins;
      rf2.rgPins = pSetup->lpPin;
      hr = pMapper2->RegisterFilter(*pSetup->clsID, pSetup->strName, NULL, NULL, NULL, &rf2);
    }
    // Once the newer mapper exists its result is final; the older one is tried only when this one
    // cannot be created.
    return hr;
  }

  // Older runtimes have only the first mapper; it registers pins one by one.
  CComRef<IFilterMapper> pMapper;
  hr = CoCreateInstance(CLSID_FilterMapper, NULL, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                        reinterpret_cast<void**>(&pMapper));
  if (FAILED(hr)) return hr;
  if (!pMapper) return E_NOINTERFACE;
  hr = pMapper->UnregisterFilter(*pSetup->clsID);
  if (hr == hrNoEntry) hr = S_OK;
  if (FAILED(hr) || !bRegister) return hr;
  hr = pMapper->RegisterFilter(*pSetup->clsID, pSetup->strName, pSetup->dwMerit);
  // Both loops test hr, so the first failure ends them and is the value returned.
  for (UINT i = 0; SUCCEEDED(hr) && i < pSetup->nPins; ++i) {
    const AMOVIESETUP_PIN& pin = pSetup->lpPin[i];
    hr = pMapper->RegisterPin(*pSetup->clsID, pin.strName, pin.bRendered, pin.bOutput, pin.bZero,
                              pin.bMany, pin.clsConnectsToFilter ? *pin.clsConnectsToFilter : GUID_NULL,
                              pin.strConnectsToPin);
    for (UINT t = 0; SUCCEEDED(hr) && t < pin.nMediaTypes; ++t) {
      const AMOVIESETUP_MEDIATYPE& type = pin.lpMediaType[t];
      hr = pMapper->RegisterPinType(*pSetup->clsID, pin.strName,
                                    type.clsMajorType ? *type.clsMajorType : GUID_NULL,
                                    type.clsMinorType ? *type.clsMinorType : GUID_NULL);
    }
  }
  return hr;
}

STDMETHODIMP CBaseFilter::Register() { return RegisterSetupData(TRUE); }

STDMETHODIMP CBaseFilter::Unregister() { return RegisterSetupData(FALSE); }

HRESULT CBaseFilter::StreamTime(CRefTime& rtStream) {
  if (!m_pClock) return VFW_E_NO_CLOCK;
  REFERENCE_TIME rtNow = 0;
  const HRESULT hr = m_pClock->GetTime(&rtNow);
  if (FAILED(hr)) return hr;
  // With the clock at 50,000,000 and a start of 20,000,000 the result is 30,000,000, which is 3
  // seconds in 100 ns units.
  rtStream = rtNow - m_tStart.m_time;
  return S_OK;
}

LONG CBaseFilter::GetPinVersion() { return m_PinVersion.load(std::memory_order_acquire); }

// With no setup data, RegisterSetupData returns S_FALSE before it creates a mapper.
LPAMOVIESETUP_FILTER CBaseFilter::GetSetupData() { return NULL; }

HRESULT CBaseFilter::NotifyEvent(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
  IMediaEventSink* pSink = m_pSink;
  if (!pSink) return E_NOTIMPL;
  if (EventCode == EC_COMPLETE) {
    // For EC_COMPLETE the caller's second parameter is replaced by this filter's IBaseFilter
    // pointer, which tells the sink who finished.
    EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
  }
  return pSink->Notify(EventCode, EventParam1, EventParam2);
}

BOOL CBaseFilter::IsActive() {
  const FILTER_STATE state = m_State;
  return state == State_Paused || state == State_Running;
}

BOOL CBaseFilter::IsStopped() { return m_State == State_Stopped; }

void CBaseFilter::IncrementPinVersion() { m_PinVersion.fetch_add(1, std::memory_order_acq_rel); }
