// The module's filter in a graph built as applications build one: IGraphBuilder::Render on every
// pin, so the platform's graph manager picks the renderers (its default video renderer, a mixing
// renderer drawing on the run's virtual display, and "Default DirectSound Device" on the run's
// sound server), and the graph keeps its default clock (the DirectSound renderer's, which the
// null sink paces in real time). A test may instead connect a renderer of its choice.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "quenVantrel.h"
#include "tests/support/fake_timeline.h"
#include "tests/support/graph_helpers.h"
#include "tests/support/module_loader.h"
#include "tools/reference_host/reference_timeline.h"

constexpr REFERENCE_TIME kFrame25 = 400000;  // one frame at 25 frames per second

class RenderedGraphTest : public ModuleUnderTestFixture {
 protected:
  RenderedGraphTest() : ModuleUnderTestFixture(VT_MODULE_PATH) {}

  // Stops and dismantles the graph, then checks that the filter let go of every host object.
  void TearDown() override;

  // A timeline of nDurationMs on the fake host: 320x240 video at 25 frames per second, then
  // 48 kHz stereo audio.
  void AddVideoAndAudio(int nDurationMs);
  // The filter from the module, bound in nMode to pSource (the fake host or the reference host,
  // both members here), in a new graph. Call under ASSERT_TRUE.
  testing::AssertionResult Bind(ITimelineSource* pSource, int nMode);
  // IGraphBuilder::Render on every pin of the filter; each must end up connected.
  testing::AssertionResult RenderEveryPin();
  // The filter pin n of ours is connected to, with a reference; NULL when it is not connected.
  CComRef<IBaseFilter> RendererOf(int nPin);
  CComRef<IPin> Pin(int nPin);
  int PinCount();

  // IMediaControl::GetState until the graph has settled (S_OK) or dwMs passed; *pState the state.
  // Serves the thread's window messages meanwhile (message_wait.h), as the graph's event waits do.
  HRESULT SettledState(DWORD dwMs, OAFilterState* pState);

  // Takes every notification queued now, without waiting, into the graph's OtherEvents.
  void TakeQueuedEvents();
  // Neither private failure event, nor an abort, among the events taken so far (an ordinary
  // Stop raises none either); nFrom: the events from that one on (those taken since a step
  // began).
  testing::AssertionResult NoFailureEvents(size_t nFrom = 0);

  // The frame times the fake host was asked for, in the order asked, of fetches that succeeded.
  std::vector<LONGLONG> FetchedFrameTimes(vt_test::HostMethod method);

  // Declared before the filter and the graph: they outlive both.
  vt_test::CFakeTimeline m_Host;
  std::unique_ptr<CReferenceTimeline> m_pReference;
  CComRef<IBaseFilter> m_pFilter;
  CComRef<IQuenVantrel> m_pControl;
  CComRef<IMediaSeeking> m_pFilterSeeking;
  CTestGraph m_Graph;
  CComRef<IMediaSeeking> m_pGraphSeeking;
};
