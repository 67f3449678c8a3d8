// CBasePin: media type agreement, connection bookkeeping and the pin's own answers.
#include "tests/baseclasses/kit_test_filters.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// One agreement: what each side offers and accepts, the type handed to Connect (none; a partial
// one with the major type and givenSubtype but no format type; or a full one with givenSubtype),
// and what must come of it.
struct AgreementCase {
  // Also becomes the gtest parameter name, so each row needs its own, made of letters, digits and
  // underscores only.
  const char* name;
  // Offering and accepting are set apart because a pin may accept a type it never offers: in
  // PeerTypesFirstWhenItOffersSome the source accepts YV12 without offering it, and YV12 is what
  // gets agreed.
  std::vector<GUID> sourceOffers;
  std::vector<GUID> sourceAccepts;
  std::vector<GUID> sinkOffers;
  std::vector<GUID> sinkAccepts;
  enum { kNoType, kPartial, kFull } given;
  // Read only for kPartial and kFull; the kNoType rows pass GUID_NULL as filler.
  GUID givenSubtype;
  HRESULT expected;
  const char* agreedSubtype;  // on success
  // The sink's CheckMediaType calls, in order: which types were tried on it.
  std::vector<std::string> sinkChecks;
};

// Short aliases keep the table rows readable, and their spelling matches the subtype names
// expected in the call log.
const GUID& RGB24 = MEDIASUBTYPE_RGB24;
const GUID& RGB32 = MEDIASUBTYPE_RGB32;
const GUID& YUY2 = MEDIASUBTYPE_YUY2;
const GUID& YV12 = MEDIASUBTYPE_YV12;

// Each row lists source offers, source accepts, sink offers, sink accepts, then the given type and
// the outcome. In PeerTypeWeRefuseIsSkipped the sink offers YV12 first, but the source accepts
// only RGB24 and YUY2, so YV12 never reaches the sink's CheckMediaType and the single logged check
// is YUY2. In NothingInCommon YV12 is dropped the same way; the source's own RGB24 and RGB32 are
// then tried and refused by the sink.
const AgreementCase kAgreementCases[] = {
    {"OurTypesInOrderWhenPeerOffersNone", {RGB24, RGB32, YUY2}, {RGB24, RGB32, YUY2}, {}, {YUY2},
     AgreementCase::kNoType, GUID_NULL, S_OK, "YUY2",
     {"CheckMediaType:In:RGB24", "CheckMediaType:In:RGB32", "CheckMediaType:In:YUY2"}},
    {"PeerTypesFirstWhenItOffersSome", {RGB24, YUY2}, {RGB24, YUY2, YV12}, {YV12, YUY2},
     {YV12, YUY2, RGB24}, AgreementCase::kNoType, GUID_NULL, S_OK, "YV12",
     {"CheckMediaType:In:YV12"}},
    {"PeerTypeWeRefuseIsSkipped", {RGB24, YUY2}, {RGB24, YUY2}, {YV12, YUY2}, {YV12, YUY2},
     AgreementCase::kNoType, GUID_NULL, S_OK, "YUY2", {"CheckMediaType:In:YUY2"}},
    {"FullySpecifiedTypeTriedDirectly", {RGB24, YUY2}, {RGB24, YUY2}, {RGB24}, {RGB24, YUY2},
     AgreementCase::kFull, YUY2, S_OK, "YUY2", {"CheckMediaType:In:YUY2"}},
    {"RefusedFullySpecifiedTypeTriesNothingElse", {RGB24, YUY2}, {RGB24, YUY2}, {RGB24}, {RGB24},
     AgreementCase::kFull, YUY2, VFW_E_TYPE_NOT_ACCEPTED, "", {"CheckMediaType:In:YUY2"}},
    {"PartialTypeFiltersBothLists", {RGB24, YUY2}, {RGB24, RGB32, YUY2}, {RGB32, YUY2},
     {RGB24, RGB32, YUY2}, AgreementCase::kPartial, YUY2, S_OK, "YUY2",
     {"CheckMediaType:In:YUY2"}},
    {"NothingInCommon", {RGB24, RGB32}, {RGB24, RGB32}, {YV12}, {YV12}, AgreementCase::kNoType,
     GUID_NULL, VFW_E_NO_ACCEPTABLE_TYPES, "",
     {"CheckMediaType:In:RGB24", "CheckMediaType:In:RGB32"}},
    {"NothingOfferedAnywhere", {}, {RGB24}, {}, {RGB24}, AgreementCase::kNoType, GUID_NULL,
     VFW_E_NO_ACCEPTABLE_TYPES, "", {}},
};

// Each parameter gets a fresh pair of pins from PinPairTest, so one row's connection or log can't
// reach the next.
class MediaTypeAgreement : public PinPairTest,
                           public ::testing::WithParamInterface<AgreementCase> {};

// Loads the row into both pins, makes one connection attempt, then checks the result code, the
// exact sequence of types tried on the sink, and the state both pins are left in.
TEST_P(MediaTypeAgreement, AgreesOnTheExpectedTypeAndUndoesRefusals) {
  const AgreementCase& c = GetParam();
  // Cleared first so that only the row's types are offered, whatever the fixture set up before.
  m_pOut->m_offered.clear();
  for (const GUID& g : c.sourceOffers) m_pOut->m_offered.push_back(VideoType(g));
  m_pOut->m_accepted = c.sourceAccepts;
  m_pIn->m_offered.clear();
  for (const GUID& g : c.sinkOffers) m_pIn->m_offered.push_back(VideoType(g));
  m_pIn->m_accepted = c.sinkAccepts;

  CMediaType given;
  // Leaving the format type unset is what makes the type partial: it narrows the offered lists
  // instead of being proposed itself. With YUY2 given and the sink offering RGB32 and YUY2, RGB32
  // is filtered out before any check.
  if (c.given == AgreementCase::kPartial) {
    given.SetType(&MEDIATYPE_Video);
    given.SetSubtype(&c.givenSubtype);
  }
  if (c.given == AgreementCase::kFull) given = VideoType(c.givenSubtype);
  // NULL stands for a caller with no wishes, which is a different case from handing over an empty
  // CMediaType.
  const HRESULT hr = ConnectPins(c.given == AgreementCase::kNoType ? NULL : &given);

  EXPECT_EQ(c.expected, hr);
  // The whole ordered list is compared, so a repeated, extra or reordered check fails the row even
  // when the agreed type is right. An empty list demands that the sink was never asked.
  EXPECT_THAT(m_log.CallsStartingWith("CheckMediaType:In"), ElementsAreArray(c.sinkChecks));
  if (SUCCEEDED(c.expected)) {
    // Stops the test here on failure, because the checks below read the connection.
    ASSERT_TRUE(m_pOut->IsConnected());
    EXPECT_EQ(static_cast<IPin*>(m_pIn), m_pOut->GetConnected());
    EXPECT_EQ(static_cast<IPin*>(m_pOut), m_pIn->GetConnected());
    EXPECT_EQ(c.agreedSubtype, SubtypeName(*m_pOut->ConnectionType().Subtype()));
    // Compares the complete types, since equal subtypes alone would not show that both ends stored
    // the same one.
    EXPECT_TRUE(m_pOut->ConnectionType() == m_pIn->ConnectionType());
  } else {
    EXPECT_FALSE(m_pOut->IsConnected());
    EXPECT_FALSE(m_pIn->IsConnected());
    // A refused connection must also leave no allocator or input pin pointer behind on the source,
    // or a later attempt would start from stale state.
    EXPECT_EQ(nullptr, m_pOut->Allocator());
    EXPECT_EQ(nullptr, m_pOut->InputPin());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MediaTypeAgreement, ::testing::ValuesIn(kAgreementCases),
                         [](const ::testing::TestParamInfo<AgreementCase>& info) {
                           return std::string(info.param.name);
                         });

// Both pins share exactly one type, YUY2. The source lists RGB24 ahead of it, so a connection
// without a given type has to get past a refused type first.
class BasePinTest : public PinPairTest {
 protected:
  void SetUp() override {
    PinPairTest::SetUp();
    m_pOut->OfferAndAccept({MEDIASUBTYPE_RGB24, MEDIASUBTYPE_YUY2});
    m_pIn->OfferAndAccept({MEDIASUBTYPE_YUY2});
  }
};

// Covers the late failure path: both pins must drop a connection that the sink had already taken,
// and the source must be reusable afterwards.
TEST_F(BasePinTest, FailedCompletionIsUndoneOnBothSides) {
  // The sink took the connection (ReceiveConnection) before the source's CompleteConnect failed.
  m_pOut->m_hrDecideBufferSize = E_OUTOFMEMORY;
  // Both steps fail with the same code, so the expected result stays E_OUTOFMEMORY whichever of
  // the two errors is reported.
  m_pOut->m_hrInitAllocator = E_OUTOFMEMORY;
  // A full type is tried directly, which leaves one attempt and so one BreakConnect to count.
  const CMediaType yuy2 = VideoType(MEDIASUBTYPE_YUY2);

  EXPECT_EQ(E_OUTOFMEMORY, ConnectPins(&yuy2));

  EXPECT_FALSE(m_pOut->IsConnected());
  EXPECT_FALSE(m_pIn->IsConnected());
  EXPECT_EQ(nullptr, m_pOut->InputPin());
  EXPECT_EQ(nullptr, m_pOut->Allocator());
  // The prefix matches either pin's entries, so this demands exactly one BreakConnect, on the
  // source, and none logged for the sink.
  EXPECT_THAT(m_log.CallsStartingWith("BreakConnect"), ElementsAre("BreakConnect:Out"));
  // Undone cleanly: the same pins connect once the fault is gone.
  m_pOut->m_hrDecideBufferSize = S_OK;
  m_pOut->m_hrInitAllocator = S_OK;
  EXPECT_EQ(S_OK, ConnectPins());
}

// The refusals on unconnected pins come first; the ConnectPins that follows then also shows that
// they left the source usable.
TEST_F(BasePinTest, ConnectRefusals) {
  CTestOutputPin* pOut2 = AddSecondOutputPin();
  pOut2->OfferAndAccept({MEDIASUBTYPE_YUY2});
  // Output to output: the direction check refuses before any type is agreed.
  EXPECT_EQ(VFW_E_INVALID_DIRECTION, m_pOut->Connect(pOut2, NULL));
  EXPECT_FALSE(m_pOut->IsConnected());
  EXPECT_EQ(E_POINTER, m_pOut->Connect(NULL, NULL));

  ASSERT_EQ(S_OK, ConnectPins());
  EXPECT_EQ(VFW_E_ALREADY_CONNECTED, ConnectPins());
  // Here the calling pin is free and only the sink is taken, so the peer's refusal has to reach
  // the caller unchanged.
  EXPECT_EQ(VFW_E_ALREADY_CONNECTED, pOut2->Connect(m_pIn, NULL));
}

// Only the source filter is paused, so the refusals below come from its state alone.
TEST_F(BasePinTest, ConnectionChangesOnlyWhileStopped) {
  CTestOutputPin* pOut2 = AddSecondOutputPin();
  pOut2->OfferAndAccept({MEDIASUBTYPE_YUY2});
  ASSERT_EQ(S_OK, ConnectPins());
  ASSERT_EQ(S_OK, m_pSource->Pause());

  EXPECT_EQ(VFW_E_NOT_STOPPED, m_pOut->Disconnect());
  EXPECT_TRUE(m_pOut->IsConnected());
  // A spare pin of an active filter cannot start a connection either.
  CTestFilter* pOtherSink = new CTestFilter(&m_log, CLSID_KitTestSink);
  // Keeps the second sink alive for the rest of the test. That filter is never started, which
  // leaves the source's paused state as the only reason for the refusal below.
  CComRef<IBaseFilter> pOtherSinkRef(pOtherSink);
  CTestInputPin* pOtherIn = new CTestInputPin(pOtherSink, L"In", &m_log);
  pOtherIn->OfferAndAccept({MEDIASUBTYPE_YUY2});
  pOtherSink->AddPin(pOtherIn);
  EXPECT_EQ(VFW_E_NOT_STOPPED, pOut2->Connect(pOtherIn, NULL));

  ASSERT_EQ(S_OK, m_pSource->Stop());
  EXPECT_EQ(S_OK, m_pOut->Disconnect());
  // Disconnecting a pin that has no connection is not an error, but S_FALSE tells it apart from a
  // real disconnect.
  EXPECT_EQ(S_FALSE, m_pOut->Disconnect());
}

TEST_F(BasePinTest, ConnectionQueries) {
  // A non-null junk value shows that the failing call itself clears the out pointer.
  IPin* pPeer = reinterpret_cast<IPin*>(1);
  EXPECT_EQ(VFW_E_NOT_CONNECTED, m_pOut->ConnectedTo(&pPeer));
  EXPECT_EQ(nullptr, pPeer);
  AM_MEDIA_TYPE mt;
  // The same idea for the structure: filled with 0xab, its fields can only read as null if the
  // call reset them. A caller may then free the type even after a failure.
  memset(&mt, 0xab, sizeof(mt));
  EXPECT_EQ(VFW_E_NOT_CONNECTED, m_pOut->ConnectionMediaType(&mt));
  EXPECT_TRUE(IsEqualGUID(GUID_NULL, mt.majortype));
  EXPECT_EQ(nullptr, mt.pbFormat);
  EXPECT_EQ(nullptr, mt.pUnk);

  ASSERT_EQ(S_OK, ConnectPins());
  ASSERT_EQ(S_OK, m_pOut->ConnectedTo(&pPeer));
  EXPECT_EQ(static_cast<IPin*>(m_pIn), pPeer);
  // ConnectedTo hands out a counted reference that the caller has to give back.
  pPeer->Release();
  ASSERT_EQ(S_OK, m_pIn->ConnectionMediaType(&mt));
  EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_YUY2, mt.subtype));
  // The returned type is the caller's copy, so its format block is freed here.
  FreeMediaType(mt);
  // Asked while connected, so the null argument is the only thing wrong with the call.
  EXPECT_EQ(E_POINTER, m_pOut->ConnectedTo(NULL));
  EXPECT_EQ(E_POINTER, m_pOut->ConnectionMediaType(NULL));
}

TEST_F(BasePinTest, QueryAcceptAnswersThroughCheckMediaType) {
  const CMediaType yuy2 = VideoType(MEDIASUBTYPE_YUY2);
  const CMediaType yv12 = VideoType(MEDIASUBTYPE_YV12);
  EXPECT_EQ(S_OK, m_pOut->QueryAccept(&yuy2));
  // S_FALSE is a success code: a caller testing with SUCCEEDED would take this refusal for
  // acceptance, so the exact value matters.
  EXPECT_EQ(S_FALSE, m_pOut->QueryAccept(&yv12));
  EXPECT_EQ(E_POINTER, m_pOut->QueryAccept(NULL));
}

TEST_F(BasePinTest, PinInformation) {
  PIN_INFO info;
  ASSERT_EQ(S_OK, m_pIn->QueryPinInfo(&info));
  EXPECT_EQ(static_cast<IBaseFilter*>(m_pSink), info.pFilter);
  EXPECT_EQ(PINDIR_INPUT, info.dir);
  EXPECT_STREQ(L"In", info.achName);
  // QueryPinInfo returns the filter with a reference added; dropping this line would keep the sink
  // alive after the test.
  info.pFilter->Release();

  PIN_DIRECTION dir;
  ASSERT_EQ(S_OK, m_pOut->QueryDirection(&dir));
  EXPECT_EQ(PINDIR_OUTPUT, dir);
  LPWSTR pId = NULL;
  ASSERT_EQ(S_OK, m_pOut->QueryId(&pId));
  EXPECT_STREQ(L"Out", pId);
  // The id string is allocated for the caller, who frees it with CoTaskMemFree.
  CoTaskMemFree(pId);

  ULONG n = 0;
  EXPECT_EQ(E_NOTIMPL, m_pOut->QueryInternalConnections(NULL, &n));
  Quality q = {};
  EXPECT_EQ(E_NOTIMPL, m_pOut->Notify(m_pSink, q));
}

// A filter gives pins that share a name ids of their own: QueryId and FindPin use the id, the pin
// information keeps the name.
TEST_F(BasePinTest, AnIdOtherThanTheNameIsWhatFindPinAndQueryIdUse) {
  // From here on the id and the name differ, so each query below shows which of the two it uses.
  ASSERT_EQ(S_OK, m_pOut->SetId(L"Out 2"));
  LPWSTR pId = NULL;
  ASSERT_EQ(S_OK, m_pOut->QueryId(&pId));
  EXPECT_STREQ(L"Out 2", pId);
  CoTaskMemFree(pId);
  PIN_INFO info;
  ASSERT_EQ(S_OK, m_pOut->QueryPinInfo(&info));
  EXPECT_STREQ(L"Out", info.achName);
  info.pFilter->Release();

  CComRef<IPin> pFound;
  ASSERT_EQ(S_OK, m_pSource->FindPin(L"Out 2", &pFound));
  EXPECT_EQ(static_cast<IPin*>(m_pOut), pFound.Get());
  pFound.Release();
  // Once an id is set, the name no longer finds the pin.
  EXPECT_EQ(VFW_E_NOT_FOUND, m_pSource->FindPin(L"Out", &pFound));
}

// Follows the filter's lifetime as the last reference moves from the filter to its pin and then to
// the pin's quality control interface. The order of the releases is the test.
TEST_F(BasePinTest, PinReferencesCountOnTheFilter) {
  bool bDestroyed = false;
  CTestFilter* pFilter = new CTestFilter(&m_log, CLSID_KitTestSource);
  pFilter->WatchDestruction(&bDestroyed);
  CTestOutputPin* pPin = new CTestOutputPin(pFilter, L"Out", &m_log);
  pFilter->AddPin(pPin);
  CComRef<IBaseFilter> pFilterRef(pFilter);

  IPin* pPinRef = NULL;
  ASSERT_EQ(S_OK, pFilter->FindPin(L"Out", &pPinRef));
  // Drops the only direct filter reference; what remains is the one FindPin returned.
  pFilterRef.Release();
  EXPECT_FALSE(bDestroyed) << "a pin reference must keep its filter alive";
  // The pin's other faces count on the filter too.
  CComRef<IQualityControl> pQuality;
  ASSERT_EQ(S_OK, pPinRef->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&pQuality)));
  pPinRef->Release();
  EXPECT_FALSE(bDestroyed);
  // The last reference of any kind goes here, so the filter must be destroyed now and not earlier.
  pQuality.Release();
  EXPECT_TRUE(bDestroyed);
}

// The segment is sent through the output pin and read back from the connected input pin, so the
// test needs a connection first.
TEST_F(BasePinTest, NewSegmentIsKept) {
  ASSERT_EQ(S_OK, ConnectPins());
  EXPECT_EQ(S_OK, m_pOut->DeliverNewSegment(1000, 5000, 0.5));
  EXPECT_EQ(1000, m_pIn->SegmentStart());
  EXPECT_EQ(5000, m_pIn->SegmentStop());
  // 0.5 has an exact binary form, so comparing doubles for equality is sound here.
  EXPECT_EQ(0.5, m_pIn->SegmentRate());
}

TEST_F(BasePinTest, MediaTypeEnumeratorFollowsTheOfferedTypes) {
  CComRef<IEnumMediaTypes> pEnum;
  ASSERT_EQ(S_OK, m_pOut->EnumMediaTypes(&pEnum));
  AM_MEDIA_TYPE* types[3] = {};
  ULONG cFetched = 0;
  // Three are requested and two exist, so the answer is S_FALSE with the count set to 2; the third
  // slot is not to be read.
  EXPECT_EQ(S_FALSE, pEnum->Next(3, types, &cFetched));
  ASSERT_EQ(2u, cFetched);
  EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_RGB24, types[0]->subtype));
  EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_YUY2, types[1]->subtype));
  // Each fetched type is a separate allocation owned by the caller.
  DeleteMediaType(types[0]);
  DeleteMediaType(types[1]);
}

}  // namespace
