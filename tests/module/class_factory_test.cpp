// DllGetClassObject and the class factory it hands out, aggregation included.
#include <gtest/gtest.h>

#include <atomic>

#include "tests/module/module_fixture.h"
#include "tests/support/param_name.h"

namespace {

// An unregistered class of no one's.
const CLSID kUnknownClass = {
    0x3c1a3b0e, 0x1f6b, 0x4d0c, {0x9a, 0x41, 0x7e, 0x52, 0x0d, 0x6e, 0x88, 0x17}};

// Each row holds pointers to its class and interface ids, not copies, so the ids must outlive the
// tests; the rows below point at constants.
struct ClassObjectCase {
  const char* pszName;
  const CLSID* pClsid;
  const IID* pIid;
  HRESULT hrExpected;
};

class ClassObjectTest : public ModuleTest, public testing::WithParamInterface<ClassObjectCase> {};

// One body serves both outcomes, chosen by the row's hrExpected. "UnknownClass" expects
// CLASS_E_CLASSNOTAVAILABLE and ends after the pointer check; "Factory" expects S_OK and goes on
// to test the object and its reference count.
TEST_P(ClassObjectTest, HandsOutOnlyTheFactoryOfItsOwnClass) {
  const ClassObjectCase& c = GetParam();
  void* pv = kUntouched;
  ASSERT_EQ(c.hrExpected, m_Module.DllGetClassObject(*c.pClsid, *c.pIid, &pv));
  if (FAILED(c.hrExpected)) {
    EXPECT_EQ(nullptr, pv) << "a failure clears the out pointer";
    return;
  }
  ASSERT_NE(nullptr, pv);
  // The cast holds for whichever interface was asked, since every COM interface starts with the
  // IUnknown methods. This raw pointer owns the returned reference, so it has to be released by
  // hand.
  IUnknown* pObject = static_cast<IUnknown*>(pv);
  CComRef<IClassFactory> pFactory;
  EXPECT_EQ(S_OK, pObject->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&pFactory)));
  // The queried reference must go first, or the last Release below would return 1 instead of 0.
  pFactory.Release();
  EXPECT_EQ(S_FALSE, m_Module.DllCanUnloadNow()) << "a live factory keeps the module loaded";
  EXPECT_EQ(0u, pObject->Release()) << "the factory came with one reference";
}

const ClassObjectCase kClassObjectCases[] = {
    {"Factory", &CLSID_VantrelSplitter, &IID_IClassFactory, S_OK},
    {"FactoryAsUnknown", &CLSID_VantrelSplitter, &IID_IUnknown, S_OK},
    {"UnknownClass", &kUnknownClass, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
    {"FilterInterface", &CLSID_VantrelSplitter, &IID_IBaseFilter, E_NOINTERFACE},
    {"ControlInterface", &CLSID_VantrelSplitter, &IID_IQuenVantrel, E_NOINTERFACE},
};

INSTANTIATE_TEST_SUITE_P(Requests, ClassObjectTest, testing::ValuesIn(kClassObjectCases),
                         NameFromParam());

using ClassFactoryTest = ModuleTest;

// The class and interface are the pair that succeeds in the "Factory" row, so only the null
// pointer can cause the refusal.
TEST_F(ClassFactoryTest, ANullOutPointerIsRefused) {
  EXPECT_EQ(E_POINTER, m_Module.DllGetClassObject(CLSID_VantrelSplitter, IID_IClassFactory, NULL));
}

TEST_F(ClassFactoryTest, CreatesAFilterWithOneReferenceOnTheInterfaceAsked) {
  CComRef<IClassFactory> pFactory;
  ASSERT_TRUE(GetFactory(&pFactory));
  for (const IID* pIid : {&IID_IBaseFilter, &IID_IQuenVantrel, &IID_IMediaSeeking}) {
    IUnknown* pObject = NULL;
    ASSERT_EQ(S_OK, pFactory->CreateInstance(NULL, *pIid, reinterpret_cast<void**>(&pObject)));
    ASSERT_NE(nullptr, pObject);
    CComRef<IBaseFilter> pFilter;
    ASSERT_EQ(S_OK, pObject->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&pFilter)));
    CLSID clsid = CLSID_NULL;
    EXPECT_EQ(S_OK, pFilter->GetClassID(&clsid));
    EXPECT_TRUE(IsEqualCLSID(CLSID_VantrelSplitter, clsid));
    // Dropped before the raw pointer, so that the 0 from the next Release shows CreateInstance
    // gave exactly one reference.
    pFilter.Release();
    EXPECT_EQ(0u, pObject->Release());
  }
}

// IID_IClassFactory belongs to the factory, not to the filter it creates, so the request fails
// although the factory itself would answer it.
TEST_F(ClassFactoryTest, AnInterfaceTheFilterLacksCreatesNothing) {
  CComRef<IClassFactory> pFactory;
  ASSERT_TRUE(GetFactory(&pFactory));
  void* pv = kUntouched;
  EXPECT_EQ(E_NOINTERFACE, pFactory->CreateInstance(NULL, IID_IClassFactory, &pv));
  EXPECT_EQ(nullptr, pv);
  // A live factory alone makes DllCanUnloadNow return S_FALSE, so it has to go before the check
  // can reveal a leftover filter.
  pFactory.Release();
  EXPECT_EQ(S_OK, m_Module.DllCanUnloadNow()) << "the filter made for the call was leaked";
}

// An outer object aggregating the filter: it answers its own IUnknown and hands the filter's
// interfaces out through the inner unknown, as an aggregating host object does.
class COuterObject : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == NULL) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    // Until CreateInstance has filled m_pInner, and again once the test clears it, IUnknown is the
    // only interface on offer.
    if (m_pInner == NULL) {
      *ppv = NULL;
      return E_NOINTERFACE;
    }
    return m_pInner->QueryInterface(riid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_cRef); }
  // Reaching zero destroys nothing, because the object is a local of the test; the count is only
  // there to be read.
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--m_cRef); }

  LONG References() const { return m_cRef.load(); }

  IUnknown* m_pInner = NULL;  // the filter's non-delegating unknown; one reference owned

 private:
  std::atomic<LONG> m_cRef{1};  // the test's own; the object lives on the stack
};

TEST_F(ClassFactoryTest, AggregationHandsTheOuterObjectTheInnerUnknown) {
  CComRef<IClassFactory> pFactory;
  ASSERT_TRUE(GetFactory(&pFactory));
  COuterObject outer;
  ASSERT_EQ(S_OK, pFactory->CreateInstance(&outer, IID_IUnknown,
                                           reinterpret_cast<void**>(&outer.m_pInner)));
  ASSERT_NE(nullptr, outer.m_pInner);
  EXPECT_NE(static_cast<IUnknown*>(&outer), outer.m_pInner);
  EXPECT_EQ(1, outer.References()) << "creating the inner object takes no outer reference";

  {
    // The inner scope ends these smart pointers before the filter is released below; otherwise
    // they would release through a destroyed object.
    CComRef<IQuenVantrel> pControl;
    ASSERT_EQ(S_OK, outer.QueryInterface(IID_IQuenVantrel, reinterpret_cast<void**>(&pControl)));
    EXPECT_EQ(2, outer.References()) << "an interface of the inner object counts on the outer";
    CComRef<IUnknown> pIdentity;
    ASSERT_EQ(S_OK, pControl->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pIdentity)));
    EXPECT_EQ(static_cast<IUnknown*>(&outer), pIdentity.Get()) << "the identity is the outer's";
    CComRef<IBaseFilter> pFilter;
    ASSERT_EQ(S_OK, pControl->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&pFilter)));
    // The count runs 1 at the start, 2 with pControl, 3 with pIdentity and 4 with pFilter. Leaving
    // the scope drops three and brings it back to 1.
    EXPECT_EQ(4, outer.References());
  }
  EXPECT_EQ(1, outer.References());
  EXPECT_EQ(S_FALSE, m_Module.DllCanUnloadNow());
  // The inner unknown keeps its own count, so this reaches 0 while the outer object still stands
  // at 1.
  EXPECT_EQ(0u, outer.m_pInner->Release()) << "the outer object held the only inner reference";
  // Cleared so that a later QueryInterface on the outer object can't forward to the destroyed
  // filter.
  outer.m_pInner = NULL;
}

TEST_F(ClassFactoryTest, AggregationAskingForAnotherInterfaceIsRefused) {
  CComRef<IClassFactory> pFactory;
  ASSERT_TRUE(GetFactory(&pFactory));
  COuterObject outer;
  // The filter supplies both interfaces when created without an outer object, so the refusal comes
  // from aggregation: only IID_IUnknown may be asked for with an outer.
  for (const IID* pIid : {&IID_IBaseFilter, &IID_IQuenVantrel}) {
    void* pv = kUntouched;
    EXPECT_EQ(CLASS_E_NOAGGREGATION, pFactory->CreateInstance(&outer, *pIid, &pv));
    EXPECT_EQ(nullptr, pv);
  }
  EXPECT_EQ(1, outer.References());
  pFactory.Release();
  EXPECT_EQ(S_OK, m_Module.DllCanUnloadNow()) << "a refused aggregation made an object";
}

}  // namespace
