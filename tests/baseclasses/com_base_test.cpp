/*
 * Checks the reference counting beneath the COM base classes: CUnknown standing alone and
 * aggregated, the CComRef holder, and GetInterface. The tests observe it through Count(), the
 * return values of Release, a destruction counter and the global number of active objects. Outside
 * the CComRef test, interfaces are held in raw pointers, so each reference taken has to be given
 * back by an explicit call.
 */
#include "baseclasses/com_base.h"

#include <gtest/gtest.h>

#include <dshow.h>

#include "tests/baseclasses/kit_test_support.h"

namespace {

// The implicit upcast selects the object's own counting interface, which stays separate from the
// outer object's count when the object is aggregated.
INonDelegatingUnknown* NonDelegating(CTestPersistObject* p) { return p; }

}  // namespace

TEST(CUnknownTest, OwnUnknownCountsAndDeletesAtZero) {
  int cDestroyed = 0;
  const LONG cObjectsBefore = CBaseObject::ObjectsActive();
  CTestPersistObject* pObject = new CTestPersistObject(NULL, CLSID_NULL, &cDestroyed);
  EXPECT_EQ(cObjectsBefore + 1, CBaseObject::ObjectsActive());

  IUnknown* pUnk = NULL;
  // A new object starts at count 0, so this query takes the first reference and the IPersist query
  // below takes the second.
  ASSERT_EQ(S_OK, NonDelegating(pObject)->NonDelegatingQueryInterface(IID_IUnknown,
                                                                      reinterpret_cast<void**>(&pUnk)));
  EXPECT_EQ(pObject->GetOwner(), pUnk) << "not aggregated: its own IUnknown is the owner";

  IPersist* pPersist = NULL;
  ASSERT_EQ(S_OK, pUnk->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&pPersist)));
  EXPECT_EQ(2, pObject->Count());

  void* pNothing = &cDestroyed;
  EXPECT_EQ(E_NOINTERFACE, pUnk->QueryInterface(IID_IClassFactory, &pNothing));
  EXPECT_EQ(nullptr, pNothing);
  EXPECT_EQ(E_POINTER, pUnk->QueryInterface(IID_IUnknown, NULL));

  EXPECT_EQ(1u, pPersist->Release());
  EXPECT_EQ(0, cDestroyed);
  EXPECT_EQ(0u, pUnk->Release());
  EXPECT_EQ(1, cDestroyed);
  EXPECT_EQ(cObjectsBefore, CBaseObject::ObjectsActive());
}

TEST(CUnknownTest, ReferenceTakenDuringDestructionDoesNotDeleteTwice) {
  int cDestroyed = 0;
  CTestPersistObject* pObject = new CTestPersistObject(NULL, CLSID_NULL, &cDestroyed, /*bTouchSelfInDestructor=*/true);
  // Raises the count to 1 so that the release below reaches 0 and starts destruction. The
  // destructor then takes and drops a reference itself, and that second fall to zero must not
  // delete again.
  NonDelegating(pObject)->NonDelegatingAddRef();
  EXPECT_EQ(0u, NonDelegating(pObject)->NonDelegatingRelease());
  EXPECT_EQ(1, cDestroyed);
}

TEST(CUnknownTest, AggregatedObjectForwardsToItsOuterUnknown) {
  CCountedUnknown outer;
  int cDestroyed = 0;
  CTestPersistObject* pInner = new CTestPersistObject(&outer, CLSID_NULL, &cDestroyed);
  EXPECT_EQ(static_cast<IUnknown*>(&outer), pInner->GetOwner());

  // The outer object holds the inner one through the non-delegating face.
  NonDelegating(pInner)->NonDelegatingAddRef();
  IPersist* pPersist = NULL;
  ASSERT_EQ(S_OK, NonDelegating(pInner)->NonDelegatingQueryInterface(
                      IID_IPersist, reinterpret_cast<void**>(&pPersist)));
  // Interfaces handed out count on the outer object; GetInterface took one on it.
  EXPECT_EQ(1, outer.Count());
  EXPECT_EQ(1, pInner->Count());

  IUnknown* pUnk = NULL;
  // A query through pPersist is forwarded to the outer object, so it cannot return the inner
  // object's own IUnknown.
  ASSERT_EQ(S_OK, pPersist->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pUnk)));
  EXPECT_EQ(static_cast<IUnknown*>(&outer), pUnk) << "identity is the outer object's";
  pUnk->Release();
  pPersist->Release();
  EXPECT_EQ(0, outer.Count());

  // The inner count stayed at 1 while the outer one rose and fell, so this is the last reference.
  EXPECT_EQ(0u, NonDelegating(pInner)->NonDelegatingRelease());
  EXPECT_EQ(1, cDestroyed);
}

// ---------------------------------------------------------------------------------------------
// CComRef

TEST(CComRefTest, HoldsExactlyTheReferencesItShouldAcrossItsOperations) {
  CCountedUnknown first;
  CCountedUnknown second;
  {
    CComRef<IUnknown> ref(&first);
    EXPECT_EQ(1, first.Count()) << "construction from a pointer takes a reference";

    CComRef<IUnknown> copy(ref);
    EXPECT_EQ(2, first.Count());
    CComRef<IUnknown> moved(std::move(copy));
    EXPECT_EQ(2, first.Count()) << "a move hands the reference over";
    EXPECT_EQ(nullptr, copy.Get());

    // The move left copy empty, so nothing is released here: ref, moved and copy now hold one
    // reference each, making 3.
    copy = moved;
    EXPECT_EQ(3, first.Count());
    copy = copy;  // self-assignment keeps the reference
    EXPECT_EQ(3, first.Count());
    // Replacing the pointer drops copy's reference on first, from 3 to 2. The temporary is gone by
    // the end of the statement, leaving second at 1.
    copy = CComRef<IUnknown>(&second);
    EXPECT_EQ(2, first.Count());
    EXPECT_EQ(1, second.Count());

    // Provides the reference that Attach adopts. Second goes to 2 and returns to 1 when the holder
    // drops its old one.
    second.AddRef();
    copy.Attach(&second);  // adopts the caller's reference and drops the one held
    EXPECT_EQ(1, second.Count());

    IUnknown* pDetached = copy.Detach();
    EXPECT_EQ(&second, pDetached);
    EXPECT_EQ(1, second.Count()) << "Detach gives the reference out unreleased";
    copy.Attach(pDetached);

    // ppSlot points into moved itself, so what the query below stores there is owned by moved and
    // released at the end of the block.
    IUnknown** ppSlot = &moved;
    EXPECT_EQ(1, first.Count()) << "the address of a holder releases what it held";
    EXPECT_EQ(nullptr, *ppSlot);
    EXPECT_EQ(S_OK, first.QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppSlot)));
    EXPECT_EQ(2, first.Count());
    EXPECT_EQ(static_cast<IUnknown*>(&first), moved.Get());
  }
  EXPECT_EQ(0, first.Count());
  EXPECT_EQ(0, second.Count());
}

TEST(GetInterfaceTest, AddRefsAndStores) {
  CCountedUnknown object;
  void* pv = NULL;
  EXPECT_EQ(S_OK, GetInterface(&object, &pv));
  EXPECT_EQ(static_cast<IUnknown*>(&object), pv);
  EXPECT_EQ(1, object.Count());
  // A reference taken with nowhere to store it could never be released, so the count must stay at
  // 1.
  EXPECT_EQ(E_POINTER, GetInterface(&object, NULL));
  EXPECT_EQ(1, object.Count());
  object.Release();
}
