// The module's class factory over the factory-template table the module supplies.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <strmif.h>

#include "baseclasses/com_base.h"
#include "baseclasses/registration.h"

// LPFNNewCOMObject, the creation function, is declared in com_base.h.
// Called at module load (bLoading TRUE) and unload (FALSE) for every template that has one.
typedef void (WINAPI* LPFNInitRoutine)(BOOL bLoading, const CLSID* rclsid);

class CFactoryTemplate {
 public:
  const WCHAR* m_Name;
  const CLSID* m_ClsID;
  LPFNNewCOMObject m_lpfnNew;
  LPFNInitRoutine m_lpfnInit;
  const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;  // registered with the filter mapper, or NULL

  BOOL IsClassID(REFCLSID rclsid) const { return IsEqualCLSID(*m_ClsID, rclsid); }
  CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) const { return m_lpfnNew(pUnk, phr); }
};

// Supplied by the module (or by a test program that uses the factory, the entry point or
// self-registration).
extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

// IClassFactory for one template. Counts as a live object for DllCanUnloadNow.
class CClassFactory : public IClassFactory, public CBaseObject {
 public:
  explicit CClassFactory(const CFactoryTemplate* pTemplate);

  // IUnknown: IUnknown and IClassFactory; deletes itself at 0.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // CreateComObject with the template's creation function.
  STDMETHODIMP CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) override;
  STDMETHODIMP LockServer(BOOL fLock) override;

 private:
  std::atomic<LONG> m_cRef;
  const CFactoryTemplate* const m_pTemplate;
};

// What the module's DllGetClassObject and DllCanUnloadNow return.
// Only IUnknown and IClassFactory (else E_NOINTERFACE); a class missing from the table gives
// CLASS_E_CLASSNOTAVAILABLE; otherwise a factory with one reference.
STDAPI KitDllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv);
// S_FALSE while any kit object (factories included) lives or a server lock is held.
STDAPI KitDllCanUnloadNow();
