/*
 * Exercises COM class factories and the DLL-level lookup and unload functions against a small
 * table of templates. The table defined here has one class that can be created and one whose
 * creation function reports a failure. KitDllGetClassObject finds a factory for a table entry, and
 * the tests then create objects through that factory. Object and lock counts are global, so a test
 * either compares them with a count taken beforehand or first requires zero. The counter kept by
 * the init routine is read by the DLL entry point test.
 */
#include "baseclasses/class_factory.h"

#include <gtest/gtest.h>

#include <dshow.h>

#include <new>

#include "tests/baseclasses/kit_test_support.h"
#include "tests/baseclasses/kit_test_templates.h"

const CLSID CLSID_KitTestObject = {0x6a1f3c52, 0x8e0d, 0x4b7a, {0x9c, 0x61, 0x2d, 0x4e, 0x5f, 0x70, 0x81, 0x92}};
const CLSID CLSID_KitTestFailing = {0x6a1f3c53, 0x8e0d, 0x4b7a, {0x9c, 0x61, 0x2d, 0x4e, 0x5f, 0x70, 0x81, 0x92}};
std::atomic<int> g_cKitTestInitLoads{0};

namespace {

// Writes *phr only when the allocation yields NULL. On success it keeps the value the caller put
// there, so the caller has to initialise it.
CUnknown* WINAPI CreateKitTestObject(LPUNKNOWN pUnk, HRESULT* phr) {
  CUnknown* pObject = new (std::nothrow) CTestPersistObject(pUnk, CLSID_KitTestObject);
  if (pObject == NULL) *phr = E_OUTOFMEMORY;
  return pObject;
}

// Makes an object but reports a failure: the factory must not hand it out (nor leak it).
CUnknown* WINAPI CreateFailingObject(LPUNKNOWN pUnk, HRESULT* phr) {
  *phr = E_ACCESSDENIED;
  // A non-null object beside a failed *phr means that a factory testing only the pointer would
  // take this for success.
  return new (std::nothrow) CTestPersistObject(pUnk, CLSID_KitTestObject);
}

// Keeps a balance, not a number of calls: loading adds 1 and unloading subtracts 1, so a matched
// pair leaves the counter where it was. Other class IDs are ignored. pClsID is dereferenced and
// must not be null.
void WINAPI KitTestInit(BOOL bLoading, const CLSID* pClsID) {
  if (IsEqualCLSID(*pClsID, CLSID_KitTestObject)) g_cKitTestInitLoads += bLoading ? 1 : -1;
}

}  // namespace

const AMOVIESETUP_FILTER g_KitTestSetup = {&CLSID_KitTestObject, L"Kit Test Object", MERIT_NORMAL, 0, NULL};

// Only the first entry has an init routine, so one pass over the table moves the init counter by
// exactly 1.
CFactoryTemplate g_Templates[] = {
    {L"Kit Test Object", &CLSID_KitTestObject, &CreateKitTestObject, &KitTestInit, &g_KitTestSetup},
    {L"Kit Test Failing", &CLSID_KitTestFailing, &CreateFailingObject, NULL, NULL},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

namespace {

// An ASSERT macro cannot be used in a function that returns a value, so a failed lookup is
// recorded and the holder, possibly empty, is still returned.
CComRef<IClassFactory> FactoryFor(REFCLSID clsid) {
  CComRef<IClassFactory> factory;
  EXPECT_EQ(S_OK, KitDllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
  return factory;
}

// One request with its expected result. The name becomes part of the generated test name, so it
// must be unique and made of letters, digits or underscores.
struct ClassObjectCase {
  const char* name;
  const CLSID* pClsID;
  const IID* pIID;
  HRESULT hr;
};

class KitDllGetClassObjectTest : public ::testing::TestWithParam<ClassObjectCase> {};

TEST_P(KitDllGetClassObjectTest, HandsOutOnlyFactoriesOfTableEntries) {
  const ClassObjectCase& c = GetParam();
  // Starts with a non-null dummy value, because with NULL the failure check below would pass even
  // if the callee never cleared the pointer.
  IUnknown* pUnk = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(c.hr, KitDllGetClassObject(*c.pClsID, *c.pIID, reinterpret_cast<void**>(&pUnk)));
  if (FAILED(c.hr)) {
    EXPECT_EQ(nullptr, pUnk);
    return;
  }
  ASSERT_NE(nullptr, pUnk);
  EXPECT_EQ(0u, pUnk->Release()) << "the factory comes with one reference";
}

// IID_IPersist serves as the unknown class ID, which works because both kinds of ID are GUIDs. The
// last case is wrong in both ways, and its E_NOINTERFACE pins down that the interface check wins
// over the table lookup.
INSTANTIATE_TEST_SUITE_P(
    Requests, KitDllGetClassObjectTest,
    ::testing::Values(ClassObjectCase{"ClassFactory", &CLSID_KitTestObject, &IID_IClassFactory, S_OK},
                      ClassObjectCase{"Unknown", &CLSID_KitTestObject, &IID_IUnknown, S_OK},
                      ClassObjectCase{"OtherInterface", &CLSID_KitTestObject, &IID_IPersist, E_NOINTERFACE},
                      ClassObjectCase{"ClassNotInTable", &IID_IPersist, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
                      ClassObjectCase{"NotInTableAndOtherInterface", &IID_IPersist, &IID_IPersist, E_NOINTERFACE}),
    [](const ::testing::TestParamInfo<ClassObjectCase>& info) { return info.param.name; });

}  // namespace

TEST(KitDllGetClassObjectNullTest, RefusesANullOutPointer) {
  EXPECT_EQ(E_POINTER, KitDllGetClassObject(CLSID_KitTestObject, IID_IClassFactory, NULL));
}

TEST(CClassFactoryTest, CreatesObjectsAndAllowsAggregationOnlyForIUnknown) {
  CComRef<IClassFactory> factory = FactoryFor(CLSID_KitTestObject);
  ASSERT_NE(nullptr, factory.Get());
  // Taken while the factory is alive, so the factory is part of the baseline and later comparisons
  // concern only the objects it creates.
  const LONG cObjects = CBaseObject::ObjectsActive();

  CComRef<IPersist> persist;
  ASSERT_EQ(S_OK, factory->CreateInstance(NULL, IID_IPersist, reinterpret_cast<void**>(&persist)));
  CLSID clsid = CLSID_NULL;
  EXPECT_EQ(S_OK, persist->GetClassID(&clsid));
  EXPECT_TRUE(IsEqualCLSID(CLSID_KitTestObject, clsid));
  EXPECT_EQ(0u, persist.Detach()->Release()) << "the query took the only reference";
  EXPECT_EQ(cObjects, CBaseObject::ObjectsActive());

  CCountedUnknown outer;
  // An aggregated object must first be asked for IUnknown, since only that face lets the outer
  // object control the inner one's lifetime. Asking for IPersist at creation is therefore refused.
  IUnknown* pInner = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(&outer, IID_IPersist, reinterpret_cast<void**>(&pInner)));
  EXPECT_EQ(nullptr, pInner);
  ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&pInner)));
  // The inner object's IUnknown is its non-delegating face: interfaces from it count on the outer.
  IPersist* pPersist = NULL;
  ASSERT_EQ(S_OK, pInner->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&pPersist)));
  EXPECT_EQ(1, outer.Count());
  // This release goes to the outer object, from 1 to 0. It has to come before the release of
  // pInner, which destroys the object pPersist points into.
  pPersist->Release();
  EXPECT_EQ(0u, pInner->Release());
  EXPECT_EQ(0, outer.Count());
  EXPECT_EQ(cObjects, CBaseObject::ObjectsActive());

  void* pv = &clsid;
  EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(NULL, IID_IClassFactory, &pv));
  EXPECT_EQ(nullptr, pv);
  EXPECT_EQ(cObjects, CBaseObject::ObjectsActive()) << "an object without the interface is deleted";
  EXPECT_EQ(E_POINTER, factory->CreateInstance(NULL, IID_IUnknown, NULL));
}

// CreateFailingObject has already built an object when it reports E_ACCESSDENIED, so an unchanged
// object count shows that the factory disposed of it.
TEST(CClassFactoryTest, CreationFailureIsPassedOnAndNothingIsLeft) {
  CComRef<IClassFactory> factory = FactoryFor(CLSID_KitTestFailing);
  ASSERT_NE(nullptr, factory.Get());
  const LONG cObjects = CBaseObject::ObjectsActive();
  IUnknown* pUnk = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(E_ACCESSDENIED, factory->CreateInstance(NULL, IID_IUnknown, reinterpret_cast<void**>(&pUnk)));
  EXPECT_EQ(nullptr, pUnk);
  EXPECT_EQ(cObjects, CBaseObject::ObjectsActive());
}

TEST(KitDllCanUnloadNowTest, RefusesWhileAnObjectAFactoryOrALockLives) {
  // The unload answer depends on absolute counts, so a baseline would not do: a leftover object
  // would give S_FALSE for the wrong reason.
  ASSERT_EQ(0, CBaseObject::ObjectsActive()) << "a kit object outlived an earlier test";
  ASSERT_EQ(0, ServerLockCount());
  EXPECT_EQ(S_OK, KitDllCanUnloadNow());

  CComRef<IClassFactory> factory = FactoryFor(CLSID_KitTestObject);
  EXPECT_EQ(S_FALSE, KitDllCanUnloadNow()) << "a factory counts as an object";

  CComRef<IUnknown> object;
  ASSERT_EQ(S_OK, factory->CreateInstance(NULL, IID_IUnknown, reinterpret_cast<void**>(&object)));
  // Two locks show that the server keeps a count and not a flag.
  ASSERT_EQ(S_OK, factory->LockServer(TRUE));
  ASSERT_EQ(S_OK, factory->LockServer(TRUE));
  factory.Release();
  EXPECT_EQ(S_FALSE, KitDllCanUnloadNow());
  object.Release();
  EXPECT_EQ(2, ServerLockCount());
  EXPECT_EQ(S_FALSE, KitDllCanUnloadNow()) << "only the locks are left";

  // Locks belong to the server and not to the factory that took them, so a new factory can undo
  // them, from 2 to 0. It must itself be released before unloading is allowed.
  factory = FactoryFor(CLSID_KitTestObject);
  ASSERT_EQ(S_OK, factory->LockServer(FALSE));
  ASSERT_EQ(S_OK, factory->LockServer(FALSE));
  factory.Release();
  EXPECT_EQ(0, ServerLockCount());
  EXPECT_EQ(S_OK, KitDllCanUnloadNow());
}
