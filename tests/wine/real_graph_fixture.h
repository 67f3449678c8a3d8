// The module's filter inside the platform's own filter graph manager (Wine's under test), loaded
// as a host loads it (LoadLibrary + CreateObject) and bound to the fake host's audio streams.
// Downstream of each pin are the platform's Sample Grabber and Null Renderer, so every sample's
// times and bytes are checked against the fake's pattern as they pass; where a test needs a
// renderer that holds or refuses samples on cue, the project's recording sink stands in.
//
// The fake host's fetch gate stops the workers at known points (inside a fetch), so that pauses
// and progress readings happen at a known position (StepFetches).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "quenVantrel.h"
#include "tests/support/fake_timeline.h"
#include "tests/support/graph_helpers.h"
#include "tests/support/module_loader.h"
#include "tests/support/recording_sink.h"
#include "tests/wine/grabbed_samples.h"

constexpr int kAudioChunkMs = 200;  // what the audio pin fetches at a time

enum class Downstream {
  GrabberAndNullRenderer,  // the platform's filters; samples seen through the grabber
  RecordingSink,           // the project's sink, which can hold and refuse samples
};

enum class GraphClock {
  Removed,  // renderers take samples as fast as they come
  Kept,     // renderers pace samples in real time
};

class RealGraphAudioTest : public ModuleUnderTestFixture {
 protected:
  RealGraphAudioTest() : ModuleUnderTestFixture(VT_MODULE_PATH) {}

  // Stops and dismantles the graph (with the gate open: a worker held there would keep Stop
  // waiting), then checks that the filter, the graph and the host let go of everything.
  void TearDown() override;

  // The filter from the module, bound in nBuildMode to a timeline of these streams, in a new
  // graph with every pin connected downstream. Call under ASSERT_NO_FATAL_FAILURE.
  void BuildGraph(const std::vector<WAVEFORMATEX>& formats, int nDurationMs, int nBuildMode,
                  Downstream eDownstream, GraphClock eClock);

  // What reached the renderer of a stream: every sample through the grabber, or the sink's
  // accepted ones.
  std::vector<TimedBytes> StreamSamples(size_t nStream) const;
  // Every stream arrived whole, from nFromMs to the end, as one segment.
  void ExpectEveryStreamWhole(int nFromMs = 0);

  // The filter's own state (the graph changes it on a thread of its own when it runs).
  testing::AssertionResult FilterStateIs(FILTER_STATE expected);
  // GetProgress and GetElapsedTime both succeed with these values.
  testing::AssertionResult ProgressIs(int nPercent, int nElapsedMs);
  // Lets nFetches more fetches through the closed gate and waits until every worker is back at
  // it: then every fetch so far has been delivered and nothing moves.
  testing::AssertionResult StepFetches(int nFetches);

  // Declared before the filter and the graph: they outlive both.
  vt_test::CFakeTimeline m_Host;
  std::vector<WAVEFORMATEX> m_Formats;
  int m_nDurationMs = 0;
  std::vector<std::unique_ptr<CGrabbedSamples>> m_Grabbed;  // by stream
  std::vector<CComRef<CRecordingSink>> m_Sinks;             // by stream
  CComRef<IBaseFilter> m_pFilter;
  CComRef<IQuenVantrel> m_pControl;
  CComRef<IMediaSeeking> m_pSeeking;
  CTestGraph m_Graph;

 private:
  void ConnectThroughGrabber(IPin* pPin, const std::wstring& suffix);
  void ConnectToSink(IPin* pPin, const std::wstring& suffix);
};
