// The module under test, loaded the way a host loads it: by path with LoadLibraryW (on Linux the
// stand-in's, which opens the shared library), its exports looked up by name. Nothing of the
// module is linked into the test program, so the module's copy of the base classes keeps its own
// object and lock counts, exactly as inside a host.
//     CModuleUnderTest module(VT_MODULE_PATH);
//     ASSERT_TRUE(module.Load());
//     CComRef<IBaseFilter> pFilter;
//     ASSERT_EQ(S_OK, module.CreateFilter(&pFilter));
#pragma once

#include <windows.h>
#include <objbase.h>
#include <strmif.h>

#include <gtest/gtest.h>

#include <string>

#include "baseclasses/com_base.h"
#include "tests/support/graph_helpers.h"

class CModuleUnderTest {
 public:
  explicit CModuleUnderTest(LPCWSTR pszPath);
  ~CModuleUnderTest();  // FreeLibrary, when loaded
  CModuleUnderTest(const CModuleUnderTest&) = delete;
  CModuleUnderTest& operator=(const CModuleUnderTest&) = delete;

  // LoadLibraryW, then every export by name; a failure names the path or the missing export.
  // Loading twice is a failure.
  testing::AssertionResult Load();
  HMODULE Handle() const { return m_hModule; }
  // GetModuleFileNameW of the loaded module: the path registration must write.
  std::wstring FullPath() const;

  // The exports, called through the pointers Load found. Before Load: E_UNEXPECTED.
  HRESULT CreateObject(REFCLSID rclsid, void* pReserved, void** ppv) const;
  HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) const;
  HRESULT DllCanUnloadNow() const;
  HRESULT DllRegisterServer() const;
  HRESULT DllUnregisterServer() const;

  // CreateObject(CLSID_VantrelSplitter, NULL, ppFilter): a filter with one reference.
  HRESULT CreateFilter(IBaseFilter** ppFilter) const;

 private:
  typedef HRESULT(STDAPICALLTYPE* CreateObjectFn)(REFCLSID, void*, void**);
  typedef HRESULT(STDAPICALLTYPE* GetClassObjectFn)(REFCLSID, REFIID, void**);
  typedef HRESULT(STDAPICALLTYPE* NoArgumentFn)();

  // GetProcAddress cast to the export's type; NULL when absent.
  template <class Fn>
  Fn Export(const char* pszName) const {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m_hModule, pszName)));
  }

  const std::wstring m_path;
  HMODULE m_hModule = NULL;
  CreateObjectFn m_pfnCreateObject = NULL;
  GetClassObjectFn m_pfnGetClassObject = NULL;
  NoArgumentFn m_pfnCanUnloadNow = NULL;
  NoArgumentFn m_pfnRegisterServer = NULL;
  NoArgumentFn m_pfnUnregisterServer = NULL;
};

// The base fixture of tests that load the module: a multithreaded apartment and the module
// loaded from pszPath, as a host has them. TearDown (call it last from a derived TearDown)
// expects DllCanUnloadNow to answer S_OK: whatever the test made of the module's objects, it let
// go of all of them, on every path.
class ModuleUnderTestFixture : public testing::Test {
 protected:
  explicit ModuleUnderTestFixture(LPCWSTR pszPath) : m_Module(pszPath) {}

  void SetUp() override;
  void TearDown() override;

  // The module's class factory for the filter, with its one reference:
  //     CComRef<IClassFactory> pFactory;
  //     ASSERT_TRUE(GetFactory(&pFactory));
  testing::AssertionResult GetFactory(IClassFactory** ppFactory);

  CComApartment m_Com;
  CModuleUnderTest m_Module;
};
