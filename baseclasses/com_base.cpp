#include "baseclasses/com_base.h"
#include "baseclasses/exception_wall.h"

#include <new>

std::atomic<LONG> CBaseObject::s_cActiveObjects{0};

namespace {
// Locks from IClassFactory::LockServer, with the object count the answer of DllCanUnloadNow.
std::atomic<LONG> g_cServerLocks{0};
}  // namespace

CBaseObject::CBaseObject(LPCTSTR pName) : m_pName(pName) {
  s_cActiveObjects.fetch_add(1, std::memory_order_relaxed);
}

CBaseObject::~CBaseObject() {
  // Release: whoever reads a count of 0 must see this object's destruction as done.
  s_cActiveObjects.fetch_sub(1, std::memory_order_release);
}

LONG CBaseObject::ObjectsActive() { return s_cActiveObjects.load(std::memory_order_acquire); }

CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseObject(pName),
      m_cRef(0),
      m_NonDelegatingFace(this),
      m_pUnknown(pUnk != NULL ? pUnk : &m_NonDelegatingFace) {}

CUnknown::~CUnknown() = default;

STDMETHODIMP CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == NULL) return E_POINTER;
  if (IsEqualGUID(riid, IID_IUnknown)) {
    return GetInterface(&m_NonDelegatingFace, ppv);
  }
  *ppv = NULL;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingAddRef() {
  return static_cast<ULONG>(m_cRef.fetch_add(1, std::memory_order_relaxed) + 1);
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingRelease() {
  const LONG cRef = m_cRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (cRef == 0) {
    // Held at 1 through the destructor so that a reference taken and dropped there (a pin
    // releasing its filter, a QueryInterface on itself) cannot start a second delete.
    m_cRef.store(1, std::memory_order_relaxed);
    delete this;
    return 0;
  }
  return static_cast<ULONG>(cRef > 0 ? cRef : 0);
}

HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv) {
  if (ppv == NULL) return E_POINTER;
  *ppv = pUnk;
  pUnk->AddRef();
  return S_OK;
}

LONG ServerLockCount() { return g_cServerLocks.load(std::memory_order_acquire); }

void ChangeServerLockCount(BOOL fLock) {
  if (fLock) {
    g_cServerLocks.fetch_add(1, std::memory_order_acq_rel);
  } else {
    g_cServerLocks.fetch_sub(1, std::memory_order_acq_rel);
  }
}

HRESULT CreateComObject(LPFNNewCOMObject pfnNew, LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) {
  if (ppv == NULL) return E_POINTER;
  *ppv = NULL;
  // An aggregated object can only hand its outer unknown the non-delegating IUnknown.
  if (pUnkOuter != NULL && !IsEqualGUID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;

  HRESULT hr = S_OK;
  CUnknown* pObject = NULL;
  const HRESULT hrWall = CallBehindWall([&] {
    pObject = pfnNew(pUnkOuter, &hr);
    return S_OK;
  });
  if (FAILED(hrWall)) return hrWall;
  if (pObject == NULL) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  if (FAILED(hr)) {
    delete pObject;
    return hr;
  }
  // The bracket keeps the object alive through its own query and deletes it when the
  // interface is not there.
  pObject->NonDelegatingAddRef();
  hr = pObject->NonDelegatingQueryInterface(riid, ppv);
  pObject->NonDelegatingRelease();
  return hr;
}
