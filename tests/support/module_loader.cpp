/*
 * Loads a DLL by path, looks up its COM entry points by name and forwards calls through the
 * pointers found. The fixture builds on this: SetUp needs a working apartment before it loads the
 * module, and TearDown asks the module whether any object is still alive while the library is
 * still mapped. The module is unloaded by its destructor, which runs before that of m_Com because
 * m_Com is declared first, so the apartment outlasts the library.
 */
#include "tests/support/module_loader.h"

#include <vector>

#include "quenVantrel.h"

namespace {

// Cuts each wide character down to a char, so only ASCII comes through unchanged; the result goes
// into failure messages, never into a path that is opened.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

}  // namespace

CModuleUnderTest::CModuleUnderTest(LPCWSTR pszPath) : m_path(pszPath) {}

// Also covers a Load that failed on an absent export, since the handle is kept in that case.
CModuleUnderTest::~CModuleUnderTest() {
  if (m_hModule != NULL) FreeLibrary(m_hModule);
}

testing::AssertionResult CModuleUnderTest::Load() {
  if (m_hModule != NULL) return testing::AssertionFailure() << "the module is loaded already";
  m_hModule = LoadLibraryW(m_path.c_str());
  if (m_hModule == NULL) {
    return testing::AssertionFailure()
           << "LoadLibraryW(" << Narrow(m_path) << ") failed, error " << GetLastError();
  }
  // DllMain is looked up only to show it is exported by its plain name; the loader calls it.
  if (Export<NoArgumentFn>("DllMain") == NULL) {
    return testing::AssertionFailure() << "no export DllMain";
  }
  // All five lookups run before any is judged, so the exports that do exist can be called even if
  // Load then reports another as absent. Without DllMain none of them is looked up, and every
  // forwarder keeps answering E_UNEXPECTED.
  m_pfnCreateObject = Export<CreateObjectFn>("CreateObject");
  m_pfnGetClassObject = Export<GetClassObjectFn>("DllGetClassObject");
  m_pfnCanUnloadNow = Export<NoArgumentFn>("DllCanUnloadNow");
  m_pfnRegisterServer = Export<NoArgumentFn>("DllRegisterServer");
  m_pfnUnregisterServer = Export<NoArgumentFn>("DllUnregisterServer");
  const struct {
    const char* pszName;
    bool bFound;
  } exports[] = {
      {"CreateObject", m_pfnCreateObject != NULL},
      {"DllGetClassObject", m_pfnGetClassObject != NULL},
      {"DllCanUnloadNow", m_pfnCanUnloadNow != NULL},
      {"DllRegisterServer", m_pfnRegisterServer != NULL},
      {"DllUnregisterServer", m_pfnUnregisterServer != NULL},
  };
  for (const auto& entry : exports) {
    if (!entry.bFound) return testing::AssertionFailure() << "no export " << entry.pszName;
  }
  return testing::AssertionSuccess();
}

std::wstring CModuleUnderTest::FullPath() const {
  if (m_hModule == NULL) return std::wstring();
  std::vector<WCHAR> path(32768);
  const DWORD cch = GetModuleFileNameW(m_hModule, path.data(), static_cast<DWORD>(path.size()));
  // GetModuleFileNameW returns the buffer size when it had to cut the path short, so that case
  // gives an empty string just as a failure does, not a truncated path.
  if (cch == 0 || cch >= path.size()) return std::wstring();
  return std::wstring(path.data(), cch);
}

HRESULT CModuleUnderTest::CreateObject(REFCLSID rclsid, void* pReserved, void** ppv) const {
  return m_pfnCreateObject != NULL ? m_pfnCreateObject(rclsid, pReserved, ppv) : E_UNEXPECTED;
}

HRESULT CModuleUnderTest::DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) const {
  return m_pfnGetClassObject != NULL ? m_pfnGetClassObject(rclsid, riid, ppv) : E_UNEXPECTED;
}

HRESULT CModuleUnderTest::DllCanUnloadNow() const {
  return m_pfnCanUnloadNow != NULL ? m_pfnCanUnloadNow() : E_UNEXPECTED;
}

HRESULT CModuleUnderTest::DllRegisterServer() const {
  return m_pfnRegisterServer != NULL ? m_pfnRegisterServer() : E_UNEXPECTED;
}

HRESULT CModuleUnderTest::DllUnregisterServer() const {
  return m_pfnUnregisterServer != NULL ? m_pfnUnregisterServer() : E_UNEXPECTED;
}

HRESULT CModuleUnderTest::CreateFilter(IBaseFilter** ppFilter) const {
  // CreateObject takes no interface id, so the cast holds only as long as the module hands out the
  // object's IBaseFilter pointer.
  return CreateObject(CLSID_VantrelSplitter, NULL, reinterpret_cast<void**>(ppFilter));
}

void ModuleUnderTestFixture::SetUp() {
  // A failed ASSERT returns from SetUp at once, so the module is not loaded without an apartment,
  // and TearDown then finds a NULL handle and skips its check.
  ASSERT_TRUE(Succeeded(m_Com.Result(), "CoInitializeEx"));
  ASSERT_TRUE(m_Module.Load());
}

void ModuleUnderTestFixture::TearDown() {
  if (m_Module.Handle() != NULL) {
    EXPECT_EQ(S_OK, m_Module.DllCanUnloadNow()) << "an object of the module outlived its test";
  }
}

testing::AssertionResult ModuleUnderTestFixture::GetFactory(IClassFactory** ppFactory) {
  return Succeeded(m_Module.DllGetClassObject(CLSID_VantrelSplitter, IID_IClassFactory,
                                              reinterpret_cast<void**>(ppFactory)),
                   "DllGetClassObject");
}
