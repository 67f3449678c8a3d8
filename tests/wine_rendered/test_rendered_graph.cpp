// Graphs as applications build them: IGraphBuilder::Render on every pin of a timeline with video
// and audio, into the platform's default renderers, with the graph's default clock (the
// DirectSound renderer's, paced in real time by the run's null sink). The playback modes play
// the timeline in about its own length; a host too slow for real time makes the force-sync pin
// skip ahead on the renderer's quality messages; and the renderers' seeking reaches the filter
// through the pins' seeking, so every path reads the same.
#include <evcode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/support/param_name.h"
#include "tests/support/recording_sink.h"
#include "tests/support/recording_trace_sink.h"
#include "tests/wine_rendered/rendered_graph_fixture.h"

namespace {

using vt_test::FaceAnswer;
using vt_test::HostFace;
using vt_test::HostMethod;

const int kTimelineMs = 1500;
// How long a run of the timeline may take beyond its length on a loaded machine; the graph's
// start (stream time 0 comes about 200 ms after Run) and the audio renderer's buffer included.
const DWORD kLateBoundMs = 8000;

DWORD MsSince(ULONGLONG ullStart) { return static_cast<DWORD>(GetTickCount64() - ullStart); }

struct RenderCase {
  const char* pszName;
  int nBuildMode;
  HostMethod fetch;      // how the video pin asks for frames in this mode
  LONGLONG llFrameStep;  // between two frames' times, in the fetch's unit
};

// A stretch of the timeline a pin skipped for the renderer's lateness, in a fetch's unit.
struct SkippedSpan {
  LONGLONG llFrom;
  LONGLONG llTo;  // the time it fetched next
};

class RenderedPlayback : public RenderedGraphTest, public testing::WithParamInterface<RenderCase> {
 protected:
  void TearDown() override {
    if (m_pDiagnostics) m_pDiagnostics->SetTraceSink(NULL, VtTraceLevel::Off, 0);
    m_pDiagnostics.Release();
    RenderedGraphTest::TearDown();
    EXPECT_EQ(0u, m_Trace.References()) << "the filter let go of its trace sink";
  }

  // The filter's state changes and the pins' skips for lateness, into m_Trace.
  testing::AssertionResult TraceSkips() {
    HRESULT hr = m_pFilter->QueryInterface(IID_IQuenVantrelDiagnostics,
                                           reinterpret_cast<void**>(&m_pDiagnostics));
    if (FAILED(hr)) return Succeeded(hr, "QueryInterface(IQuenVantrelDiagnostics)");
    hr = m_pDiagnostics->SetTraceSink(
        &m_Trace, VtTraceLevel::Info,
        1u << VtTraceCategory::State | 1u << VtTraceCategory::Lateness);
    return Succeeded(hr, "SetTraceSink");
  }

  // Once the graph has stopped: what pin nPin skipped, in units of llFrameStep per frame. A Stop
  // of the stopped filter makes a record after every record of the run: once it arrived, all did.
  std::vector<SkippedSpan> SkippedSpans(int nPin, LONGLONG llFrameStep) {
    EXPECT_EQ(S_OK, m_pFilter->Stop());
    EXPECT_TRUE(m_Trace.WaitFor([](const ReceivedRecord& r) {
      return r.record.nCategory == VtTraceCategory::State && r.record.llArg[0] == State_Stopped &&
             r.record.llArg[1] == State_Stopped;
    }));
    std::vector<SkippedSpan> spans;
    for (const ReceivedRecord& r : m_Trace.Records(RecordOf(VtTraceCategory::Lateness, nPin))) {
      const REFERENCE_TIME rtSkip = r.record.llArg[0], rtNext = r.record.llArg[2];
      spans.push_back(
          SkippedSpan{(rtNext - rtSkip) * llFrameStep / kFrame25, rtNext * llFrameStep / kFrame25});
    }
    return spans;
  }

  CComRef<IQuenVantrelDiagnostics> m_pDiagnostics;
  CRecordingTraceSink m_Trace;
};

// Every pin rendered (the video pin into the mixing renderer, the audio pin into the DirectSound
// renderer), the run paced by the graph's clock: it ends with one EC_COMPLETE after about the
// timeline's length, every frame of the timeline was fetched (but those the force-sync pin
// skipped when the renderer found it late), and no failure was reported.
TEST_P(RenderedPlayback, EveryPinRendersAndTheTimelinePlaysInItsOwnTime) {
  const RenderCase& c = GetParam();
  AddVideoAndAudio(kTimelineMs);
  m_Host.SetFace(HostFace::FrameSourceEx, FaceAnswer::Present);
  ASSERT_TRUE(Bind(&m_Host, c.nBuildMode));
  ASSERT_TRUE(RenderEveryPin());
  ASSERT_TRUE(TraceSkips());

  CComRef<IBaseFilter> pVideoRenderer = RendererOf(0), pAudioRenderer = RendererOf(1);
  CLSID clsid = GUID_NULL;
  ASSERT_EQ(S_OK, pAudioRenderer->GetClassID(&clsid));
  EXPECT_TRUE(IsEqualGUID(CLSID_DSoundRender, clsid)) << "the audio pin went elsewhere";
  CComRef<IUnknown> pMixer;
  EXPECT_EQ(S_OK,
            pVideoRenderer->QueryInterface(IID_IVMRFilterConfig, reinterpret_cast<void**>(&pMixer)))
      << "the video pin did not reach a mixing renderer";

  const ULONGLONG ullRun = GetTickCount64();
  ASSERT_TRUE(Succeeded(m_Graph.Run(), "IMediaControl::Run"));
  ASSERT_TRUE(m_Graph.WaitForEvent(EC_COMPLETE, kTimelineMs + kLateBoundMs));
  const DWORD dwRunMs = MsSince(ullRun);
  EXPECT_TRUE(Succeeded(m_Graph.Stop(), "IMediaControl::Stop"));
  TakeQueuedEvents();

  EXPECT_GE(dwRunMs, static_cast<DWORD>(kTimelineMs * 9 / 10)) << "the clock did not pace";
  EXPECT_EQ(0u, CountEvents(m_Graph.OtherEvents(), EC_COMPLETE)) << "EC_COMPLETE twice";
  EXPECT_TRUE(NoFailureEvents());
  // Frames 0 to 37 (at 0, 40, ... 1480 ms), each fetched at its time; fetches after the end fail.
  // A loaded machine may render late: the force-sync pin then skips ahead by the lateness and
  // fetches a frame's length apart from the time it skipped to. Its fetches, each shown for a
  // frame's length, and its skips then cover the timeline: each frame overlaps one of them.
  const std::vector<LONGLONG> times = FetchedFrameTimes(c.fetch);
  const std::vector<SkippedSpan> skipped = SkippedSpans(0, c.llFrameStep);
  EXPECT_TRUE(c.nBuildMode == BuildMode::ForceSync || skipped.empty()) << "only force-sync skips";
  const int nFrames = kTimelineMs / 40 + (kTimelineMs % 40 != 0);
  for (int nFrame = 0; nFrame < nFrames; ++nFrame) {
    const LONGLONG llFrom = nFrame * c.llFrameStep, llTo = llFrom + c.llFrameStep;
    const bool bAtItsTime = std::find(times.begin(), times.end(), llFrom) != times.end();
    const bool bShown = std::any_of(times.begin(), times.end(), [&](LONGLONG ll) {
      return ll < llTo && llFrom < ll + c.llFrameStep;
    });
    const bool bSkipped = std::any_of(skipped.begin(), skipped.end(), [&](const SkippedSpan& s) {
      return s.llFrom < llTo && llFrom < s.llTo;
    });
    EXPECT_TRUE(bAtItsTime || (!skipped.empty() && (bShown || bSkipped)))
        << "frame " << nFrame << " was never fetched";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, RenderedPlayback,
    testing::Values(RenderCase{"Playback", BuildMode::Playback, HostMethod::GetVideoFrame, 40},
                    RenderCase{"Preview", BuildMode::Preview, HostMethod::GetFrameAtTime, kFrame25},
                    RenderCase{"ForceSync", BuildMode::ForceSync, HostMethod::GetVideoFrame, 40}),
    NameFromParam());

// A host that needs 100 ms for a frame of 40 ms, rendered into the default video renderer with
// the graph's clock: the renderer reports the frames late, the pin skips ahead, and the run
// still ends near the timeline's length, with fewer frames than the timeline holds.
TEST_F(RenderedGraphTest, ForceSyncSkipsAheadOnTheRenderersRealLateness) {
  const int kMs = 2000;
  m_Host.AddStream(vt_test::MakeVideoStream(320, 240, 25.0));
  m_Host.SetDurationMs(kMs);
  ASSERT_TRUE(Bind(&m_Host, BuildMode::ForceSync));
  ASSERT_TRUE(RenderEveryPin());
  m_Host.Gate().SetRenderTimeMs(100);

  const ULONGLONG ullRun = GetTickCount64();
  ASSERT_TRUE(Succeeded(m_Graph.Run(), "IMediaControl::Run"));
  ASSERT_TRUE(m_Graph.WaitForEvent(EC_COMPLETE, kMs + kLateBoundMs));
  const DWORD dwRunMs = MsSince(ullRun);
  EXPECT_TRUE(Succeeded(m_Graph.Stop(), "IMediaControl::Stop"));
  TakeQueuedEvents();

  // Every frame at 100 ms would take 5 s; skipping keeps the run near 2 s.
  EXPECT_GE(dwRunMs, static_cast<DWORD>(kMs * 9 / 10));
  EXPECT_LT(dwRunMs, static_cast<DWORD>(kMs + 2500)) << "the pin did not keep up with the clock";
  const std::vector<LONGLONG> times = FetchedFrameTimes(HostMethod::GetVideoFrame);
  int cJumps = 0;
  for (size_t i = 1; i < times.size(); ++i) cJumps += times[i] - times[i - 1] > 40;
  EXPECT_LT(times.size(), static_cast<size_t>(kMs / 40)) << "every frame was fetched: no skip";
  EXPECT_GT(cJumps, 0) << "no fetch jumped ahead";
  EXPECT_TRUE(NoFailureEvents());
}

// Duration, stop position, capabilities and rate read the same through the graph, the filter,
// each pin and each renderer's pass-through (IMediaSeeking and IMediaPosition); the current
// position of a paused graph after a seek is the seek's, through the graph and the renderers.
TEST_F(RenderedGraphTest, EverySeekingPathReadsTheSame) {
  AddVideoAndAudio(kTimelineMs);
  ASSERT_TRUE(Bind(&m_Host, BuildMode::Playback));
  ASSERT_TRUE(RenderEveryPin());

  struct Path {
    std::string name;
    CComRef<IMediaSeeking> pSeeking;
  };
  std::vector<Path> paths = {{"graph", m_pGraphSeeking}, {"filter", m_pFilterSeeking}};
  std::vector<CComRef<IMediaPosition>> positions;
  for (int n = 0; n < PinCount(); ++n) {
    for (IUnknown* pObject :
         {static_cast<IUnknown*>(Pin(n).Get()), static_cast<IUnknown*>(RendererOf(n).Get())}) {
      Path path{std::string(pObject == Pin(n).Get() ? "pin " : "renderer of pin ") +
                std::to_string(n)};
      ASSERT_EQ(S_OK, pObject->QueryInterface(IID_IMediaSeeking,
                                              reinterpret_cast<void**>(&path.pSeeking)))
          << path.name;
      CComRef<IMediaPosition> pPosition;
      ASSERT_EQ(S_OK,
                pObject->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&pPosition)))
          << path.name;
      positions.push_back(pPosition);
      paths.push_back(path);
    }
  }
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    LONGLONG llDuration = 0, llStop = 0;
    DWORD dwCaps = 0;
    double dRate = 0;
    EXPECT_EQ(S_OK, path.pSeeking->GetDuration(&llDuration));
    EXPECT_EQ(kTimelineMs * 10000LL, llDuration);
    EXPECT_EQ(S_OK, path.pSeeking->GetStopPosition(&llStop));
    EXPECT_EQ(kTimelineMs * 10000LL, llStop);
    EXPECT_EQ(S_OK, path.pSeeking->GetCapabilities(&dwCaps));
    EXPECT_EQ(0x37u, dwCaps);
    EXPECT_EQ(S_OK, path.pSeeking->GetRate(&dRate));
    EXPECT_EQ(1.0, dRate);
  }
  for (const CComRef<IMediaPosition>& pPosition : positions) {
    REFTIME duration = 0, stop = 0;
    EXPECT_EQ(S_OK, pPosition->get_Duration(&duration));
    EXPECT_EQ(kTimelineMs / 1000.0, duration);
    EXPECT_EQ(S_OK, pPosition->get_StopTime(&stop));
    EXPECT_EQ(kTimelineMs / 1000.0, stop);
  }

  ASSERT_TRUE(SUCCEEDED(m_Graph.Pause()));
  LONGLONG llSeek = 20 * kFrame25;
  ASSERT_EQ(S_OK, m_pGraphSeeking->SetPositions(&llSeek, AM_SEEKING_AbsolutePositioning, NULL,
                                                AM_SEEKING_NoPositioning));
  OAFilterState state = State_Stopped;
  EXPECT_EQ(S_OK, SettledState(kGenerousWaitMs, &state));
  EXPECT_EQ(State_Paused, state);
  LONGLONG llCurrent = -1;
  EXPECT_EQ(S_OK, m_pGraphSeeking->GetCurrentPosition(&llCurrent));
  EXPECT_EQ(llSeek, llCurrent) << "through the graph";
  TakeQueuedEvents();
  EXPECT_TRUE(NoFailureEvents()) << "a failure event before the stop";
  EXPECT_TRUE(Succeeded(m_Graph.Stop(), "IMediaControl::Stop"));
  TakeQueuedEvents();
  EXPECT_TRUE(NoFailureEvents()) << "a failure event on an ordinary stop";
}

// How the seek of one graph reaches the filter, and what the pins then tell downstream.
struct SeekPathCase {
  const char* pszName;
  BOOL bThroughEveryRenderer;  // as Windows' graph manager seeks; else Wine's graph manager
  BOOL bForceSeek;             // seeks to where the filter stands re-seek
};

class SeekingThroughRenderers : public RenderedGraphTest,
                                public testing::WithParamInterface<SeekPathCase> {};

// Renderers of the project's own, one per pin, whose IMediaSeeking passes every call on to the
// pin (as the platform's renderers do). Wine's graph manager seeks the filter itself and every
// renderer; Windows' seeks only the renderers, one after the other. Either way one seek of the
// graph is one seek of the filter: one flush and one new segment per pin, from the new place.
TEST_P(SeekingThroughRenderers, OneSeekOfTheGraphIsOneFlushAndOneSegmentPerPin) {
  const SeekPathCase& c = GetParam();
  AddVideoAndAudio(kTimelineMs);
  ASSERT_TRUE(Bind(&m_Host, BuildMode::Playback));
  m_pControl->SetForceSeek(c.bForceSeek);
  std::vector<CComRef<CRecordingSink>> sinks;
  for (int n = 0; n < PinCount(); ++n) {
    CRecordingSink* pSink = NULL;
    ASSERT_EQ(S_OK, CRecordingSink::Create(&pSink));
    sinks.emplace_back();
    sinks.back().Attach(pSink);
    pSink->PassSeekingUpstream(TRUE);
    ASSERT_TRUE(m_Graph.Add(pSink, (L"pass-through renderer " + std::to_wstring(n)).c_str()));
    ASSERT_TRUE(m_Graph.ConnectDirect(Pin(n), pSink->InputPin()));
  }
  ASSERT_TRUE(m_Graph.RemoveClock());
  ASSERT_TRUE(SUCCEEDED(m_Graph.Pause()));

  // Seeks to new places, each behind the one before: the sinks never hold a sample, so the
  // workers move the filter's position on from each seek, and a seek to where the filter stands
  // is no seek at all unless forced. Forced, the last two go to the place of the one before
  // (which is a seek all the same, and must still be one).
  const std::vector<int> frames =
      c.bForceSeek ? std::vector<int>{10, 25, 25, 25} : std::vector<int>{27, 20, 14, 6};
  for (int nFrame : frames) {
    LONGLONG llSeek = nFrame * kFrame25;
    SCOPED_TRACE("seek to " + std::to_string(llSeek));
    std::vector<size_t> flushesBefore, segmentsBefore;
    std::vector<LONG> passedBefore;
    for (const CComRef<CRecordingSink>& sink : sinks) {
      const std::vector<SinkEvent> events = sink->Recorder().Events();
      flushesBefore.push_back(std::count_if(events.begin(), events.end(), [](const SinkEvent& e) {
        return e.eKind == SinkEventKind::BeginFlush;
      }));
      segmentsBefore.push_back(std::count_if(events.begin(), events.end(), [](const SinkEvent& e) {
        return e.eKind == SinkEventKind::NewSegment;
      }));
      passedBefore.push_back(sink->SeekingPassThrough().SetPositionsCalls());
    }
    if (c.bThroughEveryRenderer) {
      for (const CComRef<CRecordingSink>& sink : sinks) {
        CComRef<IMediaSeeking> pSeeking;
        ASSERT_EQ(S_OK, sink->NonDelegatingQueryInterface(IID_IMediaSeeking,
                                                          reinterpret_cast<void**>(&pSeeking)));
        EXPECT_EQ(S_OK, pSeeking->SetPositions(&llSeek, AM_SEEKING_AbsolutePositioning, NULL,
                                               AM_SEEKING_NoPositioning));
      }
    } else {
      EXPECT_EQ(S_OK, m_pGraphSeeking->SetPositions(&llSeek, AM_SEEKING_AbsolutePositioning, NULL,
                                                    AM_SEEKING_NoPositioning));
    }
    for (size_t n = 0; n < sinks.size(); ++n) {
      SCOPED_TRACE("pin " + std::to_string(n));
      const std::vector<SinkEvent> events = sinks[n]->Recorder().Events();
      std::vector<SinkEvent> flushes, segments;
      for (const SinkEvent& e : events) {
        if (e.eKind == SinkEventKind::BeginFlush) flushes.push_back(e);
        if (e.eKind == SinkEventKind::NewSegment) segments.push_back(e);
      }
      EXPECT_EQ(flushesBefore[n] + 1, flushes.size());
      ASSERT_EQ(segmentsBefore[n] + 1, segments.size());
      EXPECT_EQ(llSeek, segments.back().rtSegmentStart);
      // Both graph managers reach every renderer's pass-through.
      EXPECT_EQ(passedBefore[n] + 1, sinks[n]->SeekingPassThrough().SetPositionsCalls());
      EXPECT_TRUE(sinks[n]->Recorder().Violations().empty());
    }
  }
  EXPECT_TRUE(Succeeded(m_Graph.Stop(), "IMediaControl::Stop"));
  for (const CComRef<CRecordingSink>& sink : sinks) sink->Stop();
}

INSTANTIATE_TEST_SUITE_P(Paths, SeekingThroughRenderers,
                         testing::Values(SeekPathCase{"GraphManager", FALSE, FALSE},
                                         SeekPathCase{"GraphManagerForced", FALSE, TRUE},
                                         SeekPathCase{"EveryRenderer", TRUE, FALSE},
                                         SeekPathCase{"EveryRendererForced", TRUE, TRUE}),
                         NameFromParam());

// The graph-driven walk once more, in the rendered graph (default renderers, default clock): a
// seeded sequence of Pause, Run, Stop and seeks, each of which the graph completes within the
// bound (GetState answers S_OK in the state asked for, where a hang would leave it intermediate),
// with no failure event after any step, ordinary stops included.
struct WalkCase {
  const char* pszName;
  int nBuildMode;
  unsigned uSeed;
};

class RenderedGraphWalk : public RenderedGraphTest, public testing::WithParamInterface<WalkCase> {};

TEST_P(RenderedGraphWalk, PausesRunsStopsAndSeeksWithoutAHangOrAFailureEvent) {
  const WalkCase& c = GetParam();
  const int kSteps = 24;
  AddVideoAndAudio(kTimelineMs);
  m_Host.SetFace(HostFace::FrameSourceEx, FaceAnswer::Present);
  ASSERT_TRUE(Bind(&m_Host, c.nBuildMode));
  ASSERT_TRUE(RenderEveryPin());

  std::mt19937 random(c.uSeed);
  OAFilterState wanted = State_Stopped;
  for (int nStep = 0; nStep < kSteps; ++nStep) {
    std::string step;
    const size_t nEventsBefore = m_Graph.OtherEvents().size();
    switch (random() % 4) {
      case 0:
        step = "Pause";
        EXPECT_TRUE(SUCCEEDED(m_Graph.Pause()));
        wanted = State_Paused;
        break;
      case 1:
        step = "Run";
        EXPECT_TRUE(SUCCEEDED(m_Graph.Run()));
        wanted = State_Running;
        break;
      case 2:
        step = "Stop";
        EXPECT_TRUE(SUCCEEDED(m_Graph.Stop()));
        wanted = State_Stopped;
        break;
      default: {
        LONGLONG llSeek = static_cast<LONGLONG>(random() % (kTimelineMs / 40)) * kFrame25;
        step = "seek to " + std::to_string(llSeek);
        EXPECT_EQ(S_OK, m_pGraphSeeking->SetPositions(&llSeek, AM_SEEKING_AbsolutePositioning, NULL,
                                                      AM_SEEKING_NoPositioning));
        break;
      }
    }
    SCOPED_TRACE("seed " + std::to_string(c.uSeed) + ", step " + std::to_string(nStep) + ": " +
                 step);
    OAFilterState state = State_Stopped;
    ASSERT_EQ(S_OK, SettledState(kGenerousWaitMs, &state)) << "the graph did not settle";
    ASSERT_EQ(wanted, state);
    TakeQueuedEvents();
    // The events taken since the step began are the step's own.
    ASSERT_TRUE(NoFailureEvents(nEventsBefore));
  }
  EXPECT_TRUE(Succeeded(m_Graph.Stop(), "IMediaControl::Stop"));
  TakeQueuedEvents();
  EXPECT_TRUE(NoFailureEvents());
}

INSTANTIATE_TEST_SUITE_P(Modes, RenderedGraphWalk,
                         testing::Values(WalkCase{"Playback", BuildMode::Playback, 19u},
                                         WalkCase{"Preview", BuildMode::Preview, 20u},
                                         WalkCase{"ForceSync", BuildMode::ForceSync, 21u},
                                         WalkCase{"Export", BuildMode::Export, 22u}),
                         NameFromParam());

}  // namespace
