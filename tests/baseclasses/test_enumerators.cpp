// CEnumPins and CEnumMediaTypes: positions, clones, the references they hold and the versions
// that tell them the enumerated set changed.
#include "tests/baseclasses/kit_test_filters.h"

#include <gmock/gmock.h>

#include "tests/baseclasses/task_memory_fault.h"

using ::testing::ElementsAre;

namespace {

// Shares one filter with three pins, A, B and C, among the tests. Every test also checks for
// leaks: TearDown drops the fixture's reference and expects the filter to be destroyed, which
// fails if an enumerator, pin or returned PIN_INFO still holds one.
class EnumeratorTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    m_pFilter = new CTestFilter(&m_log, CLSID_KitTestSource);
    m_pFilter->AddRef();
    // Attach takes over the reference added by hand on the line before, so the count stays at one.
    m_pFilterRef.Attach(m_pFilter);
    m_pFilter->WatchDestruction(&m_bDestroyed);
    for (const wchar_t* name : {L"A", L"B", L"C"}) {
      // The pins are handed to the filter and never deleted here; the vector's pointers are valid
      // only while the filter lives.
      m_pPins.push_back(new CTestOutputPin(m_pFilter, name, &m_log));
      m_pFilter->AddPin(m_pPins.back());
    }
    // Only pin A gets a type list, and its order, RGB24, RGB32, YUY2, is what the type enumerator
    // tests expect.
    m_pPins[0]->OfferAndAccept({MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB32, MEDIASUBTYPE_YUY2});
  }
  void TearDown() override {
    // A test's local enumerators are already gone at this point, so this should be the last
    // reference. A test may have released it earlier, in which case the flag is already set.
    m_pFilterRef.Release();
    EXPECT_TRUE(m_bDestroyed) << "an enumerator kept its filter alive";
    KitTest::TearDown();
  }
  // Names of the pins one Next call hands out, releasing them.
  std::vector<std::string> NextPins(IEnumPins* pEnum, ULONG c, HRESULT* phr) {
    std::vector<IPin*> pins(c, nullptr);
    // Starting at zero makes a failing Next yield an empty list, even if it leaves the count
    // alone.
    ULONG cFetched = 0;
    *phr = pEnum->Next(c, pins.data(), &cFetched);
    std::vector<std::string> names;
    for (ULONG i = 0; i < cFetched; ++i) {
      PIN_INFO info;
      pins[i]->QueryPinInfo(&info);
      // The filter reference that comes with PIN_INFO must go back for every pin, or the check in
      // TearDown fails.
      info.pFilter->Release();
      // Only the first character is kept, so pin names in these tests must differ in their first
      // letter and be plain ASCII.
      names.push_back(std::string(1, static_cast<char>(info.achName[0])));
      pins[i]->Release();
    }
    return names;
  }
  // The counterpart of NextPins for media types: it frees each fetched type once its subtype name
  // is noted.
  std::vector<std::string> NextTypes(IEnumMediaTypes* pEnum, ULONG c, HRESULT* phr) {
    std::vector<AM_MEDIA_TYPE*> types(c, nullptr);
    ULONG cFetched = 0;
    *phr = pEnum->Next(c, types.data(), &cFetched);
    std::vector<std::string> names;
    for (ULONG i = 0; i < cFetched; ++i) {
      names.push_back(SubtypeName(types[i]->subtype));
      DeleteMediaType(types[i]);
    }
    return names;
  }

  CCallLog m_log;
  // Plain pointer for calling the test filter's own methods; m_pFilterRef holds the counted
  // reference.
  CTestFilter* m_pFilter = NULL;
  CComRef<IBaseFilter> m_pFilterRef;
  std::vector<CTestOutputPin*> m_pPins;
  // Set from the filter through the address given to WatchDestruction, so the filter must not
  // outlive the fixture.
  bool m_bDestroyed = false;
};

TEST_F(EnumeratorTest, PinsComeInOrderWithPartialBatchesAtTheEnd) {
  CComRef<IEnumPins> pEnum;
  ASSERT_EQ(S_OK, m_pFilter->EnumPins(&pEnum));
  HRESULT hr = E_FAIL;
  EXPECT_THAT(NextPins(pEnum, 2, &hr), ElementsAre("A", "B"));
  EXPECT_EQ(S_OK, hr);
  // One pin is left for a request of two: C is delivered and S_FALSE reports the short batch. The
  // next call gets nothing and gives the same answer, so callers have to look at the count.
  EXPECT_THAT(NextPins(pEnum, 2, &hr), ElementsAre("C"));
  EXPECT_EQ(S_FALSE, hr);
  EXPECT_THAT(NextPins(pEnum, 1, &hr), ElementsAre());
  EXPECT_EQ(S_FALSE, hr);

  EXPECT_EQ(S_OK, pEnum->Reset());
  // Moves to position 2 of 3, leaving only C; the following Skip(2) would pass the end and is
  // refused.
  EXPECT_EQ(S_OK, pEnum->Skip(2));
  EXPECT_EQ(S_FALSE, pEnum->Skip(2)) << "only one pin was left";
  EXPECT_THAT(NextPins(pEnum, 1, &hr), ElementsAre("C")) << "a refused Skip does not move";
}

TEST_F(EnumeratorTest, NextArgumentsFollowTheEnumeratorRules) {
  CComRef<IEnumPins> pEnum;
  ASSERT_EQ(S_OK, m_pFilter->EnumPins(&pEnum));
  IPin* pins[2] = {};
  EXPECT_EQ(E_INVALIDARG, pEnum->Next(2, pins, NULL)) << "more than one needs pcFetched";
  EXPECT_EQ(E_POINTER, pEnum->Next(1, NULL, NULL));
  // For a single item the result code alone says whether it was fetched, so the count may be
  // omitted.
  ASSERT_EQ(S_OK, pEnum->Next(1, pins, NULL));
  pins[0]->Release();
  EXPECT_EQ(E_POINTER, m_pFilter->EnumPins(NULL));
}

TEST_F(EnumeratorTest, CloneStartsWhereTheOriginalIs) {
  CComRef<IEnumPins> pEnum;
  ASSERT_EQ(S_OK, m_pFilter->EnumPins(&pEnum));
  ASSERT_EQ(S_OK, pEnum->Skip(1));
  CComRef<IEnumPins> pClone;
  ASSERT_EQ(S_OK, pEnum->Clone(&pClone));
  HRESULT hr = E_FAIL;
  // Three are requested from position 1 of 3, so the clone runs to the end while the original
  // still stands at B.
  EXPECT_THAT(NextPins(pClone, 3, &hr), ElementsAre("B", "C"));
  EXPECT_THAT(NextPins(pEnum, 1, &hr), ElementsAre("B")) << "the clone moves on its own";
}

TEST_F(EnumeratorTest, ChangedPinsPutEveryPinEnumeratorOutOfSyncUntilReset) {
  CComRef<IEnumPins> pEnum;
  ASSERT_EQ(S_OK, m_pFilter->EnumPins(&pEnum));
  ASSERT_EQ(S_OK, pEnum->Skip(1));
  // Adding a pin after the enumerator was created is the change it has to notice.
  m_pFilter->AddPin(new CTestOutputPin(m_pFilter, L"D", &m_log));

  IPin* pPin = NULL;
  // A non-zero start value shows that the failing Next resets the count.
  ULONG cFetched = 7;
  EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pEnum->Next(1, &pPin, &cFetched));
  EXPECT_EQ(0u, cFetched);
  EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pEnum->Skip(1));
  CComRef<IEnumPins> pClone;
  EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pEnum->Clone(&pClone));

  // Reset accepts the new pin set and returns to the start, so the earlier Skip(1) is forgotten
  // and D is included.
  ASSERT_EQ(S_OK, pEnum->Reset());
  HRESULT hr = E_FAIL;
  EXPECT_THAT(NextPins(pEnum, 5, &hr), ElementsAre("A", "B", "C", "D"));
}

TEST_F(EnumeratorTest, EnumeratorsKeepWhatTheyEnumerateAlive) {
  CComRef<IEnumPins> pPins;
  ASSERT_EQ(S_OK, m_pFilter->EnumPins(&pPins));
  CComRef<IEnumMediaTypes> pTypes;
  ASSERT_EQ(S_OK, m_pPins[0]->EnumMediaTypes(&pTypes));
  // From here only the two enumerators hold the filter, one through the filter itself and one
  // through its pin.
  m_pFilterRef.Release();
  EXPECT_FALSE(m_bDestroyed);
  HRESULT hr = E_FAIL;
  // The type enumerator must still work, not merely exist, after the fixture's reference is gone.
  EXPECT_THAT(NextTypes(pTypes, 1, &hr), ElementsAre("RGB24"));
  pPins.Release();
  EXPECT_FALSE(m_bDestroyed);
  pTypes.Release();
  EXPECT_TRUE(m_bDestroyed);
}

TEST_F(EnumeratorTest, MediaTypesFollowGetMediaTypeAndSkipChecksTheEnd) {
  CComRef<IEnumMediaTypes> pEnum;
  ASSERT_EQ(S_OK, m_pPins[0]->EnumMediaTypes(&pEnum));
  HRESULT hr = E_FAIL;
  EXPECT_THAT(NextTypes(pEnum, 2, &hr), ElementsAre("RGB24", "RGB32"));
  EXPECT_EQ(S_OK, hr);
  EXPECT_THAT(NextTypes(pEnum, 2, &hr), ElementsAre("YUY2"));
  EXPECT_EQ(S_FALSE, hr);

  ASSERT_EQ(S_OK, pEnum->Reset());
  // Only three types exist, so this is refused. The Skip(2) and the clone's YUY2 below show that
  // the position stayed at 0.
  EXPECT_EQ(S_FALSE, pEnum->Skip(4));
  EXPECT_EQ(S_OK, pEnum->Skip(2));
  CComRef<IEnumMediaTypes> pClone;
  ASSERT_EQ(S_OK, pEnum->Clone(&pClone));
  EXPECT_THAT(NextTypes(pClone, 1, &hr), ElementsAre("YUY2"));
  // The enumerator stands at position 2, and 2 + 0xFFFFFFFF wraps to 1 in 32 bits, which would
  // look like a valid position. The end check has to cope with that.
  EXPECT_EQ(S_FALSE, pEnum->Skip(0xFFFFFFFFu)) << "a huge count is the end, not an overflow";
}

TEST_F(EnumeratorTest, MediaTypesAreDeepCopies) {
  CMediaType withFormat = VideoType(MEDIASUBTYPE_YUY2);
  BYTE block[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ASSERT_TRUE(withFormat.SetFormat(block, sizeof(block)));
  m_pPins[1]->m_offered = {withFormat};
  CComRef<IEnumMediaTypes> pEnum;
  ASSERT_EQ(S_OK, m_pPins[1]->EnumMediaTypes(&pEnum));
  AM_MEDIA_TYPE* pType = NULL;
  ASSERT_EQ(S_OK, pEnum->Next(1, &pType, NULL));
  ASSERT_EQ(sizeof(block), pType->cbFormat);
  // Different addresses with equal bytes prove a real copy; a shared block would be freed twice,
  // once by the caller and once by the pin.
  EXPECT_NE(m_pPins[1]->m_offered[0].Format(), pType->pbFormat);
  EXPECT_EQ(0, memcmp(block, pType->pbFormat, sizeof(block)));
  DeleteMediaType(pType);
}

TEST_F(EnumeratorTest, ChangedTypesPutTheTypeEnumeratorOutOfSyncUntilReset) {
  CComRef<IEnumMediaTypes> pEnum;
  ASSERT_EQ(S_OK, m_pPins[0]->EnumMediaTypes(&pEnum));
  m_pPins[0]->m_offered.push_back(VideoType(MEDIASUBTYPE_YV12));
  // Changing the list is not enough for the enumerator to notice; the pin has to raise its type
  // version.
  m_pPins[0]->IncrementTypeVersion();

  AM_MEDIA_TYPE* pType = NULL;
  EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pEnum->Next(1, &pType, NULL));
  EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pEnum->Skip(1));
  CComRef<IEnumMediaTypes> pClone;
  EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pEnum->Clone(&pClone));
  ASSERT_EQ(S_OK, pEnum->Reset());
  HRESULT hr = E_FAIL;
  EXPECT_THAT(NextTypes(pEnum, 9, &hr), ElementsAre("RGB24", "RGB32", "YUY2", "YV12"));
}

}  // namespace

namespace {

// Checks that an allocation failure in the middle of a batch neither loses a type nor skips one.
TEST_F(EnumeratorTest, TypeThatCannotBeCopiedIsOfferedAgain) {
  // cSkip: how many copies succeed before the failing one; what the failing Next answers.
  struct Case {
    int cSkip;
    HRESULT hrFailing;
    std::vector<std::string> fetchedFirst;
  };
  // With no successful copy the call has nothing to deliver and reports E_OUTOFMEMORY. With one,
  // RGB24 is delivered as a short batch with S_FALSE, and the type that failed stays next in line.
  const Case cases[] = {{0, E_OUTOFMEMORY, {}}, {1, S_FALSE, {"RGB24"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cSkip);
    CComRef<IEnumMediaTypes> pEnum;
    ASSERT_EQ(S_OK, m_pPins[0]->EnumMediaTypes(&pEnum));
    HRESULT hr = E_FAIL;
    std::vector<std::string> fetched;
    {
      // The inner block limits the fault to this one Next, so that the second call below can
      // allocate again.
      CTaskMemoryFault fault(c.cSkip);
      if (!fault.Installed()) GTEST_SKIP() << "task memory cannot be made to fail here";
      fetched = NextTypes(pEnum, 3, &hr);
      EXPECT_TRUE(fault.Fired());
    }
    EXPECT_EQ(c.hrFailing, hr);
    EXPECT_EQ(c.fetchedFirst, fetched);
    std::vector<std::string> rest = NextTypes(pEnum, 3, &hr);
    fetched.insert(fetched.end(), rest.begin(), rest.end());
    // Both rounds joined must give the full list once: nothing plus three types in the first case,
    // one plus two in the second.
    EXPECT_THAT(fetched, ElementsAre("RGB24", "RGB32", "YUY2")) << "no type was lost";
  }
}

}  // namespace
