// CBaseInputPin: when samples are received, what is read from them, dynamic type changes and
// the allocator it offers.
#include "tests/baseclasses/kit_test_filters.h"

#include <atomic>

#include "tests/baseclasses/kit_test_support.h"

namespace {

// A sample that answers only IMediaSample, as some runtimes' samples do: the input pin must read
// its properties one call at a time.
class CPlainSample : public IMediaSample {
 public:
  // Borrows the inner sample without adding a reference, so the inner sample must outlive this
  // wrapper.
  explicit CPlainSample(IMediaSample* pInner) : m_pInner(pInner) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = NULL;
    // Refusing every other interface, IMediaSample2 included, is the point of this class; all the
    // remaining sample methods just forward to the inner sample.
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IMediaSample)) return E_NOINTERFACE;
    *ppv = static_cast<IMediaSample*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }  // lives on the test's stack
  // The constant counts mean that no Release can ever delete this object, and also that an
  // unbalanced reference would go unnoticed here.
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetPointer(BYTE** pp) override { return m_pInner->GetPointer(pp); }
  STDMETHODIMP_(LONG) GetSize() override { return m_pInner->GetSize(); }
  STDMETHODIMP GetTime(REFERENCE_TIME* s, REFERENCE_TIME* e) override { return m_pInner->GetTime(s, e); }
  STDMETHODIMP SetTime(REFERENCE_TIME* s, REFERENCE_TIME* e) override { return m_pInner->SetTime(s, e); }
  STDMETHODIMP IsSyncPoint() override { return m_pInner->IsSyncPoint(); }
  STDMETHODIMP SetSyncPoint(BOOL b) override { return m_pInner->SetSyncPoint(b); }
  STDMETHODIMP IsPreroll() override { return m_pInner->IsPreroll(); }
  STDMETHODIMP SetPreroll(BOOL b) override { return m_pInner->SetPreroll(b); }
  STDMETHODIMP_(LONG) GetActualDataLength() override { return m_pInner->GetActualDataLength(); }
  STDMETHODIMP SetActualDataLength(LONG l) override { return m_pInner->SetActualDataLength(l); }
  STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** pp) override { return m_pInner->GetMediaType(pp); }
  STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* p) override { return m_pInner->SetMediaType(p); }
  STDMETHODIMP IsDiscontinuity() override { return m_pInner->IsDiscontinuity(); }
  STDMETHODIMP SetDiscontinuity(BOOL b) override { return m_pInner->SetDiscontinuity(b); }
  STDMETHODIMP GetMediaTime(LONGLONG* s, LONGLONG* e) override { return m_pInner->GetMediaTime(s, e); }
  STDMETHODIMP SetMediaTime(LONGLONG* s, LONGLONG* e) override { return m_pInner->SetMediaTime(s, e); }

 private:
  IMediaSample* const m_pInner;
};

// Adds to the connected pair a fake graph that records the sink's events and an allocator of the
// test's own, which supplies samples without involving the one the connection agrees on.
class InputPinTest : public PinPairTest {
 protected:
  void SetUp() override {
    PinPairTest::SetUp();
    m_pOut->OfferAndAccept({MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB32, MEDIASUBTYPE_YV12});
    // YUY2 is the first common type and so the one connected with. RGB32 serves as an acceptable
    // type change, and YV12, which only the source knows, as a refused one.
    m_pIn->OfferAndAccept({MEDIASUBTYPE_YUY2, MEDIASUBTYPE_RGB32});
    m_pSinkGraph = new CFakeGraph();
    m_pSink->JoinFilterGraph(m_pSinkGraph, L"Sink");

    HRESULT hr = S_OK;
    CUnknown* pObject = CMemAllocator::CreateInstance(NULL, &hr);
    ASSERT_NE(nullptr, pObject);
    // Fetches the counted interface reference through which the fixture owns the allocator.
    ASSERT_EQ(S_OK, pObject->NonDelegatingQueryInterface(IID_IMemAllocator,
                                                         reinterpret_cast<void**>(&m_pAllocator)));
    // Three buffers of 256 bytes, alignment 1, no prefix. ReceiveMultipleStopsAtTheFirstRefusal
    // holds three samples at once, and with fewer buffers its last GetBuffer would wait forever.
    ALLOCATOR_PROPERTIES want = {3, 256, 1, 0};
    ALLOCATOR_PROPERTIES actual = {};
    ASSERT_EQ(S_OK, m_pAllocator->SetProperties(&want, &actual));
    // GetBuffer hands out samples only from a committed allocator.
    ASSERT_EQ(S_OK, m_pAllocator->Commit());
  }
  void TearDown() override {
    m_pAllocator->Decommit();
    m_pAllocator.Release();
    // The sink leaves the graph before the fixture gives up its own graph reference, so the filter
    // is never left pointing at a released graph.
    m_pSink->JoinFilterGraph(NULL, NULL);
    m_pSinkGraph->Release();
    PinPairTest::TearDown();
  }
  CComRef<IMediaSample> NewSample() {
    CComRef<IMediaSample> pSample;
    // EXPECT rather than ASSERT, because a gtest ASSERT can't be used in a function that returns a
    // value. On failure the result is an empty reference.
    EXPECT_EQ(S_OK, m_pAllocator->GetBuffer(&pSample, NULL, NULL, 0));
    return pSample;
  }
  HRESULT ReceivePlain() { return m_pIn->Receive(NewSample()); }
  // A sample carrying a change to the video type with this subtype.
  HRESULT ReceiveTypeChange(const GUID& subtype) {
    CComRef<IMediaSample> pSample = NewSample();
    CMediaType mt = VideoType(subtype);
    EXPECT_EQ(S_OK, pSample->SetMediaType(&mt));
    return m_pIn->Receive(pSample);
  }
  // Counts only aborts that carry the type refusal code, so other events sent to the graph don't
  // disturb the tests.
  size_t ErrorAborts() const {
    size_t c = 0;
    for (const CFakeGraph::Event& e : m_pSinkGraph->Events()) {
      if (e.code == EC_ERRORABORT && e.param1 == VFW_E_TYPE_NOT_ACCEPTED) ++c;
    }
    return c;
  }

  CFakeGraph* m_pSinkGraph = NULL;
  CComRef<IMemAllocator> m_pAllocator;
};

// The sink's situation at the moment a sample arrives, and the one answer expected from both
// CheckStreaming and Receive.
struct StreamingCase {
  const char* name;
  bool bConnect;
  enum { kStopped, kPaused, kRunning } state;
  bool bFlushing;
  HRESULT expected;
};

// Apart from the plain working rows, each row has a single thing wrong. The unconnected and
// flushing rows are paused, for example, so the filter state can't be the reason for their
// answers.
const StreamingCase kStreamingCases[] = {
    {"Unconnected", false, StreamingCase::kPaused, false, VFW_E_NOT_CONNECTED},
    {"Stopped", true, StreamingCase::kStopped, false, VFW_E_WRONG_STATE},
    {"Paused", true, StreamingCase::kPaused, false, S_OK},
    {"Running", true, StreamingCase::kRunning, false, S_OK},
    {"Flushing", true, StreamingCase::kPaused, true, S_FALSE},
};

class ReceiveWhen : public InputPinTest, public ::testing::WithParamInterface<StreamingCase> {};

// Brings the sink into the row's situation in the order connect, change state, flush.
TEST_P(ReceiveWhen, AnswersByConnectionStateAndFlushing) {
  const StreamingCase& c = GetParam();
  if (c.bConnect) {
    ASSERT_EQ(S_OK, ConnectPins());
  }
  if (c.state == StreamingCase::kPaused) {
    ASSERT_EQ(S_OK, m_pSink->Pause());
  }
  if (c.state == StreamingCase::kRunning) {
    ASSERT_EQ(S_OK, m_pSink->Run(0));
  }
  if (c.bFlushing) {
    ASSERT_EQ(S_OK, m_pIn->BeginFlush());
  }

  EXPECT_EQ(c.expected, m_pIn->CheckStreaming());
  // Receive has to give the same answer as the check before it, since it must not take a sample
  // that CheckStreaming would turn away.
  EXPECT_EQ(c.expected, ReceivePlain());
  // Comparing with FALSE turns the BOOL into a bool, so that any non-zero value counts as
  // flushing.
  EXPECT_EQ(c.bFlushing, m_pIn->IsFlushing() != FALSE);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReceiveWhen, ::testing::ValuesIn(kStreamingCases),
                         [](const ::testing::TestParamInfo<StreamingCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(InputPinTest, EndFlushLetsSamplesThroughAgain) {
  ASSERT_EQ(S_OK, ConnectPins());
  ASSERT_EQ(S_OK, m_pSink->Pause());
  ASSERT_EQ(S_OK, m_pIn->BeginFlush());
  // Shows that the flush really was in force, without which the success after EndFlush would prove
  // nothing.
  EXPECT_EQ(S_FALSE, ReceivePlain());
  ASSERT_EQ(S_OK, m_pIn->EndFlush());
  EXPECT_EQ(S_OK, ReceivePlain());
}

TEST_F(InputPinTest, AcceptedTypeChangeIsAdopted) {
  ASSERT_EQ(S_OK, ConnectPins());
  // Makes sure the change to RGB32 below is a change at all.
  ASSERT_TRUE(IsEqualGUID(MEDIASUBTYPE_YUY2, *m_pIn->ConnectionType().Subtype()));
  ASSERT_EQ(S_OK, m_pSink->Pause());

  EXPECT_EQ(S_OK, ReceiveTypeChange(MEDIASUBTYPE_RGB32));

  EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_RGB32, *m_pIn->ConnectionType().Subtype()));
  // LastSampleProps describes the most recent sample, so it has to be read before another one is
  // received.
  EXPECT_TRUE(m_pIn->LastSampleProps().dwSampleFlags & AM_SAMPLE_TYPECHANGED);
  EXPECT_EQ(nullptr, m_pIn->LastSampleProps().pMediaType) << "the sample's type is not kept";
  EXPECT_EQ(S_OK, ReceivePlain());
  // The flag belongs to one sample: the next sample carries no type, so the flag must be gone
  // although the new type stays in use.
  EXPECT_FALSE(m_pIn->LastSampleProps().dwSampleFlags & AM_SAMPLE_TYPECHANGED);
}

// A refused type change has three effects: the connection type stays YUY2, the graph gets one
// abort event, and later samples fail until a recovery. Each round checks them and then recovers
// in a different way.
TEST_F(InputPinTest, RefusedTypeChangeIsARuntimeErrorUntilFlushOrStop) {
  enum Recovery { kEndFlush, kStopAndPause };
  for (Recovery recovery : {kEndFlush, kStopAndPause}) {
    SCOPED_TRACE(recovery == kEndFlush ? "EndFlush" : "Stop and Pause");
    // The connection survives the Stop that ends a round, so only the first round has to connect.
    if (!m_pIn->IsConnected()) {
      ASSERT_EQ(S_OK, ConnectPins());
    }
    ASSERT_EQ(S_OK, m_pSink->Pause());
    // The graph keeps its events across rounds, so the test compares with the count before the
    // refusal rather than with 1.
    const size_t cAbortsBefore = ErrorAborts();

    EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, ReceiveTypeChange(MEDIASUBTYPE_YV12));

    EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_YUY2, *m_pIn->ConnectionType().Subtype()));
    EXPECT_EQ(cAbortsBefore + 1, ErrorAborts());
    // Even a sample without a type change is now refused, because the pin remembers the error.
    EXPECT_EQ(VFW_E_RUNTIME_ERROR, ReceivePlain());
    if (recovery == kEndFlush) {
      m_pIn->BeginFlush();
      m_pIn->EndFlush();
    } else {
      ASSERT_EQ(S_OK, m_pSink->Stop());
      ASSERT_EQ(S_OK, m_pSink->Pause());
    }
    EXPECT_EQ(S_OK, ReceivePlain());
    // Returns the sink to stopped, so that the next round begins from the same state.
    ASSERT_EQ(S_OK, m_pSink->Stop());
  }
}

struct PropertiesCase {
  const char* name;
  bool bPlainSample;
  bool bStopTime;
};

// Crosses two questions: whether the sample offers its properties as a whole or one call at a
// time, and whether it has a stop time. The expected properties are the same for both kinds of
// sample.
class SampleProperties : public InputPinTest, public ::testing::WithParamInterface<PropertiesCase> {};

TEST_P(SampleProperties, AreReadFromEitherKindOfSample) {
  const PropertiesCase& c = GetParam();
  ASSERT_EQ(S_OK, ConnectPins());
  ASSERT_EQ(S_OK, m_pSink->Pause());
  CComRef<IMediaSample> pSample = NewSample();
  REFERENCE_TIME tStart = 100, tStop = 200;
  // Without a stop time the sample has only a valid start, a state that the reader must keep apart
  // from having both times.
  ASSERT_EQ(S_OK, pSample->SetTime(&tStart, c.bStopTime ? &tStop : NULL));
  pSample->SetSyncPoint(TRUE);
  pSample->SetDiscontinuity(TRUE);
  pSample->SetPreroll(FALSE);
  // 50 bytes used of a 256-byte buffer, so mixing up the data length and the buffer size would
  // show.
  ASSERT_EQ(S_OK, pSample->SetActualDataLength(50));
  BYTE* pBuffer = NULL;
  pSample->GetPointer(&pBuffer);
  CPlainSample plain(pSample);

  ASSERT_EQ(S_OK, m_pIn->Receive(c.bPlainSample ? static_cast<IMediaSample*>(&plain) : pSample.Get()));

  const AM_SAMPLE2_PROPERTIES& props = m_pIn->LastSampleProps();
  // With both times the expected flags are TIMEVALID and STOPVALID, with a start only just
  // TIMEVALID. The sync point and discontinuity flags are added below, and any extra flag, such as
  // preroll, fails the comparison.
  const DWORD timeFlags = AM_SAMPLE_TIMEVALID | (c.bStopTime ? AM_SAMPLE_STOPVALID : 0);
  EXPECT_EQ(timeFlags | AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_DATADISCONTINUITY, props.dwSampleFlags);
  EXPECT_EQ(100, props.tStart);
  // Without the valid flag the stop time has no defined meaning, so it isn't checked.
  if (c.bStopTime) {
    EXPECT_EQ(200, props.tStop);
  }
  EXPECT_EQ(50, props.lActual);
  EXPECT_EQ(pBuffer, props.pbBuffer);
  EXPECT_EQ(pSample->GetSize(), props.cbBuffer);
}

const PropertiesCase kPropertiesCases[] = {
    {"Sample2WithStopTime", false, true},
    {"Sample2StartOnly", false, false},
    {"PlainWithStopTime", true, true},
    {"PlainStartOnly", true, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, SampleProperties, ::testing::ValuesIn(kPropertiesCases),
                         [](const ::testing::TestParamInfo<PropertiesCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(InputPinTest, ReceiveMultipleStopsAtTheFirstRefusal) {
  ASSERT_EQ(S_OK, ConnectPins());
  ASSERT_EQ(S_OK, m_pSink->Pause());
  CComRef<IMediaSample> pFirst = NewSample();
  CComRef<IMediaSample> pRefused = NewSample();
  CComRef<IMediaSample> pThird = NewSample();
  CMediaType yv12 = VideoType(MEDIASUBTYPE_YV12);
  // The sink refuses YV12, so the middle sample is the one that fails.
  ASSERT_EQ(S_OK, pRefused->SetMediaType(&yv12));
  IMediaSample* samples[] = {pFirst, pRefused, pThird};

  LONG cProcessed = -1;
  EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, m_pIn->ReceiveMultiple(samples, 3, &cProcessed));
  // Only the sample before the refusal counts as processed; the refused one does not, and the
  // third is not reached. The start value of -1 shows that the count is written even when the call
  // fails.
  EXPECT_EQ(1, cProcessed);
  // The missing count pointer decides the answer although the pin is still in its error state from
  // the refusal.
  EXPECT_EQ(E_POINTER, m_pIn->ReceiveMultiple(samples, 3, NULL));
}

// No pins are connected here: the allocator methods have to answer before any connection exists.
TEST_F(InputPinTest, AllocatorAnswers) {
  CComRef<IMemAllocator> pFirst, pSecond;
  ASSERT_EQ(S_OK, m_pIn->GetAllocator(&pFirst));
  ASSERT_EQ(S_OK, m_pIn->GetAllocator(&pSecond));
  EXPECT_EQ(pFirst.Get(), pSecond.Get()) << "one allocator per pin until it is told another";

  ASSERT_EQ(S_OK, m_pIn->NotifyAllocator(m_pAllocator, TRUE));
  // The pin now holds the notified allocator, and TRUE in the same call marks its samples
  // read-only.
  EXPECT_EQ(m_pAllocator.Get(), m_pIn->NotifiedAllocator());
  EXPECT_TRUE(m_pIn->IsReadOnly());
  EXPECT_EQ(E_POINTER, m_pIn->NotifyAllocator(NULL, FALSE));
  EXPECT_EQ(m_pAllocator.Get(), m_pIn->NotifiedAllocator()) << "bad input changes nothing";

  ALLOCATOR_PROPERTIES props;
  EXPECT_EQ(E_NOTIMPL, m_pIn->GetAllocatorRequirements(&props));
  EXPECT_EQ(S_OK, m_pIn->ReceiveCanBlock());
  EXPECT_EQ(E_POINTER, m_pIn->GetAllocator(NULL));
}

TEST_F(InputPinTest, StopDecommitsTheConnectionsAllocator) {
  ASSERT_EQ(S_OK, ConnectPins());
  ASSERT_EQ(S_OK, m_pSink->Pause());
  ASSERT_EQ(S_OK, m_pSource->Pause());
  // This is the allocator agreed for the connection, not the fixture's m_pAllocator.
  IMemAllocator* pConnection = m_pIn->NotifiedAllocator();
  ASSERT_NE(nullptr, pConnection);
  CComRef<IMediaSample> pSample;
  // Proves that the allocator was committed before the stop; otherwise the refusal at the end
  // would show nothing.
  ASSERT_EQ(S_OK, pConnection->GetBuffer(&pSample, NULL, NULL, 0));
  // Returned before the stop, so that no buffer is outstanding and the same variable can be filled
  // again.
  pSample.Release();

  ASSERT_EQ(S_OK, m_pSink->Stop());
  // The source is still paused, so it is the sink's Stop alone that makes GetBuffer fail.
  EXPECT_EQ(VFW_E_NOT_COMMITTED, pConnection->GetBuffer(&pSample, NULL, NULL, 0));
}

// A streaming thread receiving while the application thread flushes.
struct ReceiveLoop {
  // The pin and sample are borrowed; the test keeps both alive until the thread has been joined.
  CTestInputPin* pPin;
  IMediaSample* pSample;
  std::atomic<bool> bStop{false};
  // Failures are counted on the streaming thread and asserted by the test thread after the join.
  std::atomic<int> cUnexpected{0};
};

DWORD WINAPI ReceiveUntilStopped(LPVOID pv) {
  ReceiveLoop* pLoop = static_cast<ReceiveLoop*>(pv);
  while (!pLoop->bStop.load()) {
    const HRESULT hr = pLoop->pPin->Receive(pLoop->pSample);
    // S_OK between flushes and S_FALSE during one are both normal, as the timing isn't fixed.
    // Anything else means that a flush disturbed a receive.
    if (hr != S_OK && hr != S_FALSE) ++pLoop->cUnexpected;
  }
  return 0;
}

TEST_F(InputPinTest, FlushingRacesNoReceive) {
  ASSERT_EQ(S_OK, ConnectPins());
  ASSERT_EQ(S_OK, m_pSink->Pause());
  // One sample is delivered over and over, so the loop never has to wait for a free buffer.
  CComRef<IMediaSample> pSample = NewSample();
  ReceiveLoop loop;
  loop.pPin = m_pIn;
  loop.pSample = pSample;
  CTestThreads threads;
  threads.Start(ReceiveUntilStopped, &loop);
  // Many short flushes raise the chance that one begins or ends while Receive is running.
  for (int i = 0; i < 200; ++i) {
    m_pIn->BeginFlush();
    m_pIn->EndFlush();
  }
  // Must come before Join, since the thread ends only when it sees this flag.
  loop.bStop = true;
  EXPECT_TRUE(threads.Join());
  EXPECT_EQ(0, loop.cUnexpected.load());
}

}  // namespace
