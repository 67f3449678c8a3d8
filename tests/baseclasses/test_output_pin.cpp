// CBaseOutputPin: allocator negotiation, commit and decommit, and the delivery calls.
#include "tests/baseclasses/kit_test_filters.h"

#include <gmock/gmock.h>

#include "tests/baseclasses/kit_test_support.h"

using ::testing::ElementsAreArray;

namespace {

// Checks how an output pin settles on an allocator while it connects, how Active and Inactive open
// and close access to its samples, and how its Deliver calls reach the peer. SetUp makes both pins
// offer and accept YUY2, so that ConnectPins can agree on a type. A test first sets how m_pIn or
// m_pOut will answer, then connects, and afterwards reads what the pins stored or the order of
// calls in m_log. Samples need a connection first and then a commit, through Active or the source
// filter's Pause.
class OutputPinTest : public PinPairTest {
 protected:
  void SetUp() override {
    PinPairTest::SetUp();
    m_pOut->OfferAndAccept({MEDIASUBTYPE_YUY2});
    m_pIn->OfferAndAccept({MEDIASUBTYPE_YUY2});
  }
  // The negotiation's calls, in order, without the media type checks.
  std::vector<std::string> AllocatorCalls() const {
    std::vector<std::string> calls;
    for (const std::string& call : m_log.Calls()) {
      // 14 is the length of "CheckMediaType", so the comparison covers the prefix and drops the
      // entry whatever follows it. The expected lists thus do not depend on how often types are
      // tried.
      if (call.compare(0, 14, "CheckMediaType") != 0) calls.push_back(call);
    }
    return calls;
  }
};

// One way the input pin can answer the negotiation, with the exact call order that must follow.
// The two settings are applied before ConnectPins; the last two fields are compared afterwards.
struct NegotiationCase {
  const char* name;
  HRESULT hrGetAllocator;   // what the input pin's GetAllocator answers (S_OK: an allocator)
  LONG cbStingyGrant;       // > 0: the input pin's allocator grants at most this many bytes
  std::vector<std::string> calls;
  bool bUsesInputPinAllocator;
};

// DecideBufferSize appears once for each allocator tried. In the last row it first runs on the
// input pin's allocator, which grants at most 100 bytes, and again after InitAllocator has made
// the output pin's own. In the second row GetAllocator yields nothing to size, so InitAllocator
// comes first.
const NegotiationCase kNegotiationCases[] = {
    {"InputPinAllocatorFirst", S_OK, 0,
     {"GetAllocatorRequirements:In", "GetAllocator:In", "DecideBufferSize:Out",
      "NotifyAllocator:In:writable"},
     true},
    {"OwnAllocatorWhenInputPinHasNone", VFW_E_NO_ALLOCATOR, 0,
     {"GetAllocatorRequirements:In", "GetAllocator:In", "InitAllocator:Out",
      "DecideBufferSize:Out", "NotifyAllocator:In:writable"},
     false},
    {"OwnAllocatorWhenInputPinGrantsTooLittle", S_OK, 100,
     {"GetAllocatorRequirements:In", "GetAllocator:In", "DecideBufferSize:Out",
      "InitAllocator:Out", "DecideBufferSize:Out", "NotifyAllocator:In:writable"},
     false},
};

class AllocatorNegotiation : public OutputPinTest,
                             public ::testing::WithParamInterface<NegotiationCase> {};

// Runs one row: sets up the input pin, connects, then compares the call order and the identity of
// the chosen allocator.
TEST_P(AllocatorNegotiation, TriesTheInputPinFirstAndFallsBackToItsOwn) {
  const NegotiationCase& c = GetParam();
  m_pIn->m_hrGetAllocator = c.hrGetAllocator;
  IMemAllocator* pStingy = NULL;
  if (c.cbStingyGrant > 0) {
    HRESULT hr = S_OK;
    pStingy = new CStingyAllocator(c.cbStingyGrant, &hr);
    ASSERT_EQ(S_OK, hr);
    // The test holds its own reference, so the rejected allocator still exists when its address is
    // compared below. Without it the address could belong to a freed object.
    pStingy->AddRef();
    m_pIn->SetSubstitute(pStingy);
  }

  ASSERT_EQ(S_OK, ConnectPins());

  EXPECT_THAT(AllocatorCalls(), ElementsAreArray(c.calls));
  ASSERT_NE(nullptr, m_pOut->Allocator());
  // Whatever was chosen, the input pin was told about that one.
  EXPECT_EQ(m_pOut->Allocator(), m_pIn->NotifiedAllocator());
  EXPECT_EQ(c.bUsesInputPinAllocator, m_pOut->Allocator() == m_pIn->m_pHandedOut);
  // Whichever allocator won has to give buffers of the needed size. In the row with the limited
  // grant this shows that the 100 bytes were not accepted.
  EXPECT_GE(m_pOut->m_granted.cbBuffer, m_pOut->m_cbNeeded);
  if (pStingy) {
    EXPECT_NE(pStingy, m_pOut->Allocator());
    pStingy->Release();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AllocatorNegotiation, ::testing::ValuesIn(kNegotiationCases),
                         [](const ::testing::TestParamInfo<NegotiationCase>& info) {
                           // GoogleTest builds the test's name from this, so each name in the
                           // table must be unique and consist of letters, digits or underscores.
                           return std::string(info.param.name);
                         });

TEST_F(OutputPinTest, InputPinRequirementsReachDecideBufferSize) {
  m_pIn->m_bHasRequirements = true;
  // The fields are buffer count, buffer size, alignment and prefix: three buffers aligned to 16,
  // with the size left at 0 for the output pin to fill in.
  m_pIn->m_requirements = {3, 0, 16, 0};
  ASSERT_EQ(S_OK, ConnectPins());
  EXPECT_EQ(3, m_pOut->m_requested.cBuffers);
  EXPECT_EQ(16, m_pOut->m_requested.cbAlign);
}

TEST_F(OutputPinTest, MissingRequirementsAskForAlignmentOne) {
  ASSERT_EQ(S_OK, ConnectPins());
  // When the input pin states no requirements the request is zero except for the alignment, as 0
  // is no usable alignment.
  EXPECT_EQ(1, m_pOut->m_requested.cbAlign);
  EXPECT_EQ(0, m_pOut->m_requested.cBuffers);
}

TEST_F(OutputPinTest, DecideBufferSizeSeesWhatWasReallyGranted) {
  // The kit's allocator rounds each buffer up to the alignment the input pin requires.
  m_pIn->m_bHasRequirements = true;
  m_pIn->m_requirements = {1, 0, 64, 0};
  m_pOut->m_cbNeeded = 1000;
  ASSERT_EQ(S_OK, ConnectPins());

  // 1000 is not a multiple of 64; the next one is 16 * 64 = 1024.
  EXPECT_EQ(1024, m_pOut->m_granted.cbBuffer);
  ALLOCATOR_PROPERTIES held = {};
  ASSERT_EQ(S_OK, m_pOut->Allocator()->GetProperties(&held));
  // The values DecideBufferSize recorded must match what the allocator itself reports, not what
  // was asked for.
  EXPECT_EQ(m_pOut->m_granted.cbBuffer, held.cbBuffer);
  EXPECT_EQ(m_pOut->m_granted.cBuffers, held.cBuffers);
}

TEST_F(OutputPinTest, PeerWithoutMemoryTransportIsRefused) {
  // An input pin that is only an IPin: no IMemInputPin to deliver to.
  class CBarePin : public CBasePin {
   public:
    CBarePin(CTestFilter* pFilter)
        : CBasePin(TEXT("CBarePin"), pFilter, pFilter->Lock(), NULL, L"Bare", PINDIR_INPUT) {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }
  };
  CBarePin* pBare = new CBarePin(m_pSink);
  m_pSink->AddPin(pBare);
  // The refusal has to leave both ends unconnected, which is why each pin is checked afterwards.
  EXPECT_EQ(VFW_E_NO_TRANSPORT, m_pOut->Connect(pBare, NULL));
  EXPECT_FALSE(m_pOut->IsConnected());
  EXPECT_FALSE(pBare->IsConnected());
}

TEST_F(OutputPinTest, UnconnectedPinHasNoAllocatorAndNoPeer) {
  EXPECT_EQ(VFW_E_NO_ALLOCATOR, m_pOut->Active());
  EXPECT_EQ(VFW_E_NO_ALLOCATOR, m_pOut->Inactive());
  IMediaSample* pSample = NULL;
  // A missing allocator gives a different code here than in Active and Inactive, so callers cannot
  // test for one value.
  EXPECT_EQ(E_NOINTERFACE, m_pOut->GetDeliveryBuffer(&pSample, NULL, NULL, 0));
  // The missing peer is reported before a sample is needed, so NULL will do.
  EXPECT_EQ(VFW_E_NOT_CONNECTED, m_pOut->Deliver(NULL));
  EXPECT_EQ(VFW_E_NOT_CONNECTED, m_pOut->DeliverEndOfStream());
  EXPECT_EQ(VFW_E_NOT_CONNECTED, m_pOut->DeliverBeginFlush());
  EXPECT_EQ(VFW_E_NOT_CONNECTED, m_pOut->DeliverEndFlush());
  EXPECT_EQ(VFW_E_NOT_CONNECTED, m_pOut->DeliverNewSegment(0, 10, 1.0));
}

// End of stream and flushes travel downstream into input pins. An output pin passes them on
// through its Deliver calls and refuses them when they are made on itself.
TEST_F(OutputPinTest, DataNeverFlowsIntoAnOutputPin) {
  EXPECT_EQ(E_UNEXPECTED, m_pOut->EndOfStream());
  EXPECT_EQ(E_UNEXPECTED, m_pOut->BeginFlush());
  EXPECT_EQ(E_UNEXPECTED, m_pOut->EndFlush());
}

// An input pin that believes it connects to the output pin must not leave the output pin thinking
// it has a peer that knows nothing of it.
TEST_F(OutputPinTest, RefusesAConnectionOfferedToIt) {
  CMediaType type(&MEDIATYPE_Video);
  type.SetSubtype(&MEDIASUBTYPE_YUY2);
  // SetUp made this type acceptable, so the refusal comes from the pin's direction and not from
  // the type.
  EXPECT_EQ(E_UNEXPECTED, m_pOut->ReceiveConnection(m_pIn, &type));
  EXPECT_FALSE(m_pOut->IsConnected());
  CComRef<IPin> pPeer;
  EXPECT_EQ(VFW_E_NOT_CONNECTED, m_pOut->ConnectedTo(&pPeer));
  EXPECT_EQ(E_POINTER, m_pOut->ReceiveConnection(NULL, &type));
}

TEST_F(OutputPinTest, ActiveCommitsAndInactiveDecommits) {
  ASSERT_EQ(S_OK, ConnectPins());
  IMediaSample* pSample = NULL;
  // Connecting chooses the allocator but does not commit it; buffers are to be had between Active
  // and Inactive.
  EXPECT_EQ(VFW_E_NOT_COMMITTED, m_pOut->GetDeliveryBuffer(&pSample, NULL, NULL, 0));

  ASSERT_EQ(S_OK, m_pOut->Active());
  ASSERT_EQ(S_OK, m_pOut->GetDeliveryBuffer(&pSample, NULL, NULL, 0));
  EXPECT_GE(pSample->GetSize(), m_pOut->m_cbNeeded);
  // The sample goes back before Inactive, because a decommit cannot complete while a buffer is
  // still out.
  pSample->Release();

  ASSERT_EQ(S_OK, m_pOut->Inactive());
  EXPECT_EQ(VFW_E_NOT_COMMITTED, m_pOut->GetDeliveryBuffer(&pSample, NULL, NULL, 0));
}

// A downstream allocator that answers S_OK but hands out no sample.
class CEmptyHandedAllocator : public CMemAllocator {
 public:
  explicit CEmptyHandedAllocator(HRESULT* phr) : CMemAllocator(TEXT("CEmptyHandedAllocator"), NULL, phr) {}
  STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override {
    *ppBuffer = NULL;
    return S_OK;
  }
};

TEST_F(OutputPinTest, ASuccessWithoutASampleIsAFailure) {
  HRESULT hr = S_OK;
  IMemAllocator* pEmpty = new CEmptyHandedAllocator(&hr);
  ASSERT_EQ(S_OK, hr);
  pEmpty->AddRef();
  m_pIn->SetSubstitute(pEmpty);
  ASSERT_EQ(S_OK, ConnectPins());
  // Makes sure the substitute was really chosen. Had the pin fallen back to its own allocator, the
  // checks below would say nothing about an empty-handed one.
  ASSERT_EQ(pEmpty, m_pOut->Allocator());
  ASSERT_EQ(S_OK, m_pOut->Active());

  // Starts as a non-null value so that the check below shows the pointer was cleared and not just
  // left alone.
  IMediaSample* pSample = reinterpret_cast<IMediaSample*>(1);
  EXPECT_EQ(E_UNEXPECTED, m_pOut->GetDeliveryBuffer(&pSample, NULL, NULL, 0));
  EXPECT_EQ(nullptr, pSample);

  ASSERT_EQ(S_OK, m_pOut->Inactive());
  pEmpty->Release();
}

TEST_F(OutputPinTest, DeliveryCallsReachTheConnectedPin) {
  ASSERT_EQ(S_OK, ConnectPins());
  // The sink is paused before the source, since a stopped input pin answers a delivery with
  // VFW_E_WRONG_STATE.
  ASSERT_EQ(S_OK, m_pSink->Pause());
  ASSERT_EQ(S_OK, m_pSource->Pause());
  // Drops what connecting and pausing logged, so that the list below holds the delivery calls
  // alone.
  m_log.Clear();

  IMediaSample* pSample = NULL;
  ASSERT_EQ(S_OK, m_pOut->GetDeliveryBuffer(&pSample, NULL, NULL, 0));
  EXPECT_EQ(S_OK, m_pOut->Deliver(pSample));
  pSample->Release();
  EXPECT_EQ(S_OK, m_pOut->DeliverBeginFlush());
  EXPECT_EQ(S_OK, m_pOut->DeliverEndFlush());
  EXPECT_EQ(S_OK, m_pOut->DeliverNewSegment(0, 100, 1.0));
  EXPECT_EQ(S_OK, m_pOut->DeliverEndOfStream());

  EXPECT_THAT(m_log.Calls(),
              ElementsAreArray({"Receive:In:0", "BeginFlush:In", "EndFlush:In", "NewSegment:In",
                                "EndOfStream:In"}));
}

TEST_F(OutputPinTest, DeliverPassesTheInputPinsAnswerBack) {
  ASSERT_EQ(S_OK, ConnectPins());
  ASSERT_EQ(S_OK, m_pSource->Pause());  // commits; the sink stays stopped
  IMediaSample* pSample = NULL;
  ASSERT_EQ(S_OK, m_pOut->GetDeliveryBuffer(&pSample, NULL, NULL, 0));
  EXPECT_EQ(VFW_E_WRONG_STATE, m_pOut->Deliver(pSample));
  pSample->Release();
}

// The worker's side of a delivery, on its own thread.
struct DeliveryRun {
  CTestOutputPin* pPin;
  // The results start as failures, so a call that was not reached cannot pass for a success.
  HRESULT hrBuffer = E_FAIL;
  HRESULT hrDeliver = E_FAIL;
  HRESULT hrEndOfStream = E_FAIL;
};

// Thread entry: the results go back through the DeliveryRun behind pv. End of stream is sent even
// when no buffer was obtained, so that call is tried in either case.
DWORD WINAPI DeliverOnce(LPVOID pv) {
  DeliveryRun* pRun = static_cast<DeliveryRun*>(pv);
  IMediaSample* pSample = NULL;
  pRun->hrBuffer = pRun->pPin->GetDeliveryBuffer(&pSample, NULL, NULL, 0);
  if (SUCCEEDED(pRun->hrBuffer)) {
    pRun->hrDeliver = pRun->pPin->Deliver(pSample);
    pSample->Release();
  }
  pRun->hrEndOfStream = pRun->pPin->DeliverEndOfStream();
  return 0;
}

TEST_F(OutputPinTest, WorkerDeliversWhileTheApplicationThreadHoldsThePinLock) {
  ASSERT_EQ(S_OK, ConnectPins());
  ASSERT_EQ(S_OK, m_pSink->Pause());
  ASSERT_EQ(S_OK, m_pSource->Pause());

  DeliveryRun run;
  run.pPin = m_pOut;
  HANDLE hThread = NULL;
  DWORD dwWait = WAIT_FAILED;
  {
    // As in Inactive: the application thread waits for the worker with the filter lock held.
    CAutoLock lock(m_pSource->Lock());
    hThread = CreateThread(NULL, 0, DeliverOnce, &run, 0, NULL);
    ASSERT_NE(nullptr, hThread);
    // The wait is bounded so that a delivery path needing the lock shows up as a timeout instead
    // of hanging the test.
    dwWait = WaitForSingleObject(hThread, kGenerousWaitMs);
  }
  // A worker stuck on the lock gets it now; it must not outlive the run it writes to.
  if (dwWait != WAIT_OBJECT_0) WaitForSingleObject(hThread, INFINITE);
  CloseHandle(hThread);
  // This assertion has to follow the join and CloseHandle: a failing ASSERT leaves the function,
  // and run lives on its stack.
  ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), dwWait) << "the delivery path waited for the pin lock";
  EXPECT_EQ(S_OK, run.hrBuffer);
  EXPECT_EQ(S_OK, run.hrDeliver);
  EXPECT_EQ(S_OK, run.hrEndOfStream);
}

}  // namespace
