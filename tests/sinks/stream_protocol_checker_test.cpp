// The checker's verdict on whole call sequences, written as a renderer would see them.
#include "tools/sinks/stream_protocol_checker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/param_name.h"

namespace {

// One call in a sequence: 'S' a sample with its start time (-1 for none), the answer it got and
// its discontinuity mark, 'E' end-of-stream, 'B'/'F' begin/end flush, 'N' new segment, 'X' a
// new activation, 'I' a Stop.
struct Step {
  // Replay switches on this letter, and a letter without a case there would be skipped silently.
  char cCall;
  REFERENCE_TIME rtStart = 0;
  HRESULT hrAnswer = S_OK;
  BOOL bDiscontinuity = FALSE;
};

// Leaves the discontinuity mark at its default, FALSE. An answer other than S_OK stands for a
// sample the renderer turned down.
Step Sample(REFERENCE_TIME rtStart, HRESULT hrAnswer = S_OK) { return {'S', rtStart, hrAnswer}; }
Step Discontinuity(REFERENCE_TIME rtStart) { return {'S', rtStart, S_OK, TRUE}; }
// The steps from here to kInactive set only the letter, since Replay reads the other fields for
// 'S' alone.
const Step kEos{'E'};
const Step kBegin{'B'};
const Step kEnd{'F'};
const Step kSegment{'N'};
const Step kActive{'X'};
const Step kInactive{'I'};

// Rows fill this by position, so the order of the three flags matters: a row that wants only the
// last one must spell out FALSE, FALSE, TRUE.
struct Sequence {
  const char* pszName;
  std::vector<Step> steps;
  const char* pszViolation;  // a part of the one expected violation, or NULL for none
  BOOL bRequireSegmentAfterFlush = FALSE;
  BOOL bRequireSegmentFirst = FALSE;
  BOOL bRequireDiscontinuityAfterFlush = FALSE;
};

// Runs the steps through a fresh checker, so no state passes from one row to the next. The options
// are set before the first activation, and that activation is implied: a row starts out active,
// and a kActive inside it is a second run.
std::vector<std::string> Replay(const Sequence& seq) {
  CStreamProtocolChecker checker;
  checker.SetRequireSegmentAfterFlush(seq.bRequireSegmentAfterFlush);
  checker.SetRequireSegmentFirst(seq.bRequireSegmentFirst);
  checker.SetRequireDiscontinuityAfterFlush(seq.bRequireDiscontinuityAfterFlush);
  checker.OnActive();
  // Numbers the samples only; flushes, segments and other steps do not advance it.
  LONG lIndex = 0;
  for (const Step& step : seq.steps) {
    switch (step.cCall) {
      case 'S': {
        // A start of -1 clears both the start and the stop flag, so the 9 computed as its stop
        // time is passed along but marked as absent.
        const BOOL bTimed = step.rtStart >= 0;
        // Each timed sample lasts 10 units, so Sample(0) and Sample(10) meet without a gap. The
        // length equals the buffer size, 100 of 100, which keeps the length check out of these
        // sequences.
        BOOL bInFlush = checker.OnSampleArrived(lIndex, bTimed, step.rtStart, bTimed,
                                                step.rtStart + 10, 100, 100,
                                                step.bDiscontinuity);
        // The flush state seen on arrival is handed back with the answer, because the same sample
        // is judged by both: S_FALSE during a flush is fine, S_OK is a violation.
        checker.OnSampleAnswered(lIndex, bInFlush, step.hrAnswer);
        ++lIndex;
        break;
      }
      case 'E':
        checker.OnEndOfStream();
        break;
      case 'B':
        checker.OnBeginFlush();
        break;
      case 'F':
        checker.OnEndFlush();
        break;
      case 'N':
        checker.OnNewSegment(0, 1000, 1.0);
        break;
      case 'X':
        checker.OnActive();
        break;
      case 'I':
        checker.OnInactive();
        break;
    }
  }
  return checker.Violations();
}

class StreamProtocolCheckerTest : public testing::TestWithParam<Sequence> {};

// ElementsAre with a single matcher demands exactly one violation, so a row also fails when its
// mistake is reported twice or sets off a second complaint.
TEST_P(StreamProtocolCheckerTest, JudgesTheSequence) {
  const Sequence& seq = GetParam();
  std::vector<std::string> violations = Replay(seq);
  if (!seq.pszViolation) {
    EXPECT_THAT(violations, testing::IsEmpty());
  } else {
    EXPECT_THAT(violations, testing::ElementsAre(testing::HasSubstr(seq.pszViolation)));
  }
}

// The trailing flags are, in order, segment after flush, segment first and discontinuity after
// flush; those left out are FALSE. Rows named "WhenStrict" have a lenient counterpart:
// TimesMayRestartAfterAFlush sends a sample straight after the flush and passes, while the strict
// row reports it.
const Sequence kSequences[] = {
    {"PlainStream", {Sample(0), Sample(10), Sample(20), kEos}, NULL},
    {"EqualTimesOfARetriedSample", {Sample(0), Sample(10, E_FAIL), Sample(10)}, NULL},
    {"UntimedSamplesAreNotCompared", {Sample(50), Sample(-1), Sample(60)}, NULL},
    {"SampleAfterEndOfStream", {Sample(0), kEos, Sample(10)}, "after end-of-stream"},
    {"FlushReopensAfterEndOfStream", {Sample(0), kEos, kBegin, kEnd, kSegment, Sample(0)}, NULL},
    {"NewSegmentReopensAfterEndOfStream", {Sample(0), kEos, kSegment, Sample(0)}, NULL},
    {"NewActivationReopens", {Sample(0), kEos, kActive, Sample(0)}, NULL},
    {"EndFlushWithoutBegin", {Sample(0), kEnd}, "end flush without a begin flush"},
    {"SecondBeginFlushIsHarmless", {kBegin, kBegin, kEnd}, NULL},
    {"SampleRejectedWhileFlushing", {kBegin, Sample(0, S_FALSE), kEnd}, NULL},
    {"SampleAcceptedWhileFlushing", {kBegin, Sample(0, S_OK), kEnd}, "accepted while flushing"},
    {"EndOfStreamInsideAFlushIsDropped", {kBegin, kEos, kEnd, Sample(0)}, NULL},
    {"TimesGoBackInASegment", {Sample(20), Sample(10)}, "before the previous sample"},
    {"TimesMayRestartInANewSegment", {Sample(20), kSegment, Sample(0)}, NULL},
    {"TimesMayRestartAfterAFlush", {Sample(20), kBegin, kEnd, Sample(0)}, NULL},
    {"OldTimesInsideAFlushAreNotCompared", {Sample(20), kBegin, Sample(10, S_FALSE), kEnd}, NULL},
    {"SampleBetweenEndFlushAndSegmentWhenStrict",
     {kBegin, kEnd, Sample(0), kSegment},
     "before a new segment",
     TRUE},
    {"SegmentAfterFlushWhenStrict", {kBegin, kEnd, kSegment, Sample(0)}, NULL, TRUE},
    {"SampleBeforeTheFirstSegment", {Sample(0), kSegment}, "before the first new segment",
     FALSE, TRUE},
    {"SegmentBeforeTheFirstSample", {kSegment, Sample(0), Sample(10)}, NULL, FALSE, TRUE},
    // The graph stops downstream first: the source's last sample of a run arrives after it.
    {"ASampleRacingTheStopIsNotChecked",
     {kSegment, Sample(10), kEos, kInactive, Sample(0, VFW_E_WRONG_STATE)},
     NULL,
     TRUE,
     TRUE,
     TRUE},
    {"EveryActivationWantsItsSegment",
     {kSegment, Sample(0), kActive, Sample(0)},
     "before the first new segment",
     FALSE,
     TRUE},
    {"FirstSampleAfterAFlushWithoutDiscontinuity",
     {Sample(0), kBegin, kEnd, kSegment, Sample(0)},
     "carries no discontinuity",
     FALSE,
     FALSE,
     TRUE},
    {"FirstSampleAfterAFlushWithDiscontinuity",
     {Sample(0), kBegin, Sample(5, S_FALSE), kEnd, kSegment, Discontinuity(0), Sample(10)},
     NULL,
     FALSE,
     FALSE,
     TRUE},
    {"DiscontinuityNotWantedBeforeAnyFlush", {Sample(0), Sample(10)}, NULL, FALSE, FALSE, TRUE},
};

INSTANTIATE_TEST_SUITE_P(Sequences, StreamProtocolCheckerTest, testing::ValuesIn(kSequences),
                         NameFromParam());

// Each sample breaks one rule and no other: 101 bytes in a buffer of 100, a stop at 299 for a
// start at 300, and a negative length. The starts rise from 100 through 300 to 400, so the order
// check adds nothing to the list.
TEST(StreamProtocolCheckerSampleTest, ReportsLengthsBeyondTheBufferAndStopsBeforeStarts) {
  CStreamProtocolChecker checker;
  checker.OnActive();
  checker.OnNewSegment(0, 1000, 1.0);
  checker.OnSampleArrived(0, TRUE, 100, TRUE, 200, 101, 100, FALSE);
  checker.OnSampleArrived(1, TRUE, 300, TRUE, 299, 10, 100, FALSE);
  // The stop flag is FALSE, so the stop value 0 must not be reported as lying before the start at
  // 400.
  checker.OnSampleArrived(2, TRUE, 400, FALSE, 0, -1, 100, FALSE);
  EXPECT_THAT(checker.Violations(),
              testing::ElementsAre(testing::HasSubstr("actual length 101 in a buffer of 100"),
                                   testing::HasSubstr("stops at 299 before its start 300"),
                                   testing::HasSubstr("actual length -1")));
}

}  // namespace
