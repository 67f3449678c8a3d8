// On Linux the platform has no memory allocator of its own: the kit's CMemAllocator enters the
// class table as CLSID_MemoryAllocator while the program or module that carries this object is
// loaded, so that CoCreateInstance(CLSID_MemoryAllocator) works as it does on Windows.
//
// Each image linking the kit carries its own registrar (see CMakeLists.txt). The factory is a
// static object outside the live-object count, so it never keeps a module from unloading.
#include <windows.h>
#include <objbase.h>
#include <uuids.h>

#include "baseclasses/allocator.h"
#include "baseclasses/com_base.h"

namespace {

class CAllocatorClassFactory : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == NULL) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IClassFactory)) {
      return GetInterface(static_cast<IClassFactory*>(this), ppv);
    }
    *ppv = NULL;
    return E_NOINTERFACE;
  }
  // Static lifetime: the counts are not tracked.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }

  STDMETHODIMP CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) override {
    return CreateComObject(&CMemAllocator::CreateInstance, pUnkOuter, riid, ppv);
  }
  STDMETHODIMP LockServer(BOOL fLock) override {
    ChangeServerLockCount(fLock);
    return S_OK;
  }
};

class CAllocatorRegistrar {
 public:
  CAllocatorRegistrar() : m_dwCookie(0), m_bRegistered(FALSE) {
    m_bRegistered = SUCCEEDED(CoRegisterClassObject(CLSID_MemoryAllocator, &m_factory,
                                                    CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                                    &m_dwCookie));
  }
  ~CAllocatorRegistrar() {
    if (m_bRegistered) CoRevokeClassObject(m_dwCookie);
  }
  CAllocatorRegistrar(const CAllocatorRegistrar&) = delete;
  CAllocatorRegistrar& operator=(const CAllocatorRegistrar&) = delete;

 private:
  CAllocatorClassFactory m_factory;
  DWORD m_dwCookie;
  BOOL m_bRegistered;
};

CAllocatorRegistrar g_allocatorRegistrar;

}  // namespace
