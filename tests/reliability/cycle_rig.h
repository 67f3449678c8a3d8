// The state-cycling rig: one filter of a build mode, with an audio and a video stream (track
// items in Track mode), its fake host, its recording sinks, and a seeded random walk over them:
// state changes, seeks, setting changes and rebinds while host and downstream faults come and
// go. Each step is bounded (a hang prints the seed and the step and ends the program), the sinks
// check the stream protocol after every step, and at the end every host object and every kit
// object must be gone. How the states, seeks, connections and events are made is the driver's
// (cycle_driver.h); the walk is the same whichever drives it.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "filter/vantrel_splitter.h"
#include "tests/reliability/cycle_driver.h"
#include "tests/support/fake_timeline.h"
#include "tests/support/graph_helpers.h"
#include "tests/support/recording_sink.h"

namespace vt_cycle {

const int kDurationMs = 1200;
const int kFrameWidth = 64;
const int kFrameHeight = 48;
const double kFramesPerSecond = 25.0;
const REFERENCE_TIME kFrameLength = 400000;
// A worker may try one position again at once, then about once a millisecond: no step may see
// more attempts at one position than this burst plus this many per millisecond of the step.
const int kAttemptBurst = 8;
const int kAttemptsPerMs = 2;

// The value of the environment variable, or nDefault when it is unset or empty.
int EnvInt(const char* pszName, int nDefault);
// VT_CYCLE_STEPS, 500 by default.
int WalkSteps();
// VT_CYCLE_SEED (20261225 by default) plus nOffset.
unsigned WalkSeed(unsigned nOffset);

// What a random walk may do besides state changes and settings.
struct WalkRules {
  bool bSeeks;    // SetPositions, SetForceSeek, a host that ends a stream early
  bool bFaults;   // host and downstream faults
  bool bRebinds;  // SetSource while stopped, and a time limit that a rebind would take up
};

struct ModeCase {
  const char* pszName;
  int nBuildMode;
  BOOL bTwoPass;
};

// One walk: a build mode, and what drives it.
struct WalkCase {
  ModeCase mode;
  DriverKind driver;
};

std::ostream& operator<<(std::ostream& os, const WalkCase& c);

// Every build mode, driven by the one kind.
std::vector<WalkCase> EveryMode(const DriverKind& driver);
// The test's name: the mode's (the instantiation names the driver).
std::string WalkName(const testing::TestParamInfo<WalkCase>& info);

class CCycleRig {
 public:
  CCycleRig(const ModeCase& mode, const DriverKind& driver, unsigned uSeed);
  ~CCycleRig();

  testing::AssertionResult SetUp();
  // Rebinds the source (stopped) and connects every pin to a sink of its own.
  testing::AssertionResult Bind();
  // One step: a random operation, bounded in time; then the sinks' protocol checks.
  testing::AssertionResult Step(int nStep, const WalkRules& rules);

  void Pause() { m_pDriver->Pause(); }
  void Run() { m_pDriver->Run(); }
  // Lifts every fault first: a held host would keep a worker, and so the stop, waiting.
  void Stop();
  void ClearFaults();
  void TearDown();
  // After TearDown: every host object released once, every kit object gone.
  testing::AssertionResult VerifyNothingLeft();

  // While stopped, before the pins go (a rebind, the teardown): every pin's counters against
  // what its sink and the host's log saw since the pins were built; then they join the walk's
  // totals.
  testing::AssertionResult CheckCounters();
  // After TearDown: the graph events the pins raise are as many as their counters say.
  testing::AssertionResult CheckEventsAgainstCounters();

  // One line of what the walk did, by operation, the events it raised and the pins' counters,
  // for the log.
  std::string Summary();
  // EC_ERRORABORT notifications: a worker met an exception.
  LONG Aborts();

  vt_test::CFakeTimeline& Host() { return m_Host; }
  std::vector<CComRef<CRecordingSink>>& Sinks() { return m_pDriver->Sinks(); }
  CVantrelSplitter& Splitter() { return *m_pSplitter; }
  void KeepBytes() { m_bKeepBytes = TRUE; }
  // Some sinks' allocators then grant less than asked (the pin stays unconnected) or hand out
  // samples smaller than they granted, which a proposal of longer rows no longer fits.
  void AllowStingyAllocators() { m_bStingyAllocator = TRUE; }

 private:
  std::function<void()> ChooseOp(unsigned uOp, const WalkRules& rules, std::string* pName);
  // The fetches since call nFirst of the host's log, made within dElapsedMs: no stream may have
  // tried one position more often than the bound.
  testing::AssertionResult CheckAttemptRate(size_t nFirst, double dElapsedMs);

  const ModeCase m_Mode;
  std::mt19937 m_Random;
  const unsigned m_uSeed;
  CComApartment m_Com;
  vt_test::CFakeTimeline m_Host;  // outlives the filter, whose pins point to it
  std::unique_ptr<CCycleDriver> m_pDriver;  // released within the apartment
  CVantrelSplitter* m_pSplitter = NULL;
  CComRef<IBaseFilter> m_pFilter;
  CComRef<IQuenVantrel> m_pControl;
  CComRef<IQuenVantrelDiagnostics> m_pDiagnostics;
  std::map<std::string, int> m_OpCounts;
  // The host's log length when the pins were built, and the counters of every pin gone so far:
  // all of them, and those of pins that raise graph events.
  size_t m_cHostCallsAtBind = 0;
  VtPinCounters m_Totals = {};
  VtPinCounters m_EventTotals = {};
  LONG m_lObjectsBefore = 0;
  BOOL m_bKeepBytes = FALSE;
  BOOL m_bStingyAllocator = FALSE;
  // The most attempts at one position in a step, and that step's length, for the log.
  int m_nMostAttempts = 0;
  double m_dMostAttemptsMs = 0;
};

}  // namespace vt_cycle

class StateCycle : public testing::TestWithParam<vt_cycle::WalkCase> {};
class StateCycleExport : public testing::TestWithParam<DriverKind> {};
