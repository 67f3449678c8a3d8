// A small in-process server for the platform tests: DllMain that reports through the registry,
// a class served through DllGetClassObject, a class registered by a static initialiser, and
// DllCanUnloadNow.
#include <windows.h>
#include <objbase.h>
#include <strmif.h>

#include <atomic>
#include <new>

#include "counted_factory.h"
#include "test_module.h"

namespace {

// Serves two COM classes from one DLL and leaves a record in the registry of how the DLL was
// loaded and unloaded. CLSID_VtTestServed is reached through DllGetClassObject, while
// CLSID_VtTestStatic enters the class table when the static objects are constructed and leaves it
// when they are destroyed. Both factories create CTestObject, whose constructor and destructor
// keep g_cObjects. DllCanUnloadNow combines that count with the references on the served factory.
std::atomic<LONG> g_cObjects{0};

// A failed query counts as 0, so a missing counter starts from nothing and a missing refusal flag
// means "do not refuse".
DWORD ReadDword(HKEY hKey, LPCWSTR pName) {
  DWORD dwValue = 0, cbValue = sizeof(dwValue);
  if (RegQueryValueExW(hKey, pName, NULL, NULL, reinterpret_cast<BYTE*>(&dwValue), &cbValue) !=
      ERROR_SUCCESS) {
    return 0;
  }
  return dwValue;
}

// The first call finds no value, reads 0 and writes 1; hKey therefore needs both read and write
// access.
void Increment(HKEY hKey, LPCWSTR pName) {
  const DWORD dwValue = ReadDword(hKey, pName) + 1;
  RegSetValueExW(hKey, pName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue), sizeof(dwValue));
}

// An object that answers IPersist with the class it was made as.
class CTestObject final : public IPersist {
 public:
  explicit CTestObject(REFCLSID clsid) : m_clsid(clsid) { ++g_cObjects; }
  ~CTestObject() { --g_cObjects; }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = NULL;
    if (riid != IID_IUnknown && riid != IID_IPersist) return E_NOINTERFACE;
    *ppv = static_cast<IPersist*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
  STDMETHODIMP_(ULONG) Release() override {
    // The new count is kept in a local because m_cRef no longer exists after delete this.
    const ULONG cRef = --m_cRef;
    if (cRef == 0) delete this;
    return cRef;
  }
  STDMETHODIMP GetClassID(CLSID* pClassID) override {
    if (!pClassID) return E_POINTER;
    *pClassID = m_clsid;
    return S_OK;
  }

 private:
  // Objects are born with no reference; CreateInstance takes the first one.
  std::atomic<ULONG> m_cRef{0};
  const CLSID m_clsid;
};

class CTestFactory final : public CCountedFactory {
 public:
  explicit CTestFactory(REFCLSID clsid) : m_clsid(clsid) {}

  STDMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = NULL;
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    CTestObject* pObject = new (std::nothrow) CTestObject(m_clsid);
    if (!pObject) return E_OUTOFMEMORY;
    // Holds the object through the query. If riid is refused, the count goes 1 to 0 and Release
    // deletes the object; if it is granted, it goes 1, 2, 1 and the caller keeps the last
    // reference.
    pObject->AddRef();
    const HRESULT hr = pObject->QueryInterface(riid, ppv);
    pObject->Release();
    return hr;
  }

 private:
  const CLSID m_clsid;
};

// Both factories must stay above g_staticRegistration. Statics in one source file are constructed
// in order and destroyed in reverse, so the factory exists before it is registered and outlives
// its revocation.
CTestFactory g_servedFactory(CLSID_VtTestServed);
CTestFactory g_staticFactory(CLSID_VtTestStatic);

// Registers CLSID_VtTestStatic for as long as the module is loaded.
struct CStaticRegistration {
  // Must be declared before m_hr. Members are initialised in declaration order, and the call that
  // sets m_hr writes the cookie; the other way round, the 0 here would overwrite it.
  DWORD m_dwCookie = 0;
  HRESULT m_hr;
  CStaticRegistration()
      : m_hr(CoRegisterClassObject(CLSID_VtTestStatic, &g_staticFactory, CLSCTX_INPROC_SERVER,
                                   REGCLS_MULTIPLEUSE, &m_dwCookie)) {}
  ~CStaticRegistration() {
    if (SUCCEEDED(m_hr)) CoRevokeClassObject(m_dwCookie);
  }
} g_staticRegistration;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pvReserved) {
  HKEY hKey;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, VT_TEST_MODULE_KEY, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &hKey,
                      NULL) != ERROR_SUCCESS) {
    return FALSE;
  }
  BOOL bResult = TRUE;
  if (dwReason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(hInstance);
    Increment(hKey, VT_TEST_MODULE_ATTACHED);
    WCHAR szPath[MAX_PATH];
    const DWORD cchPath = GetModuleFileNameW(hInstance, szPath, MAX_PATH);
    RegSetValueExW(hKey, VT_TEST_MODULE_PATH_SEEN, 0, REG_SZ, reinterpret_cast<const BYTE*>(szPath),
                   (cchPath + 1) * sizeof(WCHAR));
    // Read after the counter and path are written, so an attach that a test tells the module to
    // refuse is still recorded.
    bResult = ReadDword(hKey, VT_TEST_MODULE_REFUSE) ? FALSE : TRUE;
  } else if (dwReason == DLL_PROCESS_DETACH) {
    Increment(hKey, VT_TEST_MODULE_DETACHED);
  }
  RegCloseKey(hKey);
  return bResult;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = NULL;
  // CLSID_VtTestStatic is refused here too, as it is offered through the class table alone.
  if (rclsid != CLSID_VtTestServed) return CLASS_E_CLASSNOTAVAILABLE;
  return g_servedFactory.QueryInterface(riid, ppv);
}

STDAPI DllCanUnloadNow() {
  // Objects from either factory count through g_cObjects, but g_staticFactory's own references are
  // not consulted.
  return g_cObjects.load() == 0 && g_servedFactory.References() == 0 ? S_OK : S_FALSE;
}
