// What the pin tests share: a real CVantrelSplitter joined to an event recorder instead of a
// graph, the fake host, the recording sink, and audio pins that are either the filter's own
// (its roster, bound through IQuenVantrel) or probes built beside it, driven as the base filter
// drives its pins.
//
// Downstream goes first in both directions, as a graph orders it: the sink is paused before a
// pin is activated and stopped before a pin is deactivated, so a worker blocked in Receive
// returns before Inactive waits for it.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "baseclasses/streams.h"
#include "filter/vantrel_splitter.h"
#include "pins/audio_output_pin.h"
#include "quenVantrel.h"
#include "tests/support/fake_timeline.h"
#include "tests/support/filter_graph_stub.h"
#include "tests/support/graph_helpers.h"
#include "tests/support/recording_sink.h"

// A row of a test table. Its name names the parameterised test (CaseName) and stands for the row
// in failure messages.
struct NamedCase {
  const char* pszName;
};
std::ostream& operator<<(std::ostream& os, const NamedCase& row);

struct CaseName {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return info.param.pszName;
  }
};

// A graph as far as the filter can tell: JoinFilterGraph finds an IMediaEventSink on it, and every
// event the workers raise is kept, in order, for tests to count and wait on.
class CEventRecorder : public CFilterGraphStub, public IMediaEventSink {
 public:
  struct Event {
    LONG lCode;
    LONG_PTR lParam1;
    LONG_PTR lParam2;
    std::chrono::steady_clock::time_point when;  // as the worker raised it
  };

  std::vector<Event> Events() const;
  int Count(LONG lCode) const;
  testing::AssertionResult WaitForCount(LONG lCode, int nCount,
                                        DWORD dwMs = kGenerousWaitMs) const;

  // IUnknown: owned by the rig, so references are not counted.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // IMediaEventSink
  STDMETHODIMP Notify(LONG lCode, LONG_PTR lParam1, LONG_PTR lParam2) override;

 private:
  int CountLocked(LONG lCode) const;

  mutable std::mutex m_mutex;                // guards m_Events; a leaf lock
  mutable std::condition_variable m_changed;
  std::vector<Event> m_Events;
};

// An audio pin that lets a test see its gates and flags and, when asked, holds its new worker
// before the worker's first step, so that a test can watch Active wait for the start signal.
class CProbedAudioPin : public CAuidoOutputPin {
 public:
  using CAuidoOutputPin::CAuidoOutputPin;
  ~CProbedAudioPin() override;

  BOOL RunGateOpen() const { return IsSet(m_hRunEvent); }
  BOOL DoneSignalled() const { return IsSet(m_hDoneEvent); }
  BOOL Flushing() const { return m_bFlushing.load(); }
  BOOL DiscontinuityPending() const { return m_bDiscontinuity.load(); }
  int ElapsedMs() const { return m_nElapsedMs.load(); }
  REFERENCE_TIME SegmentStart() const { return m_rtStart.load(); }
  void ForceFlushingFlag(BOOL b) { m_bFlushing.store(b); }

  // From now on a new worker waits at a latch before anything else, until ReleaseLatch.
  void HoldWorkersAtLatch();
  // The next sample waits at the latch inside Deliver, past every test the pin makes before it
  // hands a sample downstream and before downstream sees it, until ReleaseLatch.
  void HoldNextDeliveryAtLatch();
  testing::AssertionResult WaitUntilWorkerAtLatch() const;
  // Waits (bounded) for the worker to end the iteration it is in: it sets its done event.
  testing::AssertionResult WaitUntilIterationDone() const;
  // Waits (bounded) until a stepping worker has recorded its thread, just before its first wait
  // at the step gate: its start is over. Sets the worker's priority to normal on the way.
  testing::AssertionResult WaitUntilWorkerRecorded();
  void ReleaseLatch();

  DWORD ThreadProc() override;
  HRESULT Deliver(IMediaSample* pSample) override;

 private:
  enum class LatchAt { Nowhere, WorkerStart, Delivery };

  static BOOL IsSet(const CAMEvent& event);
  void PassLatch(LatchAt eHere);

  std::atomic<LatchAt> m_eLatch{LatchAt::Nowhere};
  CAMEvent m_WorkerAtLatch{TRUE};
  CAMEvent m_LatchOpen{TRUE};
};

// What the filter's roster would give a pin of stream nStream (no settings copied): the filter,
// its lock and clock, its current mode, the host. pwfx, when given, is the audio format.
PinArgs PinArgsFor(CVantrelSplitter& filter, ITimelineSource* pSource, int nStream,
                   const WAVEFORMATEX* pwfx = NULL);

struct RigSource {
  int nBuildMode = BuildMode::Playback;
  int nTimeLimitMs = 0;
  int nDurationMs = 10000;
  std::vector<WAVEFORMATEX> audio;  // one audio stream per entry (48 kHz stereo when empty)
  BOOL bVideoStream = FALSE;        // a video stream after the audio ones (its pin stays alone)
  std::vector<StreamInfo> video;    // more video streams after those
};

// One video stream of this size and rate, in this build mode, with an audio stream before it
// (whose pin stays unconnected).
RigSource WithVideo(int nBuildMode, int nWidth, int nHeight, double dFramesPerSecond);

// The default streams in one build mode.
RigSource InMode(int nBuildMode);
// One audio stream of this format, in Playback mode.
RigSource WithFormat(const WAVEFORMATEX& wfx);
// An Export roster with one 64 x 48 video stream at this rate over a timeline of nDurationMs.
RigSource ExportSource(double dFramesPerSecond, int nDurationMs, int nTimeLimitMs = 0);

// Every sample of the list starts where the one before stopped, rtLength long, from 0 on.
testing::AssertionResult Consecutive(const std::vector<SinkSample>& samples,
                                     REFERENCE_TIME rtLength);

class CPinTestRig {
 public:
  CPinTestRig();
  // Stops and releases everything; every host object must have been released by then.
  ~CPinTestRig();
  CPinTestRig(const CPinTestRig&) = delete;
  CPinTestRig& operator=(const CPinTestRig&) = delete;

  // Adds the streams to the host, sets the filter's mode and time limit, and joins the filter to
  // the event recorder. Does not bind the source.
  testing::AssertionResult Init(const RigSource& source = RigSource());

  // Binds the host through IQuenVantrel and connects the roster's first pin of class TPin to
  // the sink, with pmt when given.
  template <class TPin>
  testing::AssertionResult BindAndConnect(TPin** ppPin, const AM_MEDIA_TYPE* pmt = NULL) {
    CBasePin* pPin = NULL;
    testing::AssertionResult result = BindAndConnectFirst(
        [](CBasePin* p) { return dynamic_cast<TPin*>(p) != NULL; }, pmt, &pPin);
    if (result) *ppPin = dynamic_cast<TPin*>(pPin);
    return result;
  }

  // Init, then BindAndConnect.
  template <class TPin>
  testing::AssertionResult InitAndConnect(const RigSource& source, TPin** ppPin) {
    testing::AssertionResult result = Init(source);
    return result ? BindAndConnect(ppPin) : result;
  }

  // A probe on audio stream nStream with the stream's format (or pwfx), built in the filter's
  // current mode, connected to the sink when bConnect. The rig owns it.
  testing::AssertionResult MakeProbe(CProbedAudioPin** ppPin, BOOL bConnect = TRUE,
                                     int nStream = 0, const WAVEFORMATEX* pwfx = NULL);

  // Init, then MakeProbe on stream 0; StartProbe also activates it.
  testing::AssertionResult InitProbe(const RigSource& source, CProbedAudioPin** ppPin,
                                     BOOL bConnect = TRUE);
  testing::AssertionResult StartProbe(const RigSource& source, CProbedAudioPin** ppPin);

  // The probe's side of the base filter's state changes, downstream first.
  HRESULT ActivateProbe();
  HRESULT DeactivateProbe();
  // The filter's (which drives the roster's pins), downstream first.
  HRESULT Pause();
  HRESULT Run();
  HRESULT Stop();

  // The seek broadcast on the probe, as the filter makes it, under the filter lock.
  void SeekProbe(REFERENCE_TIME rtStart);

  vt_test::CFakeTimeline& Host() { return m_Host; }
  CRecordingSink& Sink() { return *m_pSink; }
  CSinkRecorder& Recorder() { return m_pSink->Recorder(); }
  CEventRecorder& Events() { return m_Events; }
  CVantrelSplitter& Filter() { return *m_pFilter; }
  IQuenVantrel* Control() { return m_pControl.Get(); }
  IMediaSeeking* Seeking() { return m_pSeeking.Get(); }
  const WAVEFORMATEX& Format(int nStream = 0) const { return m_Formats[nStream]; }

 private:
  CComApartment m_Com;
  vt_test::CFakeTimeline m_Host;  // outlives the filter, whose pins point at it
  CEventRecorder m_Events;
  CComRef<CRecordingSink> m_pSink;
  CVantrelSplitter* m_pFilter = NULL;  // one reference, dropped last
  CComRef<IQuenVantrel> m_pControl;
  CComRef<IMediaSeeking> m_pSeeking;
  testing::AssertionResult BindAndConnectFirst(const std::function<bool(CBasePin*)>& isWanted,
                                               const AM_MEDIA_TYPE* pmt, CBasePin** ppPin);

  std::unique_ptr<CProbedAudioPin> m_pProbe;
  std::vector<WAVEFORMATEX> m_Formats;
};

// Init, then binds the source's video pin and connects it in the offered type of that subtype to
// a sink that takes any type (later changes included); configure, when given, sets the sink up
// before the connection.
class CVideoPinBase;
testing::AssertionResult BindVideo(CPinTestRig& rig, const RigSource& source, const GUID& subtype,
                                   CVideoPinBase** ppPin,
                                   const std::function<void(CRecordingSink&)>& configure = {});

// A script of host and downstream answers that every worker meets alike, and what it must make
// of them: one graph event per failed attempt, and the same position fetched again.
struct WorkerFailureCase : NamedCase {
  std::function<void(CPinTestRig&)> script;
  int cFetchFailed;    // VT_EC_FETCH_FAILED events
  int cDeliverFailed;  // VT_EC_DELIVER_FAILED events
  int nRetries;        // fetches of the first position before the one delivered
};
std::vector<WorkerFailureCase> WorkerFailureCases(vt_test::FetchKind kind);

// One call on a thread of its own, so that a test can tell whether (and when) it returns.
class CBackgroundCall {
 public:
  explicit CBackgroundCall(std::function<HRESULT()> call);
  ~CBackgroundCall();  // waits for the call
  CBackgroundCall(const CBackgroundCall&) = delete;
  CBackgroundCall& operator=(const CBackgroundCall&) = delete;

  BOOL Returned() const;
  testing::AssertionResult WaitReturned(DWORD dwMs = kGenerousWaitMs) const;
  HRESULT Result() const { return m_hr.load(); }

 private:
  std::atomic<HRESULT> m_hr{E_PENDING};
  CAMEvent m_Returned{TRUE};
  std::thread m_thread;  // last: starts once the members above exist
};

// Positions (ms) of the GetAudio calls made so far.
std::vector<LONGLONG> AudioFetchPositions(vt_test::CFakeTimeline& host);
// Waits until the host has had at least nCount calls to method; the failure shows its log.
testing::AssertionResult FetchedAtLeast(vt_test::CFakeTimeline& host, vt_test::HostMethod method,
                                        int nCount);
// The time argument (ms or 100 ns, as the method takes it) of every call to method so far.
std::vector<LONGLONG> FetchTimes(vt_test::CFakeTimeline& host, vt_test::HostMethod method);
// The start times of the samples, in order.
std::vector<REFERENCE_TIME> SampleStarts(const std::vector<SinkSample>& samples);
