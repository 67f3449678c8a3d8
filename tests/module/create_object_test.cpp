// CreateObject, the export a host uses without any registration.
#include <gtest/gtest.h>

#include "tests/module/module_fixture.h"
#include "tests/support/param_name.h"

namespace {

using CreateObjectTest = ModuleTest;

// Both values of the second argument must give the same result, so the loop body holds the whole
// life of one filter and the next pass starts from an idle module.
TEST_F(CreateObjectTest, TheFilterComesWithOneReferenceOnIBaseFilter) {
  int reserved = 0;
  for (void* pReserved : {static_cast<void*>(NULL), static_cast<void*>(&reserved)}) {
    SCOPED_TRACE(pReserved == NULL ? "second argument NULL" : "second argument set");
    IBaseFilter* pFilter = NULL;
    ASSERT_EQ(S_OK, m_Module.CreateObject(CLSID_VantrelSplitter, pReserved,
                                          reinterpret_cast<void**>(&pFilter)));
    ASSERT_NE(nullptr, pFilter);
    // AddRef returns the new count, so 2 proves that the filter was handed out with exactly one
    // reference. The Release restores that count, and the last Release can then return 0.
    EXPECT_EQ(2u, pFilter->AddRef());
    EXPECT_EQ(1u, pFilter->Release());
    EXPECT_EQ(S_FALSE, m_Module.DllCanUnloadNow());
    EXPECT_EQ(0u, pFilter->Release()) << "the caller's was the only reference";
    EXPECT_EQ(S_OK, m_Module.DllCanUnloadNow());
  }
}

TEST_F(CreateObjectTest, TheFilterAnswersItsInterfacesAsOneObject) {
  CComRef<IBaseFilter> pFilter;
  ASSERT_EQ(S_OK, m_Module.CreateFilter(&pFilter));
  CLSID clsid = CLSID_NULL;
  EXPECT_EQ(S_OK, pFilter->GetClassID(&clsid));
  EXPECT_TRUE(IsEqualCLSID(CLSID_VantrelSplitter, clsid));

  // COM guarantees a stable pointer for IUnknown alone, so two interfaces belong to one object
  // exactly when both give the same IUnknown. That is why each face is asked back for it instead
  // of being compared directly.
  CComRef<IUnknown> pIdentity;
  ASSERT_EQ(S_OK, pFilter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pIdentity)));
  const struct {
    const char* pszName;
    const IID* pIid;
  } faces[] = {
      {"IQuenVantrel", &IID_IQuenVantrel},
      {"IMediaSeeking", &IID_IMediaSeeking},
      {"IMediaFilter", &IID_IMediaFilter},
      {"IPersist", &IID_IPersist},
  };
  for (const auto& face : faces) {
    SCOPED_TRACE(face.pszName);
    CComRef<IUnknown> pFace;
    ASSERT_EQ(S_OK, pFilter->QueryInterface(*face.pIid, reinterpret_cast<void**>(&pFace)));
    CComRef<IUnknown> pFaceIdentity;
    ASSERT_EQ(S_OK, pFace->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pFaceIdentity)));
    EXPECT_EQ(pIdentity.Get(), pFaceIdentity.Get());
  }
  CComRef<IUnknown> pAbsent;
  EXPECT_EQ(E_NOINTERFACE,
            pFilter->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&pAbsent)));
  EXPECT_EQ(nullptr, pAbsent.Get());
}

struct WrongClass {
  const char* pszName;
  const CLSID* pClsid;
};

class CreateObjectWrongClassTest : public ModuleTest,
                                   public testing::WithParamInterface<WrongClass> {};

TEST_P(CreateObjectWrongClassTest, FailsAndLeavesTheOutPointerAlone) {
  // The sentinel is not NULL, so an export that cleared the pointer on failure would be caught as
  // well as one that stored an object.
  void* pv = kUntouched;
  EXPECT_EQ(E_FAIL, m_Module.CreateObject(*GetParam().pClsid, NULL, &pv));
  EXPECT_EQ(kUntouched, pv);
  EXPECT_EQ(S_OK, m_Module.DllCanUnloadNow()) << "nothing was made";
}

// The filter's own interface identifiers are near misses a host could pass by mistake.
const WrongClass kWrongClasses[] = {
    {"Null", &CLSID_NULL},
    {"ControlInterfaceId", &IID_IQuenVantrel},
    {"BaseFilterInterfaceId", &IID_IBaseFilter},
    {"FilterGraph", &CLSID_FilterGraph},
};

INSTANTIATE_TEST_SUITE_P(Classes, CreateObjectWrongClassTest, testing::ValuesIn(kWrongClasses),
                         NameFromParam());

// The class is valid here, so the call gets as far as making a filter before the missing out
// pointer stops it. The module's unload answer is the one way left to see whether that filter was
// deleted, as no pointer to it came back.
TEST_F(CreateObjectTest, ANullOutPointerIsRefusedAndTheNewFilterDeleted) {
  EXPECT_EQ(E_POINTER, m_Module.CreateObject(CLSID_VantrelSplitter, NULL, NULL));
  EXPECT_EQ(S_OK, m_Module.DllCanUnloadNow()) << "the filter made for the call was leaked";
}

}  // namespace
