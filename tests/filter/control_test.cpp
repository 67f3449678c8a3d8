// IQuenVantrel: the progress arithmetic, size validation and the settings written into pins.
#include <string>

#include "tests/filter/splitter_fixture.h"

using vt_test::MakeAudioStream;
using vt_test::MakePcmFormat;
using vt_test::MakeVideoStream;

namespace {

// Put into the out variables before a call. No row expects this number as a real result, so
// finding it afterwards proves that the method wrote nothing.
const int kUntouched = -12345;

}  // namespace

// ---- progress and elapsed time

struct ProgressRow {
  const char* pszName;
  BOOL bTwoPass;
  int nPass;
  LONGLONG llCurrent;  // 100 ns
  int nDurationMs;
  // This is the result of GetProgress alone. GetElapsedTime must answer S_OK in each row, even
  // where it writes nothing.
  HRESULT hrProgress;
  int nPercent;    // kUntouched: not written
  int nElapsedMs;  // kUntouched: not written
};

class ControlProgress : public SplitterTest, public ::testing::WithParamInterface<ProgressRow> {};

TEST_P(ControlProgress, FollowsThePassRules) {
  const ProgressRow& row = GetParam();
  // The duration has to be set before Bind, because binding is what takes it over from the source.
  m_Source.SetDurationMs(row.nDurationMs);
  ASSERT_EQ(S_OK, Bind(BuildMode::Export));
  // SetTwoPass sets the position back to 0, so the position can only be moved after it.
  ASSERT_EQ(S_OK, m_pControl->SetTwoPass(row.bTwoPass, row.nPass));
  MovePositionAsAWorkerWould(row.llCurrent);

  int nPercent = kUntouched, nElapsedMs = kUntouched;
  // One pass gives position * 100 / duration. Pass one gives half of that and pass two adds 50: 5
  // s of 10 s is 50, 25 and 75. The cap (100, or 50 in pass one) comes after the cut to 32 bits,
  // which is why 2^32 + 7 percent reads 7 and not 100. The pass number is looked at before the
  // duration: pass three with no duration is S_OK with nothing written, not E_FAIL.
  EXPECT_EQ(row.hrProgress, m_pControl->GetProgress(&nPercent));
  EXPECT_EQ(row.nPercent, nPercent);
  // Elapsed time is the position in milliseconds, and pass two adds one whole duration: 5 s into a
  // 10 s timeline gives 5000 + 10000 = 15000. It has no cap, so 15 s in pass two gives 25000, and
  // it needs no duration to succeed.
  EXPECT_EQ(S_OK, m_pControl->GetElapsedTime(&nElapsedMs));
  EXPECT_EQ(row.nElapsedMs, nElapsedMs);
}

// With a 10-second timeline: C at 5 s, C beyond D, D = 0, pass values outside 1 and 2, the
// truncation toward zero and the low 32 bits of the quotients.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControlProgress,
    ::testing::Values(
        ProgressRow{"OnePassHalfway", FALSE, 0, 50000000, 10000, S_OK, 50, 5000},
        ProgressRow{"OnePassIgnoresThePassNumber", FALSE, 3, 50000000, 10000, S_OK, 50, 5000},
        ProgressRow{"PassOneHalfway", TRUE, 1, 50000000, 10000, S_OK, 25, 5000},
        ProgressRow{"PassTwoHalfway", TRUE, 2, 50000000, 10000, S_OK, 75, 15000},
        ProgressRow{"PassThreeWritesNothing", TRUE, 3, 50000000, 10000, S_OK, kUntouched,
                    kUntouched},
        ProgressRow{"PassZeroWritesNothing", TRUE, 0, 50000000, 10000, S_OK, kUntouched,
                    kUntouched},
        ProgressRow{"OnePassBeyondTheEnd", FALSE, 0, 150000000, 10000, S_OK, 100, 15000},
        ProgressRow{"PassOneBeyondTheEnd", TRUE, 1, 150000000, 10000, S_OK, 50, 15000},
        ProgressRow{"PassTwoBeyondTheEnd", TRUE, 2, 150000000, 10000, S_OK, 100, 25000},
        ProgressRow{"OnePassNoDuration", FALSE, 0, 50000000, 0, E_FAIL, kUntouched, 5000},
        ProgressRow{"PassOneNoDuration", TRUE, 1, 50000000, 0, E_FAIL, kUntouched, 5000},
        ProgressRow{"PassTwoNoDuration", TRUE, 2, 50000000, 0, E_FAIL, kUntouched, 5000},
        ProgressRow{"PassThreeNoDuration", TRUE, 3, 50000000, 0, S_OK, kUntouched, kUntouched},
        ProgressRow{"PassOneTruncates", TRUE, 1, 1, 10000, S_OK, 0, 0},
        // -1.505 % and -150.5 ms: toward zero, not down.
        ProgressRow{"NegativeTruncatesTowardZero", FALSE, 0, -1505000, 10000, S_OK, -1, -150},
        // (2^32 + 7) % of a 1 ms timeline; 42949673.03 ms.
        ProgressRow{"PercentIsTheLow32Bits", FALSE, 0, 429496730300LL, 1, S_OK, 7, 42949673},
        // (2^32 + 5) ms.
        ProgressRow{"ElapsedIsTheLow32Bits", FALSE, 0, 42949673010000LL, 10000, S_OK, 100, 5}),
    [](const ::testing::TestParamInfo<ProgressRow>& info) {
      // GoogleTest makes this part of the test's name, so each pszName must be unique within the
      // suite and hold only letters, digits and underscores.
      return std::string(info.param.pszName);
    });

using ControlTest = SplitterTest;

TEST_F(ControlTest, NullOutPointersAreRefused) {
  // With a bound source and a real duration GetProgress has no other reason to fail, so E_POINTER
  // can only come from the null pointer.
  m_Source.SetDurationMs(10000);
  ASSERT_EQ(S_OK, Bind(BuildMode::Export));
  EXPECT_EQ(E_POINTER, m_pControl->GetProgress(NULL));
  EXPECT_EQ(E_POINTER, m_pControl->GetElapsedTime(NULL));
  int nWidth = 0;
  // Each output is null once while the other is valid, so a check of just one of the two would be
  // noticed.
  EXPECT_EQ(E_POINTER, m_pSplitter->GetDisplaySize(&nWidth, NULL));
  EXPECT_EQ(E_POINTER, m_pSplitter->GetDisplaySize(NULL, &nWidth));
}

TEST_F(ControlTest, ProgressFailsBeforeASourceIsBound) {
  int nPercent = kUntouched;
  // An unbound filter has no duration, and this gives the same answer as a bound timeline of
  // length 0.
  EXPECT_EQ(E_FAIL, m_pControl->GetProgress(&nPercent));
  EXPECT_EQ(kUntouched, nPercent);
}

TEST_F(ControlTest, TwoPassRestartsThePositions) {
  m_Source.AddStream(MakeVideoStream(320, 240, 25.0));
  ASSERT_EQ(S_OK, Bind(BuildMode::Playback));
  LONGLONG llCurrent = 30000000;
  ASSERT_EQ(S_OK, m_pSeeking->SetPositions(&llCurrent, AM_SEEKING_AbsolutePositioning, NULL,
                                           AM_SEEKING_NoPositioning));
  MovePositionAsAWorkerWould(10000000);
  // Both values must be away from 0 before SetTwoPass, or the zeros expected below would prove
  // nothing. This also shows that moving the position to 1 s leaves the segment start at 3 s.
  ASSERT_EQ(30000000, m_pSplitter->Clock().SegmentStart());

  EXPECT_EQ(S_OK, m_pControl->SetTwoPass(TRUE, 2));
  EXPECT_EQ(0, m_pSplitter->Clock().Position());
  EXPECT_EQ(0, m_pSplitter->Clock().SegmentStart());
}

// ---- sizes

struct SizeValidationRow {
  int nWidth, nHeight;
  HRESULT hr;
};

class ControlSizeValidation : public SplitterTest,
                              public ::testing::WithParamInterface<SizeValidationRow> {};

TEST_P(ControlSizeValidation, RefusesSizesWithoutArea) {
  const SizeValidationRow& row = GetParam();
  // A known valid size goes in first, so that a refused size can be seen to leave 100 x 50 in
  // place.
  ASSERT_EQ(S_OK, m_pControl->SetDisplaySize(100, 50));
  EXPECT_EQ(row.hr, m_pControl->SetOutputSize(row.nWidth, row.nHeight));
  // Both setters apply the same rule: the product must not be 0. The sign is not looked at, so
  // -720 x 576 passes and is stored as given.
  EXPECT_EQ(row.hr, m_pControl->SetDisplaySize(row.nWidth, row.nHeight));

  int nWidth = 0, nHeight = 0;
  ASSERT_EQ(S_OK, m_pSplitter->GetDisplaySize(&nWidth, &nHeight));
  EXPECT_EQ(SUCCEEDED(row.hr) ? row.nWidth : 100, nWidth);
  EXPECT_EQ(SUCCEEDED(row.hr) ? row.nHeight : 50, nHeight);
}

// The area is the 32-bit product: 65536 x 65536 wraps to 0.
INSTANTIATE_TEST_SUITE_P(Sizes, ControlSizeValidation,
                         ::testing::Values(SizeValidationRow{0, 480, E_INVALIDARG},
                                           SizeValidationRow{720, 0, E_INVALIDARG},
                                           SizeValidationRow{0, 0, E_INVALIDARG},
                                           SizeValidationRow{65536, 65536, E_INVALIDARG},
                                           SizeValidationRow{720, 576, S_OK},
                                           SizeValidationRow{1, 1, S_OK},
                                           SizeValidationRow{-720, 576, S_OK}));

// ---- settings and the pins that exist

TEST_F(ControlTest, SettingsReachExistingPinsAsTabled) {
  m_Source.AddStream(MakeAudioStream(MakePcmFormat(48000, 2, 16)));
  m_Source.AddStream(MakeVideoStream(320, 240, 25.0));
  // Set before Bind, so the new pins start with priority 1. That differs from the value set later
  // and shows which of the two a pin holds.
  m_pControl->SetWorkerPriority(1);
  ASSERT_EQ(S_OK, Bind(BuildMode::Export));

  EXPECT_EQ(S_OK, m_pControl->SetBackgroundMode(TRUE));
  EXPECT_EQ(S_OK, m_pControl->SetExportSourceMode(TRUE));
  // No worker has recorded its thread: the pins' own copies stay for their next start.
  EXPECT_EQ(S_OK, m_pControl->SetWorkerPriority(THREAD_PRIORITY_HIGHEST));
  for (CTessorOutputPin* pPin : Pins()) {
    EXPECT_TRUE(pPin->BackgroundMode());
    EXPECT_TRUE(pPin->ExportSourceMode());
    EXPECT_EQ(1, pPin->Priority());
  }

  // A later roster takes the filter's values, except the export-source mode.
  ASSERT_EQ(S_OK, m_pControl->SetSource(&m_Source));
  // Binding the same source again still builds new pins, and these copy the filter's current
  // settings. The new priority therefore arrives only now.
  for (CTessorOutputPin* pPin : Pins()) {
    EXPECT_TRUE(pPin->BackgroundMode());
    EXPECT_FALSE(pPin->ExportSourceMode());
    EXPECT_EQ(THREAD_PRIORITY_HIGHEST, pPin->Priority());
  }
}

TEST_F(ControlTest, PlainSettingsAreStoredAsGiven) {
  // Values that are no known mode, such as -5 and 100, are kept without a check. They matter
  // later, when a roster is built or the state changes.
  for (int nMode : {-5, 0, 2, 100}) {
    EXPECT_EQ(S_OK, m_pControl->SetBuildMode(nMode));
    EXPECT_EQ(nMode, m_pSplitter->Clock().BuildMode());
  }
  EXPECT_FALSE(m_pSplitter->Clock().LegacyFormat());
  EXPECT_EQ(S_OK, m_pControl->SetLegacyFormat(TRUE));
  EXPECT_TRUE(m_pSplitter->Clock().LegacyFormat());
  EXPECT_EQ(S_OK, m_pControl->SetTimeLimit(-1));
  EXPECT_EQ(S_OK, m_pControl->SetForceSeek(TRUE));
}
