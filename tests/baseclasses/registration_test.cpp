/*
 * Registers and unregisters the program's own classes through AMovieDllRegisterServer2 and reads
 * the outcome back from HKEY_CLASSES_ROOT. The helpers build the key paths and turn registry
 * values into strings that the tests compare. The fixture's tests share the real registry, so each
 * one depends on the TearDown of the one before it. KitGetModuleFileName is tested apart from the
 * fixture, because it needs no registration.
 */
#include "baseclasses/registration.h"

#include <gtest/gtest.h>

#include <dshow.h>
#include <string.h>
#include <wchar.h>

#include <string>
#include <vector>

#include "baseclasses/dll_entry.h"
#include "tests/baseclasses/kit_test_templates.h"

// The test program registers its own table's classes: HKCR\CLSID\{...} for both templates, the
// mapper entry for the one with setup data. Every test leaves them unregistered.

namespace {

// A GUID in braces takes 38 characters and a terminator, 39 in all, so 40 is enough.
std::wstring GuidText(REFGUID guid) {
  WCHAR sz[40] = {0};
  StringFromGUID2(guid, sz, 40);
  return sz;
}

std::wstring ClassKey(REFCLSID clsid) { return L"CLSID\\" + GuidText(clsid); }

// Where the mapper keeps a filter of its default category.
std::wstring MapperKey(REFCLSID clsid) {
  return L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\" + GuidText(clsid);
}

// Any failure to open the key counts as absent, not only a missing key.
bool KeyExists(const std::wstring& path) {
  HKEY hKey = NULL;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
  RegCloseKey(hKey);
  return true;
}

// The value's bytes, or nothing when it cannot be read.
std::vector<BYTE> ReadValue(const std::wstring& path, LPCWSTR pszName, DWORD* pdwType = NULL) {
  HKEY hKey = NULL;
  std::vector<BYTE> bytes;
  // On this return *pdwType is left as the caller set it, which is why ReadString starts its own
  // at 0.
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) return bytes;
  DWORD dwType = 0;
  DWORD cb = 0;
  // The first query asks only for the size, so that the buffer can be made to fit before the
  // second one fetches the data.
  if (RegQueryValueExW(hKey, pszName, NULL, &dwType, NULL, &cb) == ERROR_SUCCESS && cb > 0) {
    bytes.resize(cb);
    if (RegQueryValueExW(hKey, pszName, NULL, &dwType, bytes.data(), &cb) != ERROR_SUCCESS) bytes.clear();
  }
  RegCloseKey(hKey);
  if (pdwType) *pdwType = dwType;
  return bytes;
}

std::wstring ReadString(const std::wstring& path, LPCWSTR pszName) {
  DWORD dwType = 0;
  std::vector<BYTE> bytes = ReadValue(path, pszName, &dwType);
  // Without the size check, an empty value would make the length below 0 - 1, which wraps to a
  // huge count.
  if (dwType != REG_SZ || bytes.size() < sizeof(WCHAR)) return L"<missing>";
  // The stored size includes the terminator, which is dropped: with two-byte WCHARs, "Both" is 10
  // bytes, and 10 / 2 - 1 = 4 characters.
  return std::wstring(reinterpret_cast<const WCHAR*>(bytes.data()), bytes.size() / sizeof(WCHAR) - 1);
}

std::wstring ModulePath() {
  std::vector<WCHAR> path(32768);
  // EXPECT rather than ASSERT, because ASSERT can only be used in a function that returns void.
  EXPECT_EQ(S_OK, KitGetModuleFileName(g_hInst, path.data(), static_cast<DWORD>(path.size())));
  return path.data();
}

class RegistrationTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ends a test early. After a test that has already unregistered, it
  // relies on a repeated call returning S_OK.
  void TearDown() override { EXPECT_EQ(S_OK, AMovieDllRegisterServer2(FALSE)); }
};

}  // namespace

TEST_F(RegistrationTest, RegisterWritesClassKeysAndTheMapperEntry) {
  ASSERT_EQ(S_OK, AMovieDllRegisterServer2(TRUE));

  const std::wstring classKey = ClassKey(CLSID_KitTestObject);
  // A NULL value name reads the key's default value.
  EXPECT_EQ(L"Kit Test Object", ReadString(classKey, NULL));
  EXPECT_EQ(ModulePath(), ReadString(classKey + L"\\InprocServer32", NULL));
  EXPECT_EQ(L"Both", ReadString(classKey + L"\\InprocServer32", L"ThreadingModel"));
  EXPECT_EQ(L"Kit Test Failing", ReadString(ClassKey(CLSID_KitTestFailing), NULL))
      << "every template gets its class key";

  const std::wstring mapperKey = MapperKey(CLSID_KitTestObject);
  EXPECT_EQ(L"Kit Test Object", ReadString(mapperKey, L"FriendlyName"));
  // FilterData starts with the version and the merit.
  const std::vector<BYTE> filterData = ReadValue(mapperKey, L"FilterData");
  // The merit is read from bytes 4 to 7, so a shorter value has to stop the test here.
  ASSERT_GE(filterData.size(), 8u);
  DWORD dwMerit = 0;
  memcpy(&dwMerit, filterData.data() + 4, sizeof(dwMerit));
  EXPECT_EQ(static_cast<DWORD>(MERIT_NORMAL), dwMerit);
  EXPECT_FALSE(KeyExists(MapperKey(CLSID_KitTestFailing))) << "no setup data, no mapper entry";

  // This call finds the keys of the first one still in place and must succeed all the same.
  EXPECT_EQ(S_OK, AMovieDllRegisterServer2(TRUE)) << "registering again replaces the entries";
  EXPECT_TRUE(KeyExists(mapperKey));
}

TEST_F(RegistrationTest, UnregisterRemovesEverythingAndMayBeRepeated) {
  ASSERT_EQ(S_OK, AMovieDllRegisterServer2(TRUE));
  ASSERT_EQ(S_OK, AMovieDllRegisterServer2(FALSE));
  EXPECT_FALSE(KeyExists(ClassKey(CLSID_KitTestObject)));
  EXPECT_FALSE(KeyExists(ClassKey(CLSID_KitTestFailing)));
  EXPECT_FALSE(KeyExists(MapperKey(CLSID_KitTestObject)));
  EXPECT_EQ(S_OK, AMovieDllRegisterServer2(FALSE)) << "nothing left to remove is no failure";
}

TEST(KitGetModuleFileNameTest, APathThatDoesNotFitIsAnErrorNeverCutShort) {
  std::vector<WCHAR> full(32768);
  ASSERT_EQ(S_OK, KitGetModuleFileName(NULL, full.data(), static_cast<DWORD>(full.size())));
  const DWORD cchPath = static_cast<DWORD>(wcslen(full.data()));
  // Keeps the cases below valid: a buffer of 1 is really too small, and cchPath / 2 is at least 1,
  // since a length of 0 gives E_POINTER instead.
  ASSERT_GT(cchPath, 1u);

  // The terminator needs room too. For a path of 60 characters, 61 succeeds, while 60, 30 and 1
  // fail.
  const struct {
    DWORD cchBuffer;
    HRESULT hr;
  } kCases[] = {{cchPath + 1, S_OK},
                {cchPath, HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)},
                {cchPath / 2, HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)},
                {1, HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)}};
  for (const auto& c : kCases) {
    std::vector<WCHAR> buffer(c.cchBuffer + 1, L'#');
    EXPECT_EQ(c.hr, KitGetModuleFileName(NULL, buffer.data(), c.cchBuffer)) << c.cchBuffer;
    // A failed call must leave an empty string, not a shortened path. The filler and the bounded
    // wcsnlen make a missing terminator show up as a wrong string instead of a read past the
    // buffer.
    EXPECT_EQ(SUCCEEDED(c.hr) ? std::wstring(full.data()) : std::wstring(), std::wstring(buffer.data(), wcsnlen(buffer.data(), c.cchBuffer)))
        << c.cchBuffer;
  }
  WCHAR sz[4];
  EXPECT_EQ(E_POINTER, KitGetModuleFileName(NULL, NULL, 10));
  EXPECT_EQ(E_POINTER, KitGetModuleFileName(NULL, sz, 0));
}
