// A filter made through CreateInstance, bound to a fake host, with the faces tests call. The
// fake outlives the filter, and once the filter is gone every host object it obtained must
// have been released exactly once.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <gtest/gtest.h>

#include <vector>

#include "filter/vantrel_splitter.h"
#include "pins/track_output_pin.h"
#include "pins/video_output_pin.h"
#include "tests/filter/logged_pins.h"
#include "pins/tessor_output_pin.h"
#include "tests/support/fake_timeline.h"
#include "tests/support/graph_helpers.h"
#include "tests/support/recording_sink.h"

class SplitterTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // SetBuildMode(nMode), then SetSource(&m_Source).
  HRESULT Bind(int nMode);
  CTessorOutputPin* Pin(int n) { return static_cast<CTessorOutputPin*>(m_pSplitter->GetPin(n)); }
  CVideoPinBase* VideoPin(int n) { return dynamic_cast<CVideoPinBase*>(Pin(n)); }
  std::vector<CTessorOutputPin*> Pins();

  // A recording sink connected to pin n (the filter must be stopped).
  CComRef<CRecordingSink> ConnectSink(int n);
  FILTER_STATE State();
  // Moves the filter's position to rtInSegment past the segment start, as a worker does after a
  // delivered sample.
  void MovePositionAsAWorkerWould(REFERENCE_TIME rtInSegment) {
    // A writer of a pin that has gone: the clock keeps the position it held.
    CPositionWriter writer(&m_pSplitter->Clock());
    m_pSplitter->Clock().MovePosition(&writer, FALSE, rtInSegment, [] { return TRUE; });
  }

  CComApartment m_Apartment;
  vt_test::CFakeTimeline m_Source;  // declared before the filter: outlives it
  CVantrelSplitter* m_pSplitter = NULL;  // kept alive by m_pFilter
  CComRef<IBaseFilter> m_pFilter;
  CComRef<IQuenVantrel> m_pControl;
  CComRef<IMediaSeeking> m_pSeeking;
  std::vector<CComRef<CRecordingSink>> m_Sinks;  // stopped and let go after the filter stops
};
