// The class table, object creation and the in-process servers found through the registry.
//
// Lock order: the class table's lock is never held while calling into a class object or a
// module (QueryInterface, Release, DllGetClassObject, DllCanUnloadNow), which may re-enter COM.
#include <objbase.h>

#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "apartments.h"
#include "exception_wall.h"

namespace vt_standin {

namespace {

struct ClassEntry {
  DWORD m_dwCookie;
  CLSID m_clsid;
  IUnknown* m_pObject;   // holds one reference
  DWORD m_dwClsContext;
};

struct ServerModule {
  std::wstring m_path;
  HMODULE m_hModule;
};

class ClassTable {
 public:
  std::mutex m_lock;
  std::vector<ClassEntry> m_entries;     // guarded by m_lock, in order of registration
  std::vector<ServerModule> m_servers;   // loaded from the registry; guarded by m_lock
  DWORD m_dwNextCookie = 1;              // guarded by m_lock
};

// Never destroyed, and built on first use: libraries register from their static initialisers
// and revoke from their static destructors, in any order relative to this one.
ClassTable& TheClassTable() {
  static ClassTable* s_pTable = new ClassTable();
  return *s_pTable;
}

// The earliest registration wins, so a program's own registration is not shadowed by the
// copy a module it loads makes of the same class.
IUnknown* FindRegisteredObject(REFCLSID rclsid, DWORD dwClsContext) {
  ClassTable& table = TheClassTable();
  std::lock_guard<std::mutex> lock(table.m_lock);
  for (const ClassEntry& entry : table.m_entries) {
    if (entry.m_clsid == rclsid && (entry.m_dwClsContext & dwClsContext)) {
      entry.m_pObject->AddRef();
      return entry.m_pObject;
    }
  }
  return nullptr;
}

HRESULT InprocServerPath(REFCLSID rclsid, std::wstring* pPath) {
  WCHAR szClsid[39];
  StringFromGUID2(rclsid, szClsid, 39);
  const std::wstring keyName = std::wstring(L"CLSID\\") + szClsid + L"\\InprocServer32";
  HKEY hKey;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) {
    return REGDB_E_CLASSNOTREG;
  }
  DWORD dwType = REG_NONE;
  DWORD cbData = 0;
  LONG lError = RegQueryValueExW(hKey, NULL, NULL, &dwType, NULL, &cbData);
  std::vector<BYTE> data(cbData + sizeof(WCHAR));   // room for a terminator the data may lack
  if (lError == ERROR_SUCCESS) {
    lError = RegQueryValueExW(hKey, NULL, NULL, &dwType, data.data(), &cbData);
  }
  RegCloseKey(hKey);
  if (lError != ERROR_SUCCESS || (dwType != REG_SZ && dwType != REG_EXPAND_SZ)) {
    return REGDB_E_CLASSNOTREG;
  }
  memset(data.data() + cbData, 0, data.size() - cbData);
  pPath->assign(reinterpret_cast<const WCHAR*>(data.data()));
  return pPath->empty() ? REGDB_E_CLASSNOTREG : S_OK;
}

// Loads a server once and keeps it loaded until CoFreeUnusedLibraries finds it idle.
HRESULT LoadServer(const std::wstring& path, HMODULE* phModule) {
  ClassTable& table = TheClassTable();
  {
    std::lock_guard<std::mutex> lock(table.m_lock);
    for (const ServerModule& server : table.m_servers) {
      if (server.m_path == path) {
        *phModule = server.m_hModule;
        return S_OK;
      }
    }
  }
  HMODULE hModule = LoadLibraryW(path.c_str());
  if (!hModule) return HRESULT_FROM_WIN32(GetLastError());
  std::lock_guard<std::mutex> lock(table.m_lock);
  for (const ServerModule& server : table.m_servers) {
    if (server.m_path == path) {   // another thread loaded it meanwhile
      FreeLibrary(hModule);
      *phModule = server.m_hModule;
      return S_OK;
    }
  }
  table.m_servers.push_back(ServerModule{path, hModule});
  *phModule = hModule;
  return S_OK;
}

HRESULT GetClassObjectFromRegistry(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  std::wstring path;
  HRESULT hr = InprocServerPath(rclsid, &path);
  if (FAILED(hr)) return hr;
  HMODULE hModule = NULL;
  hr = LoadServer(path, &hModule);
  if (FAILED(hr)) return hr;
  LPFNGETCLASSOBJECT pfnGetClassObject =
      reinterpret_cast<LPFNGETCLASSOBJECT>(
          reinterpret_cast<void (*)()>(GetProcAddress(hModule, "DllGetClassObject")));
  if (!pfnGetClassObject) return CO_E_ERRORINDLL;
  hr = pfnGetClassObject(rclsid, riid, ppv);
  if (SUCCEEDED(hr) && !*ppv) return E_NOINTERFACE;   // success without an object
  return hr;
}

}  // namespace

}  // namespace vt_standin

using namespace vt_standin;

STDAPI CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags,
                             LPDWORD lpdwRegister) {
  if (!pUnk || !lpdwRegister) return E_INVALIDARG;
  if (flags != REGCLS_MULTIPLEUSE && flags != REGCLS_MULTI_SEPARATE) return E_NOTIMPL;
  ClassTable& table = TheClassTable();
  std::lock_guard<std::mutex> lock(table.m_lock);
  const HRESULT hr = GuardedCall([&] {
    table.m_entries.push_back(ClassEntry{table.m_dwNextCookie, rclsid, pUnk, dwClsContext});
    return S_OK;
  });
  if (FAILED(hr)) return hr;
  pUnk->AddRef();
  *lpdwRegister = table.m_dwNextCookie++;
  return S_OK;
}

STDAPI CoRevokeClassObject(DWORD dwRegister) {
  IUnknown* pObject = nullptr;
  {
    ClassTable& table = TheClassTable();
    std::lock_guard<std::mutex> lock(table.m_lock);
    for (auto it = table.m_entries.begin(); it != table.m_entries.end(); ++it) {
      if (it->m_dwCookie == dwRegister) {
        pObject = it->m_pObject;
        table.m_entries.erase(it);
        break;
      }
    }
  }
  if (!pObject) return CO_E_OBJNOTREG;
  pObject->Release();
  return S_OK;
}

STDAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid,
                        LPVOID* ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = NULL;
  if (pvReserved) return E_NOTIMPL;   // no remote servers here
  if (!ThreadMayUseCom()) return CO_E_NOTINITIALIZED;
  if (IUnknown* pObject = FindRegisteredObject(rclsid, dwClsContext)) {
    const HRESULT hr = pObject->QueryInterface(riid, ppv);
    pObject->Release();
    return hr;
  }
  if (!(dwClsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  return GuardedCall([&] { return GetClassObjectFromRegistry(rclsid, riid, ppv); });
}

STDAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                        LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = NULL;
  IClassFactory* pFactory = nullptr;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, NULL, IID_IClassFactory,
                                reinterpret_cast<void**>(&pFactory));
  if (FAILED(hr)) return hr;
  hr = pFactory->CreateInstance(pUnkOuter, riid, ppv);
  pFactory->Release();
  if (SUCCEEDED(hr) && !*ppv) return E_NOINTERFACE;   // success without an object
  return hr;
}

STDAPI_(void) CoFreeUnusedLibraries(void) {
  ClassTable& table = TheClassTable();
  std::vector<ServerModule> servers;
  const HRESULT hr = GuardedCall([&] {
    std::lock_guard<std::mutex> lock(table.m_lock);
    servers = table.m_servers;
    return S_OK;
  });
  if (FAILED(hr)) return;  // nothing freed this time; the servers stay loaded
  for (const ServerModule& server : servers) {
    LPFNCANUNLOADNOW pfnCanUnloadNow =
        reinterpret_cast<LPFNCANUNLOADNOW>(
        reinterpret_cast<void (*)()>(GetProcAddress(server.m_hModule, "DllCanUnloadNow")));
    if (!pfnCanUnloadNow || pfnCanUnloadNow() != S_OK) continue;
    {
      std::lock_guard<std::mutex> lock(table.m_lock);
      for (auto it = table.m_servers.begin(); it != table.m_servers.end(); ++it) {
        if (it->m_hModule == server.m_hModule) {
          table.m_servers.erase(it);
          break;
        }
      }
    }
    FreeLibrary(server.m_hModule);
  }
}
