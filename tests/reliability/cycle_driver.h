// What drives a walk's filter: who changes its states, seeks it, connects it to the recording
// sinks and takes its events. The walk, its faults and its checks are the rig's (cycle_rig.h);
// a driver only makes the calls, one way or the other:
//   - direct (direct_driver.h): the sinks' and the filter's own Pause, Run and Stop, downstream
//     first as a graph would, the filter's IMediaSeeking, and an event sink of the test's;
//   - graph (graph_driver.h, Windows): the platform's filter graph manager with the filter and
//     the sinks in it, its IMediaControl, IMediaSeeking and IMediaEvent. The graph seeks the
//     filter itself (it asks each filter for IMediaSeeking), not through the sinks.
// The walk calls one method at a time, from its own thread or from a step's (both in the
// multithreaded apartment).
#pragma once

#include <windows.h>
#include <dshow.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/recording_sink.h"

class CCycleDriver {
 public:
  virtual ~CCycleDriver() = default;

  // Takes the filter in; called once, before anything else.
  virtual testing::AssertionResult Attach(IBaseFilter* pFilter) = 0;
  // With the filter stopped: lets go of the sinks around bindSource (the filter's SetSource),
  // which rebuilds the pins. Returns what bindSource returned.
  virtual HRESULT Rebind(const std::function<HRESULT()>& bindSource) = 0;
  // Adds the sink and connects pOut to its input pin; the sink is kept (in Sinks) even when the
  // connection fails.
  virtual HRESULT Connect(IPin* pOut, CRecordingSink* pSink) = 0;

  virtual void Pause() = 0;
  virtual void Run() = 0;
  virtual void Stop() = 0;
  // TRUE when the filter stands (or, under a graph, the graph is headed) stopped.
  virtual BOOL IsStopped() = 0;
  // An absolute seek to rtCurrent, the stop left as it is, through the driver's seeking face.
  void Seek(REFERENCE_TIME rtCurrent) {
    LONGLONG llCurrent = rtCurrent;
    m_pSeeking->SetPositions(&llCurrent, AM_SEEKING_AbsolutePositioning, NULL,
                             AM_SEEKING_NoPositioning);
  }
  // TRUE when Stop seeks the filter as well: a graph moves its sources to its own position
  // (where its clock says the stream got to, or the last seek) whenever it stops.
  virtual bool StopSeeks() const = 0;

  // Takes the events that arrived since the last call into EventCounts.
  virtual void CollectEvents() = 0;
  // Disconnects everything and lets go of the filter; the driver holds nothing after it.
  virtual void Detach() = 0;

  // The graph events seen so far, by code.
  virtual std::map<LONG, LONG> EventCounts() = 0;
  // What the driver chose on its own during the walk, for the walk's log line ("" for nothing).
  virtual std::string Choices() const { return std::string(); }
  // The sinks connected since the last Rebind, in pin order.
  std::vector<CComRef<CRecordingSink>>& Sinks() { return m_Sinks; }

 protected:
  std::vector<CComRef<CRecordingSink>> m_Sinks;
  // The filter's IMediaSeeking, or the graph's (which seeks the filter); set by Attach, released
  // by Detach.
  CComRef<IMediaSeeking> m_pSeeking;
};

// A driver for a walk of the given seed (a driver may make choices of its own from it).
typedef std::unique_ptr<CCycleDriver> (*CycleDriverMaker)(unsigned uSeed);

struct DriverKind {
  const char* pszName;
  CycleDriverMaker pfnMake;
};
