// IQuenVantrelDiagnostics: the trace of a seek in its order, a trace sink that blocks or calls
// the filter back without holding up a worker, the counters a run leaves, and the interface's
// refusals.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "tests/filter/splitter_fixture.h"
#include "tests/support/recording_trace_sink.h"

using vt_test::FetchKind;
using vt_test::FetchOutcome;
using vt_test::MakeAudioStream;
using vt_test::MakePcmFormat;
using vt_test::MakeVideoStream;

namespace {

const REFERENCE_TIME kSecond = 10000000;
const REFERENCE_TIME kFrame = kSecond / 25;  // the video stream's frame

VtPinCounters CountersOf(IQuenVantrelDiagnostics* pDiagnostics, int nPin) {
  VtPinCounters counters = {};
  counters.cbSize = sizeof(counters);
  EXPECT_EQ(S_OK, pDiagnostics->GetPinCounters(nPin, &counters));
  return counters;
}

}  // namespace

class DiagnosticsTest : public SplitterTest {
 protected:
  void SetUp() override {
    SplitterTest::SetUp();
    ASSERT_EQ(S_OK, m_pFilter->QueryInterface(IID_IQuenVantrelDiagnostics,
                                              reinterpret_cast<void**>(&m_pDiagnostics)));
  }
  void TearDown() override {
    m_Trace.Open();  // a sink left closed would keep the filter's destruction waiting
    m_pDiagnostics.Release();
    SplitterTest::TearDown();
    EXPECT_EQ(0u, m_Trace.References()) << "the filter let go of its trace sink";
  }

  // An audio pin (0) and a video pin (1) of nMode, each connected to a paused sink.
  void BindAudioAndVideo(int nMode) {
    m_Source.AddStream(MakeAudioStream(MakePcmFormat(48000, 2, 16)));
    m_Source.AddStream(MakeVideoStream(64, 48, 25.0));
    ASSERT_EQ(S_OK, Bind(nMode));
    ASSERT_EQ(2, m_pSplitter->GetPinCount());
    for (int i = 0; i < 2; ++i) {
      CComRef<CRecordingSink> sink = ConnectSink(i);
      ASSERT_TRUE(sink);
      ASSERT_EQ(S_OK, sink->Pause());
    }
  }
  void Run() {
    ASSERT_EQ(S_OK, m_pFilter->Pause());
    for (CComRef<CRecordingSink>& sink : m_Sinks) ASSERT_EQ(S_OK, sink->Run(0));
    ASSERT_EQ(S_OK, m_pFilter->Run(0));
  }

  CComRef<IQuenVantrelDiagnostics> m_pDiagnostics;
  CRecordingTraceSink m_Trace;  // outlives the filter, which holds a reference while registered
};

// Per pin, a seek is a begin flush, the new start position, an end flush and the new segment from
// that position, in this order, after the filter's own record of the seek; all made on the
// seeking thread, all delivered on the trace thread.
TEST_F(DiagnosticsTest, TheTraceOfASeekHoldsFlushPositionAndNewSegmentInOrderPerPin) {
  BindAudioAndVideo(BuildMode::Playback);
  ASSERT_EQ(S_OK, m_pDiagnostics->SetTraceSink(&m_Trace, VtTraceLevel::Info,
                                               VT_TRACE_ALL_CATEGORIES));
  Run();
  for (CComRef<CRecordingSink>& sink : m_Sinks) ASSERT_TRUE(sink->Recorder().WaitForAccepted(1));

  // Half a frame past a frame's start: the position a worker leaves is always a frame's start, and
  // a seek to where the filter already is would be no seek at all.
  LONGLONG llSeek = 2 * kSecond + kFrame / 2;
  ASSERT_EQ(S_OK, m_pSeeking->SetPositions(&llSeek, AM_SEEKING_AbsolutePositioning, NULL,
                                           AM_SEEKING_NoPositioning));
  auto newSegmentAtSeek = [&](const ReceivedRecord& r) {
    return r.record.nCategory == VtTraceCategory::NewSegment && r.record.llArg[0] == llSeek;
  };
  ASSERT_TRUE(m_Trace.WaitFor(newSegmentAtSeek, 2));

  const std::vector<ReceivedRecord> records = m_Trace.Records();
  size_t iSeek = records.size();
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].record.nCategory == VtTraceCategory::Seek && records[i].record.nPin == -1) {
      iSeek = i;
      EXPECT_EQ(llSeek, records[i].record.llArg[0]);
      break;
    }
  }
  ASSERT_LT(iSeek, records.size()) << DescribeRecords(records);
  const DWORD dwSeekingThread = GetCurrentThreadId();
  for (int nPin = 0; nPin < 2; ++nPin) {
    SCOPED_TRACE("pin " + std::to_string(nPin));
    std::vector<const ReceivedRecord*> seekRecords;
    for (size_t i = iSeek + 1; i < records.size(); ++i) {
      const VtTraceRecord& r = records[i].record;
      if (r.nPin != nPin) continue;
      if (r.nCategory == VtTraceCategory::Flush || r.nCategory == VtTraceCategory::Seek ||
          r.nCategory == VtTraceCategory::NewSegment) {
        seekRecords.push_back(&records[i]);
      }
    }
    ASSERT_EQ(4u, seekRecords.size()) << DescribeRecords(records);
    EXPECT_EQ(VtTraceCategory::Flush, seekRecords[0]->record.nCategory);
    EXPECT_EQ(1, seekRecords[0]->record.llArg[0]) << "the begin flush";
    EXPECT_EQ(VtTraceCategory::Seek, seekRecords[1]->record.nCategory);
    EXPECT_EQ(llSeek, seekRecords[1]->record.llArg[0]) << "the new start position";
    EXPECT_EQ(VtTraceCategory::Flush, seekRecords[2]->record.nCategory);
    EXPECT_EQ(0, seekRecords[2]->record.llArg[0]) << "the end flush";
    EXPECT_EQ(VtTraceCategory::NewSegment, seekRecords[3]->record.nCategory);
    EXPECT_EQ(llSeek, seekRecords[3]->record.llArg[0]);
    for (const ReceivedRecord* pRecord : seekRecords) {
      EXPECT_EQ(dwSeekingThread, pRecord->record.dwThreadId) << "made on the seeking thread";
      EXPECT_NE(dwSeekingThread, pRecord->dwCallingThreadId) << "delivered on the trace thread";
      EXPECT_EQ(VtTraceLevel::Info, pRecord->record.nLevel);
    }
    for (size_t i = 1; i < seekRecords.size(); ++i) {
      EXPECT_LE(seekRecords[i - 1]->record.llTimeUs, seekRecords[i]->record.llTimeUs);
    }
  }
}

// A sink that never returns holds up only the trace thread: the workers run their streams to the
// end meanwhile, the queue overflows and the drops are counted; once the sink returns, the first
// record after the gap says how many were dropped.
TEST_F(DiagnosticsTest, ASinkThatBlocksStallsNoWorkerAndTheDropsAreCounted) {
  m_Source.SetDurationMs(60000);  // 1,500 frames and 300 chunks: more records than the queue
  m_Trace.Close();
  ASSERT_EQ(S_OK, m_pDiagnostics->SetTraceSink(&m_Trace, VtTraceLevel::Verbose,
                                               VT_TRACE_ALL_CATEGORIES));
  BindAudioAndVideo(BuildMode::Playback);
  // The sink holds the trace thread inside a record of the binding before any worker runs: a
  // thread that came late would otherwise meet a queue already full, and report a first gap
  // before it blocked.
  ASSERT_TRUE(m_Trace.WaitForWaiting(1));
  Run();
  for (CComRef<CRecordingSink>& sink : m_Sinks) ASSERT_TRUE(sink->Recorder().WaitForEndOfStream());
  EXPECT_EQ(1500, static_cast<int>(m_Sinks[1]->Recorder().Accepted().size()));
  EXPECT_EQ(1, m_Trace.Waiting()) << "the sink is still inside its first call";
  // Stopped, the workers make no more records (they poll the end meanwhile): the count stays.
  ASSERT_EQ(S_OK, m_pFilter->Stop());
  LONGLONG llDropped = 0;
  ASSERT_EQ(S_OK, m_pDiagnostics->GetTraceDropped(&llDropped));
  EXPECT_GT(llDropped, 0);

  m_Trace.Open();
  ASSERT_TRUE(m_Trace.WaitFor(RecordOf(VtTraceCategory::Trace)));
  const std::vector<ReceivedRecord> gaps = m_Trace.Records(RecordOf(VtTraceCategory::Trace));
  ASSERT_EQ(1u, gaps.size());
  EXPECT_EQ(llDropped, gaps.front().record.llArg[0]) << "every drop reported, once";
  EXPECT_EQ(VtTraceLevel::Warning, gaps.front().record.nLevel);
}

// What a sink does from its callback, on the trace thread.
struct ReentryCase {
  const char* pszName;
  std::function<void(DiagnosticsTest*, IBaseFilter*, IQuenVantrel*, IQuenVantrelDiagnostics*,
                     CRecordingTraceSink*)>
      act;
  bool bStops;  // the action stops the filter
};

class DiagnosticsReentry : public DiagnosticsTest,
                           public testing::WithParamInterface<ReentryCase> {};

// The sink calls the filter back from inside the record of the filter's Run (made while the
// filter lock is held, so the callback's calls wait for nothing but that Run to return): the call
// returns, and the workers run their streams to the end (or, stopped by it, have ended).
TEST_P(DiagnosticsReentry, ASinkThatCallsTheFilterBackStallsNoWorker) {
  BindAudioAndVideo(BuildMode::Playback);
  std::atomic<int> nActed{0};
  CAMEvent evActed(TRUE);
  IBaseFilter* const pFilter = m_pFilter.Get();
  IQuenVantrel* const pControl = m_pControl.Get();
  IQuenVantrelDiagnostics* const pDiagnostics = m_pDiagnostics.Get();
  CRecordingTraceSink* const pTrace = &m_Trace;
  const ReentryCase& c = GetParam();
  m_Trace.SetAction([&, pFilter, pControl, pDiagnostics, pTrace](const ReceivedRecord& r) {
    const bool bRun =
        r.record.nCategory == VtTraceCategory::State && r.record.llArg[1] == State_Running;
    if (!bRun) return;
    if (nActed.fetch_add(1) != 0) return;
    c.act(this, pFilter, pControl, pDiagnostics, pTrace);
    evActed.Set();
  });
  ASSERT_EQ(S_OK, m_pDiagnostics->SetTraceSink(&m_Trace, VtTraceLevel::Info,
                                               VT_TRACE_ALL_CATEGORIES));
  Run();
  ASSERT_TRUE(evActed.Wait(kGenerousWaitMs)) << "the sink's call back did not return";
  if (c.bStops) {
    EXPECT_EQ(State_Stopped, State());
    for (CTessorOutputPin* pPin : Pins()) EXPECT_FALSE(pPin->ThreadExists());
  } else {
    // Whenever the callback came, the streams then run to their ends.
    for (CComRef<CRecordingSink>& sink : m_Sinks) {
      EXPECT_TRUE(sink->Recorder().WaitForEndOfStream());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Callbacks, DiagnosticsReentry,
    testing::Values(
        ReentryCase{"ReadsTheCounters",
                    [](DiagnosticsTest*, IBaseFilter*, IQuenVantrel*,
                       IQuenVantrelDiagnostics* pDiagnostics, CRecordingTraceSink*) {
                      int nPins = 0;
                      EXPECT_EQ(S_OK, pDiagnostics->GetDiagnosticPinCount(&nPins));
                      for (int i = 0; i < nPins; ++i) CountersOf(pDiagnostics, i);
                      EXPECT_EQ(S_OK, pDiagnostics->ResetCounters());
                    },
                    false},
        ReentryCase{"ChangesSettings",
                    [](DiagnosticsTest*, IBaseFilter*, IQuenVantrel* pControl,
                       IQuenVantrelDiagnostics*, CRecordingTraceSink*) {
                      EXPECT_EQ(S_OK, pControl->SetBackgroundMode(1));
                      pControl->SetWorkerPriority(THREAD_PRIORITY_NORMAL);
                      int nPercent = 0;
                      pControl->GetProgress(&nPercent);
                    },
                    false},
        ReentryCase{"UnregistersItself",
                    [](DiagnosticsTest*, IBaseFilter*, IQuenVantrel*,
                       IQuenVantrelDiagnostics* pDiagnostics, CRecordingTraceSink*) {
                      EXPECT_EQ(S_OK, pDiagnostics->SetTraceSink(NULL, VtTraceLevel::Off, 0));
                    },
                    false},
        ReentryCase{"RegistersItselfAgain",
                    [](DiagnosticsTest*, IBaseFilter*, IQuenVantrel*,
                       IQuenVantrelDiagnostics* pDiagnostics, CRecordingTraceSink* pTrace) {
                      EXPECT_EQ(S_OK, pDiagnostics->SetTraceSink(pTrace, VtTraceLevel::Verbose,
                                                                 VT_TRACE_ALL_CATEGORIES));
                    },
                    false},
        ReentryCase{"StopsTheFilter",
                    [](DiagnosticsTest*, IBaseFilter* pFilter, IQuenVantrel*,
                       IQuenVantrelDiagnostics*, CRecordingTraceSink*) {
                      EXPECT_EQ(S_OK, pFilter->Stop());
                    },
                    true}),
    [](const testing::TestParamInfo<ReentryCase>& info) { return info.param.pszName; });

// An export with host and downstream faults: each counter is what the host's log and the sink
// saw, and a reset starts them all from zero.
TEST_F(DiagnosticsTest, TheCountersOfAnExportAreWhatTheHostAndTheSinkSaw) {
  m_Source.SetDurationMs(2000);
  BindAudioAndVideo(BuildMode::Export);
  m_Source.ScriptFetches(FetchKind::Video, FetchOutcome::Fail(E_FAIL), 2);
  m_Source.ScriptFetches(FetchKind::Video, FetchOutcome::NullObject(), 3);
  m_Sinks[1]->Recorder().AnswerSample(4, S_FALSE);
  m_Sinks[1]->Recorder().AnswerSample(7, E_FAIL);
  Run();
  for (CComRef<CRecordingSink>& sink : m_Sinks) ASSERT_TRUE(sink->Recorder().WaitForEndOfStream());
  ASSERT_EQ(S_OK, m_pFilter->Stop());

  for (int nPin = 0; nPin < 2; ++nPin) {
    SCOPED_TRACE("pin " + std::to_string(nPin));
    const VtPinCounters c = CountersOf(m_pDiagnostics.Get(), nPin);
    const CSinkRecorder& sink = m_Sinks[nPin]->Recorder();
    const std::vector<vt_test::HostCall> fetches = m_Source.Log().Calls(
        [nPin](const vt_test::HostCall& call) { return vt_test::IsFetch(call.method) &&
                                                       call.nStream == nPin; });
    LONGLONG llFailed = 0, llEmpty = 0;
    for (const vt_test::HostCall& call : fetches) {
      if (FAILED(call.hr) && call.hr != VT_E_END_OF_SOURCE) ++llFailed;
      if (SUCCEEDED(call.hr) && call.nResultObject == 0) ++llEmpty;
    }
    EXPECT_EQ(nPin, c.nPin);
    EXPECT_EQ(nPin, c.nStream);
    EXPECT_EQ(nPin, c.bVideo);
    EXPECT_EQ(static_cast<LONGLONG>(fetches.size()), c.llFetches);
    EXPECT_EQ(llFailed, c.llFetchFailures);
    EXPECT_EQ(llEmpty, c.llFetchesEmpty);
    EXPECT_EQ(static_cast<LONGLONG>(sink.Accepted().size()), c.llSamplesDelivered);
    EXPECT_EQ(static_cast<LONGLONG>(sink.Samples().size() - sink.Accepted().size()),
              c.llSamplesRefused);
    EXPECT_EQ(sink.Count(SinkEventKind::EndOfStream), c.llEndOfStreams);
    EXPECT_EQ(nPin == 1 ? 1 : 0, c.llDeliveryFailures) << "the E_FAIL answer";
    EXPECT_LE(c.llFetchLastUs, c.llFetchMaxUs);
    EXPECT_LE(c.llFetchMeanUs, c.llFetchMaxUs);
    EXPECT_LE(c.llDeliveryMeanUs, c.llDeliveryMaxUs);
  }
  EXPECT_EQ(2, CountersOf(m_pDiagnostics.Get(), 1).llFetchFailures);
  EXPECT_EQ(3, CountersOf(m_pDiagnostics.Get(), 1).llFetchesEmpty);
  EXPECT_EQ(2, CountersOf(m_pDiagnostics.Get(), 1).llSamplesRefused);

  ASSERT_EQ(S_OK, m_pDiagnostics->ResetCounters());
  for (int nPin = 0; nPin < 2; ++nPin) {
    const VtPinCounters c = CountersOf(m_pDiagnostics.Get(), nPin);
    EXPECT_EQ(0, c.llFetches + c.llSamplesDelivered + c.llSamplesRefused + c.llEndOfStreams +
                     c.llFetchFailures + c.llFetchesEmpty + c.llDeliveryFailures +
                     c.llDeliveryMaxUs + c.llFetchMaxUs);
  }
}

// Proposals count by their verdict, and a refusal's record (a warning) says why; a sink at the
// warning level gets the refusals only.
TEST_F(DiagnosticsTest, ProposalsAreCountedAndARefusalSaysWhy) {
  BindAudioAndVideo(BuildMode::Playback);
  ASSERT_EQ(S_OK, m_pDiagnostics->SetTraceSink(&m_Trace, VtTraceLevel::Warning,
                                               1 << VtTraceCategory::QueryAccept));
  CMediaType proposal;
  ASSERT_EQ(S_OK, Pin(1)->GetMediaType(2, &proposal));  // RGB32 at the stream's size
  ASSERT_EQ(S_OK, Pin(1)->QueryAccept(&proposal));
  VIDEOINFOHEADER2* const pvih = reinterpret_cast<VIDEOINFOHEADER2*>(proposal.Format());
  pvih->bmiHeader.biWidth = 63;
  ASSERT_EQ(S_FALSE, Pin(1)->QueryAccept(&proposal));
  const VtPinCounters c = CountersOf(m_pDiagnostics.Get(), 1);
  EXPECT_EQ(1, c.llQueryAcceptAccepted);
  EXPECT_EQ(1, c.llQueryAcceptRefused);

  ASSERT_TRUE(m_Trace.WaitFor(RecordOf(VtTraceCategory::QueryAccept, 1)));
  ASSERT_EQ(S_OK, m_pDiagnostics->SetTraceSink(&m_Trace, VtTraceLevel::Info,
                                               1 << VtTraceCategory::QueryAccept));
  pvih->bmiHeader.biWidth = 64;
  ASSERT_EQ(S_OK, Pin(1)->QueryAccept(&proposal));
  ASSERT_TRUE(m_Trace.WaitFor(RecordOf(VtTraceCategory::QueryAccept, 1), 2));
  const std::vector<ReceivedRecord> records = m_Trace.Records();
  ASSERT_EQ(2u, records.size()) << "the categories and levels asked for only";
  EXPECT_EQ(0, records[0].record.llArg[0]);
  EXPECT_EQ(63, records[0].record.llArg[1]);
  EXPECT_EQ(std::wstring(L"rows shorter than the frame"), records[0].strText);
  EXPECT_EQ(VtTraceLevel::Warning, records[0].record.nLevel);
  EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_RGB32, records[0].record.guid));
  EXPECT_EQ(1, records[1].record.llArg[0]);
  EXPECT_EQ(VtTraceLevel::Info, records[1].record.nLevel);
}

TEST_F(DiagnosticsTest, RefusesWhatItCannotAnswer) {
  m_Source.AddStream(MakeVideoStream(64, 48, 25.0));
  ASSERT_EQ(S_OK, Bind(BuildMode::Playback));
  VtPinCounters counters = {};
  counters.cbSize = sizeof(counters);
  struct Row {
    const char* pszWhat;
    int nPin;
    DWORD cbSize;
    bool bNull;
    HRESULT hr;
  };
  const Row rows[] = {
      {"the pin", 0, sizeof(VtPinCounters), false, S_OK},
      {"a NULL record", 0, sizeof(VtPinCounters), true, E_POINTER},
      {"a record of another size", 0, sizeof(VtPinCounters) - 8, false, E_INVALIDARG},
      {"a negative pin", -1, sizeof(VtPinCounters), false, E_INVALIDARG},
      {"a pin past the last", 1, sizeof(VtPinCounters), false, E_INVALIDARG},
  };
  for (const Row& row : rows) {
    counters.cbSize = row.cbSize;
    EXPECT_EQ(row.hr, m_pDiagnostics->GetPinCounters(row.nPin, row.bNull ? NULL : &counters))
        << row.pszWhat;
  }
  EXPECT_EQ(E_POINTER, m_pDiagnostics->GetDiagnosticPinCount(NULL));
  EXPECT_EQ(E_POINTER, m_pDiagnostics->GetTraceDropped(NULL));
  EXPECT_EQ(E_INVALIDARG, m_pDiagnostics->SetTraceSink(&m_Trace, VtTraceLevel::Verbose + 1,
                                                       VT_TRACE_ALL_CATEGORIES));
  EXPECT_EQ(E_INVALIDARG, m_pDiagnostics->SetTraceSink(&m_Trace, -1, VT_TRACE_ALL_CATEGORIES));
  EXPECT_EQ(0u, m_Trace.References()) << "a refused registration takes no reference";
}

// A fetch held at the host for a known time shows as at least that long, and no longer than the
// test itself took: the counters' clock runs in microseconds.
TEST_F(DiagnosticsTest, AFetchHeldAtTheHostShowsItsTimeInMicroseconds) {
  m_Source.AddStream(MakeVideoStream(64, 48, 25.0));
  ASSERT_EQ(S_OK, Bind(BuildMode::Playback));
  CComRef<CRecordingSink> sink = ConnectSink(0);
  ASSERT_TRUE(sink);
  ASSERT_EQ(S_OK, sink->Pause());
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  m_Source.Gate().Hold();
  ASSERT_EQ(S_OK, m_pFilter->Pause());
  ASSERT_TRUE(m_Source.Gate().WaitUntilHeld(1));
  const DWORD kHeldMs = 50;
  Sleep(kHeldMs);  // a lower bound on the fetch's time, whatever the load
  m_Source.Gate().Open();
  ASSERT_TRUE(sink->Recorder().WaitForSamples(1));
  ASSERT_EQ(S_OK, m_pFilter->Stop());
  QueryPerformanceCounter(&end);
  const LONGLONG llTestUs = (end.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart;
  const VtPinCounters c = CountersOf(m_pDiagnostics.Get(), 0);
  EXPECT_GE(c.llFetchMaxUs, static_cast<LONGLONG>(kHeldMs) * 1000);
  EXPECT_LE(c.llFetchMaxUs, llTestUs);
  EXPECT_GE(c.llFetchMeanUs * c.llFetches, c.llFetchMaxUs - c.llFetches) << "mean of the total";
}
