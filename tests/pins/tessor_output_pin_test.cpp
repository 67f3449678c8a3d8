// The pin base's protocol: activation, deactivation and the step gate, the seek hand-shake,
// PauseStepping and the worker's thread handle. Driven through audio pins, the concrete class
// every roster builds, and a bare pin for the base's own defaults.
#include <gtest/gtest.h>

#include <string>

#include "pins/video_output_pin.h"
#include "tests/pins/pin_test_rig.h"

using vt_test::CallTo;
using vt_test::HostCall;
using vt_test::HostMethod;

namespace {

const REFERENCE_TIME kSecond = 10000000;

testing::AssertionResult Fetched(vt_test::CFakeTimeline& host, int nCount) {
  return FetchedAtLeast(host, HostMethod::GetAudio, nCount);
}

// Deactivates the probe within a generous bound; a worker left at its gate would hold Inactive
// for ever, so on time-out the gate is opened to let the test end and report it.
testing::AssertionResult DeactivateWithinBound(CPinTestRig& rig, CProbedAudioPin* pPin) {
  CBackgroundCall inactive([&] { return rig.DeactivateProbe(); });
  if (inactive.WaitReturned()) return testing::AssertionSuccess();
  pPin->OpenStepGate();
  return testing::AssertionFailure() << "Inactive did not return: the worker was left at its gate";
}

// A pin that keeps every default of the base.
class CBarePin : public CTessorOutputPin {
 public:
  CBarePin(HRESULT* phr, CVantrelSplitter* pFilter)
      : CTessorOutputPin(PinArgsFor(*pFilter, NULL, -1), phr, L"Video") {}
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES*) override { return S_OK; }
  DWORD ThreadProc() override { return 0; }
};

TEST(TessorOutputPinDefaults, AnswerAsTheBaseDoes) {
  CPinTestRig rig;
  ASSERT_TRUE(rig.Init());
  HRESULT hr = S_OK;
  CBarePin pin(&hr, &rig.Filter());
  ASSERT_EQ(S_OK, hr);

  EXPECT_EQ(VT_E_NOT_READY, pin.SetStartPosition(12345678));
  EXPECT_EQ(S_OK, pin.Run(0));
  Quality q = {Famine, 500, 400000, 0};
  EXPECT_EQ(S_OK, pin.Notify(NULL, q));
  EXPECT_EQ(E_POINTER, pin.NonDelegatingQueryInterface(IID_IPin, NULL));
  for (const IID* piid : {&IID_IPin, &IID_IQualityControl, &IID_IUnknown}) {
    void* pv = NULL;
    EXPECT_EQ(S_OK, pin.NonDelegatingQueryInterface(*piid, &pv));
    ASSERT_NE(nullptr, pv);
    static_cast<IUnknown*>(pv)->Release();
  }
  EXPECT_EQ(S_OK, pin.PauseStepping());
  EXPECT_EQ(S_FALSE, pin.SetWorkerThreadPriority(THREAD_PRIORITY_HIGHEST));
}

TEST(TessorOutputPinActivation, WithoutAnAllocatorFailsAndStartsNoWorker) {
  CPinTestRig rig;
  CProbedAudioPin* pPin = NULL;
  ASSERT_TRUE(rig.InitProbe(RigSource(), &pPin, FALSE));

  EXPECT_EQ(VFW_E_NO_ALLOCATOR, pPin->Active());
  EXPECT_FALSE(pPin->ThreadExists());
  EXPECT_FALSE(pPin->StepGateOpen());
  EXPECT_EQ(0, rig.Host().Log().Count(CallTo(HostMethod::GetAudio)));
}

TEST(TessorOutputPinActivation, ReturnsOnlyOnceTheNewWorkerHasSignalledItsStart) {
  CPinTestRig rig;
  CProbedAudioPin* pPin = NULL;
  ASSERT_TRUE(rig.InitProbe(RigSource(), &pPin));
  pPin->HoldWorkersAtLatch();

  CBackgroundCall active([&] { return rig.ActivateProbe(); });
  ASSERT_TRUE(pPin->WaitUntilWorkerAtLatch());
  EXPECT_FALSE(active.Returned()) << "Active returned before its worker signalled its start";
  pPin->ReleaseLatch();
  ASSERT_TRUE(active.WaitReturned());
  EXPECT_EQ(S_OK, active.Result());
  EXPECT_TRUE(pPin->ThreadExists());
  EXPECT_TRUE(pPin->StepGateOpen());
  // The worker opens its run gate just after the start signal, so only its first fetch shows it.
  ASSERT_TRUE(rig.Host().Log().WaitFor(CallTo(HostMethod::GetAudio), 1));
  EXPECT_TRUE(pPin->RunGateOpen());
}

// Every run starts with a segment downstream, before its first sample: from where the last seek
// left the stream, to the end of the timeline, at the normal rate.
TEST(TessorOutputPinActivation, EveryRunStartsWithTheSegmentTheStreamIsIn) {
  CPinTestRig rig;
  RigSource source;
  source.nDurationMs = 2000;
  ASSERT_TRUE(rig.Init(source));
  CAuidoOutputPin* pPin = NULL;
  ASSERT_TRUE(rig.BindAndConnect(&pPin));
  LONGLONG llCurrent = kSecond;
  ASSERT_EQ(S_OK, rig.Seeking()->SetPositions(&llCurrent, AM_SEEKING_AbsolutePositioning, NULL,
                                              AM_SEEKING_NoPositioning));
  for (int nRun = 1; nRun <= 2; ++nRun) {
    ASSERT_EQ(S_OK, rig.Run());
    ASSERT_TRUE(rig.Recorder().WaitForEvents(SinkEventKind::EndOfStream, nRun));
    ASSERT_EQ(S_OK, rig.Stop());
  }

  const std::vector<SinkEvent> events = rig.Recorder().Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(SinkEventKind::NewSegment, events.front().eKind);
  EXPECT_EQ(2, rig.Recorder().Count(SinkEventKind::NewSegment));
  for (const SinkEvent& event : events) {
    if (event.eKind != SinkEventKind::NewSegment) continue;
    EXPECT_EQ(kSecond, event.rtSegmentStart);
    EXPECT_EQ(2 * kSecond, event.rtSegmentStop);
    EXPECT_EQ(1.0, event.dSegmentRate);
  }
}

// Inactive leaves the step gate for the next activation by the filter's mode at that moment,
// but never closed for a pin whose worker steps.
struct StopGateCase : NamedCase {
  int nBuiltMode;
  int nModeAtStop;
  BOOL bGateOpenAfter;
};

class TessorOutputPinStopGate : public testing::TestWithParam<StopGateCase> {};

TEST_P(TessorOutputPinStopGate, IsLeftByTheModeAndTheNextActiveWaitsForItsWorkerAnyway) {
  const StopGateCase& c = GetParam();
  CPinTestRig rig;
  CProbedAudioPin* pPin = NULL;
  ASSERT_TRUE(rig.StartProbe(InMode(c.nBuiltMode), &pPin));
  ASSERT_TRUE(Fetched(rig.Host(), 1));

  rig.Control()->SetBuildMode(c.nModeAtStop);
  ASSERT_TRUE(DeactivateWithinBound(rig, pPin));
  EXPECT_FALSE(pPin->ThreadExists());
  EXPECT_EQ(c.bGateOpenAfter, pPin->StepGateOpen());

  // The next activation waits for its own worker whatever the gate was left as: a worker held
  // before its first step keeps Active from returning.
  pPin->HoldWorkersAtLatch();
  CBackgroundCall active([&] { return rig.ActivateProbe(); });
  ASSERT_TRUE(pPin->WaitUntilWorkerAtLatch());
  EXPECT_FALSE(active.Returned()) << "Active returned before its worker had started";
  pPin->ReleaseLatch();
  ASSERT_TRUE(active.WaitReturned());
  EXPECT_EQ(S_OK, active.Result());
}

INSTANTIATE_TEST_SUITE_P(
    ByMode, TessorOutputPinStopGate,
    testing::Values(StopGateCase{{"Playback"}, BuildMode::Playback, BuildMode::Playback, FALSE},
                    StopGateCase{{"Preview"}, BuildMode::Preview, BuildMode::Preview, TRUE},
                    StopGateCase{{"ForceSync"}, BuildMode::ForceSync, BuildMode::ForceSync, TRUE},
                    StopGateCase{{"Export"}, BuildMode::Export, BuildMode::Export, TRUE},
                    StopGateCase{{"ExportPinStoppedInPlayback"}, BuildMode::Export,
                                 BuildMode::Playback, TRUE},
                    StopGateCase{{"PlaybackPinStoppedInExport"}, BuildMode::Playback,
                                 BuildMode::Export, TRUE}),
    CaseName());

// Holds an Export worker at its step gate: its first fetch is held at the host's gate (closed
// before the pin was activated, so the worker cannot run ahead to the end of the timeline), the
// step gate is closed, and the iteration is let finish; the worker then cannot fetch again until
// the step gate opens.
void HoldAtStepGate(CPinTestRig& rig, CProbedAudioPin* pPin) {
  ASSERT_TRUE(rig.Host().Gate().WaitUntilHeld(1));
  {
    CAutoLock lock(rig.Filter().FilterLock());
    EXPECT_EQ(S_OK, pPin->PauseStepping());
  }
  const LONG cSamples = rig.Recorder().Count(SinkEventKind::Sample);
  rig.Host().Gate().Open();
  ASSERT_TRUE(rig.Recorder().WaitForSamples(cSamples + 1));
}

TEST(TessorOutputPinStepping, AWorkerHeldAtItsGateIsReleasedByStopAfterTheModeChanged) {
  CPinTestRig rig;
  CProbedAudioPin* pPin = NULL;
  rig.Host().Gate().Hold();
  ASSERT_TRUE(rig.StartProbe(InMode(BuildMode::Export), &pPin));
  HoldAtStepGate(rig, pPin);
  EXPECT_FALSE(pPin->StepGateOpen());

  // The host switches to Playback without binding a new source: the pin still steps.
  rig.Control()->SetBuildMode(BuildMode::Playback);
  EXPECT_TRUE(DeactivateWithinBound(rig, pPin));
  EXPECT_FALSE(pPin->ThreadExists());
}

TEST(TessorOutputPinStepping, PauseSteppingHoldsAnExportWorkerThroughASeekUntilTheGateOpens) {
  CPinTestRig rig;
  CProbedAudioPin* pPin = NULL;
  rig.Host().Gate().Hold();
  ASSERT_TRUE(rig.StartProbe(InMode(BuildMode::Export), &pPin));
  HoldAtStepGate(rig, pPin);
  const int cFetches = rig.Host().Log().Count(CallTo(HostMethod::GetAudio));

  // The worker cannot fetch before the gate opens, so the seek does not wait for a fetch from
  // the new position: its 1000 ms bound would only run out.
  const DWORD dwBefore = GetTickCount();
  rig.SeekProbe(3 * kSecond);
  const DWORD dwWaited = GetTickCount() - dwBefore;
  EXPECT_LT(dwWaited, 500u) << "the seek waited for a worker held at its closed gate";
  EXPECT_EQ(cFetches, rig.Host().Log().Count(CallTo(HostMethod::GetAudio)));

  pPin->OpenStepGate();
  ASSERT_TRUE(Fetched(rig.Host(), cFetches + 1));
  EXPECT_EQ(3000, AudioFetchPositions(rig.Host())[cFetches]);
}

// PauseStepping acts only on a stepping worker that exists.
struct PauseSteppingCase : NamedCase {
  int nBuildMode;
  BOOL bActivate;
  BOOL bGateOpenAfter;
};

class TessorOutputPinPauseStepping : public testing::TestWithParam<PauseSteppingCase> {};

TEST_P(TessorOutputPinPauseStepping, ChangesTheGateOnlyForAnExportWorker) {
  const PauseSteppingCase& c = GetParam();
  CPinTestRig rig;
  CProbedAudioPin* pPin = NULL;
  ASSERT_TRUE(rig.InitProbe(InMode(c.nBuildMode), &pPin));
  if (c.bActivate) {
    ASSERT_EQ(S_OK, rig.ActivateProbe());
  } else {
    pPin->OpenStepGate();
  }
  {
    CAutoLock lock(rig.Filter().FilterLock());
    EXPECT_EQ(S_OK, pPin->PauseStepping());
  }
  EXPECT_EQ(c.bGateOpenAfter, pPin->StepGateOpen());
}

INSTANTIATE_TEST_SUITE_P(
    ByModeAndWorker, TessorOutputPinPauseStepping,
    testing::Values(PauseSteppingCase{{"ExportWorker"}, BuildMode::Export, TRUE, FALSE},
                    PauseSteppingCase{{"PlaybackWorker"}, BuildMode::Playback, TRUE, TRUE},
                    PauseSteppingCase{{"PreviewWorker"}, BuildMode::Preview, TRUE, TRUE},
                    PauseSteppingCase{{"ExportWithoutWorker"}, BuildMode::Export, FALSE, TRUE}),
    CaseName());

TEST(TessorOutputPinSeek, WithoutAWorkerCallsNothingDownstreamButStillResetsTheGates) {
  CPinTestRig rig;
  CProbedAudioPin* pPin = NULL;
  ASSERT_TRUE(rig.InitProbe(RigSource(), &pPin));
  // A worker that has run and ended leaves its run and done events set.
  ASSERT_EQ(S_OK, rig.ActivateProbe());
  ASSERT_TRUE(Fetched(rig.Host(), 1));
  ASSERT_EQ(S_OK, rig.DeactivateProbe());
  ASSERT_TRUE(pPin->RunGateOpen());
  ASSERT_TRUE(pPin->DoneSignalled());
  const LONG cRunSegments = rig.Recorder().Count(SinkEventKind::NewSegment);

  CAutoLock lock(rig.Filter().FilterLock());
  EXPECT_EQ(S_FALSE, pPin->DeliverBeginFlush());
  EXPECT_FALSE(pPin->RunGateOpen());
  EXPECT_FALSE(pPin->DoneSignalled());
  EXPECT_FALSE(pPin->Flushing());
  EXPECT_EQ(S_OK, pPin->SetStartPosition(2 * kSecond));
  EXPECT_EQ(S_FALSE, pPin->DeliverEndFlush());
  EXPECT_EQ(S_FALSE, pPin->DeliverNewSegment(2 * kSecond, 10 * kSecond, 1.0));
  EXPECT_EQ(0, rig.Recorder().Count(SinkEventKind::BeginFlush));
  EXPECT_EQ(0, rig.Recorder().Count(SinkEventKind::EndFlush));
  EXPECT_EQ(cRunSegments, rig.Recorder().Count(SinkEventKind::NewSegment));
  // The position waits for the next worker.
  EXPECT_EQ(2000, pPin->ElapsedMs());
  EXPECT_TRUE(pPin->DiscontinuityPending());
}

TEST(TessorOutputPinSeek, NewSegmentGivesUpWaitingForAFetchAfterItsBound) {
  CPinTestRig rig;
  CProbedAudioPin* pPin = NULL;
  ASSERT_TRUE(rig.StartProbe(RigSource(), &pPin));
  // The worker is inside a host fetch that does not come back.
  rig.Host().Gate().Hold();
  ASSERT_TRUE(rig.Host().Gate().WaitUntilHeld(1));

  CAutoLock lock(rig.Filter().FilterLock());
  const DWORD dwBefore = GetTickCount();
  EXPECT_EQ(S_OK, pPin->DeliverNewSegment(0, 10 * kSecond, 1.0));
  EXPECT_GE(GetTickCount() - dwBefore, 900u);
  rig.Host().Gate().Open();
}

TEST(TessorOutputPinSeek, StopReleasesAWorkerHeldByAFlushThatNoNewSegmentFollowed) {
  CPinTestRig rig;
  CProbedAudioPin* pPin = NULL;
  // The worker is inside a fetch when the flush begins, so it ends that iteration at the
  // closed run gate.
  rig.Host().Gate().Hold();
  ASSERT_TRUE(rig.StartProbe(RigSource(), &pPin));
  ASSERT_TRUE(rig.Host().Gate().WaitUntilHeld(1));
  {
    CAutoLock lock(rig.Filter().FilterLock());
    EXPECT_EQ(S_OK, pPin->DeliverBeginFlush());
  }
  rig.Host().Gate().Open();
  CBackgroundCall inactive([&] { return rig.DeactivateProbe(); });
  if (!inactive.WaitReturned()) {
    pPin->DeliverNewSegment(0, 10 * kSecond, 1.0);  // lets the worker go, so the test can end
    ADD_FAILURE() << "Inactive did not return: the worker was left at its run gate";
  }
  ASSERT_TRUE(inactive.WaitReturned());
  EXPECT_FALSE(pPin->ThreadExists());
}

// A chunk that passed the pin's last test just before the seek began is still on its way into
// downstream when the flush goes out. The flush's end waits for it: downstream, still flushing,
// turns it away, and the new segment starts with a marked first chunk of its own. Were the flush
// to end first, downstream would take the old segment's chunk as the new one's.
TEST(TessorOutputPinSeek, AChunkOnItsWayInWhenTheFlushBeganIsTurnedAwayByTheFlush) {
  CPinTestRig rig;
  CProbedAudioPin* pPin = NULL;
  ASSERT_TRUE(rig.InitProbe(RigSource(), &pPin));
  pPin->HoldNextDeliveryAtLatch();
  ASSERT_EQ(S_OK, rig.ActivateProbe());
  ASSERT_TRUE(pPin->WaitUntilWorkerAtLatch());

  CBackgroundCall seek([&] {
    rig.SeekProbe(2 * kSecond);
    return S_OK;
  });
  ASSERT_TRUE(rig.Recorder().WaitForEvents(SinkEventKind::BeginFlush, 1));
  // An end of the flush that does not wait for the chunk comes at once; this look gives it the
  // time to, and lets the chunk go either way.
  rig.Recorder().WaitForEvents(SinkEventKind::EndFlush, 1, 100);
  pPin->ReleaseLatch();
  ASSERT_TRUE(seek.WaitReturned());
  ASSERT_TRUE(rig.Recorder().WaitForAccepted(1));
  ASSERT_EQ(S_OK, rig.DeactivateProbe());

  const std::vector<SinkSample> samples = rig.Recorder().Samples();
  ASSERT_GE(samples.size(), 2u);
  EXPECT_TRUE(samples[0].bArrivedWhileFlushing);
  EXPECT_EQ(S_FALSE, samples[0].hrAnswer);
  EXPECT_TRUE(samples[1].bDiscontinuity);
  EXPECT_TRUE(vt_test::VerifyAudioPattern(0, vt_test::AudioByteOffset(rig.Format(), 2000),
                                          samples[1].bytes.data(), samples[1].bytes.size()));
}

// A chunk the worker was fetching when the seek began comes back after the downstream flush has
// ended: it belongs to the old position, so it never goes out; the position and the
// discontinuity mark are the new segment's first sample's.
TEST(TessorOutputPinSeek, ALateChunkIsDroppedAndTheNewSegmentStartsMarkedAtItsPosition) {
  CPinTestRig rig;
  CProbedAudioPin* pPin = NULL;
  // The host lets two chunks through and holds the third fetch: a worker left to run would reach
  // the end of the timeline before the test closed the gate, and its held fetch would bring no
  // chunk.
  rig.Host().Gate().Hold();
  rig.Host().Gate().Allow(2);
  ASSERT_TRUE(rig.StartProbe(RigSource(), &pPin));
  ASSERT_TRUE(rig.Recorder().WaitForAccepted(2));
  ASSERT_TRUE(rig.Host().Gate().WaitUntilHeld(1));
  const REFERENCE_TIME rtPositionBefore = rig.Filter().Clock().Position();

  {
    CAutoLock lock(rig.Filter().FilterLock());
    EXPECT_EQ(S_OK, pPin->DeliverBeginFlush());
    EXPECT_TRUE(pPin->Flushing());
    EXPECT_FALSE(pPin->RunGateOpen());
    EXPECT_EQ(S_OK, pPin->SetStartPosition(3 * kSecond));
    EXPECT_EQ(S_OK, pPin->DeliverEndFlush());
  }
  const LONG cAccepted = static_cast<LONG>(rig.Recorder().Accepted().size());
  const LONG cReceived = rig.Recorder().Count(SinkEventKind::Sample);
  rig.Host().Gate().Open();
  ASSERT_TRUE(pPin->WaitUntilIterationDone());
  EXPECT_EQ(cReceived, rig.Recorder().Count(SinkEventKind::Sample)) << "the late chunk went out";
  EXPECT_EQ(rtPositionBefore, rig.Filter().Clock().Position());
  EXPECT_EQ(3000, pPin->ElapsedMs()) << "the late chunk advanced the new position";

  {
    CAutoLock lock(rig.Filter().FilterLock());
    EXPECT_EQ(S_OK, pPin->DeliverNewSegment(3 * kSecond, 10 * kSecond, 1.0));
  }
  EXPECT_FALSE(pPin->Flushing());
  ASSERT_TRUE(rig.Recorder().WaitForAccepted(cAccepted + 1));
  const SinkSample first = rig.Recorder().Accepted()[cAccepted];
  EXPECT_TRUE(first.bDiscontinuity);
  EXPECT_EQ(0, first.rtStart);
  EXPECT_TRUE(vt_test::VerifyAudioPattern(
      0, vt_test::AudioByteOffset(rig.Format(), 3000), first.bytes.data(), first.bytes.size()));
}

// SetWorkerPriority reaches only a worker that recorded its thread: the audio worker of an
// Export roster, not of a Playback one.
struct PriorityCase : NamedCase {
  int nBuildMode;
  BOOL bReaches;
};

class TessorOutputPinWorkerPriority : public testing::TestWithParam<PriorityCase> {};

TEST_P(TessorOutputPinWorkerPriority, ReachesOnlyARecordedWorker) {
  const PriorityCase& c = GetParam();
  CPinTestRig rig;
  RigSource source;
  source.nBuildMode = c.nBuildMode;
  ASSERT_TRUE(rig.Init(source));
  CAuidoOutputPin* pPin = NULL;
  ASSERT_TRUE(rig.BindAndConnect(&pPin));
  ASSERT_EQ(S_OK, rig.Pause());
  // The worker held inside a fetch has recorded itself, if it does; the calls it makes after
  // the held one show its priority. (A call is logged when it returns.)
  rig.Host().Gate().Hold();
  ASSERT_TRUE(rig.Host().Gate().WaitUntilHeld(1));
  const int cBefore = rig.Host().Log().Count(CallTo(HostMethod::GetAudio));
  EXPECT_EQ(S_OK, rig.Control()->SetWorkerPriority(THREAD_PRIORITY_ABOVE_NORMAL));
  rig.Host().Gate().Open();
  ASSERT_TRUE(Fetched(rig.Host(), cBefore + 2));

  const std::vector<HostCall> calls = rig.Host().Log().Calls(CallTo(HostMethod::GetAudio));
  EXPECT_EQ(THREAD_PRIORITY_NORMAL, calls[cBefore].nThreadPriority);
  EXPECT_EQ(c.bReaches ? THREAD_PRIORITY_ABOVE_NORMAL : THREAD_PRIORITY_NORMAL,
            calls[cBefore + 1].nThreadPriority);
  ASSERT_EQ(S_OK, rig.Stop());
  EXPECT_EQ(S_FALSE, pPin->SetWorkerThreadPriority(THREAD_PRIORITY_LOWEST));
}

INSTANTIATE_TEST_SUITE_P(
    ByMode, TessorOutputPinWorkerPriority,
    testing::Values(PriorityCase{{"Export"}, BuildMode::Export, TRUE},
                    PriorityCase{{"Playback"}, BuildMode::Playback, FALSE}),
    CaseName());

// The host's thread sets priorities while workers come and go: the handle it reaches is always
// one that is open (a closed one would fail the call or touch a freed kernel object).
TEST(TessorOutputPinWorkerPriority, NeverReachesAHandleOfAWorkerThatEnded) {
  CPinTestRig rig;
  CProbedAudioPin* pPin = NULL;
  ASSERT_TRUE(rig.InitProbe(InMode(BuildMode::Export), &pPin));

  std::atomic<BOOL> bStop{FALSE};
  std::atomic<int> cFailures{0};
  std::thread host([&] {
    while (!bStop.load()) {
      const HRESULT hr = pPin->SetWorkerThreadPriority(THREAD_PRIORITY_BELOW_NORMAL);
      if (hr != S_OK && hr != S_FALSE) cFailures.fetch_add(1);
    }
  });
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(S_OK, rig.ActivateProbe());
    ASSERT_TRUE(Fetched(rig.Host(), i + 1));
    ASSERT_EQ(S_OK, rig.DeactivateProbe());
  }
  bStop.store(TRUE);
  host.join();
  EXPECT_EQ(0, cFailures.load());
  EXPECT_EQ(S_FALSE, pPin->SetWorkerThreadPriority(THREAD_PRIORITY_BELOW_NORMAL));
}

// A Pause that follows Active stands: the worker's start opens no gate. The earlier activation
// leaves the step gate set (Export), which is where a late start used to undo the Pause.
TEST(TessorOutputPinStart, AStepGateClosedAfterActiveStaysClosed) {
  CPinTestRig rig;
  CProbedAudioPin* pPin = NULL;
  ASSERT_TRUE(rig.StartProbe(InMode(BuildMode::Export), &pPin));
  ASSERT_TRUE(DeactivateWithinBound(rig, pPin));
  ASSERT_TRUE(pPin->StepGateOpen());

  rig.Host().Gate().Hold();
  const int cBefore = rig.Host().Log().Count(CallTo(HostMethod::GetAudio));
  ASSERT_EQ(S_OK, rig.ActivateProbe());
  {
    CAutoLock lock(rig.Filter().FilterLock());
    EXPECT_EQ(S_OK, pPin->PauseStepping());
  }
  // The worker may still be starting: the gate tells what its start left only once it is over.
  ASSERT_TRUE(pPin->WaitUntilWorkerRecorded());
  EXPECT_FALSE(pPin->StepGateOpen()) << "the worker's start reopened the gate";
  // A fetch the worker began before the Pause finishes; the worker then stops at the gate (or has
  // waited there from its start), and Stop finds it there.
  rig.Host().Gate().Open();
  ASSERT_TRUE(DeactivateWithinBound(rig, pPin));
  EXPECT_LE(rig.Host().Log().Count(CallTo(HostMethod::GetAudio)), cBefore + 1);
}

// Stop raises the exit flag before it opens the gate: a worker held there leaves without one
// more fetch and delivery into a downstream that has stopped.
TEST(TessorOutputPinStepping, StopReleasesAHeldWorkerWithoutAnotherFetch) {
  CPinTestRig rig;
  CProbedAudioPin* pPin = NULL;
  rig.Host().Gate().Hold();
  ASSERT_TRUE(rig.StartProbe(InMode(BuildMode::Export), &pPin));
  HoldAtStepGate(rig, pPin);
  ASSERT_TRUE(pPin->WaitUntilIterationDone());
  const int cFetches = rig.Host().Log().Count(CallTo(HostMethod::GetAudio));
  const LONG cSamples = rig.Recorder().Count(SinkEventKind::Sample);
  ASSERT_TRUE(DeactivateWithinBound(rig, pPin));
  EXPECT_EQ(cFetches, rig.Host().Log().Count(CallTo(HostMethod::GetAudio)));
  EXPECT_EQ(cSamples, rig.Recorder().Count(SinkEventKind::Sample));
}

// A stepping worker starts with the settings it was built with: background mode (where the
// platform can tell) and the priority.
TEST(TessorOutputPinStart, AnExportWorkerTakesItsBackgroundModeAndPriority) {
  CPinTestRig rig;
  CProbedAudioPin* pPin = NULL;
  ASSERT_TRUE(rig.InitProbe(InMode(BuildMode::Export), &pPin));
  pPin->SetBackgroundMode(TRUE);
  pPin->SetPriority(THREAD_PRIORITY_BELOW_NORMAL);
  rig.Host().Gate().Hold();
  rig.Host().Gate().Allow(1);
  ASSERT_EQ(S_OK, rig.ActivateProbe());
  ASSERT_TRUE(Fetched(rig.Host(), 1));
  const HostCall first = rig.Host().Log().Calls(CallTo(HostMethod::GetAudio)).front();
  EXPECT_EQ(THREAD_PRIORITY_BELOW_NORMAL, first.nThreadPriority);
  if (first.nBackgroundMode != -1) {
    EXPECT_EQ(1, first.nBackgroundMode);
  }
  rig.Host().Gate().Open();
}

// SetStartPosition's wait for a paused worker is bounded: a worker held inside a fetch does not
// hold the seek.
TEST(TessorOutputPinSeek, SetStartPositionWhilePausedWaitsOnlyABoundedTime) {
  CPinTestRig rig;
  CAuidoOutputPin* pPin = NULL;
  ASSERT_TRUE(rig.Init());
  ASSERT_TRUE(rig.BindAndConnect(&pPin));
  rig.Host().Gate().Hold();
  ASSERT_EQ(S_OK, rig.Pause());
  ASSERT_TRUE(rig.Host().Gate().WaitUntilHeld(1));
  CBackgroundCall seek([&] {
    CAutoLock lock(rig.Filter().FilterLock());
    pPin->DeliverBeginFlush();
    return pPin->SetStartPosition(2 * kSecond);
  });
  EXPECT_TRUE(seek.WaitReturned());
  EXPECT_EQ(S_OK, seek.Result());
  rig.Host().Gate().Open();
}

// A seek through the filter while a fetch is on its way: the chunk it brings belongs to the old
// position and never reaches the new segment, whose samples start at 0, marked, from the new
// position; the filter's position is the new segment's.
TEST(TessorOutputPinSeek, AFilterSeekDuringAFetchStartsTheNewSegmentClean) {
  CPinTestRig rig;
  CAuidoOutputPin* pPin = NULL;
  ASSERT_TRUE(rig.Init());
  ASSERT_TRUE(rig.BindAndConnect(&pPin));
  rig.Host().Gate().Hold();
  rig.Host().Gate().Allow(2);
  ASSERT_EQ(S_OK, rig.Run());
  ASSERT_TRUE(rig.Host().Gate().WaitUntilHeld(1));

  CBackgroundCall seek([&] {
    LONGLONG llCurrent = 3 * kSecond;
    return rig.Seeking()->SetPositions(&llCurrent, AM_SEEKING_AbsolutePositioning, NULL,
                                       AM_SEEKING_NoPositioning);
  });
  // Once downstream has the seek's segment (the run's came first) the held fetch is late; let it
  // and the next ones go.
  ASSERT_TRUE(rig.Recorder().WaitForEvents(SinkEventKind::NewSegment, 2));
  rig.Host().Gate().Open();
  ASSERT_TRUE(seek.WaitReturned());
  ASSERT_TRUE(rig.Recorder().WaitForEndOfStream());

  const std::vector<SinkEvent> events = rig.Recorder().Events();
  int nSegments = 0;
  bool bFirst = true;
  LONGLONG llOffset = vt_test::AudioByteOffset(rig.Format(), 3000);
  REFERENCE_TIME rtExpectedStart = 0;
  for (const SinkEvent& event : events) {
    if (event.eKind == SinkEventKind::NewSegment) ++nSegments;
    if (nSegments < 2 || event.eKind != SinkEventKind::Sample) continue;
    const SinkSample& sample = event.sample;
    if (sample.hrAnswer != S_OK) continue;
    EXPECT_EQ(rtExpectedStart, sample.rtStart) << "a sample of the old position went out";
    EXPECT_EQ(bFirst, sample.bDiscontinuity != FALSE);
    EXPECT_TRUE(vt_test::VerifyAudioPattern(0, llOffset, sample.bytes.data(), sample.bytes.size()));
    llOffset += sample.lActualLength;
    rtExpectedStart = sample.rtStop;
    bFirst = false;
  }
  EXPECT_FALSE(bFirst) << "the new segment had no sample";
  EXPECT_GE(rig.Filter().Clock().Position(), 3 * kSecond);
  EXPECT_TRUE(rig.Recorder().Violations().empty());
  ASSERT_EQ(S_OK, rig.Stop());
}

// An ordinary stop: the graph stops downstream first, so the pin's next deliveries meet a
// downstream that has stopped (its allocator decommitted, then its state) before the pin is made
// inactive. Those refusals are no failures: three run and stop cycles, with two deliveries into
// the stopped downstream each, raise no event. The host's gate makes the deliveries happen.
struct StopCase : NamedCase {
  int nBuildMode;
  BOOL bVideo;
};

class TessorOutputPinStop : public testing::TestWithParam<StopCase> {};

TEST_P(TessorOutputPinStop, RefusalsOfADownstreamThatStoppedFirstRaiseNoEvent) {
  const StopCase& c = GetParam();
  CPinTestRig rig;
  ASSERT_TRUE(rig.Init(c.bVideo ? WithVideo(c.nBuildMode, 64, 48, 25.0) : InMode(c.nBuildMode)));
  CTessorOutputPin* pPin = NULL;
  if (c.bVideo) {
    CVideoPinBase* pVideo = NULL;
    ASSERT_TRUE(rig.BindAndConnect(&pVideo));
    pPin = pVideo;
  } else {
    CAuidoOutputPin* pAudio = NULL;
    ASSERT_TRUE(rig.BindAndConnect(&pAudio));
    pPin = pAudio;
  }
  ASSERT_NE(nullptr, pPin);
  for (int nCycle = 0; nCycle < 3; ++nCycle) {
    SCOPED_TRACE("cycle " + std::to_string(nCycle));
    const int nEntered = rig.Host().Gate().Entered();
    rig.Host().Gate().Hold();
    rig.Host().Gate().Allow(1);
    ASSERT_EQ(S_OK, rig.Run());
    ASSERT_TRUE(rig.Host().Gate().WaitUntilEntered(nEntered + 2));
    ASSERT_TRUE(rig.Host().Gate().WaitUntilHeld(1));
    ASSERT_EQ(S_OK, rig.Sink().Stop());
    // The held fetch and one more are delivered into the stopped sink: the fourth fetch comes
    // once the third one's delivery has been refused.
    rig.Host().Gate().Allow(2);
    ASSERT_TRUE(rig.Host().Gate().WaitUntilEntered(nEntered + 4));
    rig.Host().Gate().Open();
    ASSERT_EQ(S_OK, rig.Filter().Stop());
  }
  EXPECT_EQ(0, rig.Events().Count(VT_EC_DELIVER_FAILED));
  EXPECT_EQ(0, rig.Events().Count(VT_EC_FETCH_FAILED));
  EXPECT_GE(rig.Recorder().Accepted().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Pins, TessorOutputPinStop,
                         testing::Values(StopCase{{"PlaybackAudio"}, BuildMode::Playback, FALSE},
                                         StopCase{{"PlaybackVideo"}, BuildMode::Playback, TRUE},
                                         StopCase{{"ExportAudio"}, BuildMode::Export, FALSE},
                                         StopCase{{"ExportVideo"}, BuildMode::Export, TRUE}),
                         CaseName());

}  // namespace
