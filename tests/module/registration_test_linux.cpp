// DllRegisterServer and DllUnregisterServer against the stand-in's registry and filter mapper,
// and creation through the registration. (Under Wine the Wine suite does the same through
// regsvr32.)
#include <vt_standin.h>

#include <gtest/gtest.h>

#include "tests/module/module_fixture.h"
#include "tests/support/module_registry.h"

namespace {

class RegistrationTest : public ModuleTest {
 protected:
  void SetUp() override {
    VtStandinResetRegistry();
    ModuleTest::SetUp();
  }

  void TearDown() override {
    // The stand-in keeps a server it loaded for CoCreateInstance until it is found idle.
    CoFreeUnusedLibraries();
    VtStandinResetRegistry();
    ModuleTest::TearDown();
  }
};

TEST_F(RegistrationTest, RegisteringWritesTheClassAndTheMapperEntry) {
  ASSERT_EQ(0x00600000u, static_cast<DWORD>(MERIT_NORMAL));
  ASSERT_EQ(S_OK, m_Module.DllRegisterServer());
  EXPECT_TRUE(FilterIsRegistered(m_Module.FullPath()));
}

TEST_F(RegistrationTest, RegistrationRoundTrips) {
  ASSERT_EQ(S_OK, m_Module.DllRegisterServer());
  ASSERT_EQ(S_OK, m_Module.DllUnregisterServer());
  EXPECT_TRUE(FilterIsUnregistered());
  EXPECT_EQ(S_OK, m_Module.DllUnregisterServer()) << "unregistering what is gone is no failure";

  ASSERT_EQ(S_OK, m_Module.DllRegisterServer());
  EXPECT_TRUE(FilterIsRegistered(m_Module.FullPath()));
  EXPECT_EQ(S_OK, m_Module.DllRegisterServer()) << "registering again replaces the entries";
  EXPECT_TRUE(FilterIsRegistered(m_Module.FullPath()));
  ASSERT_EQ(S_OK, m_Module.DllUnregisterServer());
  EXPECT_TRUE(FilterIsUnregistered());
}

TEST_F(RegistrationTest, CoCreateInstanceFindsTheModuleThroughTheRegistration) {
  CComRef<IBaseFilter> pFilter;
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CreateFilterThroughCom(&pFilter));
  ASSERT_EQ(S_OK, m_Module.DllRegisterServer());
  EXPECT_TRUE(ComCreatesTheFilterOf(m_Module));
  ASSERT_EQ(S_OK, m_Module.DllUnregisterServer());
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CreateFilterThroughCom(&pFilter));
}

// The filter describes no setup data of its own: the module's exports are the only way in.
TEST_F(RegistrationTest, TheFiltersOwnSetupInterfaceRegistersNothing) {
  CComRef<IBaseFilter> pFilter;
  ASSERT_EQ(S_OK, m_Module.CreateFilter(&pFilter));
  CComRef<IAMovieSetup> pSetup;
  ASSERT_EQ(S_OK, pFilter->QueryInterface(IID_IAMovieSetup, reinterpret_cast<void**>(&pSetup)));
  EXPECT_EQ(S_FALSE, pSetup->Register());
  EXPECT_TRUE(FilterIsUnregistered());
  ASSERT_EQ(S_OK, m_Module.DllRegisterServer());
  EXPECT_EQ(S_FALSE, pSetup->Unregister());
  EXPECT_TRUE(FilterIsRegistered(m_Module.FullPath()));
}

}  // namespace
