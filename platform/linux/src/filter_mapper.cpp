/*
 * Registers and removes filters and filter categories as keys under HKEY_CLASSES_ROOT. Both mapper
 * interfaces end in the same helpers: InstanceKeyPath picks the key, EncodeFilterData turns a
 * filter's description into bytes, and WriteInstanceEntry stores name, CLSID and data. An entry
 * can be removed only with the category and instance it was registered under, because these form
 * its path. Enumeration, and the older interface's calls for pins and instances, answer E_NOTIMPL.
 */
#include "filter_mapper.h"

#include <string>
#include <vector>

#include "exception_wall.h"
#include "filter_mapper_data.h"

namespace {

// The class manager's own category, under which CreateCategory lists the filter categories.
const wchar_t kCategoryListKey[] = L"CLSID\\{DA4E3DA0-D07D-11D0-BD50-00A0C911CE86}\\Instance\\";

// Owns one open key and closes it on scope exit. Copying is deleted because two owners would close
// the same handle twice. Receive does not close a key already held, so each object takes one key
// only.
class CRegistryKey {
 public:
  CRegistryKey() = default;
  CRegistryKey(const CRegistryKey&) = delete;
  CRegistryKey& operator=(const CRegistryKey&) = delete;
  ~CRegistryKey() {
    if (m_hKey) RegCloseKey(m_hKey);
  }
  HKEY* Receive() { return &m_hKey; }
  HKEY Get() const { return m_hKey; }

 private:
  HKEY m_hKey = NULL;
};

// Registry calls return a Win32 status rather than an HRESULT: 2 (file not found) becomes
// 0x80070002, which FAILED recognises, while a bare 2 would pass as success.
HRESULT FromRegistryStatus(LSTATUS status) {
  return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

std::wstring GuidText(REFGUID guid) {
  // A GUID's text is 38 characters with its braces, 39 with the terminator, so 40 always suffices
  // and the call's result needs no check.
  WCHAR szGuid[40] = {};
  StringFromGUID2(guid, szGuid, 40);
  return szGuid;
}

// A NULL category means the legacy filter category, and a NULL instance means the filter's own
// CLSID text. Registering and unregistering both build their path here, so equal arguments reach
// the same key.
std::wstring InstanceKeyPath(const CLSID* pclsidCategory, LPCOLESTR szInstance,
                             REFCLSID clsidFilter) {
  return L"CLSID\\" + GuidText(pclsidCategory ? *pclsidCategory : CLSID_LegacyAmFilterCategory) +
         L"\\Instance\\" + (szInstance ? std::wstring(szInstance) : GuidText(clsidFilter));
}

HRESULT SetValue(HKEY hKey, LPCWSTR pValueName, DWORD dwType, const void* pData, size_t cbData) {
  return FromRegistryStatus(RegSetValueExW(hKey, pValueName, 0, dwType,
                                           static_cast<const BYTE*>(pData), DWORD(cbData)));
}

HRESULT SetString(HKEY hKey, LPCWSTR pValueName, const std::wstring& text) {
  // REG_SZ data counts the terminator, and the size is in bytes: a GUID's text is stored as 39 *
  // sizeof(WCHAR).
  return SetValue(hKey, pValueName, REG_SZ, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
}

// One entry of a category: its key with "FriendlyName", "CLSID" and the entry's own value.
// A write that fails part-way leaves no entry behind.
struct CInstanceEntry {
  std::wstring keyPath;
  LPCWSTR pFriendlyName;
  CLSID clsid;
  LPCWSTR pDataName;
  DWORD dwDataType;
  std::vector<BYTE> data;
};

HRESULT WriteInstanceEntry(const CInstanceEntry& entry) {
  HRESULT hr;
  {
    // The inner scope closes the key before the clean-up below deletes it. The delete's own result
    // is dropped, so the caller gets the error that stopped the write.
    CRegistryKey key;
    hr = FromRegistryStatus(RegCreateKeyExW(HKEY_CLASSES_ROOT, entry.keyPath.c_str(), 0, NULL,
                                            REG_OPTION_NON_VOLATILE, KEY_WRITE, NULL,
                                            key.Receive(), NULL));
    if (FAILED(hr)) return hr;
    hr = SetString(key.Get(), L"FriendlyName", entry.pFriendlyName);
    if (SUCCEEDED(hr)) hr = SetString(key.Get(), L"CLSID", GuidText(entry.clsid));
    if (SUCCEEDED(hr)) {
      hr = SetValue(key.Get(), entry.pDataName, entry.dwDataType, entry.data.data(),
                    entry.data.size());
    }
  }
  if (FAILED(hr)) RegDeleteKeyW(HKEY_CLASSES_ROOT, entry.keyPath.c_str());
  return hr;
}

// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when there is no such entry, which self-registration
// takes as "nothing to remove".
HRESULT DeleteInstanceEntry(const std::wstring& keyPath) {
  return FromRegistryStatus(RegDeleteKeyW(HKEY_CLASSES_ROOT, keyPath.c_str()));
}

HRESULT RegisterFilterEntry(REFCLSID clsidFilter, LPCWSTR Name, const CLSID* pclsidCategory,
                            LPCOLESTR szInstance, const REGFILTER2& rf2) {
  if (!Name) return E_POINTER;
  CInstanceEntry entry{InstanceKeyPath(pclsidCategory, szInstance, clsidFilter), Name,
                       clsidFilter, L"FilterData", REG_BINARY, {}};
  // Encoding comes before any registry access, so a description that cannot be encoded leaves an
  // entry already under this path untouched.
  const HRESULT hr = EncodeFilterData(rf2, &entry.data);
  if (FAILED(hr)) return hr;
  return WriteInstanceEntry(entry);
}

}  // namespace

HRESULT CFilterMapper::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = NULL;
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;
  CFilterMapper* pMapper = new (std::nothrow) CFilterMapper;
  if (!pMapper) return E_OUTOFMEMORY;
  const HRESULT hr = pMapper->QueryInterface(riid, ppv);
  // Drops the creation reference. After a successful QueryInterface the caller's reference keeps
  // the mapper alive; after a failed one this call deletes it.
  pMapper->Release();
  return hr;
}

// IUnknown

STDMETHODIMP CFilterMapper::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // IUnknown is always answered with the IFilterMapper2 pointer, since COM compares IUnknown
  // pointers to tell whether two interfaces belong to one object. The two mapper interfaces are
  // separate bases, so each needs its own cast.
  if (riid == IID_IUnknown || riid == IID_IFilterMapper2) {
    *ppv = static_cast<IFilterMapper2*>(this);
  } else if (riid == IID_IFilterMapper) {
    *ppv = static_cast<IFilterMapper*>(this);
  } else {
    *ppv = NULL;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) CFilterMapper::AddRef() { return ++m_cRef; }

STDMETHODIMP_(ULONG) CFilterMapper::Release() {
  // The count is kept in a local because the member no longer exists after the delete.
  const ULONG cRef = --m_cRef;
  if (cRef == 0) delete this;
  return cRef;
}

// IFilterMapper2

STDMETHODIMP CFilterMapper::CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit,
                                           LPCWSTR Description) {
  if (!Description) return E_POINTER;
  return GuardedCall([&]() -> HRESULT {
    // The merit is stored as its raw bytes in the machine's order, as REG_DWORD expects:
    // 0x00200000 on a little-endian machine gives 00 00 20 00. The vector copies them, so nothing
    // points at the parameter afterwards.
    const BYTE* pMerit = reinterpret_cast<const BYTE*>(&dwCategoryMerit);
    return WriteInstanceEntry(CInstanceEntry{kCategoryListKey + GuidText(clsidCategory),
                                             Description, clsidCategory, L"Merit", REG_DWORD,
                                             std::vector<BYTE>(pMerit, pMerit + sizeof(DWORD))});
  });
}

STDMETHODIMP CFilterMapper::UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                             REFCLSID Filter) {
  return GuardedCall([&]() -> HRESULT {
    return DeleteInstanceEntry(InstanceKeyPath(pclsidCategory, szInstance, Filter));
  });
}

STDMETHODIMP CFilterMapper::RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name,
                                           IMoniker** ppMoniker, const CLSID* pclsidCategory,
                                           LPCOLESTR szInstance, const REGFILTER2* prf2) {
  if (!prf2) return E_POINTER;
  // The stand-in has no monikers: reporting success without the moniker the caller asked for
  // would hand it a NULL it did not expect.
  if (ppMoniker) return E_NOTIMPL;
  return GuardedCall([&]() -> HRESULT {
    return RegisterFilterEntry(clsidFilter, Name, pclsidCategory, szInstance, *prf2);
  });
}

STDMETHODIMP CFilterMapper::EnumMatchingFilters(
    IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch, DWORD dwMerit, BOOL bInputNeeded,
    DWORD cInputTypes, const GUID* pInputTypes, const REGPINMEDIUM* pMedIn,
    const CLSID* pPinCategoryIn, BOOL bRender, BOOL bOutputNeeded, DWORD cOutputTypes,
    const GUID* pOutputTypes, const REGPINMEDIUM* pMedOut, const CLSID* pPinCategoryOut) {
  return E_NOTIMPL;
}

// IFilterMapper

STDMETHODIMP CFilterMapper::RegisterFilter(CLSID clsid, LPCWSTR Name, DWORD dwMerit) {
  // Zeroing leaves the pin count at 0 and the pin pointer NULL, so this older form of registration
  // records a merit but no pins. The NULL category and instance place the entry in the legacy
  // category under the filter's CLSID.
  REGFILTER2 rf2 = {};
  rf2.dwVersion = 2;
  rf2.dwMerit = dwMerit;
  return GuardedCall([&]() -> HRESULT { return RegisterFilterEntry(clsid, Name, NULL, NULL, rf2); });
}

STDMETHODIMP CFilterMapper::RegisterFilterInstance(CLSID clsid, LPCWSTR Name, CLSID* MRId) {
  return E_NOTIMPL;
}

STDMETHODIMP CFilterMapper::RegisterPin(CLSID Filter, LPCWSTR Name, BOOL bRendered, BOOL bOutput,
                                        BOOL bZero, BOOL bMany, CLSID ConnectsToFilter,
                                        LPCWSTR ConnectsToPin) {
  return E_NOTIMPL;
}

STDMETHODIMP CFilterMapper::RegisterPinType(CLSID clsFilter, LPCWSTR strName, CLSID clsMajorType,
                                            CLSID clsSubType) {
  return E_NOTIMPL;
}

STDMETHODIMP CFilterMapper::UnregisterFilter(CLSID Filter) {
  // Passes the same two NULLs as the three-argument RegisterFilter, and so finds the key that call
  // wrote.
  return UnregisterFilter(NULL, NULL, Filter);
}

STDMETHODIMP CFilterMapper::UnregisterFilterInstance(CLSID MRId) { return E_NOTIMPL; }

STDMETHODIMP CFilterMapper::UnregisterPin(CLSID Filter, LPCWSTR Name) { return E_NOTIMPL; }

STDMETHODIMP CFilterMapper::EnumMatchingFilters(IEnumRegFilters** ppEnum, DWORD dwMerit,
                                                BOOL bInputNeeded, CLSID clsInMaj,
                                                CLSID clsInSub, BOOL bRender, BOOL bOututNeeded,
                                                CLSID clsOutMaj, CLSID clsOutSub) {
  return E_NOTIMPL;
}
