/*
 * Builds a graph around the module's filter, one downstream branch per stream, and turns what
 * arrived there into checks. BuildGraph fills the host before binding the filter to it, then takes
 * pins in stream order, so one index selects the format, the pin and the grabber or sink.
 * StreamSamples hides which branch was built, and ExpectEveryStreamWhole compares its result with
 * the host's pattern. StepFetches moves the workers from one gate stop to the next, and TearDown
 * drops every reference before the host checks its releases.
 */
#include "tests/wine/real_graph_fixture.h"

#include "tests/support/wine_clsids.h"

namespace {

std::vector<TimedBytes> AsTimedBytes(const std::vector<SinkSample>& samples) {
  std::vector<TimedBytes> result;
  for (const SinkSample& sample : samples) {
    TimedBytes timed;
    timed.rtStart = sample.rtStart;
    timed.rtStop = sample.rtStop;
    // The recorder tracks the two times separately, while TimedBytes calls a time valid only when
    // both are set.
    timed.bTimeValid = sample.bTimeValid && sample.bStopValid;
    timed.bDiscontinuity = sample.bDiscontinuity;
    timed.bSyncPoint = sample.bSyncPoint;
    timed.bytes = sample.bytes;
    result.push_back(std::move(timed));
  }
  return result;
}

}  // namespace

void RealGraphAudioTest::TearDown() {
  m_Host.Gate().Open();
  m_Graph.TearDown();
  // These references must go before VerifyReleases; left to the members' destructors, they would
  // still be held when it checks.
  m_Sinks.clear();
  m_pSeeking.Release();
  m_pControl.Release();
  m_pFilter.Release();
  EXPECT_TRUE(m_Host.VerifyReleases());
  ModuleUnderTestFixture::TearDown();
}

void RealGraphAudioTest::BuildGraph(const std::vector<WAVEFORMATEX>& formats, int nDurationMs,
                                    int nBuildMode, Downstream eDownstream, GraphClock eClock) {
  m_Formats = formats;
  m_nDurationMs = nDurationMs;
  for (const WAVEFORMATEX& wfx : formats) m_Host.AddStream(vt_test::MakeAudioStream(wfx));
  m_Host.SetDurationMs(nDurationMs);

  ASSERT_EQ(S_OK, m_Module.CreateFilter(&m_pFilter));
  ASSERT_EQ(S_OK,
            m_pFilter->QueryInterface(IID_IQuenVantrel, reinterpret_cast<void**>(&m_pControl)));
  ASSERT_EQ(S_OK,
            m_pFilter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_pSeeking)));
  ASSERT_EQ(S_OK, m_pControl->SetBuildMode(nBuildMode));
  ASSERT_EQ(S_OK, m_pControl->SetSource(&m_Host));

  ASSERT_TRUE(m_Graph.Create());
  ASSERT_TRUE(m_Graph.Add(m_pFilter, L"Tessor Quen Vantrel"));
  // One enumerator serves the whole loop, so each Next(1) continues at the following pin and pin n
  // belongs to stream n.
  CComRef<IEnumPins> pEnum;
  ASSERT_EQ(S_OK, m_pFilter->EnumPins(&pEnum));
  for (size_t nStream = 0; nStream < formats.size(); ++nStream) {
    CComRef<IPin> pPin;
    ASSERT_EQ(S_OK, pEnum->Next(1, &pPin, NULL)) << "a pin for every stream";
    const std::wstring suffix = L" " + std::to_wstring(nStream);
    if (eDownstream == Downstream::GrabberAndNullRenderer) {
      // An ASSERT inside the helper leaves only the helper; this wrapper makes BuildGraph stop as
      // well.
      ASSERT_NO_FATAL_FAILURE(ConnectThroughGrabber(pPin, suffix));
    } else {
      ASSERT_NO_FATAL_FAILURE(ConnectToSink(pPin, suffix));
    }
  }
  if (eClock == GraphClock::Removed) {
    ASSERT_TRUE(m_Graph.RemoveClock());
  }
}

void RealGraphAudioTest::ConnectThroughGrabber(IPin* pPin, const std::wstring& suffix) {
  // Each recorder has its own allocation, so the raw pointer given to the grabber stays good when
  // the vector grows.
  m_Grabbed.push_back(std::make_unique<CGrabbedSamples>());
  CComRef<IBaseFilter> pGrabber;
  ASSERT_TRUE(
      AddAudioGrabber(m_Graph, (L"grabber" + suffix).c_str(), m_Grabbed.back().get(), &pGrabber));
  CComRef<IBaseFilter> pRenderer;
  ASSERT_TRUE(m_Graph.AddNew(kClsidNullRenderer, (L"null renderer" + suffix).c_str(), &pRenderer));
  CComRef<IPin> pGrabberIn, pGrabberOut, pRendererIn;
  ASSERT_EQ(S_OK, FindPin(pGrabber, PINDIR_INPUT, NULL, &pGrabberIn));
  ASSERT_EQ(S_OK, FindPin(pGrabber, PINDIR_OUTPUT, NULL, &pGrabberOut));
  ASSERT_EQ(S_OK, FindPin(pRenderer, PINDIR_INPUT, NULL, &pRendererIn));
  ASSERT_TRUE(m_Graph.ConnectDirect(pPin, pGrabberIn));
  ASSERT_TRUE(m_Graph.ConnectDirect(pGrabberOut, pRendererIn));
}

void RealGraphAudioTest::ConnectToSink(IPin* pPin, const std::wstring& suffix) {
  CRecordingSink* pSink = NULL;
  ASSERT_TRUE(Succeeded(CRecordingSink::Create(&pSink), "CRecordingSink::Create"));
  // The sink is stored before the next assertion can return, so TearDown also drops it when adding
  // or connecting fails.
  m_Sinks.emplace_back();
  m_Sinks.back().Attach(pSink);
  pSink->Recorder().SetKeepBytes(TRUE);
  ASSERT_TRUE(m_Graph.Add(pSink, (L"sink" + suffix).c_str()));
  ASSERT_TRUE(m_Graph.ConnectDirect(pPin, pSink->InputPin()));
}

std::vector<TimedBytes> RealGraphAudioTest::StreamSamples(size_t nStream) const {
  // BuildGraph fills just one of the two vectors, so an empty m_Grabbed leads to the sinks. The
  // index into m_Sinks is unchecked: nStream must be below the number of streams.
  if (nStream < m_Grabbed.size()) return m_Grabbed[nStream]->Samples();
  return AsTimedBytes(m_Sinks[nStream]->Recorder().Accepted());
}

void RealGraphAudioTest::ExpectEveryStreamWhole(int nFromMs) {
  for (size_t nStream = 0; nStream < m_Formats.size(); ++nStream) {
    SCOPED_TRACE("stream " + std::to_string(nStream));
    // Sample times count from the segment's start: with nFromMs 400 and a duration of 1000, the
    // last sample must stop at 600 ms.
    EXPECT_TRUE(IsWholeSegment(StreamSamples(nStream), static_cast<int>(nStream),
                               m_Formats[nStream], nFromMs, m_nDurationMs));
  }
}

testing::AssertionResult RealGraphAudioTest::FilterStateIs(FILTER_STATE expected) {
  FILTER_STATE state = State_Stopped;
  // A timeout of 0 reads the state without waiting for a transition to finish.
  const HRESULT hr = m_pFilter->GetState(0, &state);
  if (FAILED(hr)) return Succeeded(hr, "IBaseFilter::GetState");
  if (state != expected) {
    return testing::AssertionFailure()
           << "the filter is in state " << state << ", expected " << expected;
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult RealGraphAudioTest::ProgressIs(int nPercent, int nElapsedMs) {
  int nReadPercent = -1, nReadMs = -1;
  const HRESULT hrProgress = m_pControl->GetProgress(&nReadPercent);
  const HRESULT hrElapsed = m_pControl->GetElapsedTime(&nReadMs);
  if (hrProgress != S_OK || hrElapsed != S_OK || nReadPercent != nPercent ||
      nReadMs != nElapsedMs) {
    return testing::AssertionFailure()
           << "progress " << nReadPercent << "% (" << HResultText(hrProgress) << "), elapsed "
           << nReadMs << " ms (" << HResultText(hrElapsed) << "); expected " << nPercent << "% and "
           << nElapsedMs << " ms";
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult RealGraphAudioTest::StepFetches(int nFetches) {
  // Read before Allow, since a released worker could raise the count at once and push the target
  // too high. With two workers held and 2 entered, StepFetches(2) waits for 4.
  const int nTarget = m_Host.Gate().Entered() + nFetches;
  m_Host.Gate().Allow(nFetches);
  // The entry count is awaited first: right after Allow the workers may still count as held, so
  // the held count alone could be met before anything moved.
  if (!m_Host.Gate().WaitUntilEntered(nTarget) ||
      !m_Host.Gate().WaitUntilHeld(static_cast<int>(m_Formats.size()))) {
    return testing::AssertionFailure()
           << "the workers did not come back to the gate: " << m_Host.Gate().Entered()
           << " fetches entered, " << m_Host.Gate().Held() << " held";
  }
  return testing::AssertionSuccess();
}
