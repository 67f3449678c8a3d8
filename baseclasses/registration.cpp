#include "baseclasses/registration.h"

#include <dshow.h>
#include <string.h>
#include <wchar.h>

#include <new>

#include "baseclasses/class_factory.h"
#include "baseclasses/com_base.h"
#include "baseclasses/com_helpers.h"
#include "baseclasses/dll_entry.h"

namespace {

// Long enough for any path the system can load a module from.
const DWORD kcchModulePath = 32768;
// "CLSID\" + the braced class id (38 characters) + terminator.
const int kcchClassKey = 6 + 39;

HRESULT HResultFromRegistry(LONG lResult) {
  return lResult == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(lResult));
}

// Owns an open registry key.
class CRegKey {
 public:
  CRegKey() : m_hKey(NULL) {}
  ~CRegKey() {
    if (m_hKey != NULL) RegCloseKey(m_hKey);
  }
  CRegKey(const CRegKey&) = delete;
  CRegKey& operator=(const CRegKey&) = delete;

  HRESULT Create(HKEY hParent, LPCWSTR pszSubKey) {
    return HResultFromRegistry(RegCreateKeyExW(hParent, pszSubKey, 0, NULL, REG_OPTION_NON_VOLATILE,
                                               KEY_WRITE, NULL, &m_hKey, NULL));
  }
  // pszName NULL: the key's default value.
  HRESULT SetString(LPCWSTR pszName, LPCWSTR pszValue) {
    const DWORD cb = static_cast<DWORD>((wcslen(pszValue) + 1) * sizeof(WCHAR));
    return HResultFromRegistry(
        RegSetValueExW(m_hKey, pszName, 0, REG_SZ, reinterpret_cast<const BYTE*>(pszValue), cb));
  }
  HKEY Get() const { return m_hKey; }

 private:
  HKEY m_hKey;
};

HRESULT ClassKeyName(const CLSID& clsid, WCHAR (&szKey)[kcchClassKey]) {
  wcscpy(szKey, L"CLSID\\");
  if (StringFromGUID2(clsid, szKey + 6, kcchClassKey - 6) == 0) return E_UNEXPECTED;
  return S_OK;
}

// HKCR\CLSID\{clsid} = name; \InprocServer32 = path, ThreadingModel = Both.
HRESULT RegisterServer(const CFactoryTemplate& entry, LPCWSTR pszModulePath) {
  WCHAR szKey[kcchClassKey];
  HRESULT hr = ClassKeyName(*entry.m_ClsID, szKey);
  if (FAILED(hr)) return hr;
  CRegKey classKey;
  hr = classKey.Create(HKEY_CLASSES_ROOT, szKey);
  if (SUCCEEDED(hr)) hr = classKey.SetString(NULL, entry.m_Name);
  if (FAILED(hr)) return hr;
  CRegKey serverKey;
  hr = serverKey.Create(classKey.Get(), L"InprocServer32");
  if (SUCCEEDED(hr)) hr = serverKey.SetString(NULL, pszModulePath);
  // "Both": a multithreaded host would otherwise get a proxy and the graph would stall.
  if (SUCCEEDED(hr)) hr = serverKey.SetString(L"ThreadingModel", L"Both");
  return hr;
}

HRESULT UnregisterServer(const CFactoryTemplate& entry) {
  WCHAR szKey[kcchClassKey];
  const HRESULT hr = ClassKeyName(*entry.m_ClsID, szKey);
  if (FAILED(hr)) return hr;
  const LONG lResult = RegDeleteTreeW(HKEY_CLASSES_ROOT, szKey);
  // Already gone is what unregistering wants.
  return lResult == ERROR_FILE_NOT_FOUND ? S_OK : HResultFromRegistry(lResult);
}

HRESULT RegisterAllServers(LPCWSTR pszModulePath) {
  for (int i = 0; i < g_cTemplates; ++i) {
    const HRESULT hr = RegisterServer(g_Templates[i], pszModulePath);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT UnregisterAllServers() {
  for (int i = 0; i < g_cTemplates; ++i) {
    const HRESULT hr = UnregisterServer(g_Templates[i]);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// One filter through the filter mapper: the old entry goes, and when registering a new one
// comes in the mapper's default category. The result is the last step's.
HRESULT SetupFilter(IFilterMapper2* pMapper, const AMOVIESETUP_FILTER& setup, BOOL bRegister) {
  HRESULT hr = pMapper->UnregisterFilter(NULL, NULL, *setup.clsID);
  if (bRegister) {
    REGFILTER2 rf2;
    ZeroMemory(&rf2, sizeof(rf2));
    rf2.dwVersion = 1;
    rf2.dwMerit = setup.dwMerit;
    rf2.cPins = setup.nPins;
    rf2.rgPins = setup.lpPin;
    hr = pMapper->RegisterFilter(*setup.clsID, setup.strName, NULL, NULL, NULL, &rf2);
  }
  return hr;
}

// The same through the older mapper, which takes the pins and their types one call at a time.
HRESULT SetupFilter(IFilterMapper* pMapper, const AMOVIESETUP_FILTER& setup, BOOL bRegister) {
  HRESULT hr = pMapper->UnregisterFilter(*setup.clsID);
  if (!bRegister) return hr;
  hr = pMapper->RegisterFilter(*setup.clsID, setup.strName, setup.dwMerit);
  for (UINT p = 0; SUCCEEDED(hr) && p < setup.nPins; ++p) {
    const AMOVIESETUP_PIN& pin = setup.lpPin[p];
    hr = pMapper->RegisterPin(*setup.clsID, pin.strName, pin.bRendered, pin.bOutput, pin.bZero,
                              pin.bMany, pin.clsConnectsToFilter ? *pin.clsConnectsToFilter : CLSID_NULL,
                              pin.strConnectsToPin);
    for (UINT t = 0; SUCCEEDED(hr) && t < pin.nMediaTypes; ++t) {
      const AMOVIESETUP_MEDIATYPE& type = pin.lpMediaType[t];
      hr = pMapper->RegisterPinType(*setup.clsID, pin.strName, *type.clsMajorType, *type.clsMinorType);
    }
  }
  return hr;
}

template <class TMapper>
HRESULT SetupAllFilters(TMapper* pMapper, BOOL bRegister) {
  for (int i = 0; i < g_cTemplates; ++i) {
    const AMOVIESETUP_FILTER* pSetup = g_Templates[i].m_pAMovieSetup_Filter;
    if (pSetup == NULL) continue;
    HRESULT hr = SetupFilter(pMapper, *pSetup, bRegister);
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) hr = S_OK;  // nothing to remove
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT SetupAllFiltersThroughMapper(BOOL bRegister) {
  // Counted: the caller may or may not have entered an apartment (regsvr32 has; a host calling
  // the export directly may not). A thread already in the other apartment keeps it.
  const HRESULT hrCo = CoInitialize(NULL);
  HRESULT hr;
  CComRef<IFilterMapper2> mapper2;
  hr = CoCreateInstance(CLSID_FilterMapper2, NULL, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                        reinterpret_cast<void**>(&mapper2));
  if (SUCCEEDED(hr)) {
    hr = SetupAllFilters(mapper2.Get(), bRegister);
  } else {
    CComRef<IFilterMapper> mapper;
    hr = CoCreateInstance(CLSID_FilterMapper, NULL, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                          reinterpret_cast<void**>(&mapper));
    if (SUCCEEDED(hr)) hr = SetupAllFilters(mapper.Get(), bRegister);
  }
  mapper2.Release();
  if (SUCCEEDED(hrCo)) CoUninitialize();
  return hr;
}

}  // namespace

HRESULT KitGetModuleFileName(HMODULE hModule, WCHAR* pszPath, DWORD cchPath) {
  if (pszPath == NULL || cchPath == 0) return E_POINTER;
  SetLastError(ERROR_SUCCESS);
  const DWORD cch = GetModuleFileNameW(hModule, pszPath, cchPath);
  if (cch == 0) {
    pszPath[0] = L'\0';
    return HResultFromLastError();
  }
  // A full buffer means the path was cut to fit (and, on older systems, left unterminated).
  if (cch >= cchPath) {
    pszPath[0] = L'\0';
    return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  }
  return S_OK;
}

STDAPI AMovieDllRegisterServer2(BOOL bRegister) {
  WCHAR* pszModulePath = new (std::nothrow) WCHAR[kcchModulePath];
  if (pszModulePath == NULL) return E_OUTOFMEMORY;
  HRESULT hr = KitGetModuleFileName(g_hInst, pszModulePath, kcchModulePath);
  if (SUCCEEDED(hr) && bRegister) hr = RegisterAllServers(pszModulePath);
  if (SUCCEEDED(hr)) hr = SetupAllFiltersThroughMapper(bRegister);
  if (SUCCEEDED(hr) && !bRegister) hr = UnregisterAllServers();
  delete[] pszModulePath;
  return hr;
}
