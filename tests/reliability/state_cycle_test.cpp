// State cycling with faults: every build mode of the filter, with an audio and a video stream
// (track items in Track mode), driven through seeded random sequences of state changes, seeks,
// setting changes and rebinds while host and downstream faults come and go. Whatever happens, no
// call hangs (each step is bounded), the sinks see a well-formed stream, and every host object
// and COM object is given back exactly once. In Export mode without seeks every frame and every
// audio byte of the timeline reaches the sinks exactly once, in order, stamped right.
//
// The walks here call the filter and the sinks directly; state_cycle_graph_test.cpp has the same
// walks driven by the platform's graph manager.
//
// VT_CYCLE_STEPS sets the steps per mode (500 by default; the long run uses 10000) and
// VT_CYCLE_SEED the first seed. A failure names the seed and the step, so that it can be replayed.
#include <windows.h>
#include <dshow.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/reliability/cycle_rig.h"
#include "tests/reliability/direct_driver.h"

using vt_cycle::CCycleRig;
using vt_cycle::ModeCase;
using vt_cycle::WalkRules;

TEST_P(StateCycle, NeverHangsNeverBreaksTheProtocolAndGivesEverythingBack) {
  const ModeCase& mode = GetParam().mode;
  const int nSteps = vt_cycle::WalkSteps();
  const unsigned uSeed = vt_cycle::WalkSeed(
      static_cast<unsigned>(mode.nBuildMode * 7919 + mode.bTwoPass));
  SCOPED_TRACE("seed " + std::to_string(uSeed));
  CCycleRig rig(mode, GetParam().driver, uSeed);
  rig.AllowStingyAllocators();
  ASSERT_TRUE(rig.SetUp());
  for (int nStep = 0; nStep < nSteps; ++nStep) {
    ASSERT_TRUE(rig.Step(nStep, WalkRules{true, true, true}));
  }
  rig.TearDown();
  std::printf("walk %s (%s): %d steps, %s\n", mode.pszName, GetParam().driver.pszName, nSteps,
              rig.Summary().c_str());
  EXPECT_EQ(0, rig.Aborts()) << "a worker met an exception";
  EXPECT_TRUE(rig.CheckEventsAgainstCounters());
  EXPECT_TRUE(rig.VerifyNothingLeft());
}

INSTANTIATE_TEST_SUITE_P(Modes, StateCycle,
                         testing::ValuesIn(vt_cycle::EveryMode({"direct", &MakeDirectDriver})),
                         vt_cycle::WalkName);

// Export without seeks, through random holds, stops and faults that all retry: the timeline
// arrives whole, once, in order.
TEST_P(StateCycleExport, WithoutSeeksEveryFrameAndByteArrivesOnceInOrder) {
  const int nSteps = vt_cycle::WalkSteps() / 5;
  const unsigned uSeed = vt_cycle::WalkSeed(17);
  SCOPED_TRACE("seed " + std::to_string(uSeed));
  CCycleRig rig(ModeCase{"Export", BuildMode::Export, FALSE}, GetParam(), uSeed);
  rig.KeepBytes();
  ASSERT_TRUE(rig.SetUp());
  ASSERT_EQ(2u, rig.Sinks().size());
  for (int nStep = 0; nStep < nSteps; ++nStep) {
    ASSERT_TRUE(rig.Step(nStep, WalkRules{false, true, false}));
  }
  rig.ClearFaults();
  rig.Pause();
  rig.Run();
  for (auto& sink : rig.Sinks()) ASSERT_TRUE(sink->Recorder().WaitForEndOfStream());

  // Audio: abutting samples whose bytes are the stream's, from 0 to the end.
  const WAVEFORMATEX wfx = vt_test::MakePcmFormat(48000, 2, 16);
  LONGLONG llOffset = 0;
  REFERENCE_TIME rtNext = 0;
  for (const SinkSample& sample : rig.Sinks()[0]->Recorder().Accepted()) {
    ASSERT_EQ(rtNext, sample.rtStart) << "an audio sample lost or repeated";
    ASSERT_TRUE(vt_test::VerifyAudioPattern(0, llOffset, sample.bytes.data(), sample.bytes.size()));
    llOffset += sample.lActualLength;
    rtNext = sample.rtStop;
  }
  EXPECT_EQ(vt_test::AudioByteOffset(wfx, vt_cycle::kDurationMs), llOffset);
  EXPECT_EQ(VtMsToRefTime(vt_cycle::kDurationMs), rtNext);

  // Video: one sample per frame, each one frame long, in order.
  const std::vector<SinkSample> frames = rig.Sinks()[1]->Recorder().Accepted();
  const REFERENCE_TIME kFrameLength = vt_cycle::kFrameLength;
  const int nFrames =
      static_cast<int>((VtMsToRefTime(vt_cycle::kDurationMs) + kFrameLength - 1) / kFrameLength);
  ASSERT_EQ(static_cast<size_t>(nFrames), frames.size());
  for (int i = 0; i < nFrames; ++i) {
    EXPECT_EQ(i * kFrameLength, frames[i].rtStart) << "frame " << i;
    EXPECT_EQ((i + 1) * kFrameLength, frames[i].rtStop) << "frame " << i;
  }
  rig.TearDown();
  EXPECT_EQ(0, rig.Aborts());
  EXPECT_TRUE(rig.CheckEventsAgainstCounters());
  EXPECT_TRUE(rig.VerifyNothingLeft());
}

INSTANTIATE_TEST_SUITE_P(Modes, StateCycleExport,
                         testing::Values(DriverKind{"direct", &MakeDirectDriver}));
