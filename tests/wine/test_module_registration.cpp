// The module's self-registration as the platform runs it: regsvr32 in a process of its own, the
// registry read back as COM and the filter mapper read it, and CoCreateInstance through the
// registration. Every test leaves the module unregistered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quenVantrel.h"
#include "tests/support/module_loader.h"
#include "tests/support/module_registry.h"

namespace {

class ModuleRegistrationTest : public ModuleUnderTestFixture {
 protected:
  ModuleRegistrationTest() : ModuleUnderTestFixture(VT_MODULE_PATH) {}

  void SetUp() override {
    ModuleUnderTestFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(0u, Regsvr32(L"/u /s")) << "a registration left behind could not be removed";
  }

  void TearDown() override {
    EXPECT_EQ(0u, Regsvr32(L"/u /s"));
    CoFreeUnusedLibraries();
    ModuleUnderTestFixture::TearDown();
  }

  // regsvr32 <switches> "<module>", to its end; its exit code (0: done, 3: not loadable, 4: an
  // entry point missing, 5: the entry point failed), or ~0 when it could not be run.
  DWORD Regsvr32(const std::wstring& switches) {
    std::wstring commandLine = L"regsvr32.exe " + switches + L" \"" + m_Module.FullPath() + L"\"";
    std::vector<WCHAR> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(NULL, buffer.data(), NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                        &process)) {
      ADD_FAILURE() << "CreateProcessW(regsvr32) failed, error " << GetLastError();
      return ~0u;
    }
    CloseHandle(process.hThread);
    DWORD dwExit = ~0u;
    if (WaitForSingleObject(process.hProcess, kGenerousWaitMs) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "regsvr32 " << std::string(switches.begin(), switches.end())
                    << " did not end within " << kGenerousWaitMs << " ms";
      TerminateProcess(process.hProcess, 1);
    } else {
      GetExitCodeProcess(process.hProcess, &dwExit);
    }
    CloseHandle(process.hProcess);
    return dwExit;
  }
};

TEST_F(ModuleRegistrationTest, Regsvr32RegistersTheClassAndTheMapperEntry) {
  ASSERT_EQ(0u, Regsvr32(L"/s"));
  EXPECT_TRUE(FilterIsRegistered(m_Module.FullPath()));
}

TEST_F(ModuleRegistrationTest, UnregisteringRemovesTheClassKeyAndRegisteringAgainWorks) {
  ASSERT_EQ(0u, Regsvr32(L"/s"));
  ASSERT_EQ(0u, Regsvr32(L"/u /s"));
  EXPECT_TRUE(FilterIsUnregistered());
  EXPECT_EQ(0u, Regsvr32(L"/u /s")) << "unregistering what is gone is no failure";

  ASSERT_EQ(0u, Regsvr32(L"/s"));
  EXPECT_TRUE(FilterIsRegistered(m_Module.FullPath()));
}

// COM looks for an in-process server in the registry view of the process that loads it, which
// has the module's bitness: a 64-bit module's class key is in the 64-bit view and not under
// Wow6432Node, where a 64-bit host would never find it.
TEST_F(ModuleRegistrationTest, Regsvr32WritesTheClassKeyInTheViewOfTheModulesBitness) {
  ASSERT_EQ(0u, Regsvr32(L"/s"));
  const std::wstring classKey = ClassKeyPath(CLSID_VantrelSplitter);
  const bool b64BitModule = sizeof(void*) == 8;
  EXPECT_TRUE(KeyExistsInView(classKey, b64BitModule ? KEY_WOW64_64KEY : KEY_WOW64_32KEY));
  if (b64BitModule) {
    EXPECT_FALSE(KeyExistsInView(classKey, KEY_WOW64_32KEY)) << "registered for 32-bit hosts";
  }
}

// "Both": the filter is made in this multithreaded apartment, not behind a proxy.
TEST_F(ModuleRegistrationTest, CoCreateInstanceFindsTheFilterThroughTheRegistration) {
  CComRef<IBaseFilter> pFilter;
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CreateFilterThroughCom(&pFilter));
  ASSERT_EQ(0u, Regsvr32(L"/s"));
  EXPECT_TRUE(ComCreatesTheFilterOf(m_Module));
  ASSERT_EQ(0u, Regsvr32(L"/u /s"));
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CreateFilterThroughCom(&pFilter));
}

}  // namespace
