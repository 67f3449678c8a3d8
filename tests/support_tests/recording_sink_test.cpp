// The recording sink driven directly through its input pin: the pattern source's output pin is
// only the connection's peer (its worker never runs), and the test thread plays the upstream
// worker with buffers from the negotiated allocator.
#include "tests/support/recording_sink.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <mmreg.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

#include "tests/support/graph_helpers.h"
#include "tests/support/param_name.h"
#include "tests/support/pattern_source.h"
#include "tests/support/sample_hash.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// The pattern source's type at another sample rate: a type it refuses and the sink may take.
CMediaType PcmAtRate(DWORD nSamplesPerSec) {
  // Changes the rate inside the copy's own format block. The byte rate is derived from it and must
  // follow: at 16000 Hz a block align of 2 would give 32000 bytes per second.
  CMediaType mt;
  EXPECT_EQ(S_OK, CPatternSource::OfferedType(&mt));
  WAVEFORMATEX* pwfx = reinterpret_cast<WAVEFORMATEX*>(mt.Format());
  pwfx->nSamplesPerSec = nSamplesPerSec;
  pwfx->nAvgBytesPerSec = nSamplesPerSec * pwfx->nBlockAlign;
  return mt;
}

// A 4 by 4 RGB32 type. The header fields left at zero do not matter here, since the type is used
// for matching and no picture is drawn from it.
CMediaType VideoType() {
  CMediaType mt;
  mt.InitMediaType();
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_RGB32);
  mt.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER vih = {};
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = 4;
  vih.bmiHeader.biHeight = 4;
  EXPECT_TRUE(mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof vih));
  return mt;
}

// SetUp creates both filters but leaves them unconnected, because many tests must configure the
// sink before negotiation. Each test then calls Connect or ConnectAndPause when it needs the pins
// joined.
class RecordingSinkTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Succeeded(m_Com.Result(), "CoInitializeEx"));
    ASSERT_TRUE(Succeeded(CRecordingSink::Create(&m_pSink), "CRecordingSink::Create"));
    ASSERT_TRUE(Succeeded(CPatternSource::Create(0, &m_pSource), "CPatternSource::Create"));
  }

  // Stops the sink before the allocator is decommitted and the pins part, since a filter must be
  // stopped for its pins to disconnect. Disconnect drops one side of a connection, so both pins
  // get the call. The null checks cover a SetUp or Connect that failed halfway.
  void TearDown() override {
    if (m_pSink) m_pSink->Stop();
    if (m_pAllocator) m_pAllocator->Decommit();
    m_pAllocator.Release();
    m_pInput.Release();
    if (m_pSource) m_pSource->OutputPin()->Disconnect();
    if (m_pSink) m_pSink->InputPin()->Disconnect();
  }

  // Connects the two pins as the graph would, then commits the negotiated allocator as the
  // source's Active would.
  testing::AssertionResult Connect() {
    HRESULT hr = m_pSource->OutputPin()->Connect(m_pSink->InputPin(), NULL);
    if (FAILED(hr)) return Succeeded(hr, "IPin::Connect");
    hr = m_pSink->InputPin()->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInput));
    if (FAILED(hr)) return Succeeded(hr, "QueryInterface(IMemInputPin)");
    // This is the allocator the source settled on, which may be the sink's or one of the source's
    // own, so MakeSample draws from the pool the connection really uses.
    hr = m_pSink->GetNotifiedAllocator(&m_pAllocator);
    if (FAILED(hr)) return Succeeded(hr, "the sink's notified allocator");
    // GetBuffer fails on an allocator that is not committed, and no source worker runs here to
    // commit it.
    return Succeeded(m_pAllocator->Commit(), "IMemAllocator::Commit");
  }

  // Connected and paused, with the segment a source starts its run with.
  testing::AssertionResult ConnectAndPause() {
    testing::AssertionResult connected = Connect();
    if (!connected) return connected;
    testing::AssertionResult paused = Succeeded(m_pSink->Pause(), "CRecordingSink::Pause");
    if (!paused) return paused;
    // The recorder logs this segment as an event, so a test that compares the whole event list
    // must allow for it at the front.
    return Succeeded(m_pSink->InputPin()->NewSegment(0, kRunStop, 1.0), "NewSegment");
  }

  // A buffer from the negotiated allocator with start time rtStart (none when negative) and
  // cb bytes of a pattern starting at bFirst.
  CComRef<IMediaSample> MakeSample(REFERENCE_TIME rtStart, LONG cb = 16, BYTE bFirst = 1) {
    // GetBuffer without flags blocks until a buffer is free. The source's usual pool holds two, so
    // a test thread that kept two samples and asked for a third would wait on itself.
    CComRef<IMediaSample> pSample;
    EXPECT_EQ(S_OK, m_pAllocator->GetBuffer(&pSample, NULL, NULL, 0));
    if (!pSample) return pSample;
    BYTE* pb = NULL;
    EXPECT_EQ(S_OK, pSample->GetPointer(&pb));
    // cb must fit in the granted buffer, as the loop does not check it. The values wrap after 255;
    // the longest pattern used here, 160 bytes from 7, runs from 7 to 166.
    for (LONG i = 0; i < cb; ++i) pb[i] = static_cast<BYTE>(bFirst + i);
    EXPECT_EQ(S_OK, pSample->SetActualDataLength(cb));
    if (rtStart >= 0) {
      // Every timed sample lasts 100 units, so starts of 0, 100 and 200 give samples that follow
      // each other without gap or overlap.
      REFERENCE_TIME rtStop = rtStart + 100;
      EXPECT_EQ(S_OK, pSample->SetTime(&rtStart, &rtStop));
    }
    return pSample;
  }

  // The local reference goes away on return, which lets the buffer go back to the pool before the
  // next call. E_UNEXPECTED stands for a missing buffer, as no test here expects that answer from
  // Receive.
  HRESULT ReceiveAt(REFERENCE_TIME rtStart, BOOL bDiscontinuity = FALSE) {
    CComRef<IMediaSample> pSample = MakeSample(rtStart);
    if (!pSample) return E_UNEXPECTED;
    pSample->SetDiscontinuity(bDiscontinuity);
    return m_pInput->Receive(pSample);
  }

  // In units of 100 ns, so the segment is five seconds long.
  static const REFERENCE_TIME kRunStop = 50000000;

  CSinkRecorder& Recorder() { return m_pSink->Recorder(); }

  CComApartment m_Com;
  CComRef<CRecordingSink> m_pSink;
  CComRef<CPatternSource> m_pSource;
  CComRef<IMemInputPin> m_pInput;
  CComRef<IMemAllocator> m_pAllocator;
};

// ---- what a sample record holds

struct SampleSetup {
  const char* pszName;
  int nTimes;  // 0 none, 1 start only, 2 start and stop
  BOOL bSyncPoint;
  BOOL bDiscontinuity;
  BOOL bPreroll;
  LONG cbActual;
};

class RecordingSinkSampleTest : public RecordingSinkTest,
                                public testing::WithParamInterface<SampleSetup> {};

// Sends one sample built from the setup and compares the record field by field with what was put
// in.
TEST_P(RecordingSinkSampleTest, RecordsTimesFlagsLengthAndBytes) {
  const SampleSetup& setup = GetParam();
  Recorder().SetKeepBytes(TRUE);
  ASSERT_TRUE(ConnectAndPause());
  // The negative start leaves the sample untimed, so that the SetTime call below alone decides
  // which times it carries.
  CComRef<IMediaSample> pSample = MakeSample(-1, setup.cbActual, 7);
  ASSERT_TRUE(pSample);
  REFERENCE_TIME rtStart = 5000, rtStop = 9000;
  if (setup.nTimes > 0) {
    ASSERT_EQ(S_OK, pSample->SetTime(&rtStart, setup.nTimes > 1 ? &rtStop : NULL));
  }
  pSample->SetSyncPoint(setup.bSyncPoint);
  pSample->SetDiscontinuity(setup.bDiscontinuity);
  pSample->SetPreroll(setup.bPreroll);
  BYTE* pb = NULL;
  ASSERT_EQ(S_OK, pSample->GetPointer(&pb));
  // Copied before Receive, so the record is compared with the bytes as they were sent and not with
  // whatever the buffer holds afterwards.
  const std::vector<BYTE> expected(pb, pb + setup.cbActual);

  EXPECT_EQ(S_OK, m_pInput->Receive(pSample));

  std::vector<SinkSample> samples = Recorder().Samples();
  ASSERT_EQ(1u, samples.size());
  const SinkSample& s = samples[0];
  EXPECT_EQ(S_OK, s.hrAnswer);
  // The double negation turns the BOOL into a bool, to match the type of the comparison beside it.
  EXPECT_EQ(setup.nTimes > 0, !!s.bTimeValid);
  EXPECT_EQ(setup.nTimes > 1, !!s.bStopValid);
  // Times are compared just where the setup gave them, since a record's rtStart and rtStop mean
  // nothing while their valid flags are off.
  if (setup.nTimes > 0) {
    EXPECT_EQ(rtStart, s.rtStart);
  }
  if (setup.nTimes > 1) {
    EXPECT_EQ(rtStop, s.rtStop);
  }
  EXPECT_EQ(setup.bSyncPoint, s.bSyncPoint);
  EXPECT_EQ(setup.bDiscontinuity, s.bDiscontinuity);
  EXPECT_EQ(setup.bPreroll, s.bPreroll);
  EXPECT_EQ(setup.cbActual, s.lActualLength);
  EXPECT_EQ(pSample->GetSize(), s.lBufferSize);
  EXPECT_EQ(Fnv1a64(expected.data(), expected.size()), s.ullHash);
  EXPECT_EQ(expected, s.bytes);
  EXPECT_FALSE(s.bHasMediaType);
  EXPECT_THAT(Recorder().Violations(), IsEmpty());
}

// Empty sends zero bytes with both times set: the sample must still be accepted and recorded, with
// the hash of no data. StartOnly checks that a start without a stop is told apart from a full
// pair.
const SampleSetup kSampleSetups[] = {
    {"Untimed", 0, FALSE, FALSE, FALSE, 16},     {"StartOnly", 1, TRUE, FALSE, FALSE, 16},
    {"StartAndStop", 2, TRUE, TRUE, FALSE, 160}, {"PrerollDiscontinuity", 2, FALSE, TRUE, TRUE, 1},
    {"Empty", 2, TRUE, FALSE, FALSE, 0},
};

INSTANTIATE_TEST_SUITE_P(Setups, RecordingSinkSampleTest, testing::ValuesIn(kSampleSetups),
                         NameFromParam());

TEST_F(RecordingSinkTest, KeepsOnlyTheHashUnlessAskedForBytes) {
  ASSERT_TRUE(ConnectAndPause());
  EXPECT_EQ(S_OK, ReceiveAt(0));
  std::vector<SinkSample> samples = Recorder().Samples();
  ASSERT_EQ(1u, samples.size());
  EXPECT_THAT(samples[0].bytes, IsEmpty());
  // The hash of an empty range is what a recorder that hashed no data would store, so a different
  // value shows that the 16 bytes went in even though they were not kept.
  EXPECT_NE(Fnv1a64(NULL, 0), samples[0].ullHash);
}

// ---- the answers of Receive

struct AnswerScript {
  const char* pszName;
  std::vector<std::pair<LONG, HRESULT>> byIndex;
  LONG lFromNowBefore;  // AnswerFromNow(hrFromNow) before this call; -1 never
  HRESULT hrFromNow;
  std::vector<HRESULT> expected;  // the answers of calls 0, 1, ...
};

class RecordingSinkAnswerTest : public RecordingSinkTest,
                                public testing::WithParamInterface<AnswerScript> {};

// Each script is checked twice: by what Receive returned to the caller and by what the recorder
// stored for the same call.
TEST_P(RecordingSinkAnswerTest, AnswersAsScripted) {
  const AnswerScript& script = GetParam();
  ASSERT_TRUE(ConnectAndPause());
  for (const auto& answer : script.byIndex) Recorder().AnswerSample(answer.first, answer.second);
  std::vector<HRESULT> answers;
  // The counter equals the recorder's call index, because no Receive came before the loop and the
  // opening NewSegment is not counted. An lFromNowBefore of -1 therefore never matches.
  for (LONG i = 0; i < static_cast<LONG>(script.expected.size()); ++i) {
    if (i == script.lFromNowBefore) Recorder().AnswerFromNow(script.hrFromNow);
    // Starts rise by 100 per call, so that no backward start time is reported as a breach and
    // fails the test.
    answers.push_back(ReceiveAt(i * 100));
  }
  EXPECT_EQ(script.expected, answers);
  std::vector<HRESULT> recorded;
  for (const SinkSample& s : Recorder().Samples()) recorded.push_back(s.hrAnswer);
  EXPECT_EQ(script.expected, recorded);
}

// In IndexOutranksFromNow, call 0 is normal and S_FALSE stands from call 1. Call 3 gets its own
// S_OK, and call 4 is back to S_FALSE: an answer by index is used once and leaves the standing one
// in place.
const AnswerScript kAnswerScripts[] = {
    {"Normally", {}, -1, S_OK, {S_OK, S_OK, S_OK}},
    {"OneIndexRefused", {{1, S_FALSE}}, -1, S_OK, {S_OK, S_FALSE, S_OK}},
    {"IndexFailures",
     {{0, E_FAIL}, {2, VFW_E_WRONG_STATE}},
     -1,
     S_OK,
     {E_FAIL, S_OK, VFW_E_WRONG_STATE, S_OK}},
    {"FromNowOn", {}, 2, E_FAIL, {S_OK, S_OK, E_FAIL, E_FAIL}},
    {"IndexOutranksFromNow", {{3, S_OK}}, 1, S_FALSE, {S_OK, S_FALSE, S_FALSE, S_OK, S_FALSE}},
    {"FromNowRestored", {}, 0, S_OK, {S_OK, S_OK}},
};

INSTANTIATE_TEST_SUITE_P(Scripts, RecordingSinkAnswerTest, testing::ValuesIn(kAnswerScripts),
                         NameFromParam());

// Three calls in three states: stopped, flushing and streaming. Each leaves a record, but just the
// last is answered S_OK, so Samples holds three entries and Accepted one.
TEST_F(RecordingSinkTest, TurnsSamplesAwayWhileStoppedOrFlushingAndStillRecordsThem) {
  ASSERT_TRUE(Connect());
  EXPECT_EQ(VFW_E_WRONG_STATE, ReceiveAt(0));  // stopped
  ASSERT_EQ(S_OK, m_pSink->Pause());
  ASSERT_EQ(S_OK, m_pSink->InputPin()->BeginFlush());
  EXPECT_EQ(S_FALSE, ReceiveAt(100));
  ASSERT_EQ(S_OK, m_pSink->InputPin()->EndFlush());
  // Start times are compared within one segment, so the new segment lets the next sample start at
  // 0 again.
  ASSERT_EQ(S_OK, m_pSink->InputPin()->NewSegment(0, kRunStop, 1.0));
  EXPECT_EQ(S_OK, ReceiveAt(0, TRUE));

  std::vector<SinkSample> samples = Recorder().Samples();
  ASSERT_EQ(3u, samples.size());
  EXPECT_EQ(VFW_E_WRONG_STATE, samples[0].hrAnswer);
  EXPECT_TRUE(samples[1].bArrivedWhileFlushing);
  EXPECT_EQ(S_FALSE, samples[1].hrAnswer);
  EXPECT_EQ(S_OK, samples[2].hrAnswer);
  EXPECT_EQ(1u, Recorder().Accepted().size());
  EXPECT_THAT(Recorder().Violations(), IsEmpty());
}

// Covers the order across different kinds of call, which separate lists per kind would lose, along
// with the thread and the segment arguments.
TEST_F(RecordingSinkTest, KeepsEveryCallInOneOrderedListWithItsArguments) {
  ASSERT_TRUE(ConnectAndPause());
  IPin* pIn = m_pSink->InputPin();
  EXPECT_EQ(S_OK, ReceiveAt(0));
  EXPECT_EQ(S_OK, pIn->EndOfStream());
  EXPECT_EQ(S_OK, pIn->BeginFlush());
  EXPECT_EQ(S_OK, pIn->EndFlush());
  EXPECT_EQ(S_OK, pIn->NewSegment(1000, 5000, 1.0));
  EXPECT_EQ(S_OK, ReceiveAt(0, TRUE));

  std::vector<SinkEvent> events = Recorder().Events();
  ASSERT_FALSE(events.empty());
  ASSERT_EQ(SinkEventKind::NewSegment, events[0].eKind);  // the run's own, from ConnectAndPause
  // With the opening segment removed, the list starts at the first sample and the second
  // NewSegment sits at index 4.
  events.erase(events.begin());
  std::vector<SinkEventKind> kinds;
  for (const SinkEvent& event : events) {
    kinds.push_back(event.eKind);
    EXPECT_EQ(GetCurrentThreadId(), event.dwThreadId);
  }
  EXPECT_THAT(kinds, ElementsAre(SinkEventKind::Sample, SinkEventKind::EndOfStream,
                                 SinkEventKind::BeginFlush, SinkEventKind::EndFlush,
                                 SinkEventKind::NewSegment, SinkEventKind::Sample));
  EXPECT_EQ(1000, events[4].rtSegmentStart);
  EXPECT_EQ(5000, events[4].rtSegmentStop);
  EXPECT_EQ(1.0, events[4].dSegmentRate);
  EXPECT_EQ(1, Recorder().Count(SinkEventKind::EndOfStream));
  EXPECT_THAT(Recorder().Violations(), IsEmpty());
}

// Sample 1 starts at 400 after 500; sample 2 follows an end-of-stream; the end flush has no begin.
// Start 600 is later than 400, so sample 2 adds one breach and not two. The samples are still
// answered S_OK: a breach is noted without changing the answer.
TEST_F(RecordingSinkTest, ReportsProtocolBreachesOfTheUpstreamPin) {
  ASSERT_TRUE(ConnectAndPause());
  // Has to come before the first breach, since each one would otherwise fail this test as it
  // arrives.
  Recorder().ExpectViolations(TRUE);
  IPin* pIn = m_pSink->InputPin();
  EXPECT_EQ(S_OK, ReceiveAt(500));
  EXPECT_EQ(S_OK, ReceiveAt(400));
  EXPECT_EQ(S_OK, pIn->EndOfStream());
  EXPECT_EQ(S_OK, ReceiveAt(600));
  pIn->EndFlush();
  EXPECT_THAT(Recorder().Violations(),
              ElementsAre(testing::HasSubstr("sample 1 starts at 400"),
                          testing::HasSubstr("sample 2 after end-of-stream"),
                          testing::HasSubstr("end flush without a begin flush")));
}

TEST_F(RecordingSinkTest, ABreachFailsTheRunningTestTheMomentItArrives) {
  ASSERT_TRUE(ConnectAndPause());
  testing::TestPartResultArray failures;
  {
    // Collects failures from all threads while it lives. The inner scope ends it before the
    // assertions below, which must report to the real test. Failures of the three EXPECT_EQ lines
    // would be collected too, so a count of one also shows that those passed.
    testing::ScopedFakeTestPartResultReporter intercept(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &failures);
    EXPECT_EQ(S_OK, ReceiveAt(500));
    EXPECT_EQ(S_OK, ReceiveAt(400));
    // A later, valid sample shows that the breach already reported is not reported a second time.
    EXPECT_EQ(S_OK, ReceiveAt(600));
  }
  ASSERT_EQ(1, failures.size());
  EXPECT_TRUE(failures.GetTestPartResult(0).nonfatally_failed());
  EXPECT_THAT(failures.GetTestPartResult(0).message(),
              testing::HasSubstr("sample 1 starts at 400"));
}

// ---- the gate

struct GateRelease {
  const char* pszName;
  // Runs on the test thread while another thread is blocked inside Receive.
  std::function<void(CRecordingSink*)> release;
  HRESULT hrExpected;
};

class RecordingSinkGateTest : public RecordingSinkTest,
                              public testing::WithParamInterface<GateRelease> {};

// A second thread plays the upstream worker and blocks at the gate; the test thread checks the
// pending record, applies the release and checks the answer both as returned and as recorded.
TEST_P(RecordingSinkGateTest, HoldsReceiveUntilReleased) {
  ASSERT_TRUE(ConnectAndPause());
  Recorder().SetHold(TRUE);
  CComRef<IMediaSample> pSample = MakeSample(0);
  ASSERT_TRUE(pSample);
  std::promise<DWORD> receiverId;
  // The lambda captures by reference. The future of std::async waits for its thread when
  // destroyed, and it is declared after the sample and the promise, so both outlive the thread
  // that uses them.
  std::future<HRESULT> answer = std::async(std::launch::async, [&] {
    receiverId.set_value(GetCurrentThreadId());
    return m_pInput->Receive(pSample);
  });
  const DWORD dwReceiver = receiverId.get_future().get();

  // Waits until the call is really at the gate. Releasing earlier would test a call that had not
  // blocked yet.
  ASSERT_TRUE(Recorder().WaitForWaitingReceives(1));
  std::vector<SinkSample> held = Recorder().Samples();
  ASSERT_EQ(1u, held.size());
  EXPECT_EQ(E_PENDING, held[0].hrAnswer);  // recorded on arrival, answered on release
  // Receive was the last call made, so the newest event must carry the receiver's thread and not
  // the test's.
  EXPECT_EQ(dwReceiver, Recorder().Events().back().dwThreadId);

  GetParam().release(m_pSink);
  ASSERT_EQ(std::future_status::ready, answer.wait_for(std::chrono::milliseconds(kGenerousWaitMs)));
  EXPECT_EQ(GetParam().hrExpected, answer.get());
  EXPECT_EQ(0, Recorder().WaitingReceives());
  EXPECT_EQ(GetParam().hrExpected, Recorder().Samples()[0].hrAnswer);
  EXPECT_THAT(Recorder().Violations(), IsEmpty());
}

const GateRelease kGateReleases[] = {
    {"ReleaseHeld", [](CRecordingSink* p) { p->Recorder().ReleaseHeld(1); }, S_OK},
    {"HoldLifted", [](CRecordingSink* p) { p->Recorder().SetHold(FALSE); }, S_OK},
    {"BeginFlush", [](CRecordingSink* p) { p->InputPin()->BeginFlush(); }, S_FALSE},
    // A flush over before the held thread wakes up still releases it.
    {"WholeFlush",
     [](CRecordingSink* p) {
       // Both calls may finish before the held thread runs again. A gate that looked just at the
       // current flushing state on waking would find none and go on holding.
       p->InputPin()->BeginFlush();
       p->InputPin()->EndFlush();
     },
     S_FALSE},
    {"Stop", [](CRecordingSink* p) { p->Stop(); }, VFW_E_WRONG_STATE},
};

INSTANTIATE_TEST_SUITE_P(Releases, RecordingSinkGateTest, testing::ValuesIn(kGateReleases),
                         NameFromParam());

// Permits may be given ahead of the calls. The two granted here carry calls 0 and 1, made on the
// test thread, which would otherwise block for good; the third call finds none left and needs its
// own ReleaseHeld.
TEST_F(RecordingSinkTest, ReleaseHeldLetsThatManyThroughAndHoldsTheNext) {
  ASSERT_TRUE(ConnectAndPause());
  Recorder().SetHold(TRUE);
  Recorder().ReleaseHeld(2);
  EXPECT_EQ(S_OK, ReceiveAt(0));
  EXPECT_EQ(S_OK, ReceiveAt(100));
  CComRef<IMediaSample> pSample = MakeSample(200);
  // Goes to another thread because this call must block, and the test thread has to stay free to
  // release it.
  std::future<HRESULT> third =
      std::async(std::launch::async, [&] { return m_pInput->Receive(pSample); });
  ASSERT_TRUE(Recorder().WaitForWaitingReceives(1));
  Recorder().ReleaseHeld(1);
  ASSERT_EQ(std::future_status::ready, third.wait_for(std::chrono::milliseconds(kGenerousWaitMs)));
  EXPECT_EQ(S_OK, third.get());
  EXPECT_EQ(3u, Recorder().Accepted().size());
}

// ---- media types

struct TypeCase {
  const char* pszName;
  std::function<void(CRecordingSink*)> configure;
  // A function rather than a value, so the type is built while the test runs. PcmAtRate and
  // VideoType contain expectations, and this table is filled during static initialisation, before
  // any test is running.
  std::function<CMediaType()> offered;
  HRESULT hrQueryAccept;
};

class RecordingSinkTypeTest : public RecordingSinkTest,
                              public testing::WithParamInterface<TypeCase> {};

// QueryAccept is put to the unconnected pin, so the answer depends on the sink's configuration
// alone.
TEST_P(RecordingSinkTypeTest, AcceptsTheConfiguredTypes) {
  GetParam().configure(m_pSink);
  CMediaType mt = GetParam().offered();
  EXPECT_EQ(GetParam().hrQueryAccept, m_pSink->InputPin()->QueryAccept(&mt));
}

// ExactComparesTheFormatBlock offers a type that differs just in its rates, inside the format
// block. PartialSubtype matches on video but wants RGB24 where RGB32 is offered. AnyAgain shows
// that AcceptAnyType lifts an earlier restriction.
const TypeCase kTypeCases[] = {
    {"AnyByDefault", [](CRecordingSink*) {}, VideoType, S_OK},
    {"ExactMatches", [](CRecordingSink* p) { p->AcceptType(PcmAtRate(8000)); },
     [] { return PcmAtRate(8000); }, S_OK},
    {"ExactComparesTheFormatBlock", [](CRecordingSink* p) { p->AcceptType(PcmAtRate(8000)); },
     [] { return PcmAtRate(16000); }, S_FALSE},
    {"PartialMajorType", [](CRecordingSink* p) { p->AcceptPartialType(MEDIATYPE_Audio); },
     [] { return PcmAtRate(44100); }, S_OK},
    {"PartialRefusesOtherMajor", [](CRecordingSink* p) { p->AcceptPartialType(MEDIATYPE_Audio); },
     VideoType, S_FALSE},
    {"PartialSubtype",
     [](CRecordingSink* p) { p->AcceptPartialType(MEDIATYPE_Video, MEDIASUBTYPE_RGB24); },
     VideoType, S_FALSE},
    {"OneOfSeveral",
     [](CRecordingSink* p) {
       p->AcceptType(PcmAtRate(8000));
       p->AcceptPartialType(MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo);
     },
     VideoType, S_OK},
    {"AnyAgain",
     [](CRecordingSink* p) {
       p->AcceptType(PcmAtRate(8000));
       p->AcceptAnyType();
     },
     VideoType, S_OK},
};

INSTANTIATE_TEST_SUITE_P(Types, RecordingSinkTypeTest, testing::ValuesIn(kTypeCases),
                         NameFromParam());

// Fetches the types one by one until Next returns something other than S_OK. A regular end is
// S_FALSE with nothing fetched; an error also ends the loop but fails the expectations.
std::vector<CMediaType> Enumerate(IPin* pPin) {
  std::vector<CMediaType> types;
  CComRef<IEnumMediaTypes> pEnum;
  EXPECT_EQ(S_OK, pPin->EnumMediaTypes(&pEnum));
  if (!pEnum) return types;
  for (;;) {
    AM_MEDIA_TYPE* pmt = NULL;
    ULONG cFetched = 0;
    HRESULT hr = pEnum->Next(1, &pmt, &cFetched);
    if (hr != S_OK) {
      EXPECT_EQ(S_FALSE, hr);
      EXPECT_EQ(0u, cFetched);
      return types;
    }
    types.emplace_back(*pmt);
    // Next hands over a type that the caller must free, so it is freed once the vector has its own
    // entry.
    DeleteMediaType(pmt);
  }
}

// An empty list leaves the choice of type to the upstream pin. Preferred types come back in the
// order they were added, here video before audio.
TEST_F(RecordingSinkTest, EnumeratesNoTypeUnlessGivenPreferredOnesInOrder) {
  EXPECT_THAT(Enumerate(m_pSink->InputPin()), IsEmpty());
  ASSERT_EQ(S_OK, m_pSink->AddPreferredType(VideoType()));
  ASSERT_EQ(S_OK, m_pSink->AddPreferredType(PcmAtRate(8000)));
  EXPECT_THAT(Enumerate(m_pSink->InputPin()), ElementsAre(VideoType(), PcmAtRate(8000)));
}

// ---- allocator negotiation, seen from the pattern source's DecideBufferSize

struct AllocatorCase {
  const char* pszName;
  std::function<void(CRecordingSink*)> configure;
  // Tells whose allocator won, separately from bAsked: the source can ask the sink's allocator and
  // still end up with its own.
  BOOL bOwnAllocator;        // the source ends up with the sink's allocator
  BOOL bAsked;               // the source asked the sink's allocator
  LONG cbAsked, cAsked;      // what it asked
  LONG cbGranted, cGranted;  // the properties of the allocator it uses
};

class RecordingSinkAllocatorTest : public RecordingSinkTest,
                                   public testing::WithParamInterface<AllocatorCase> {};

// The configuration comes before Connect, because the allocator is negotiated during the
// connection.
TEST_P(RecordingSinkAllocatorTest, GrantsWhatItIsConfiguredFor) {
  const AllocatorCase& c = GetParam();
  c.configure(m_pSink);
  ASSERT_TRUE(Connect());
  EXPECT_EQ(c.bOwnAllocator, m_pSink->UsesOwnAllocator());
  ALLOCATOR_PROPERTIES asked = {};
  EXPECT_EQ(c.bAsked, m_pSink->LastAllocatorRequest(&asked));
  // Without a request there is nothing to compare, so cbAsked and cAsked are ignored when bAsked
  // is FALSE.
  if (c.bAsked) {
    EXPECT_EQ(c.cbAsked, asked.cbBuffer);
    EXPECT_EQ(c.cAsked, asked.cBuffers);
  }
  ALLOCATOR_PROPERTIES granted = {};
  ASSERT_EQ(S_OK, m_pAllocator->GetProperties(&granted));
  EXPECT_EQ(c.cbGranted, granted.cbBuffer);
  EXPECT_EQ(c.cGranted, granted.cBuffers);
  CComRef<IMediaSample> pSample = MakeSample(0);
  ASSERT_TRUE(pSample);
  // Checks a real buffer as well, not just the properties the allocator reports.
  EXPECT_EQ(c.cbGranted, pSample->GetSize());
}

const LONG kAsk = CPatternSourcePin::kSampleBytes;

// In LargerGrant the source asks for kAsk bytes twice and must live with three buffers of 4096. In
// Requirements it asks for five of 1000, so what the sink reports reaches the source's request.
const AllocatorCase kAllocatorCases[] = {
    {"AsAsked", [](CRecordingSink*) {}, TRUE, TRUE, kAsk, 2, kAsk, 2},
    {"LargerGrant", [](CRecordingSink* p) { p->GrantBuffers(4096, 3); }, TRUE, TRUE, kAsk, 2, 4096,
     3},
    // Too small for a sample: the source refuses it and falls back to an allocator of its own.
    {"GrantTooSmall", [](CRecordingSink* p) { p->GrantBuffers(kAsk - 1, 0); }, FALSE, TRUE, kAsk, 2,
     kAsk, 2},
    {"NoAllocator", [](CRecordingSink* p) { p->SupplyAllocator(FALSE); }, FALSE, FALSE, 0, 0, kAsk,
     2},
    {"Requirements",
     [](CRecordingSink* p) {
       ALLOCATOR_PROPERTIES props = {};
       props.cBuffers = 5;
       props.cbBuffer = 1000;
       // An alignment of 1 puts no constraint on the buffer address.
       props.cbAlign = 1;
       p->ReportRequirements(props);
     },
     TRUE, TRUE, 1000, 5, 1000, 5},
};

INSTANTIATE_TEST_SUITE_P(Grants, RecordingSinkAllocatorTest, testing::ValuesIn(kAllocatorCases),
                         NameFromParam());

// ---- dynamic format changes

TEST_F(RecordingSinkTest, AttachesATypeToTheNextBufferOnlyAndAdoptsItOnReceive) {
  // Any audio type is allowed, so that both the source's own type at connection and the 16000 Hz
  // type later are acceptable.
  m_pSink->AcceptPartialType(MEDIATYPE_Audio);
  ASSERT_TRUE(ConnectAndPause());
  const CMediaType changed = PcmAtRate(16000);
  ASSERT_EQ(S_OK, m_pSink->AttachMediaTypeToNextBuffer(changed));
  EXPECT_EQ(S_OK, ReceiveAt(0));
  EXPECT_EQ(S_OK, ReceiveAt(100));

  std::vector<SinkSample> samples = Recorder().Samples();
  ASSERT_EQ(2u, samples.size());
  EXPECT_TRUE(samples[0].bHasMediaType);
  EXPECT_EQ(changed, samples[0].mt);
  EXPECT_FALSE(samples[1].bHasMediaType);
  AM_MEDIA_TYPE mt = {};
  ASSERT_EQ(S_OK, m_pSink->InputPin()->ConnectionMediaType(&mt));
  EXPECT_EQ(changed, CMediaType(mt));
  // ConnectionMediaType fills mt with a format block that belongs to the caller, so it is freed
  // here.
  FreeMediaType(mt);
}

// The exact 8000 Hz type lets the connection succeed and makes the attached 16000 Hz type the one
// that is refused. The failed call still leaves one record, with the error as its answer.
TEST_F(RecordingSinkTest, ARefusedAttachedTypeFailsThatReceive) {
  m_pSink->AcceptType(PcmAtRate(8000));
  ASSERT_TRUE(ConnectAndPause());
  ASSERT_EQ(S_OK, m_pSink->AttachMediaTypeToNextBuffer(PcmAtRate(16000)));
  EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, ReceiveAt(0));
  ASSERT_EQ(1u, Recorder().Samples().size());
  EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, Recorder().Samples()[0].hrAnswer);
}

// The refused proposal must leave nothing behind, which the first sample shows by carrying no
// type. The accepted one then appears on the second sample.
TEST_F(RecordingSinkTest, ProposesATypeUpstreamAndAttachesItOnlyWhenAccepted) {
  m_pSink->AcceptPartialType(MEDIATYPE_Audio);
  ASSERT_TRUE(ConnectAndPause());
  EXPECT_EQ(S_FALSE,
            m_pSink->ProposeMediaType(PcmAtRate(16000)));  // the source's only type is 8000 Hz
  EXPECT_EQ(S_OK, ReceiveAt(0));
  CMediaType offered;
  ASSERT_EQ(S_OK, CPatternSource::OfferedType(&offered));
  EXPECT_EQ(S_OK, m_pSink->ProposeMediaType(offered));
  EXPECT_EQ(S_OK, ReceiveAt(100));

  std::vector<SinkSample> samples = Recorder().Samples();
  ASSERT_EQ(2u, samples.size());
  EXPECT_FALSE(samples[0].bHasMediaType);
  EXPECT_TRUE(samples[1].bHasMediaType);
  EXPECT_EQ(offered, samples[1].mt);
}

// With the source using its own allocator, the sink has no hold on the next buffer. The proposed
// rate is the source's own, so the error comes from the allocator and not from the type.
TEST_F(RecordingSinkTest, CannotAttachATypeToAnAllocatorThatIsNotItsOwn) {
  m_pSink->SupplyAllocator(FALSE);
  ASSERT_TRUE(Connect());
  EXPECT_EQ(VFW_E_NO_ALLOCATOR, m_pSink->AttachMediaTypeToNextBuffer(PcmAtRate(8000)));
  EXPECT_EQ(VFW_E_NO_ALLOCATOR, m_pSink->ProposeMediaType(PcmAtRate(8000)));
}

// ---- EC_COMPLETE, as a renderer sends it

struct CompleteCase {
  const char* pszName;
  // Runs on a sink that is paused and has its segment, so each case decides for itself when, or
  // whether, to call Run.
  std::function<void(CRecordingSink*)> steps;  // after the sink is paused
  LONG cCompletes;
};

class RecordingSinkCompleteTest : public RecordingSinkTest,
                                  public testing::WithParamInterface<CompleteCase> {};

TEST_P(RecordingSinkCompleteTest, CompletesWhenAnEndOfStreamTakesEffectWhileRunning) {
  ASSERT_TRUE(ConnectAndPause());
  GetParam().steps(m_pSink);
  EXPECT_EQ(GetParam().cCompletes, m_pSink->CompletesSent());
}

// An end-of-stream that arrives while paused stays pending until Run sends the notification. A
// flush or a Stop in between drops it, so the later Run sends nothing.
const CompleteCase kCompleteCases[] = {
    {"WhileRunning",
     [](CRecordingSink* p) {
       p->Run(0);
       p->InputPin()->EndOfStream();
     },
     1},
    {"WhilePausedNotYet", [](CRecordingSink* p) { p->InputPin()->EndOfStream(); }, 0},
    {"WhilePausedThenRun",
     [](CRecordingSink* p) {
       p->InputPin()->EndOfStream();
       p->Run(0);
     },
     1},
    {"FlushDropsThePending",
     [](CRecordingSink* p) {
       p->InputPin()->EndOfStream();
       p->InputPin()->BeginFlush();
       p->InputPin()->EndFlush();
       p->Run(0);
     },
     0},
    {"StopDropsThePending",
     [](CRecordingSink* p) {
       p->InputPin()->EndOfStream();
       p->Stop();
       p->Run(0);
     },
     0},
    {"InsideAFlushIgnored",
     [](CRecordingSink* p) {
       p->Run(0);
       p->InputPin()->BeginFlush();
       // This one arrives between BeginFlush and EndFlush, so it has no effect although the sink
       // is running.
       p->InputPin()->EndOfStream();
       p->InputPin()->EndFlush();
     },
     0},
    {"OncePerEndOfStream",
     [](CRecordingSink* p) {
       p->Run(0);
       p->InputPin()->EndOfStream();
       // The new segment starts another stretch of the stream, whose end-of-stream earns a
       // completion of its own.
       p->InputPin()->NewSegment(0, 100, 1.0);
       p->InputPin()->EndOfStream();
     },
     2},
};

INSTANTIATE_TEST_SUITE_P(Cases, RecordingSinkCompleteTest, testing::ValuesIn(kCompleteCases),
                         NameFromParam());

// The filter graph manager uses this flag to recognise renderers, whose EC_COMPLETE it waits for.
// The comparison is exact, so no other flag may be set.
TEST_F(RecordingSinkTest, IsARendererToTheGraph) {
  CComRef<IAMFilterMiscFlags> pFlags;
  ASSERT_EQ(S_OK,
            m_pSink->QueryInterface(IID_IAMFilterMiscFlags, reinterpret_cast<void**>(&pFlags)));
  EXPECT_EQ(static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_RENDERER), pFlags->GetMiscFlags());
}

}  // namespace
