// Puts the stand-in's filter graph and filter mappers into the class table when the platform
// library loads, so that CoCreateInstance finds them on Linux as it finds the platform's own
// objects on Windows. They stay registered until the library unloads.
#include <windows.h>
#include <objbase.h>
#include <dshow.h>

#include <atomic>

#include "filter_graph.h"
#include "filter_mapper.h"

namespace {

typedef HRESULT (*PFNCreateStandinObject)(IUnknown* pUnkOuter, REFIID riid, void** ppv);

// A factory with the lifetime of the library: its count follows the COM rules but never
// deletes it.
class CStandinClassFactory final : public IClassFactory {
 public:
  explicit CStandinClassFactory(PFNCreateStandinObject pfnCreate) : m_pfnCreate(pfnCreate) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) {
      *ppv = NULL;
      return E_NOINTERFACE;
    }
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
  STDMETHODIMP_(ULONG) Release() override { return --m_cRef; }

  STDMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
    return m_pfnCreate(pUnkOuter, riid, ppv);
  }
  STDMETHODIMP LockServer(BOOL fLock) override { return S_OK; }

 private:
  std::atomic<ULONG> m_cRef{1};
  const PFNCreateStandinObject m_pfnCreate;
};

CStandinClassFactory g_graphFactory(&CFilterGraph::CreateInstance);
CStandinClassFactory g_mapperFactory(&CFilterMapper::CreateInstance);

class CStandinClassRegistrar {
 public:
  CStandinClassRegistrar() {
    for (CEntry& entry : m_entries) {
      entry.bRegistered = SUCCEEDED(CoRegisterClassObject(
          *entry.pClsid, entry.pFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &entry.dwCookie));
    }
  }
  ~CStandinClassRegistrar() {
    for (CEntry& entry : m_entries) {
      if (entry.bRegistered) CoRevokeClassObject(entry.dwCookie);
    }
  }

 private:
  struct CEntry {
    const CLSID* pClsid;
    IClassFactory* pFactory;
    DWORD dwCookie;
    bool bRegistered;
  };
  CEntry m_entries[3] = {
      {&CLSID_FilterGraph, &g_graphFactory, 0, false},
      {&CLSID_FilterMapper2, &g_mapperFactory, 0, false},
      {&CLSID_FilterMapper, &g_mapperFactory, 0, false},
  };
};

CStandinClassRegistrar g_registrar;

}  // namespace
