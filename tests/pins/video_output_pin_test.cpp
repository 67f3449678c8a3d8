// The video pins' shared body through the pins themselves (the offered types per pin, the copy a
// proposal asks for, the live and export forms, a buffer too small, an unusable stream) and the
// Playback pin's worker: its frame times and a seek while a frame is on its way. (Its retries are
// in worker_retry_test.cpp.)
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>

#include "pins/video_output_pin.h"
#include "tests/pins/pin_test_rig.h"

using vt_test::CallTo;
using vt_test::FrameId;
using vt_test::HostCall;
using vt_test::HostMethod;

namespace {

const int kWidth = 64, kHeight = 48;
const int kVideoStream = 1;  // after the rig's audio stream

// A downstream proposal: subtype and header kind, with the row length and row order asked.
CMediaType Proposal(const GUID& subtype, const GUID& formattype, LONG biWidth, LONG biHeight) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&formattype);
  const BOOL bLegacy = IsEqualGUID(formattype, FORMAT_VideoInfo);
  const ULONG cb = bLegacy ? sizeof(VIDEOINFOHEADER) : sizeof(VIDEOINFOHEADER2);
  BYTE* pBlock = mt.AllocFormatBuffer(cb);
  memset(pBlock, 0, cb);
  BITMAPINFOHEADER* pbmi = bLegacy ? &reinterpret_cast<VIDEOINFOHEADER*>(pBlock)->bmiHeader
                                   : &reinterpret_cast<VIDEOINFOHEADER2*>(pBlock)->bmiHeader;
  pbmi->biSize = sizeof(BITMAPINFOHEADER);
  pbmi->biWidth = biWidth;
  pbmi->biHeight = biHeight;
  return mt;
}

// ---- offered types, per pin

struct OfferCase : NamedCase {
  int nBuildMode;
  BOOL bTwoPass;
  BOOL bLegacyFormat;
  const GUID* pFormatType;
  ULONG cbFormat;
};

class VideoPinOffers : public testing::TestWithParam<OfferCase> {};

TEST_P(VideoPinOffers, FourTypesInTheHeaderThePinUses) {
  const OfferCase& c = GetParam();
  CPinTestRig rig;
  ASSERT_TRUE(rig.Init(WithVideo(c.nBuildMode, kWidth, kHeight, 25.0)));
  rig.Control()->SetTwoPass(c.bTwoPass, 1);
  ASSERT_EQ(S_OK, rig.Control()->SetSource(&rig.Host()));
  CVideoPinBase* pPin = dynamic_cast<CVideoPinBase*>(rig.Filter().GetPin(kVideoStream));
  ASSERT_NE(nullptr, pPin);
  // The flag is read at every offer, so setting it after the pins exist counts.
  rig.Control()->SetLegacyFormat(c.bLegacyFormat);

  const GUID* const subtypes[] = {&MEDIASUBTYPE_YV12, &MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_RGB32,
                                  &MEDIASUBTYPE_RGB24};
  for (int i = 0; i < 4; ++i) {
    CMediaType mt;
    ASSERT_EQ(S_OK, pPin->GetMediaType(i, &mt));
    EXPECT_TRUE(IsEqualGUID(*subtypes[i], *mt.Subtype())) << i;
    EXPECT_TRUE(IsEqualGUID(*c.pFormatType, *mt.FormatType())) << i;
    EXPECT_EQ(c.cbFormat, mt.FormatLength()) << i;
    EXPECT_EQ(S_OK, pPin->QueryAccept(&mt)) << "the pin accepts what it offers";
  }
  CMediaType mt;
  EXPECT_EQ(VFW_S_NO_MORE_ITEMS, pPin->GetMediaType(4, &mt));
  EXPECT_EQ(E_INVALIDARG, pPin->GetMediaType(-1, &mt));
  EXPECT_EQ(E_POINTER, pPin->GetMediaType(0, NULL));
}

INSTANTIATE_TEST_SUITE_P(
    Pins, VideoPinOffers,
    testing::Values(
        OfferCase{{"Playback"}, BuildMode::Playback, FALSE, FALSE, &FORMAT_VideoInfo2, 112},
        OfferCase{{"PlaybackIgnoresTheLegacyFlag"}, BuildMode::Playback, FALSE, TRUE,
                  &FORMAT_VideoInfo2, 112},
        OfferCase{{"Export"}, BuildMode::Export, FALSE, FALSE, &FORMAT_VideoInfo2, 112},
        OfferCase{{"ExportLegacy"}, BuildMode::Export, FALSE, TRUE, &FORMAT_VideoInfo, 88},
        OfferCase{{"TwoPassIgnoresTheLegacyFlag"}, BuildMode::Export, TRUE, TRUE,
                  &FORMAT_VideoInfo2, 112}),
    CaseName());

// ---- the copy a proposal asks for

struct CopyCase : NamedCase {
  const GUID* pConnection;   // the subtype the sink takes
  const GUID* pProposed;     // NULL: no proposal
  const GUID* pFormatType;
  LONG biWidth, biHeight;
  HRESULT hrProposal;
  int cbStride, nFlag, nPixelFormat;
  LONG cbData;
};

class VideoPinCopy : public testing::TestWithParam<CopyCase> {};

TEST_P(VideoPinCopy, FollowsTheAcceptedRowsInTheConnectionsSubtype) {
  const CopyCase& c = GetParam();
  CPinTestRig rig;
  CVideoPinBase* pPin = NULL;
  ASSERT_TRUE(BindVideo(rig, WithVideo(BuildMode::Playback, kWidth, kHeight, 25.0),
                        *c.pConnection, &pPin));
  ALLOCATOR_PROPERTIES request = {};
  ASSERT_TRUE(rig.Sink().LastAllocatorRequest(&request));
  EXPECT_EQ(1, request.cBuffers);
  EXPECT_EQ(5 * kWidth * kHeight, request.cbBuffer);
  if (c.pProposed != NULL) {
    // As a renderer proposes: the pin is asked, and the type rides on the next buffer.
    EXPECT_EQ(c.hrProposal, rig.Sink().ProposeMediaType(
                                Proposal(*c.pProposed, *c.pFormatType, c.biWidth, c.biHeight)));
  }
  ASSERT_EQ(S_OK, rig.Pause());
  ASSERT_TRUE(rig.Recorder().WaitForAccepted(2));

  const HostCall copy = rig.Host().Log().Calls(CallTo(HostMethod::CopyTo)).front();
  EXPECT_EQ(c.cbStride, copy.cbStride);
  EXPECT_EQ(c.nFlag, copy.nFlag);
  EXPECT_EQ(c.nPixelFormat, copy.nPixelFormat) << "the frame's format when it was copied";
  const SinkSample first = rig.Recorder().Accepted().front();
  EXPECT_EQ(c.cbData, first.lActualLength);
  const FrameId frame = {kVideoStream, 0, c.nPixelFormat, kWidth, kHeight};
  EXPECT_TRUE(vt_test::VerifyFramePattern(frame, first.bytes.data(), first.bytes.size(),
                                          c.cbStride, c.nFlag));
  ASSERT_EQ(S_OK, rig.Stop());
}

const GUID* const kVih = &FORMAT_VideoInfo;
const GUID* const kVih2 = &FORMAT_VideoInfo2;

INSTANTIATE_TEST_SUITE_P(
    Subtypes, VideoPinCopy,
    testing::Values(
        CopyCase{{"RGB24WithoutProposal"}, &MEDIASUBTYPE_RGB24, NULL, kVih2, 0, 0, S_OK, 192, 0,
                 HostPixelFormat::RGB24, 9216},
        CopyCase{{"YV12Wider"}, &MEDIASUBTYPE_YV12, &MEDIASUBTYPE_YV12, kVih2, 80, 48, S_OK, 80,
                 1, HostPixelFormat::YV12, 5760},
        CopyCase{{"YUY2TopDownAskedStaysZero"}, &MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_YUY2, kVih, 80,
                 -48, S_OK, 160, 0, HostPixelFormat::YUY2, 7680},
        CopyCase{{"RGB32BottomUp"}, &MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_RGB32, kVih2, 80, 48,
                 S_OK, 320, 0, HostPixelFormat::RGB32, 15360},
        CopyCase{{"RGB32TopDown"}, &MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_RGB32, kVih2, 80, -48,
                 S_OK, 320, 1, HostPixelFormat::RGB32, 15360},
        CopyCase{{"RGB24TopDownInTheLegacyHeader"}, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB24,
                 kVih, 64, -48, S_OK, 192, 1, HostPixelFormat::RGB24, 9216},
        CopyCase{{"AnotherSubtypeKeepsTheConnections"}, &MEDIASUBTYPE_RGB24,
                 &MEDIASUBTYPE_RGB32, kVih2, 80, -48, S_OK, 240, 1, HostPixelFormat::RGB24,
                 11520},
        CopyCase{{"RowsShorterThanTheFrameAreRefused"}, &MEDIASUBTYPE_RGB24,
                 &MEDIASUBTYPE_RGB24, kVih2, 32, -48, S_FALSE, 192, 0, HostPixelFormat::RGB24,
                 9216},
        CopyCase{{"AnUnknownSubtypeIsRefused"}, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_PCM, kVih2,
                 80, -48, S_FALSE, 192, 0, HostPixelFormat::RGB24, 9216}),
    CaseName());

// ---- live form and export form

struct FormCase : NamedCase {
  int nBuildMode;
  const GUID* pConnection;
  int nNativeWidth, nNativeHeight;  // 0: the frame comes at the size asked
  int nNativeFormat;
  BOOL bResizes, bSetsFormat, bConverts, bPaintsBlack;
};

class VideoPinCopyForm : public testing::TestWithParam<FormCase> {};

TEST_P(VideoPinCopyForm, ConvertsTheFrameAsThePinsModeAsks) {
  const FormCase& c = GetParam();
  RigSource source = WithVideo(c.nBuildMode, kWidth, kHeight, 25.0);
  source.nDurationMs = 200;
  CPinTestRig rig;
  CVideoPinBase* pPin = NULL;
  ASSERT_TRUE(BindVideo(rig, source, *c.pConnection, &pPin));
  rig.Host().SetNativeFrameSize(c.nNativeWidth, c.nNativeHeight);
  rig.Host().SetNativePixelFormat(c.nNativeFormat);
  // Rows wider than the picture leave padding that only the black fill writes.
  const CMediaType wider = Proposal(*c.pConnection, FORMAT_VideoInfo2, 80, kHeight);
  ASSERT_EQ(S_OK, pPin->QueryAccept(&wider));
  ASSERT_EQ(S_OK, rig.Run());
  ASSERT_TRUE(rig.Recorder().WaitForEndOfStream());
  ASSERT_EQ(S_OK, rig.Stop());

  const int cCopies = rig.Host().Log().Count(CallTo(HostMethod::CopyTo));
  ASSERT_EQ(5, cCopies);
  const std::vector<HostCall> resizes = rig.Host().Log().Calls(CallTo(HostMethod::Resize));
  EXPECT_EQ(c.bResizes ? cCopies : 0, static_cast<int>(resizes.size()));
  for (const HostCall& call : resizes) {
    EXPECT_EQ(kWidth, call.nWidth);
    EXPECT_EQ(kHeight, call.nHeight);
    EXPECT_EQ(1, call.nArg1);
    EXPECT_EQ(1, call.nArg2);
  }
  EXPECT_EQ(c.bSetsFormat ? cCopies : 0,
            rig.Host().Log().Count(CallTo(HostMethod::SetPixelFormat)));
  EXPECT_EQ(c.bConverts ? cCopies : 0, rig.Host().Log().Count(CallTo(HostMethod::Convert)));

  if (!c.bPaintsBlack) return;
  // YV12 at a stride of 80: Y rows of 64 pixels, then V and U rows of 32 at a stride of 40.
  const std::vector<BYTE> bytes = rig.Recorder().Accepted().front().bytes;
  ASSERT_EQ(80u * kHeight * 3 / 2, bytes.size());
  for (int row = 0; row < kHeight; ++row) {
    for (int x = kWidth; x < 80; ++x) ASSERT_EQ(16, bytes[row * 80 + x]) << row << "," << x;
  }
  for (int row = 0; row < kHeight; ++row) {  // both chroma planes, 24 rows each
    for (int x = kWidth / 2; x < 40; ++x) {
      ASSERT_EQ(128, bytes[80 * kHeight + row * 40 + x]) << row << "," << x;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, VideoPinCopyForm,
    testing::Values(
        FormCase{{"LiveAsAsked"}, BuildMode::Playback, &MEDIASUBTYPE_RGB32, 0, 0,
                 HostPixelFormat::RGB32, FALSE, FALSE, FALSE, FALSE},
        FormCase{{"LiveResizesAnotherSize"}, BuildMode::Playback, &MEDIASUBTYPE_RGB32, 32, 24,
                 HostPixelFormat::RGB32, TRUE, FALSE, FALSE, FALSE},
        FormCase{{"LiveSetsTheFormatWithoutConvert"}, BuildMode::Playback, &MEDIASUBTYPE_YV12, 0,
                 0, HostPixelFormat::YUY2, FALSE, TRUE, FALSE, FALSE},
        FormCase{{"ExportConvertsAndPaintsBlack"}, BuildMode::Export, &MEDIASUBTYPE_YV12, 0, 0,
                 HostPixelFormat::RGB32, FALSE, TRUE, TRUE, TRUE},
        FormCase{{"ExportInTheFramesFormat"}, BuildMode::Export, &MEDIASUBTYPE_YV12, 0, 0,
                 HostPixelFormat::YV12, FALSE, FALSE, FALSE, TRUE},
        // A host that ignored the size asked: its rows would not fit the plan.
        FormCase{{"ExportResizesAFrameOfAnotherSize"}, BuildMode::Export, &MEDIASUBTYPE_RGB32,
                 96, 64, HostPixelFormat::RGB24, TRUE, TRUE, FALSE, FALSE}),
    CaseName());

// ---- a host that writes less than its frame claims

// Wide enough that the export form guards the rows rather than painting the picture whole.
const int kWideWidth = 1024, kWideHeight = 8;

struct ShortCopyCase : NamedCase {
  LONG lStride;        // the accepted row length
  size_t cbWritten;    // what each copy after the first writes
};

class ExportYv12ShortCopy : public testing::TestWithParam<ShortCopyCase> {};

// The export form paints only what a frame as asked leaves unwritten; a host that then writes
// less than its frame must still leave black there, never the frame before it. The first frame
// is written whole, so that every later one would show its bytes where it wrote nothing.
TEST_P(ExportYv12ShortCopy, LeavesBlackWhereTheHostWroteNothing) {
  const ShortCopyCase& c = GetParam();
  RigSource source = WithVideo(BuildMode::Export, kWideWidth, kWideHeight, 25.0);
  source.nDurationMs = 200;
  CPinTestRig rig;
  CVideoPinBase* pPin = NULL;
  ASSERT_TRUE(BindVideo(rig, source, MEDIASUBTYPE_YV12, &pPin));
  rig.Host().SetNativePixelFormat(HostPixelFormat::YV12);
  const CMediaType rows = Proposal(MEDIASUBTYPE_YV12, FORMAT_VideoInfo2, c.lStride, kWideHeight);
  ASSERT_EQ(S_OK, pPin->QueryAccept(&rows));
  rig.Host().ShortenCopies(c.cbWritten, 1000, 1);
  ASSERT_EQ(S_OK, rig.Run());
  ASSERT_TRUE(rig.Recorder().WaitForEndOfStream());
  ASSERT_EQ(S_OK, rig.Stop());

  const size_t cbLuma = static_cast<size_t>(c.lStride) * kWideHeight;
  const size_t cbData = cbLuma * 3 / 2;
  const std::vector<SinkSample> samples = rig.Recorder().Accepted();
  ASSERT_EQ(5u, samples.size());
  for (size_t k = 0; k < samples.size(); ++k) {
    // What the frame's whole copy writes over black, of which only the start is the host's.
    std::vector<BYTE> expected(cbData, 128);
    memset(expected.data(), 16, cbLuma);
    const FrameId frame = {kVideoStream, samples[k].rtStart, HostPixelFormat::YV12, kWideWidth,
                           kWideHeight};
    vt_test::RenderFramePattern(frame, expected.data(), static_cast<int>(c.lStride), 1);
    if (k > 0) {
      for (size_t i = c.cbWritten; i < cbData; ++i) expected[i] = i < cbLuma ? 16 : 128;
    }
    const std::vector<BYTE>& bytes = samples[k].bytes;
    ASSERT_EQ(cbData, bytes.size());
    for (size_t i = 0; i < cbData; ++i) {
      ASSERT_EQ(expected[i], bytes[i]) << "frame " << k << ", byte " << i;
    }
  }
}

// Y rows of 1024 bytes, then V and U rows of 512 (at the stride and half of it), 4 each.
const size_t kW = kWideWidth, kH = kWideHeight;
INSTANTIATE_TEST_SUITE_P(
    Cuts, ExportYv12ShortCopy,
    testing::Values(ShortCopyCase{{"NothingWritten"}, kWideWidth, 0},
                    ShortCopyCase{{"HalfTheLuma"}, kWideWidth, kW * kH / 2},
                    ShortCopyCase{{"ALumaRowEndsShort"}, kWideWidth, kW * 3 + kW / 2},
                    ShortCopyCase{{"ALumaRowEndsFourBytesShort"}, kWideWidth, kW * 5 - 4},
                    ShortCopyCase{{"TheUPlaneMissing"}, kWideWidth, kW * kH * 5 / 4},
                    ShortCopyCase{{"TheLastByteMissing"}, kWideWidth, kW * kH * 3 / 2 - 1},
                    ShortCopyCase{{"WideRowsNothingWritten"}, 1100, 0},
                    ShortCopyCase{{"WideRowsAChromaRowEndsShort"}, 1100, 1100 * kH + 550 + 3},
                    ShortCopyCase{{"WideRowsTheLastRowMissing"}, 1100, 1100 * kH * 3 / 2 - 550}),
    CaseName());

// ---- proposals the buffer must hold

// While connected, a proposal is judged by the buffer the allocator granted (5 x 64 x 48 = 15360
// bytes unless the sink grants more): rows it cannot hold are refused and the copies keep the
// layout they have; a type attached to a sample without asking is judged by that sample's own
// size. Either way every frame goes out, none fails.
struct FitCase : NamedCase {
  const GUID* pConnection;
  LONG biWidth;
  LONG cbGrant;      // 0: as the pin asks
  BOOL bAttachOnly;  // attached to the next sample, not proposed through QueryAccept
  HRESULT hrProposal;
  int cbStride;  // of the copies
};

class VideoPinProposalFit : public testing::TestWithParam<FitCase> {};

TEST_P(VideoPinProposalFit, TakesOnlyRowsTheBufferHolds) {
  const FitCase& c = GetParam();
  CPinTestRig rig;
  CVideoPinBase* pPin = NULL;
  ASSERT_TRUE(BindVideo(rig, WithVideo(BuildMode::Playback, kWidth, kHeight, 25.0), *c.pConnection,
                        &pPin, [&](CRecordingSink& sink) {
                          if (c.cbGrant != 0) sink.GrantBuffers(c.cbGrant, 1);
                        }));
  const CMediaType proposal = Proposal(*c.pConnection, FORMAT_VideoInfo2, c.biWidth, kHeight);
  if (c.bAttachOnly) {
    ASSERT_EQ(S_OK, rig.Sink().AttachMediaTypeToNextBuffer(proposal));
  } else {
    EXPECT_EQ(c.hrProposal, rig.Sink().ProposeMediaType(proposal));
  }
  ASSERT_EQ(S_OK, rig.Pause());
  ASSERT_TRUE(rig.Recorder().WaitForAccepted(2));
  EXPECT_EQ(0, rig.Events().Count(VT_EC_DELIVER_FAILED));
  ASSERT_EQ(S_OK, rig.Stop());

  for (const HostCall& copy : rig.Host().Log().Calls(CallTo(HostMethod::CopyTo))) {
    EXPECT_EQ(c.cbStride, copy.cbStride);
  }
  EXPECT_EQ(0, rig.Recorder().Accepted().front().rtStart) << "no frame was skipped";
}

INSTANTIATE_TEST_SUITE_P(
    Proposals, VideoPinProposalFit,
    testing::Values(
        // The rows of 96 pixels the one buffer could not hold at 4 bytes a pixel.
        FitCase{{"RGB32RowsTooLong"}, &MEDIASUBTYPE_RGB32, 96, 0, FALSE, S_FALSE, 256},
        FitCase{{"RGB32RowsTooLongAttached"}, &MEDIASUBTYPE_RGB32, 96, 0, TRUE, S_OK, 256},
        FitCase{{"RGB32RowsALargerGrantHolds"}, &MEDIASUBTYPE_RGB32, 96, 96 * 48 * 4, FALSE,
                S_OK, 384},
        FitCase{{"RGB32RowsALargerGrantHoldsAttached"}, &MEDIASUBTYPE_RGB32, 96, 96 * 48 * 4,
                TRUE, S_OK, 384},
        // 106 x 48 x 3 = 15264 bytes fit, 107 rows' 15408 do not.
        FitCase{{"RGB24LongestRowsThatFit"}, &MEDIASUBTYPE_RGB24, 106, 0, FALSE, S_OK, 318},
        FitCase{{"RGB24OnePixelLonger"}, &MEDIASUBTYPE_RGB24, 107, 0, FALSE, S_FALSE, 192},
        // Both planes count: 213 x 48 x 1.5 = 15336 fit, 214's 15408 do not.
        FitCase{{"YV12LongestRowsThatFit"}, &MEDIASUBTYPE_YV12, 213, 0, FALSE, S_OK, 213},
        FitCase{{"YV12OnePixelLonger"}, &MEDIASUBTYPE_YV12, 214, 0, FALSE, S_FALSE, 64}),
    CaseName());

// Before the pin is connected there is no buffer to judge by: a proposal of the frame's own
// kind is taken, and the grant of the connection then judges the next one.
TEST(VideoPinProposalFit, IsJudgedOnlyOnceABufferWasGranted) {
  CPinTestRig rig;
  ASSERT_TRUE(rig.Init(WithVideo(BuildMode::Playback, kWidth, kHeight, 25.0)));
  ASSERT_EQ(S_OK, rig.Control()->SetSource(&rig.Host()));
  CVideoPinBase* pPin = dynamic_cast<CVideoPinBase*>(rig.Filter().GetPin(kVideoStream));
  ASSERT_NE(nullptr, pPin);
  const CMediaType wide = Proposal(MEDIASUBTYPE_RGB32, FORMAT_VideoInfo2, 200, kHeight);
  EXPECT_EQ(S_OK, pPin->QueryAccept(&wide));
  CMediaType rgb32;
  ASSERT_EQ(S_OK, pPin->GetMediaType(2, &rgb32));
  ASSERT_EQ(S_OK, pPin->Connect(rig.Sink().InputPin(), &rgb32));
  EXPECT_EQ(S_FALSE, pPin->QueryAccept(&wide));
  ASSERT_EQ(S_OK, pPin->Disconnect());
  EXPECT_EQ(S_OK, pPin->QueryAccept(&wide)) << "the grant went with the connection";
  rig.Sink().InputPin()->Disconnect();
}

// Samples smaller than the allocator said (the agreed layout does not fit them): nothing is
// written past a sample, every attempt fails with its event, the same time is tried again, and
// a failure that repeats there waits 1 ms before each further attempt instead of spinning.
TEST(VideoPinCopy, SamplesSmallerThanGrantedAreNeverWrittenAndTheRetriesArePaced) {
  CPinTestRig rig;
  CVideoPinBase* pPin = NULL;
  ASSERT_TRUE(BindVideo(rig, WithVideo(BuildMode::Playback, kWidth, kHeight, 25.0),
                        MEDIASUBTYPE_RGB32, &pPin, [](CRecordingSink& sink) {
                          sink.ShrinkSamples(kWidth * kHeight);  // a quarter of the frame
                        }));
  const int kAttempts = 12;
  ASSERT_EQ(S_OK, rig.Pause());
  ASSERT_TRUE(rig.Events().WaitForCount(VT_EC_DELIVER_FAILED, kAttempts));
  ASSERT_EQ(S_OK, rig.Stop());
  EXPECT_EQ(0, rig.Host().Log().Count(CallTo(HostMethod::CopyTo)));
  EXPECT_EQ(0, rig.Recorder().Count(SinkEventKind::Sample));
  for (LONGLONG llMs : FetchTimes(rig.Host(), HostMethod::GetVideoFrame)) EXPECT_EQ(0, llMs);

  // The first retry is immediate; each of the next ten waits at least a millisecond (half of
  // that is asked, for coarse timers).
  const std::vector<CEventRecorder::Event> events = rig.Events().Events();
  ASSERT_GE(events.size(), static_cast<size_t>(kAttempts));
  const LONGLONG llPacedUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                 events[kAttempts - 1].when - events[1].when)
                                 .count();
  EXPECT_GE(llPacedUs, 500 * (kAttempts - 2));
}

// ---- frames that refuse the pin's size or format

// A host frame that could not take the pin's size or the connection's format would lay out other
// rows than the copy planned (past the buffer, for a larger frame): it is not copied, the attempt
// fails (one event each where the worker raises them) and the same time is fetched again. A frame
// record that fails says nothing, whatever it wrote: that frame is resized and converted.
struct RefusalCase : NamedCase {
  int nBuildMode;
  const GUID* pConnection;
  int nConnectionFormat;  // its HostPixelFormat
  std::function<void(vt_test::CFakeTimeline&)> script;
  int cDeliverFailed;
};

class VideoPinRefusedFrame : public testing::TestWithParam<RefusalCase> {};

TEST_P(VideoPinRefusedFrame, IsNeverCopiedInAnotherShape) {
  const RefusalCase& c = GetParam();
  CPinTestRig rig;
  CVideoPinBase* pPin = NULL;
  ASSERT_TRUE(BindVideo(rig, WithVideo(c.nBuildMode, kWidth, kHeight, 25.0), *c.pConnection,
                        &pPin));
  c.script(rig.Host());
  ASSERT_EQ(S_OK, rig.Pause());
  ASSERT_TRUE(rig.Recorder().WaitForAccepted(2));
  // Counted while running: the stop itself makes deliveries into a stopped sink fail.
  EXPECT_EQ(c.cDeliverFailed, rig.Events().Count(VT_EC_DELIVER_FAILED));
  ASSERT_EQ(S_OK, rig.Stop());

  for (const HostCall& copy : rig.Host().Log().Calls(CallTo(HostMethod::CopyTo))) {
    EXPECT_EQ(kWidth, copy.nWidth);
    EXPECT_EQ(kHeight, copy.nHeight);
    EXPECT_EQ(c.nConnectionFormat, copy.nPixelFormat);
  }
  const std::vector<LONGLONG> fetches = FetchTimes(rig.Host(), HostMethod::GetVideoFrame);
  for (int i = 0; i <= c.cDeliverFailed; ++i) EXPECT_EQ(0, fetches[i]) << "fetch " << i;
  EXPECT_EQ(0, rig.Recorder().Accepted().front().rtStart) << "no frame was skipped";
}

INSTANTIATE_TEST_SUITE_P(
    Frames, VideoPinRefusedFrame,
    testing::Values(
        RefusalCase{{"LiveSizeRefused"}, BuildMode::Playback, &MEDIASUBTYPE_RGB32,
                    HostPixelFormat::RGB32,
                    [](vt_test::CFakeTimeline& host) {
                      host.SetNativeFrameSize(32, 24);
                      host.FailResizes(E_FAIL, 2);
                    },
                    2},
        RefusalCase{{"LiveFormatRefused"}, BuildMode::Playback, &MEDIASUBTYPE_RGB32,
                    HostPixelFormat::RGB32,
                    [](vt_test::CFakeTimeline& host) {
                      host.SetNativePixelFormat(HostPixelFormat::YUY2);
                      host.FailPixelFormats(E_FAIL, 2);
                    },
                    2},
        RefusalCase{{"ExportFormatRefused"}, BuildMode::Export, &MEDIASUBTYPE_YV12,
                    HostPixelFormat::YV12,
                    [](vt_test::CFakeTimeline& host) {
                      host.SetNativePixelFormat(HostPixelFormat::RGB24);
                      host.FailPixelFormats(E_FAIL, 2);
                    },
                    2},
        RefusalCase{{"AFailedRecordThatClaimsThePinsShape"}, BuildMode::Playback,
                    &MEDIASUBTYPE_RGB32, HostPixelFormat::RGB32,
                    [](vt_test::CFakeTimeline& host) {
                      host.SetNativeFrameSize(32, 24);
                      host.SetNativePixelFormat(HostPixelFormat::RGB24);
                      host.FailFrameInfos(E_FAIL, 2, kWidth, kHeight, HostPixelFormat::RGB32);
                    },
                    0}),
    CaseName());

// ---- an unusable stream

struct UnusableCase : NamedCase {
  int nWidth, nHeight;
  double dFramesPerSecond;
};

class VideoPinUnusableStream : public testing::TestWithParam<UnusableCase> {};

TEST_P(VideoPinUnusableStream, BuildsAPinThatConnectsToNothingAndNeverFetches) {
  const UnusableCase& c = GetParam();
  CPinTestRig rig;
  ASSERT_TRUE(rig.Init(WithVideo(BuildMode::Playback, c.nWidth, c.nHeight, c.dFramesPerSecond)));
  ASSERT_EQ(S_OK, rig.Control()->SetSource(&rig.Host()));
  CVideoPinBase* pPin = dynamic_cast<CVideoPinBase*>(rig.Filter().GetPin(kVideoStream));
  ASSERT_NE(nullptr, pPin);
  CMediaType mt;
  EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, pPin->GetMediaType(0, &mt));
  CMediaType video(&MEDIATYPE_Video);
  video.SetSubtype(&MEDIASUBTYPE_RGB32);
  EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, pPin->CheckMediaType(&video));
  EXPECT_TRUE(FAILED(pPin->Connect(rig.Sink().InputPin(), NULL)));
  ASSERT_EQ(S_OK, rig.Pause());
  EXPECT_FALSE(pPin->ThreadExists());
  EXPECT_EQ(0, rig.Host().Log().Count(CallTo(HostMethod::GetVideoFrame)));
}

INSTANTIATE_TEST_SUITE_P(
    Streams, VideoPinUnusableStream,
    testing::Values(UnusableCase{{"NoFrameRate"}, kWidth, kHeight, 0.0},
                    UnusableCase{{"NegativeFrameRate"}, kWidth, kHeight, -25.0},
                    UnusableCase{{"NoWidth"}, 0, kHeight, 25.0}),
    CaseName());

// ---- the Playback worker

// At 29.97 frames per second the host is asked for whole milliseconds, truncated, while the
// samples follow the 100-ns frame length.
TEST(VideoOutputPinWorker, AsksTheHostInMillisecondsAndStampsInFrameLengths) {
  CPinTestRig rig;
  CVideoPinBase* pPin = NULL;
  ASSERT_TRUE(BindVideo(rig, WithVideo(BuildMode::Playback, kWidth, kHeight, 29.97),
                        MEDIASUBTYPE_RGB32, &pPin));
  ASSERT_EQ(S_OK, rig.Run());
  ASSERT_TRUE(rig.Recorder().WaitForAccepted(8));
  ASSERT_EQ(S_OK, rig.Stop());

  const std::vector<LONGLONG> fetches = FetchTimes(rig.Host(), HostMethod::GetVideoFrame);
  const LONGLONG allMs[] = {0, 33, 66, 100, 133, 166, 200, 233};
  const std::vector<SinkSample> samples = rig.Recorder().Accepted();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(allMs[i], fetches[i]) << i;
    EXPECT_EQ(i * 333667, samples[i].rtStart) << i;
    EXPECT_EQ((i + 1) * 333667, samples[i].rtStop) << i;
  }
  for (const HostCall& call : rig.Host().Log().Calls(CallTo(HostMethod::GetVideoFrame))) {
    EXPECT_EQ(kVideoStream, call.nStream);
    EXPECT_EQ(kWidth, call.nWidth);
    EXPECT_EQ(kHeight, call.nHeight);
    EXPECT_EQ(THREAD_PRIORITY_NORMAL, call.nThreadPriority) << "a playback worker keeps it";
  }
}

// The frames delivered before SeekWhileAFrameIsHeld's seek.
const int kFramesBeforeTheSeek = 2;

// Runs the rig with the fetch after those frames held and seeks the filter to rtSeek meanwhile,
// so the held frame is late; whileHeld runs once downstream has the seek's segment (the run's
// came first), just before the frame is let go. Returns when the seek has.
testing::AssertionResult SeekWhileAFrameIsHeld(CPinTestRig& rig, REFERENCE_TIME rtSeek,
                                               const std::function<void()>& whileHeld = {}) {
  rig.Host().Gate().Hold();
  rig.Host().Gate().Allow(kFramesBeforeTheSeek);
  const HRESULT hr = rig.Run();
  if (hr != S_OK) return Succeeded(hr, "Run");
  if (!rig.Host().Gate().WaitUntilHeld(1)) return testing::AssertionFailure() << "no fetch held";
  CBackgroundCall seek([&] {
    LONGLONG llCurrent = rtSeek;
    return rig.Seeking()->SetPositions(&llCurrent, AM_SEEKING_AbsolutePositioning, NULL,
                                       AM_SEEKING_NoPositioning);
  });
  testing::AssertionResult segment = rig.Recorder().WaitForEvents(SinkEventKind::NewSegment, 2);
  if (segment && whileHeld) whileHeld();
  rig.Host().Gate().Open();
  testing::AssertionResult returned = seek.WaitReturned();
  return segment ? returned : segment;
}

// The samples that reached downstream in the seek's segment, in order.
std::vector<SinkSample> SamplesOfTheSeeksSegment(CPinTestRig& rig) {
  int nSegments = 0;
  std::vector<SinkSample> samples;
  for (const SinkEvent& event : rig.Recorder().Events()) {
    if (event.eKind == SinkEventKind::NewSegment) ++nSegments;
    if (nSegments == 2 && event.eKind == SinkEventKind::Sample) samples.push_back(event.sample);
  }
  return samples;
}

// A seek through the filter while a frame is on its way (held inside the fetch): that frame is
// of the old position and never reaches the new segment, whose samples start at 0, the first
// marked, each the frame of its exact time from the new position on.
TEST(VideoOutputPinWorker, ASeekWhileAFrameIsOnItsWayStartsExactlyAtTheNewPosition) {
  const REFERENCE_TIME rtSeek = 12345678, rtFrame = 333667;
  CPinTestRig rig;
  CVideoPinBase* pPin = NULL;
  ASSERT_TRUE(BindVideo(rig, WithVideo(BuildMode::Playback, kWidth, kHeight, 29.97),
                        MEDIASUBTYPE_RGB32, &pPin));
  ASSERT_TRUE(SeekWhileAFrameIsHeld(rig, rtSeek));
  // The two frames before the seek, then four of the new segment (the worker may have run to the
  // end of the timeline by now, so the count is not taken at this point).
  ASSERT_TRUE(rig.Recorder().WaitForAccepted(kFramesBeforeTheSeek + 4));
  ASSERT_EQ(S_OK, rig.Stop());

  int nFrame = 0;
  for (const SinkSample& sample : SamplesOfTheSeeksSegment(rig)) {
    if (sample.hrAnswer != S_OK) continue;
    SCOPED_TRACE("frame " + std::to_string(nFrame));
    EXPECT_EQ(nFrame * rtFrame, sample.rtStart) << "a frame of the old position went out";
    EXPECT_EQ(nFrame == 0, sample.bDiscontinuity != FALSE);
    const REFERENCE_TIME rtTag = (rtSeek + nFrame * rtFrame) / 10000 * 10000;
    const FrameId frame = {kVideoStream, rtTag, HostPixelFormat::RGB32, kWidth, kHeight};
    EXPECT_TRUE(vt_test::VerifyFramePattern(frame, sample.bytes.data(), sample.bytes.size(),
                                            kWidth * 4, 0));
    ++nFrame;
  }
  EXPECT_GE(nFrame, 4);
  EXPECT_GE(rig.Filter().Clock().Position(), rtSeek);
  EXPECT_TRUE(rig.Recorder().Violations().empty());
}

// The first sample after a seek carries the mark even when the first attempt at the new position
// fails before it reaches Deliver (here the frame fails to copy): only a sample handed to
// Deliver takes the mark. The seek comes while a fetch is held, so the held frame is late.
struct MarkCase : NamedCase {
  int nBuildMode;
};

class VideoPinSeekMark : public testing::TestWithParam<MarkCase> {};

TEST_P(VideoPinSeekMark, GoesToTheFirstSampleThatGoesOut) {
  const REFERENCE_TIME rtSeek = 2 * 10000000LL;
  CPinTestRig rig;
  CVideoPinBase* pPin = NULL;
  ASSERT_TRUE(BindVideo(rig, WithVideo(GetParam().nBuildMode, kWidth, kHeight, 25.0),
                        MEDIASUBTYPE_RGB32, &pPin));
  ASSERT_TRUE(SeekWhileAFrameIsHeld(rig, rtSeek, [&] { rig.Host().FailCopies(E_FAIL, 1); }));
  ASSERT_TRUE(rig.Events().WaitForCount(VT_EC_DELIVER_FAILED, 1));
  ASSERT_TRUE(rig.Recorder().WaitForAccepted(kFramesBeforeTheSeek + 2));
  ASSERT_EQ(S_OK, rig.Stop());

  const std::vector<SinkSample> after = SamplesOfTheSeeksSegment(rig);
  ASSERT_GE(after.size(), 2u);
  EXPECT_EQ(0, after[0].rtStart) << "the frame that failed to copy is the one that went out";
  EXPECT_TRUE(after[0].bDiscontinuity) << "the failed attempt took the mark";
  EXPECT_FALSE(after[1].bDiscontinuity);
  EXPECT_TRUE(rig.Recorder().Violations().empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, VideoPinSeekMark,
                         testing::Values(MarkCase{{"Playback"}, BuildMode::Playback},
                                         MarkCase{{"Export"}, BuildMode::Export}),
                         CaseName());

}  // namespace
