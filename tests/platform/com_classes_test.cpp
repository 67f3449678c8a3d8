// The class table, and object creation through the registry with a real module.
#include <objbase.h>
#include <strmif.h>
#include <vt_standin.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "test_module/counted_factory.h"
#include "test_module/test_module.h"

namespace {

// {0E3A1B2C-4D5E-4F60-8172-93A4B5C6D7E8}
const CLSID CLSID_TableOnly = {0x0e3a1b2c, 0x4d5e, 0x4f60, {0x81, 0x72, 0x93, 0xa4, 0xb5, 0xc6, 0xd7, 0xe8}};

// A class object that counts the instances it was asked for.
class CCountingFactory final : public CCountedFactory {
 public:
  // The class object hands out itself: the "instance" a caller gets is one more reference on this
  // factory, so releasing the created object brings References() back down. Calls are counted
  // before the outcome is chosen, so m_cCreated also includes calls that return no object. The
  // outer object is ignored.
  STDMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
    ++m_cCreated;
    if (m_bSucceedWithoutObject) return S_OK;   // a faulty server: success, no object
    return QueryInterface(riid, ppv);
  }

  std::atomic<int> m_cCreated{0};
  // When set, CreateInstance returns S_OK without writing *ppv, so a caller that looks only at the
  // HRESULT would believe it has an object.
  bool m_bSucceedWithoutObject = false;
};

// The registry is reset on both sides of a test because server paths stay in it until then:
// RegistryFailuresHaveTheirOwnCodes begins by expecting no entry for a class that another test
// registers.
class ComTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VtStandinResetRegistry();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(NULL, COINIT_MULTITHREADED)));
  }
  void TearDown() override {
    CoUninitialize();
    VtStandinResetRegistry();
  }

  // Makes CoCreateInstance find a module for clsid by writing its path where COM looks up
  // in-process servers. It returns void because the ASSERT macros need that; a fatal failure here
  // ends the helper, not the calling test.
  static void RegisterServer(REFCLSID clsid, const std::wstring& path) {
    // A GUID in braces takes 32 hex digits, 4 hyphens and 2 braces, 38 characters; the terminator
    // makes 39, which is also the count StringFromGUID2 returns on success.
    WCHAR szClsid[39];
    ASSERT_EQ(39, StringFromGUID2(clsid, szClsid, 39));
    const std::wstring keyName = std::wstring(L"CLSID\\") + szClsid + L"\\InprocServer32";
    HKEY hKey;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, keyName.c_str(), 0, NULL, 0,
                                             KEY_ALL_ACCESS, NULL, &hKey, NULL));
    // The NULL name selects the key's default value, where the server path belongs. The size is in
    // bytes and includes the terminator, hence (size + 1) * sizeof(WCHAR).
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(hKey, NULL, 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(path.c_str()),
                                            static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR))));
    RegCloseKey(hKey);
  }

  // Widens char by char, which is right for an ASCII path; a multi-byte character would be split
  // into several wide ones.
  static std::wstring TestModulePath() {
    const std::string path = VT_TEST_MODULE_FILE;
    return std::wstring(path.begin(), path.end());
  }
};

TEST_F(ComTest, ARegisteredClassObjectServesUntilRevoked) {
  // The factory lives on the stack, so the table's reference has to be revoked before the test
  // returns. Its count starts at 0, and reaching 0 again does not delete it.
  CCountingFactory factory;
  DWORD dwCookie = 0;
  ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_TableOnly, &factory, CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &dwCookie));
  EXPECT_EQ(1u, factory.References()) << "the table holds one reference";
  IUnknown* pUnk = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_TableOnly, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&pUnk)));
  EXPECT_EQ(1, factory.m_cCreated.load());
  // The created object is the factory itself, so this release takes the count back to the table's
  // single reference.
  pUnk->Release();
  EXPECT_EQ(1u, factory.References()) << "creation leaked a reference on the factory";

  ASSERT_EQ(S_OK, CoRevokeClassObject(dwCookie));
  EXPECT_EQ(0u, factory.References());
  // A cookie is good for one revocation; the second finds nothing registered.
  EXPECT_EQ(CO_E_OBJNOTREG, CoRevokeClassObject(dwCookie));
  // Starts as a non-null dummy value, so that the nullptr check below proves the failing call
  // wrote the pointer.
  pUnk = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(CLSID_TableOnly, NULL, CLSCTX_INPROC_SERVER,
                                                  IID_IUnknown, reinterpret_cast<void**>(&pUnk)));
  EXPECT_EQ(nullptr, pUnk) << "the out pointer is cleared on failure";
}

// A class object is found only when the requested contexts overlap the registered ones. CLSCTX_ALL
// includes CLSCTX_LOCAL_SERVER and so matches; CLSCTX_INPROC_SERVER alone does not.
TEST_F(ComTest, ContextsAndFlagsAreChecked) {
  CCountingFactory factory;
  DWORD dwCookie = 0;
  EXPECT_EQ(E_NOTIMPL, CoRegisterClassObject(CLSID_TableOnly, &factory, CLSCTX_INPROC_SERVER,
                                             REGCLS_SINGLEUSE, &dwCookie));
  ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_TableOnly, &factory, CLSCTX_LOCAL_SERVER,
                                        REGCLS_MULTIPLEUSE, &dwCookie));
  void* pv = nullptr;
  EXPECT_EQ(REGDB_E_CLASSNOTREG,
            CoCreateInstance(CLSID_TableOnly, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv));
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_TableOnly, NULL, CLSCTX_ALL, IID_IUnknown, &pv));
  static_cast<IUnknown*>(pv)->Release();
  CoRevokeClassObject(dwCookie);
}

TEST_F(ComTest, SuccessWithoutAnObjectIsAFailure) {
  CCountingFactory factory;
  factory.m_bSucceedWithoutObject = true;
  DWORD dwCookie = 0;
  ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_TableOnly, &factory, CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &dwCookie));
  void* pv = nullptr;
  // The factory is found and answers S_OK, but pv is still null, so the call must turn that
  // success into E_NOINTERFACE instead of passing it on.
  EXPECT_EQ(E_NOINTERFACE,
            CoCreateInstance(CLSID_TableOnly, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv));
  CoRevokeClassObject(dwCookie);
}

TEST_F(ComTest, TheRegistryLeadsToTheModulesClassObject) {
  RegisterServer(CLSID_VtTestServed, TestModulePath());
  IPersist* pPersist = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VtTestServed, NULL, CLSCTX_INPROC_SERVER, IID_IPersist,
                                   reinterpret_cast<void**>(&pPersist)));
  // Starts as GUID_NULL, so the comparison can hold only if GetClassID filled it in.
  CLSID clsid = GUID_NULL;
  EXPECT_EQ(S_OK, pPersist->GetClassID(&clsid));
  EXPECT_TRUE(clsid == CLSID_VtTestServed);

  // While loaded through the registry, the module's static registration is in the table too.
  IPersist* pStatic = nullptr;
  // No registry entry was written for this class; it can be created only because loading the
  // module above put its class object in the table.
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VtTestStatic, NULL, CLSCTX_INPROC_SERVER, IID_IPersist,
                                   reinterpret_cast<void**>(&pStatic)));
  pStatic->Release();

  CoFreeUnusedLibraries();   // an object is alive: the module stays
  pPersist->Release();
  CoFreeUnusedLibraries();   // idle now: unloaded, and its static registration revoked
  void* pv = nullptr;
  EXPECT_EQ(REGDB_E_CLASSNOTREG,
            CoCreateInstance(CLSID_VtTestStatic, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv));
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_VtTestServed, NULL, CLSCTX_INPROC_SERVER, IID_IPersist, &pv))
      << "the registry loads the module again";
  static_cast<IUnknown*>(pv)->Release();
  CoFreeUnusedLibraries();
}

// Each stage of the lookup fails in turn: no registry entry, an entry whose file cannot be loaded,
// a loaded module that does not know the class, and finally a null out pointer.
TEST_F(ComTest, RegistryFailuresHaveTheirOwnCodes) {
  void* pv = nullptr;
  EXPECT_EQ(REGDB_E_CLASSNOTREG,
            CoCreateInstance(CLSID_VtTestServed, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv));
  RegisterServer(CLSID_VtTestServed, L"/nonexistent/module.so");
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND),
            CoCreateInstance(CLSID_VtTestServed, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv));
  // A module that does not serve the class says so through its DllGetClassObject.
  RegisterServer(CLSID_TableOnly, TestModulePath());
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
            CoCreateInstance(CLSID_TableOnly, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv));
  // The class is still registered with a module that refuses it, so E_POINTER here shows that the
  // null out pointer is reported ahead of the lookup's own failure.
  EXPECT_EQ(E_POINTER, CoCreateInstance(CLSID_TableOnly, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown, NULL));
  CoFreeUnusedLibraries();
}

}  // namespace
