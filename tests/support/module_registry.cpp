/*
 * Reads back registry keys and values under HKEY_CLASSES_ROOT and compares them with what a
 * registered filter should have there. CReadKey does the reading, StringValueIs turns one string
 * comparison into a test result, and the public checks chain such results, stopping at the first
 * difference so that the message names it. ComCreatesTheFilterOf goes further and makes the filter
 * through COM, using the module's own object count to tell where the object came from.
 */
#include "tests/support/module_registry.h"

#include <objbase.h>
#include <stdio.h>
#include <string.h>

#include <cwctype>

#include "quenVantrel.h"

namespace {

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Owns a key opened for reading under HKEY_CLASSES_ROOT.
class CReadKey {
 public:
  // samView: 0 for the calling process's own registry view, or KEY_WOW64_32KEY / _64KEY.
  explicit CReadKey(const std::wstring& path, REGSAM samView = 0)
      : m_lOpen(RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ | samView, &m_hKey)) {}
  // m_hKey holds a usable handle only after a successful open, so nothing is closed otherwise.
  ~CReadKey() {
    if (m_lOpen == ERROR_SUCCESS) RegCloseKey(m_hKey);
  }
  // A copy would close the same handle a second time.
  CReadKey(const CReadKey&) = delete;
  CReadKey& operator=(const CReadKey&) = delete;

  bool IsOpen() const { return m_lOpen == ERROR_SUCCESS; }

  // The value's type and bytes; false when it cannot be read.
  bool Read(LPCWSTR pszName, DWORD* pdwType, std::vector<BYTE>* pData) const {
    // Lets callers read from a key that failed to open: an absent key gives the same false as an
    // absent value.
    if (!IsOpen()) return false;
    DWORD cb = 0;
    // The first query passes no buffer and only fetches the type and the size in bytes, so the
    // vector can be sized before the second query fills it.
    if (RegQueryValueExW(m_hKey, pszName, NULL, pdwType, NULL, &cb) != ERROR_SUCCESS) return false;
    pData->assign(cb, 0);
    // An empty value counts as read, with pData left empty; there is nothing for a second query to
    // fetch.
    return cb == 0 ||
           RegQueryValueExW(m_hKey, pszName, NULL, pdwType, pData->data(), &cb) == ERROR_SUCCESS;
  }

  // A REG_SZ value without its terminator; false when it is absent or of another type.
  bool ReadString(LPCWSTR pszName, std::wstring* pText) const {
    DWORD dwType = REG_NONE;
    std::vector<BYTE> data;
    // An expandable string (REG_EXPAND_SZ) is turned down here too, even if its text would match.
    if (!Read(pszName, &dwType, &data) || dwType != REG_SZ) return false;
    // The registry counts bytes and stores whatever terminators the writer included, so the size
    // is divided down to characters and all trailing nulls are stripped. With 2-byte characters,
    // "Both" stored with its terminator is 10 bytes, read as 5 characters and trimmed to 4.
    std::wstring text(reinterpret_cast<const WCHAR*>(data.data()), data.size() / sizeof(WCHAR));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    *pText = text;
    return true;
  }

 private:
  // Must stay declared before m_lOpen. Members are initialised in declaration order, and m_lOpen's
  // initialiser writes the opened handle through &m_hKey; the other way round, the NULL here would
  // overwrite that handle.
  HKEY m_hKey = NULL;
  const LONG m_lOpen;
};

bool SameIgnoringCase(const std::wstring& left, const std::wstring& right) {
  // Equal lengths are settled first, which keeps right[i] in range in the loop.
  if (left.size() != right.size()) return false;
  for (size_t i = 0; i < left.size(); ++i) {
    if (std::towlower(left[i]) != std::towlower(right[i])) return false;
  }
  return true;
}

// Success when the string value of the key at path reads pszExpected.
testing::AssertionResult StringValueIs(const std::wstring& path, LPCWSTR pszName,
                                       const std::wstring& expected, bool bIgnoreCase = false) {
  // A NULL name means the key's default value, both in this text and in the query itself.
  const std::string where =
      "HKCR\\" + Narrow(path) + " value " + (pszName != NULL ? Narrow(pszName) : "(default)");
  CReadKey key(path);
  if (!key.IsOpen())
    return testing::AssertionFailure() << "HKCR\\" << Narrow(path) << " is missing";
  std::wstring text;
  if (!key.ReadString(pszName, &text)) {
    return testing::AssertionFailure() << where << " is missing or not REG_SZ";
  }
  const bool bSame = bIgnoreCase ? SameIgnoringCase(text, expected) : text == expected;
  if (!bSame) {
    return testing::AssertionFailure()
           << where << " is \"" << Narrow(text) << "\", expected \"" << Narrow(expected) << "\"";
  }
  return testing::AssertionSuccess();
}

std::string Hex(DWORD dw) {
  // Room for "0x", 8 digits and the terminator, 11 bytes in all; 0x00600000 prints with its
  // leading zeros.
  char sz[16];
  snprintf(sz, sizeof(sz), "0x%08lx", static_cast<unsigned long>(dw));
  return sz;
}

// Copies with memcpy because the byte buffer promises no DWORD alignment. The caller must have
// checked that cbOffset + 4 bytes are there; the bytes are taken in the machine's own order,
// little-endian on Windows.
DWORD DwordAt(const std::vector<BYTE>& data, size_t cbOffset) {
  DWORD dw = 0;
  memcpy(&dw, data.data() + cbOffset, sizeof(dw));
  return dw;
}

}  // namespace

std::wstring GuidText(REFGUID guid) {
  // The braced form takes 38 characters and a terminator, so 40 is enough and StringFromGUID2 does
  // not fail for lack of room.
  WCHAR sz[40] = {};
  StringFromGUID2(guid, sz, 40);
  return sz;
}

std::wstring ClassKeyPath(REFCLSID clsid) { return L"CLSID\\" + GuidText(clsid); }

std::wstring MapperEntryPath(REFCLSID clsid) {
  return L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\" + GuidText(clsid);
}

bool KeyExists(const std::wstring& path) { return CReadKey(path).IsOpen(); }

bool KeyExistsInView(const std::wstring& path, REGSAM samView) {
  return CReadKey(path, samView).IsOpen();
}

testing::AssertionResult ServerIsRegistered(REFCLSID clsid, LPCWSTR pszName,
                                            const std::wstring& modulePath) {
  const std::wstring classKey = ClassKeyPath(clsid);
  const std::wstring serverKey = classKey + L"\\InprocServer32";
  testing::AssertionResult result = StringValueIs(classKey, NULL, pszName);
  // The last argument ignores case, for the path alone; the name and the threading model must
  // match exactly.
  if (result) result = StringValueIs(serverKey, NULL, modulePath, true);
  if (result) result = StringValueIs(serverKey, L"ThreadingModel", L"Both");
  return result;
}

testing::AssertionResult MapperListsFilter(REFCLSID clsid, LPCWSTR pszName, DWORD dwMerit,
                                           DWORD cPins) {
  const std::wstring entry = MapperEntryPath(clsid);
  testing::AssertionResult result = StringValueIs(entry, L"FriendlyName", pszName);
  // Case is ignored because the hex digits of a class id may be written in either.
  if (result) result = StringValueIs(entry, L"CLSID", GuidText(clsid), true);
  if (!result) return result;

  DWORD dwType = REG_NONE;
  std::vector<BYTE> data;
  // The temporary key lives until the whole condition has been evaluated, so it is open during
  // Read and closed before the data is examined.
  if (!CReadKey(entry).Read(L"FilterData", &dwType, &data) || dwType != REG_BINARY) {
    return testing::AssertionFailure()
           << "HKCR\\" << Narrow(entry) << " value FilterData is missing or not REG_BINARY";
  }
  // Guards the three DwordAt calls below, which need 12 bytes. Longer data is accepted, and what
  // follows the header is not looked at.
  if (data.size() < 3 * sizeof(DWORD)) {
    return testing::AssertionFailure() << "FilterData holds " << data.size() << " bytes only";
  }
  const DWORD dwVersion = DwordAt(data, 0);
  const DWORD dwMeritRead = DwordAt(data, 4);
  const DWORD cPinsRead = DwordAt(data, 8);
  // For the filter's own entry the bytes 02 00 00 00, 00 00 60 00, 00 00 00 00 read as version 2,
  // merit 0x00600000 and 0 pins, which passes.
  if (dwVersion != 2 || dwMeritRead != dwMerit || cPinsRead != cPins) {
    return testing::AssertionFailure()
           << "FilterData: version " << dwVersion << ", merit " << Hex(dwMeritRead) << ", "
           << cPinsRead << " pins; expected version 2, merit " << Hex(dwMerit) << ", " << cPins
           << " pins";
  }
  return testing::AssertionSuccess();
}

namespace {

const WCHAR kFilterName[] = L"Tessor Quen Vantrel";
const DWORD kMeritNormal = 0x00600000;  // MERIT_NORMAL, spelled out: what hosts compare with

}  // namespace

testing::AssertionResult FilterIsRegistered(const std::wstring& modulePath) {
  testing::AssertionResult result =
      ServerIsRegistered(CLSID_VantrelSplitter, kFilterName, modulePath);
  if (result) result = MapperListsFilter(CLSID_VantrelSplitter, kFilterName, kMeritNormal, 0);
  return result;
}

testing::AssertionResult FilterIsUnregistered() {
  if (KeyExists(ClassKeyPath(CLSID_VantrelSplitter))) {
    return testing::AssertionFailure() << "the class key is still there";
  }
  if (KeyExists(MapperEntryPath(CLSID_VantrelSplitter))) {
    return testing::AssertionFailure() << "the mapper still lists the filter";
  }
  return testing::AssertionSuccess();
}

HRESULT CreateFilterThroughCom(IBaseFilter** ppFilter) {
  return CoCreateInstance(CLSID_VantrelSplitter, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          reinterpret_cast<void**>(ppFilter));
}

// Judges by the module's count of living objects, so the caller must hold no object or lock of the
// module when calling: one left over would satisfy the S_FALSE check by itself and fail the S_OK
// check after the release.
testing::AssertionResult ComCreatesTheFilterOf(const CModuleUnderTest& module) {
  CComRef<IBaseFilter> pFilter;
  HRESULT hr = CreateFilterThroughCom(&pFilter);
  if (FAILED(hr)) return Succeeded(hr, "CoCreateInstance(CLSID_VantrelSplitter)");
  CLSID clsid = CLSID_NULL;
  hr = pFilter->GetClassID(&clsid);
  if (hr != S_OK || !IsEqualCLSID(clsid, CLSID_VantrelSplitter)) {
    return testing::AssertionFailure() << "the object made is not the filter: GetClassID gave "
                                       << Narrow(GuidText(clsid)) << ", " << HResultText(hr);
  }
  CComRef<IQuenVantrel> pControl;
  hr = pFilter->QueryInterface(IID_IQuenVantrel, reinterpret_cast<void**>(&pControl));
  if (FAILED(hr)) return Succeeded(hr, "QueryInterface(IQuenVantrel)");
  // Dropped here because it is a reference to the same filter; held until the function returns, it
  // would keep the filter alive past pFilter.Release() and fail the last check.
  pControl.Release();
  // Had COM created the object from another copy of the library, this copy would count no objects
  // and answer S_OK.
  if (module.DllCanUnloadNow() != S_FALSE) {
    return testing::AssertionFailure() << "the filter is not an object of the loaded module";
  }
  pFilter.Release();
  if (module.DllCanUnloadNow() != S_OK) {
    return testing::AssertionFailure() << "the module still counts an object after the release";
  }
  return testing::AssertionSuccess();
}
