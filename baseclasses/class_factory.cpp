/*
 * Hands out COM class factories for the classes in g_Templates and tells the host when the module
 * may be unloaded. KitDllGetClassObject finds the matching template and wraps it in a
 * CClassFactory, whose CreateInstance passes the template's creation function to CreateComObject.
 * Unloading depends on two separate counts, live kit objects and server locks.
 */
#include "baseclasses/class_factory.h"

#include <new>

CClassFactory::CClassFactory(const CFactoryTemplate* pTemplate)
    : CBaseObject(L"Class factory"), m_cRef(0), m_pTemplate(pTemplate) {}

STDMETHODIMP CClassFactory::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == NULL) return E_POINTER;
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IClassFactory)) {
    return GetInterface(static_cast<IClassFactory*>(this), ppv);
  }
  *ppv = NULL;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CClassFactory::AddRef() {
  return static_cast<ULONG>(m_cRef.fetch_add(1, std::memory_order_relaxed) + 1);
}

STDMETHODIMP_(ULONG) CClassFactory::Release() {
  // fetch_sub returns the old value, hence the extra 1. The acquire-release order makes other
  // threads' earlier work on the factory visible before it is deleted.
  const LONG cRef = m_cRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (cRef == 0) {
    delete this;
    return 0;
  }
  return static_cast<ULONG>(cRef > 0 ? cRef : 0);
}

STDMETHODIMP CClassFactory::CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) {
  return CreateComObject(m_pTemplate->m_lpfnNew, pUnkOuter, riid, ppv);
}

STDMETHODIMP CClassFactory::LockServer(BOOL fLock) {
  ChangeServerLockCount(fLock);
  return S_OK;
}

STDAPI KitDllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv) {
  if (pv == NULL) return E_POINTER;
  *pv = NULL;
  // Checked before the table is searched, so an unsupported interface gives E_NOINTERFACE even for
  // an unknown class.
  if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IClassFactory)) return E_NOINTERFACE;
  for (int i = 0; i < g_cTemplates; ++i) {
    const CFactoryTemplate* pTemplate = &g_Templates[i];
    if (!pTemplate->IsClassID(rClsID)) continue;
    CClassFactory* pFactory = new (std::nothrow) CClassFactory(pTemplate);
    if (pFactory == NULL) return E_OUTOFMEMORY;
    // The count starts at 0, so this is the caller's reference; releasing it takes 1 to 0 and
    // deletes the factory.
    pFactory->AddRef();
    *pv = static_cast<IClassFactory*>(pFactory);
    return S_OK;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI KitDllCanUnloadNow() {
  return (ServerLockCount() == 0 && CBaseObject::ObjectsActive() == 0) ? S_OK : S_FALSE;
}
