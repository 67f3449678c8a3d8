// Video through the platform's own graph manager, checked frame by frame: an export of one video
// and two audio streams through Sample Grabbers into Null Renderers, every frame's time and
// bytes compared with the fake host's pattern; a Pause and Run in the middle of an export; a
// playback paced by the graph's clock; a seek while playing; and the Video Renderer playing an
// RGB32 connection to its end.
#include <evcode.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_timeline.h"
#include "tests/support/graph_helpers.h"
#include "tests/support/module_loader.h"
#include "tests/support/wine_clsids.h"
#include "tests/wine/grabbed_samples.h"
#include "tests/wine/real_graph_fixture.h"

namespace {

using vt_test::CallTo;
using vt_test::HostCall;
using vt_test::HostMethod;

const int kWidth = 160, kHeight = 120;
const REFERENCE_TIME kFrame = 400000;  // 25 frames per second
const int kVideoStream = 0;
const int kYv12 = 4;  // the host's pixel format code

class RealGraphVideoExport : public ModuleUnderTestFixture {
 protected:
  RealGraphVideoExport() : ModuleUnderTestFixture(VT_MODULE_PATH) {}

  void TearDown() override {
    m_Host.Gate().Open();
    m_Graph.TearDown();
    m_pSeeking.Release();
    m_pControl.Release();
    m_pFilter.Release();
    EXPECT_TRUE(m_Host.VerifyReleases());
    ModuleUnderTestFixture::TearDown();
  }

  // The filter bound in nBuildMode to a timeline of one video stream and nAudio audio streams,
  // each pin through a Sample Grabber into a Null Renderer.
  testing::AssertionResult Build(int nBuildMode, int nDurationMs, int nAudio, bool bClock) {
    m_Host.AddStream(vt_test::MakeVideoStream(kWidth, kHeight, 25.0));
    for (int i = 0; i < nAudio; ++i) {
      m_Host.AddStream(vt_test::MakeAudioStream(m_wfx));
    }
    m_Host.SetDurationMs(nDurationMs);
    HRESULT hr = m_Module.CreateFilter(&m_pFilter);
    if (FAILED(hr)) return Succeeded(hr, "CreateFilter");
    m_pFilter->QueryInterface(IID_IQuenVantrel, reinterpret_cast<void**>(&m_pControl));
    m_pFilter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_pSeeking));
    m_pControl->SetBuildMode(nBuildMode);
    hr = m_pControl->SetSource(&m_Host);
    if (FAILED(hr)) return Succeeded(hr, "SetSource");
    if (!m_Graph.Create()) return testing::AssertionFailure() << "no graph";
    testing::AssertionResult result = m_Graph.Add(m_pFilter, L"Tessor Quen Vantrel");
    if (!result) return result;

    for (int i = 0; i <= nAudio; ++i) {
      const std::wstring suffix = L" " + std::to_wstring(i);
      // The pins are found by their ids: "Video", then "Audio", "Audio 2", ...
      const std::wstring id = i == 0 ? L"Video" : i == 1 ? L"Audio" : L"Audio" + suffix;
      CComRef<IPin> pOut;
      hr = m_pFilter->FindPin(id.c_str(), &pOut);
      if (FAILED(hr)) return Succeeded(hr, "the filter's pin");
      m_Grabbed.push_back(std::unique_ptr<CGrabbedSamples>(new CGrabbedSamples()));
      CComRef<IBaseFilter> pGrabber, pRenderer;
      result = AddGrabber(m_Graph, (L"grabber" + suffix).c_str(),
                          i == 0 ? MEDIATYPE_Video : MEDIATYPE_Audio, m_Grabbed.back().get(),
                          &pGrabber);
      if (!result) return result;
      result = m_Graph.AddNew(kClsidNullRenderer, (L"renderer" + suffix).c_str(), &pRenderer);
      if (!result) return result;
      CComRef<IPin> pGrabberIn;
      hr = FindPin(pGrabber, PINDIR_INPUT, NULL, &pGrabberIn);
      if (FAILED(hr)) return Succeeded(hr, "the grabber's input");
      result = m_Graph.ConnectDirect(pOut, pGrabberIn);
      if (!result) return result;
      result = m_Graph.ConnectFilters(pGrabber, pRenderer);
      if (!result) return result;
    }
    return bClock ? testing::AssertionSuccess() : m_Graph.RemoveClock();
  }

  // Frames k = nFirst.. of one segment: frame i starts at i frame lengths, lasts one, and holds
  // the bytes the host wrote for the frame of its time (nFromMs into the timeline); exact
  // repeats (a frame the renderer refused, seen by the grabber twice) are allowed.
  testing::AssertionResult FramesAreWhole(const std::vector<TimedBytes>& samples, int nFromMs,
                                          size_t cExpected) {
    size_t cFrames = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
      const TimedBytes& sample = samples[i];
      if (i > 0 && sample.rtStart == samples[i - 1].rtStart &&
          sample.bytes == samples[i - 1].bytes) {
        continue;
      }
      const REFERENCE_TIME rtExpected = static_cast<REFERENCE_TIME>(cFrames) * kFrame;
      if (sample.rtStart != rtExpected || sample.rtStop != rtExpected + kFrame) {
        return testing::AssertionFailure() << "frame " << cFrames << " at [" << sample.rtStart
                                           << ", " << sample.rtStop << "), expected "
                                           << rtExpected;
      }
      const LONGLONG llMs = nFromMs + rtExpected / 10000;
      const vt_test::FrameId frame = {kVideoStream, llMs * 10000, kYv12, kWidth, kHeight};
      testing::AssertionResult bytes = vt_test::VerifyFramePattern(
          frame, sample.bytes.data(), sample.bytes.size(), kWidth, 1);
      if (!bytes) return bytes << " (frame " << cFrames << ")";
      ++cFrames;
    }
    if (cFrames != cExpected) {
      return testing::AssertionFailure() << cFrames << " frames, expected " << cExpected;
    }
    return testing::AssertionSuccess();
  }

  const WAVEFORMATEX m_wfx = vt_test::MakePcmFormat(48000, 2, 16);
  vt_test::CFakeTimeline m_Host;  // outlives the filter and the graph
  std::vector<std::unique_ptr<CGrabbedSamples>> m_Grabbed;  // video first, then the audio
  CComRef<IBaseFilter> m_pFilter;
  CComRef<IQuenVantrel> m_pControl;
  CComRef<IMediaSeeking> m_pSeeking;
  CTestGraph m_Graph;
};

// Every frame and every audio byte of the timeline, once, in order, and the graph completes.
TEST_F(RealGraphVideoExport, EveryFrameAndByteArrivesOnceThenTheGraphCompletes) {
  ASSERT_TRUE(Build(BuildMode::Export, 2000, 2, false));
  ASSERT_TRUE(Succeeded(m_Graph.Run(), "IMediaControl::Run"));
  ASSERT_TRUE(m_Graph.WaitForEvent(EC_COMPLETE));
  EXPECT_TRUE(Succeeded(m_Graph.Stop(), "IMediaControl::Stop"));

  EXPECT_TRUE(FramesAreWhole(m_Grabbed[0]->Samples(), 0, 50));
  for (int nAudio = 1; nAudio <= 2; ++nAudio) {
    EXPECT_TRUE(IsWholeSegment(m_Grabbed[nAudio]->Samples(), nAudio, m_wfx, 0, 2000))
        << "audio stream " << nAudio;
  }
  EXPECT_EQ(0u, CountEvents(m_Graph.OtherEvents(), VT_EC_FETCH_FAILED));
  EXPECT_EQ(0u, CountEvents(m_Graph.OtherEvents(), VT_EC_DELIVER_FAILED));
}

// An export paused while a frame is on its way and run again loses and repeats nothing.
TEST_F(RealGraphVideoExport, APauseAndRunInTheMiddleLoseNothing) {
  ASSERT_TRUE(Build(BuildMode::Export, 1000, 1, false));
  m_Host.Gate().Hold();
  m_Host.Gate().Allow(12);
  ASSERT_TRUE(Succeeded(m_Graph.Run(), "IMediaControl::Run"));
  ASSERT_TRUE(m_Host.Gate().WaitUntilHeld(1));
  ASSERT_TRUE(Succeeded(m_Graph.Pause(), "IMediaControl::Pause"));
  m_Host.Gate().Open();
  ASSERT_TRUE(Succeeded(m_Graph.Run(), "IMediaControl::Run"));
  ASSERT_TRUE(m_Graph.WaitForEvent(EC_COMPLETE));
  EXPECT_TRUE(Succeeded(m_Graph.Stop(), "IMediaControl::Stop"));
  EXPECT_TRUE(FramesAreWhole(m_Grabbed[0]->Samples(), 0, 25));
  EXPECT_TRUE(IsWholeSegment(m_Grabbed[1]->Samples(), 1, m_wfx, 0, 1000));
}

// With the graph's clock the renderer paces the playback: a 2-second timeline does not complete
// before nearly 2 seconds have passed (a lower bound only: the pace is the renderer's).
TEST_F(RealGraphVideoExport, APlaybackIsPacedByTheGraphsClock) {
  ASSERT_TRUE(Build(BuildMode::Playback, 2000, 0, true));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Succeeded(m_Graph.Run(), "IMediaControl::Run"));
  ASSERT_TRUE(m_Graph.WaitForEvent(EC_COMPLETE, 30000));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(Succeeded(m_Graph.Stop(), "IMediaControl::Stop"));
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 1800);
  EXPECT_TRUE(FramesAreWhole(m_Grabbed[0]->Samples(), 0, 50));
}

// A seek while playing: the frames after it form a segment of their own, marked, from 0, each
// the frame of its time from the new position on.
TEST_F(RealGraphVideoExport, ASeekWhilePlayingStartsANewSegmentAtTheNewPosition) {
  ASSERT_TRUE(Build(BuildMode::Playback, 2000, 0, true));
  ASSERT_TRUE(Succeeded(m_Graph.Run(), "IMediaControl::Run"));
  ASSERT_TRUE(m_Grabbed[0]->WaitForSamples(5));
  LONGLONG llCurrent = 12000000;  // 1.2 s
  ASSERT_EQ(S_OK, m_pSeeking->SetPositions(&llCurrent, AM_SEEKING_AbsolutePositioning, NULL,
                                           AM_SEEKING_NoPositioning));
  ASSERT_TRUE(m_Graph.WaitForEvent(EC_COMPLETE, 30000));
  EXPECT_TRUE(Succeeded(m_Graph.Stop(), "IMediaControl::Stop"));

  const std::vector<std::vector<TimedBytes>> segments =
      SplitAtDiscontinuities(m_Grabbed[0]->Samples());
  ASSERT_GE(segments.size(), 2u);
  EXPECT_TRUE(segments.back().front().bDiscontinuity);
  EXPECT_TRUE(FramesAreWhole(segments.back(), 1200, 20));
}

// The old Video Renderer (GDI, on the run's virtual display) takes an RGB32 connection and plays it
// to its end with the clock running.
TEST_F(RealGraphVideoExport, TheVideoRendererPlaysAnRgb32ConnectionToItsEnd) {
  m_Host.AddStream(vt_test::MakeVideoStream(kWidth, kHeight, 25.0));
  m_Host.SetDurationMs(1000);
  ASSERT_EQ(S_OK, m_Module.CreateFilter(&m_pFilter));
  ASSERT_EQ(S_OK,
            m_pFilter->QueryInterface(IID_IQuenVantrel, reinterpret_cast<void**>(&m_pControl)));
  ASSERT_EQ(S_OK, m_pControl->SetBuildMode(BuildMode::Playback));
  ASSERT_EQ(S_OK, m_pControl->SetSource(&m_Host));
  ASSERT_TRUE(m_Graph.Create());
  ASSERT_TRUE(m_Graph.Add(m_pFilter, L"Tessor Quen Vantrel"));
  CComRef<IBaseFilter> pRenderer;
  ASSERT_TRUE(m_Graph.AddNew(kClsidVideoRenderer, L"video renderer", &pRenderer));

  CComRef<IPin> pOut, pIn;
  ASSERT_EQ(S_OK, FindPin(m_pFilter, PINDIR_OUTPUT, L"Video", &pOut));
  ASSERT_EQ(S_OK, FindPin(pRenderer, PINDIR_INPUT, NULL, &pIn));
  CComRef<IEnumMediaTypes> pTypes;
  ASSERT_EQ(S_OK, pOut->EnumMediaTypes(&pTypes));
  AM_MEDIA_TYPE* pmt = NULL;
  AM_MEDIA_TYPE* pRgb32 = NULL;
  while (pTypes->Next(1, &pmt, NULL) == S_OK) {
    if (pRgb32 == NULL && IsEqualGUID(MEDIASUBTYPE_RGB32, pmt->subtype)) {
      pRgb32 = pmt;
    } else {
      DeleteMediaType(pmt);
    }
  }
  ASSERT_NE(nullptr, pRgb32);
  const testing::AssertionResult connected = m_Graph.ConnectDirect(pOut, pIn, pRgb32);
  DeleteMediaType(pRgb32);
  ASSERT_TRUE(connected);

  ASSERT_TRUE(Succeeded(m_Graph.Run(), "IMediaControl::Run"));
  ASSERT_TRUE(m_Graph.WaitForEvent(EC_COMPLETE, 30000));
  EXPECT_TRUE(Succeeded(m_Graph.Stop(), "IMediaControl::Stop"));
  int cFrames = 0;
  for (const HostCall& call : m_Host.Log().Calls(CallTo(HostMethod::CopyTo))) {
    if (call.hr == S_OK) ++cFrames;
  }
  EXPECT_GE(cFrames, 25);
  EXPECT_EQ(0u, CountEvents(m_Graph.OtherEvents(), VT_EC_FETCH_FAILED));
}

}  // namespace
