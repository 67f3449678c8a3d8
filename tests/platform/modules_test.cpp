// Module loading: DllMain, exports, module paths.
#include <windows.h>
#include <vt_standin.h>

#include <gtest/gtest.h>

#include <string>

#include "test_module/test_module.h"

namespace {

// Exercises module loading with a test module that leaves its traces in the registry. A test loads
// or frees the module, then reads back what was recorded, which works even after the module is
// gone. The registry is reset before and after each fixture test, so recorded values start absent
// and a refusal flag can't reach the next test. Load counts belong to the process, not the
// fixture, so a test must also free what it loads.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { VtStandinResetRegistry(); }
  void TearDown() override { VtStandinResetRegistry(); }

  // A missing key and a missing value both give 0: dwValue keeps its initial zero when the query
  // fails.
  static DWORD Reported(LPCWSTR pName) {
    HKEY hKey;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, VT_TEST_MODULE_KEY, 0, KEY_READ, &hKey) != ERROR_SUCCESS) {
      return 0;
    }
    DWORD dwValue = 0, cbValue = sizeof(dwValue);
    RegQueryValueExW(hKey, pName, NULL, NULL, reinterpret_cast<BYTE*>(&dwValue), &cbValue);
    RegCloseKey(hKey);
    return dwValue;
  }
};

// Loads are counted per module: the count goes 1, 2, 1, 0, with the attach on the first step and
// the detach on the last.
TEST_F(ModuleTest, DllMainHearsTheFirstLoadAndTheLastFree) {
  HMODULE hFirst = LoadLibraryA(VT_TEST_MODULE_FILE);
  ASSERT_TRUE(hFirst) << GetLastError();
  HMODULE hSecond = LoadLibraryA(VT_TEST_MODULE_FILE);
  EXPECT_EQ(hFirst, hSecond);
  EXPECT_EQ(1u, Reported(VT_TEST_MODULE_ATTACHED));
  ASSERT_TRUE(FreeLibrary(hSecond));
  EXPECT_EQ(0u, Reported(VT_TEST_MODULE_DETACHED)) << "detached while still loaded once";
  ASSERT_TRUE(FreeLibrary(hFirst));
  EXPECT_EQ(1u, Reported(VT_TEST_MODULE_DETACHED));
  EXPECT_FALSE(FreeLibrary(hFirst)) << "a freed module's handle stays invalid";
}

TEST_F(ModuleTest, AModuleThatRefusesToAttachIsUnloaded) {
  HKEY hKey;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, VT_TEST_MODULE_KEY, 0, NULL, 0,
                                           KEY_ALL_ACCESS, NULL, &hKey, NULL));
  // The flag must be in place before the load, because a module can refuse only while it attaches.
  const DWORD dwRefuse = 1;
  RegSetValueExW(hKey, VT_TEST_MODULE_REFUSE, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwRefuse),
                 sizeof(dwRefuse));
  RegCloseKey(hKey);
  // Clears the thread's last error, so a stale code can't satisfy the check after the load.
  SetLastError(0);
  EXPECT_EQ(NULL, LoadLibraryA(VT_TEST_MODULE_FILE));
  EXPECT_EQ(static_cast<DWORD>(ERROR_DLL_INIT_FAILED), GetLastError());
  EXPECT_EQ(1u, Reported(VT_TEST_MODULE_DETACHED)) << "a refused attach is followed by a detach";
}

TEST_F(ModuleTest, GetProcAddressSeesTheModulesOwnExportsOnly) {
  HMODULE hModule = LoadLibraryA(VT_TEST_MODULE_FILE);
  ASSERT_TRUE(hModule);
  EXPECT_NE(nullptr, GetProcAddress(hModule, "DllGetClassObject"));
  SetLastError(0);
  // A plain dlsym also searches the libraries a module depends on and could find this name; the
  // Windows call looks only at the module's own exports.
  EXPECT_EQ(nullptr, GetProcAddress(hModule, "CoCreateInstance")) << "an import is not an export";
  EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError());
  FreeLibrary(hModule);
}

TEST_F(ModuleTest, AMissingModuleIsReportedAsSuch) {
  SetLastError(0);
  EXPECT_EQ(NULL, LoadLibraryW(L"/nonexistent/module.so"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
}

TEST_F(ModuleTest, TheModuleKnowsItsFullPathInsideDllMain) {
  HMODULE hModule = LoadLibraryA(VT_TEST_MODULE_FILE);
  ASSERT_TRUE(hModule);
  WCHAR szPath[MAX_PATH];
  const DWORD cchPath = GetModuleFileNameW(hModule, szPath, MAX_PATH);
  ASSERT_GT(cchPath, 0u);
  EXPECT_EQ(L'/', szPath[0]);
  const std::string expected = VT_TEST_MODULE_FILE;
  // Widening character by character gives the right text only for an ASCII path.
  EXPECT_EQ(std::wstring(expected.begin(), expected.end()), std::wstring(szPath));
  EXPECT_EQ(hModule, GetModuleHandleW(szPath));
  EXPECT_EQ(hModule, GetModuleHandleA("vtStandinTestModule.so"));

  HKEY hKey;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, VT_TEST_MODULE_KEY, 0, KEY_READ, &hKey));
  WCHAR szSeen[MAX_PATH] = {};
  DWORD cbSeen = sizeof(szSeen);
  // The path recorded during the attach must equal the one read after the load, so the loader has
  // to know the module before it calls DllMain.
  RegQueryValueExW(hKey, VT_TEST_MODULE_PATH_SEEN, NULL, NULL, reinterpret_cast<BYTE*>(szSeen), &cbSeen);
  RegCloseKey(hKey);
  EXPECT_EQ(std::wstring(szPath), std::wstring(szSeen));
  FreeLibrary(hModule);
}

TEST_F(ModuleTest, AShortBufferGetsATruncatedTerminatedPath) {
  WCHAR szFull[MAX_PATH];
  const DWORD cchFull = GetModuleFileNameW(NULL, szFull, MAX_PATH);
  ASSERT_GT(cchFull, 2u);
  // A result of MAX_PATH would mean szFull was itself cut short and no use as the reference.
  ASSERT_LT(cchFull, static_cast<DWORD>(MAX_PATH));
  // On a short buffer the result is nSize, not the number of characters copied: size 2 takes one
  // character and a terminator, yet returns 2.
  const struct {
    DWORD nSize;
    DWORD dwResult;
    DWORD cchCopied;
    bool bShort;
  } cases[] = {
      {cchFull + 1, cchFull, cchFull, false},   // exactly enough
      {cchFull, cchFull, cchFull - 1, true},    // no room for the terminator
      {2, 2, 1, true},
      {1, 1, 0, true},
  };
  for (const auto& c : cases) {
    WCHAR szPath[MAX_PATH];
    // The filler exposes stray writes: the character at index nSize must still be '#' after the
    // call.
    wmemset(szPath, L'#', MAX_PATH);
    SetLastError(0);
    EXPECT_EQ(c.dwResult, GetModuleFileNameW(NULL, szPath, c.nSize)) << c.nSize;
    EXPECT_EQ(c.bShort ? static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER) : 0u, GetLastError()) << c.nSize;
    EXPECT_EQ(0, wmemcmp(szFull, szPath, c.cchCopied)) << c.nSize;
    EXPECT_EQ(L'\0', szPath[c.cchCopied]) << c.nSize;
    EXPECT_EQ(L'#', szPath[c.nSize]) << "wrote past the buffer, size " << c.nSize;
  }
  // The narrow call follows the same rule: three characters, a terminator, and a result of 4.
  char szNarrow[4];
  EXPECT_EQ(4u, GetModuleFileNameA(NULL, szNarrow, 4));
  EXPECT_EQ('\0', szNarrow[3]);
}

TEST_F(ModuleTest, UnknownHandlesFail) {
  // Its address is a non-null value that no load returned, so the lookup itself has to reject it.
  int notAModule;
  WCHAR szPath[MAX_PATH];
  SetLastError(0);
  EXPECT_EQ(0u, GetModuleFileNameW(reinterpret_cast<HMODULE>(&notAModule), szPath, MAX_PATH));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
  EXPECT_FALSE(DisableThreadLibraryCalls(reinterpret_cast<HMODULE>(&notAModule)));
  // GetModuleHandleW(NULL) is the running program, a known module, so the same call succeeds here.
  EXPECT_TRUE(DisableThreadLibraryCalls(GetModuleHandleW(NULL)));
  EXPECT_EQ(nullptr, GetModuleHandleW(L"notloaded.so"));
}

TEST(Version, ReportsAWindowsNtPlatform) {
  OSVERSIONINFOW info = {};
  EXPECT_FALSE(GetVersionExW(&info)) << "the size field is checked";
  info.dwOSVersionInfoSize = sizeof(info);
  ASSERT_TRUE(GetVersionExW(&info));
  EXPECT_EQ(static_cast<DWORD>(VER_PLATFORM_WIN32_NT), info.dwPlatformId);
  // GetVersion packs the major version into its lowest byte, so both calls must agree on it.
  EXPECT_EQ(info.dwMajorVersion, GetVersion() & 0xFF);
  EXPECT_EQ(0u, GetVersion() & 0x80000000u);   // NT family
}

}  // namespace
