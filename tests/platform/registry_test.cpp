// Registry semantics the self-registration code and its tests rely on.
#include <windows.h>
#include <vt_standin.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the Win32 registry calls that self-registration leans on: creating, opening, querying,
// enumerating and deleting keys and values. The tests share one registry, so the fixture resets it
// before and after each of them, and fixed names such as "Key" and "Parent" can recur. A typical
// test takes a handle from Create, works on it through SetString, GetString or the raw API, and
// closes it itself. Open and Subkeys then show what is left in the tree.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { VtStandinResetRegistry(); }
  void TearDown() override { VtStandinResetRegistry(); }

  // Uses EXPECT rather than ASSERT because gtest's fatal assertions need a function returning
  // void. A failed creation is therefore recorded and the test goes on with a NULL handle. The
  // caller owns the returned handle and must close it.
  static HKEY Create(HKEY hParent, LPCWSTR pPath, DWORD* pdwDisposition = nullptr) {
    HKEY hKey = NULL;
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(hParent, pPath, 0, NULL, REG_OPTION_NON_VOLATILE,
                                             KEY_ALL_ACCESS, NULL, &hKey, pdwDisposition))
        << "creating a key";
    return hKey;
  }

  // Serves as an existence probe: the handle is closed at once, so a later delete in the same test
  // is not tried against a key the probe still holds open. The raw error is returned, so tests can
  // tell ERROR_FILE_NOT_FOUND from other failures.
  static LONG Open(HKEY hParent, LPCWSTR pPath) {
    HKEY hKey = NULL;
    const LONG lError = RegOpenKeyExW(hParent, pPath, 0, KEY_READ, &hKey);
    if (lError == ERROR_SUCCESS) RegCloseKey(hKey);
    return lError;
  }

  // The byte count includes the terminating null, as REG_SZ data should: "abcdef" is stored as 7
  // characters, which QueryReportsTheSizeAndRefusesAShortBuffer relies on. A failed ASSERT here
  // leaves this helper but not the calling test.
  static void SetString(HKEY hKey, LPCWSTR pName, const std::wstring& value) {
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(hKey, pName, 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(value.c_str()),
                                            static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))));
  }

  static std::wstring GetString(HKEY hKey, LPCWSTR pName) {
    WCHAR szValue[256] = {};
    // One character is held back from the size offered, and the buffer starts zeroed, so szValue
    // stays terminated even if the stored data has no null of its own.
    DWORD cbValue = sizeof(szValue) - sizeof(WCHAR);
    DWORD dwType = REG_NONE;
    if (RegQueryValueExW(hKey, pName, NULL, &dwType, reinterpret_cast<BYTE*>(szValue), &cbValue) !=
        ERROR_SUCCESS) {
      // Any failed query ends here, including a value too long for the buffer, so the marker means
      // "could not be read" and not strictly "absent".
      return L"<missing>";
    }
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), dwType);
    return szValue;
  }

  static std::vector<std::wstring> Subkeys(HKEY hKey) {
    std::vector<std::wstring> names;
    for (DWORD i = 0;; ++i) {
      WCHAR szName[256];
      // Reset on each pass because RegEnumKeyExW overwrites it with the length of the name it
      // returned, without the null. Carried over, a short name would shrink the room offered to
      // the next one.
      DWORD cchName = 256;
      const LONG lError = RegEnumKeyExW(hKey, i, szName, &cchName, NULL, NULL, NULL, NULL);
      if (lError == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(ERROR_SUCCESS, lError);
      // EXPECT does not stop the loop, and an error that came back for each index would keep it
      // running for ever.
      if (lError != ERROR_SUCCESS) break;
      EXPECT_EQ(wcslen(szName), cchName);
      names.push_back(szName);
    }
    return names;
  }
};

TEST_F(RegistryTest, CreateMakesTheWholePathAndReportsWhetherItWasNew) {
  DWORD dwDisposition = 0;
  HKEY hKey = Create(HKEY_CLASSES_ROOT, L"CLSID\\{X}\\InprocServer32", &dwDisposition);
  EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), dwDisposition);
  RegCloseKey(hKey);
  // This path differs in case and stops one level above the first one. REG_OPENED_EXISTING_KEY
  // thus shows both that lookup ignores case and that the intermediate key was really made.
  hKey = Create(HKEY_CLASSES_ROOT, L"clsid\\{x}", &dwDisposition);
  EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), dwDisposition) << "names ignore case";
  EXPECT_EQ(ERROR_SUCCESS, Open(hKey, L"INPROCSERVER32"));
  RegCloseKey(hKey);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(HKEY_CLASSES_ROOT, L"CLSID\\{Y}"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(HKEY_LOCAL_MACHINE, L"CLSID")) << "the roots are apart";
}

TEST_F(RegistryTest, ValuesKeepTheirTypeAndBytes) {
  HKEY hKey = Create(HKEY_CLASSES_ROOT, L"Key");
  SetString(hKey, NULL, L"Default");
  SetString(hKey, L"ThreadingModel", L"Both");
  const DWORD dwMerit = 0x00600000;
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(hKey, L"Merit", 0, REG_DWORD,
                                          reinterpret_cast<const BYTE*>(&dwMerit), sizeof(dwMerit)));
  EXPECT_EQ(L"Default", GetString(hKey, L""));   // NULL and "" both name the default value
  EXPECT_EQ(L"Both", GetString(hKey, L"threadingmodel"));
  DWORD dwRead = 0, cbRead = sizeof(dwRead), dwType = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(hKey, L"Merit", NULL, &dwType,
                                            reinterpret_cast<BYTE*>(&dwRead), &cbRead));
  EXPECT_EQ(static_cast<DWORD>(REG_DWORD), dwType);
  EXPECT_EQ(dwMerit, dwRead);
  // With no type, data or size pointer the call is a pure existence check.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(hKey, L"Absent", NULL, NULL, NULL, NULL));
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueW(hKey, L"Merit"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueW(hKey, L"Merit"));
  RegCloseKey(hKey);
}

TEST_F(RegistryTest, QueryReportsTheSizeAndRefusesAShortBuffer) {
  HKEY hKey = Create(HKEY_CLASSES_ROOT, L"Key");
  SetString(hKey, NULL, L"abcdef");
  const DWORD cbExpected = 7 * sizeof(WCHAR);
  DWORD cbData = 0;
  // A NULL data pointer with a size pointer asks for the size alone and succeeds.
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(hKey, NULL, NULL, NULL, NULL, &cbData));
  EXPECT_EQ(cbExpected, cbData);
  BYTE buffer[64];
  memset(buffer, 0x5A, sizeof(buffer));
  // Four bytes are too few for the 14 stored. The refused call must still report 14, so that a
  // caller can allocate and retry, and must leave the 0x5A fill as it was.
  cbData = 4;
  EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExW(hKey, NULL, NULL, NULL, buffer, &cbData));
  EXPECT_EQ(cbExpected, cbData);
  for (BYTE b : buffer) ASSERT_EQ(0x5A, b) << "a refused query wrote into the buffer";
  // A data buffer without a size pointer gives the call no limit to write within, so it is an
  // argument error and not ERROR_MORE_DATA.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueExW(hKey, NULL, NULL, NULL, buffer, NULL));
  RegCloseKey(hKey);
}

TEST_F(RegistryTest, DeleteKeyRefusesAKeyWithSubkeysAndDeleteTreeDoesNot) {
  RegCloseKey(Create(HKEY_CLASSES_ROOT, L"CLSID\\{X}\\InprocServer32"));
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyW(HKEY_CLASSES_ROOT, L"CLSID\\{X}"));
  // The refused delete must not have removed part of the subtree.
  EXPECT_EQ(ERROR_SUCCESS, Open(HKEY_CLASSES_ROOT, L"CLSID\\{X}\\InprocServer32"));
  // Deleting from the leaf upwards works, since {X} has no subkeys once InprocServer32 is gone.
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_CLASSES_ROOT, L"CLSID\\{X}\\InprocServer32"));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_CLASSES_ROOT, L"CLSID\\{X}"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyW(HKEY_CLASSES_ROOT, L"CLSID\\{X}"));

  RegCloseKey(Create(HKEY_CLASSES_ROOT, L"CLSID\\{Y}\\InprocServer32"));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CLASSES_ROOT, L"CLSID\\{Y}"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(HKEY_CLASSES_ROOT, L"CLSID\\{Y}"));
  EXPECT_EQ(ERROR_SUCCESS, Open(HKEY_CLASSES_ROOT, L"CLSID")) << "the tree's parent stays";
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteTreeW(HKEY_CLASSES_ROOT, L"CLSID\\{Y}"));
}

TEST_F(RegistryTest, DeleteTreeWithoutASubkeyEmptiesTheKey) {
  HKEY hKey = Create(HKEY_CLASSES_ROOT, L"Key");
  SetString(hKey, L"Value", L"x");
  RegCloseKey(Create(hKey, L"Sub\\Deeper"));
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(hKey, NULL));
  // hKey is still usable here: a NULL subkey clears the contents but keeps the key itself, unlike
  // the named form in the test above.
  EXPECT_TRUE(Subkeys(hKey).empty());
  EXPECT_EQ(L"<missing>", GetString(hKey, L"Value"));
  EXPECT_EQ(ERROR_SUCCESS, Open(HKEY_CLASSES_ROOT, L"Key"));
  RegCloseKey(hKey);
}

TEST_F(RegistryTest, AnOpenKeyThatIsDeletedRefusesFurtherUse) {
  HKEY hKey = Create(HKEY_CLASSES_ROOT, L"Parent\\Child");
  // hKey stays open on Child while the tree above it is removed, which leaves a live handle to a
  // deleted key.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CLASSES_ROOT, L"Parent"));
  EXPECT_EQ(ERROR_KEY_DELETED, RegSetValueExW(hKey, L"v", 0, REG_BINARY, NULL, 0));
  HKEY hSub = NULL;
  EXPECT_EQ(ERROR_KEY_DELETED, RegCreateKeyExW(hKey, L"Sub", 0, NULL, 0, KEY_ALL_ACCESS, NULL, &hSub, NULL));
  // A deleted key's handle still has to be closed, and that succeeds exactly once; the second
  // close finds the handle already gone.
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(hKey));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(hKey));
}

TEST_F(RegistryTest, SubkeysEnumerateInCaseInsensitiveOrderWithTheirOwnSpelling) {
  HKEY hKey = Create(HKEY_CLASSES_ROOT, L"Parent");
  // The names are created out of order, and an ordinal case-sensitive sort would put "GAMMA"
  // before "beta", so neither creation order nor plain code order passes.
  for (LPCWSTR pName : {L"beta", L"Alpha", L"GAMMA"}) RegCloseKey(Create(hKey, pName));
  EXPECT_EQ((std::vector<std::wstring>{L"Alpha", L"beta", L"GAMMA"}), Subkeys(hKey));
  WCHAR szName[4];
  DWORD cchName = 4;   // "Alpha" needs 6 with its terminator
  EXPECT_EQ(ERROR_MORE_DATA, RegEnumKeyExW(hKey, 0, szName, &cchName, NULL, NULL, NULL, NULL));
  RegCloseKey(hKey);
}

TEST_F(RegistryTest, BadArgumentsAndHandlesAreRefused) {
  HKEY hKey = NULL;
  const HKEY hBogus = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x12345678));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegOpenKeyExW(hBogus, L"x", 0, KEY_READ, &hKey));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegCreateKeyExW(HKEY_CLASSES_ROOT, L"x", 0, NULL, 0, KEY_ALL_ACCESS,
                                                     NULL, NULL, NULL));
  // A path may not begin with a backslash, and the error differs from the one for a missing output
  // pointer.
  EXPECT_EQ(ERROR_BAD_PATHNAME, RegCreateKeyExW(HKEY_CLASSES_ROOT, L"\\x", 0, NULL, 0, KEY_ALL_ACCESS,
                                                NULL, &hKey, NULL));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegDeleteKeyW(HKEY_CLASSES_ROOT, NULL));
  // Closing a predefined root reports success, so code that closes whatever handle it was given
  // needs no special case.
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_CLASSES_ROOT));
}

}  // namespace
