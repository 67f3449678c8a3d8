// DllCanUnloadNow: the module stays loaded while anything of it is in use, and says so the
// moment the last thing goes.
#include <gtest/gtest.h>

#include "tests/module/module_fixture.h"
#include "tests/support/fake_timeline.h"
#include "tests/support/param_name.h"

namespace {

class CanUnloadTest;

// What keeps the module in use: an object of it, or a server lock.
struct Holding {
  CComRef<IUnknown> pObject;
  BOOL bServerLock = FALSE;
};

struct Holder {
  const char* pszName;
  // Takes hold of the module; a failure is reported through gtest.
  void (*Take)(CanUnloadTest* pTest, Holding* pHolding);
};

class CanUnloadTest : public ModuleTest, public testing::WithParamInterface<Holder> {
 public:
  static void TakeFactory(CanUnloadTest* pTest, Holding* pHolding) {
    CComRef<IClassFactory> pFactory;
    ASSERT_TRUE(pTest->GetFactory(&pFactory));
    pHolding->pObject = CComRef<IUnknown>(pFactory.Get());
  }

  // The factory goes at once; only the lock remains.
  static void TakeServerLock(CanUnloadTest* pTest, Holding* pHolding) {
    CComRef<IClassFactory> pFactory;
    ASSERT_TRUE(pTest->GetFactory(&pFactory));
    ASSERT_EQ(S_OK, pFactory->LockServer(TRUE));
    pHolding->bServerLock = TRUE;
  }

  static void TakeFilter(CanUnloadTest* pTest, Holding* pHolding) {
    CComRef<IBaseFilter> pFilter;
    ASSERT_EQ(S_OK, pTest->m_Module.CreateFilter(&pFilter));
    pHolding->pObject = CComRef<IUnknown>(pFilter.Get());
  }

  // A pin of a filter the caller has already let go of: the pin alone keeps it alive.
  static void TakePin(CanUnloadTest* pTest, Holding* pHolding) {
    CComRef<IBaseFilter> pFilter;
    ASSERT_EQ(S_OK, pTest->m_Module.CreateFilter(&pFilter));
    CComRef<IQuenVantrel> pControl;
    ASSERT_EQ(S_OK, pFilter->QueryInterface(IID_IQuenVantrel, reinterpret_cast<void**>(&pControl)));
    ASSERT_EQ(S_OK, pControl->SetSource(&pTest->m_Host));
    CComRef<IPin> pPin;
    ASSERT_EQ(S_OK, FindPin(pFilter, PINDIR_OUTPUT, L"Audio", &pPin));
    pHolding->pObject = CComRef<IUnknown>(pPin.Get());
  }

 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    m_Host.AddStream(vt_test::MakeAudioStream(vt_test::MakePcmFormat(48000, 2, 16)));
  }

  // Outlives every filter of the test: the pins point at it.
  vt_test::CFakeTimeline m_Host;
};

TEST_P(CanUnloadTest, RefusesWhileHeldAndAgreesAfterTheLastRelease) {
  ASSERT_EQ(S_OK, m_Module.DllCanUnloadNow());
  Holding holding;
  GetParam().Take(this, &holding);
  if (HasFatalFailure()) return;
  EXPECT_EQ(S_FALSE, m_Module.DllCanUnloadNow());

  if (holding.bServerLock) {
    CComRef<IClassFactory> pFactory;
    ASSERT_TRUE(GetFactory(&pFactory));
    EXPECT_EQ(S_OK, pFactory->LockServer(FALSE));
    EXPECT_EQ(S_FALSE, m_Module.DllCanUnloadNow()) << "the factory that unlocked is still alive";
  }
  holding.pObject.Release();
  EXPECT_EQ(S_OK, m_Module.DllCanUnloadNow());
}

const Holder kHolders[] = {
    {"ClassFactory", &CanUnloadTest::TakeFactory},
    {"ServerLock", &CanUnloadTest::TakeServerLock},
    {"Filter", &CanUnloadTest::TakeFilter},
    {"PinOfAReleasedFilter", &CanUnloadTest::TakePin},
};

INSTANTIATE_TEST_SUITE_P(Holders, CanUnloadTest, testing::ValuesIn(kHolders), NameFromParam());

using ServerLockTest = ModuleTest;

// Two locks need two unlocks: the count is a count, not a flag.
TEST_F(ServerLockTest, LocksAreCounted) {
  CComRef<IClassFactory> pFactory;
  ASSERT_TRUE(GetFactory(&pFactory));
  ASSERT_EQ(S_OK, pFactory->LockServer(TRUE));
  ASSERT_EQ(S_OK, pFactory->LockServer(TRUE));
  pFactory->LockServer(FALSE);
  pFactory.Release();
  EXPECT_EQ(S_FALSE, m_Module.DllCanUnloadNow());
  ASSERT_TRUE(GetFactory(&pFactory));
  pFactory->LockServer(FALSE);
  pFactory.Release();
  EXPECT_EQ(S_OK, m_Module.DllCanUnloadNow());
}

}  // namespace
