// The video pins' arithmetic: which streams can be played, the frame times, the offered types,
// what a downstream proposal may change, the copy plan and the YV12 black fill.
#include <gtest/gtest.h>

#include <string.h>

#include <climits>
#include <limits>
#include <string>
#include <vector>

#include "pins/video_format.h"
#include "tests/pins/pin_test_rig.h"

using video_format::CopyPlan;
using video_format::CVideoStream;
using video_format::RowLayout;

namespace {

const LONG kLongMax = std::numeric_limits<LONG>::max();
const LONG kLongMin = std::numeric_limits<LONG>::min();

// Zeroes the whole record first, so fields not passed in are 0 and not stack garbage. The aspect
// defaults to 0 x 0, which the offered types replace by the frame size, so tests that do not care
// about aspect can leave it out.
StreamVideoInfo MakeVideo(int nWidth, int nHeight, double dFramesPerSecond, int nAspectX = 0,
                          int nAspectY = 0) {
  StreamVideoInfo video;
  memset(&video, 0, sizeof(video));
  video.nWidth = nWidth;
  video.nHeight = nHeight;
  video.nAspectX = nAspectX;
  video.nAspectY = nAspectY;
  video.dFramesPerSecond = dFramesPerSecond;
  return video;
}

// The record is handed over as raw bytes, and it is often a temporary that dies at the end of the
// calling statement. The tests therefore rely on the stream needing nothing from that memory once
// it is constructed.
CVideoStream StreamOf(const StreamVideoInfo& video) {
  return CVideoStream(reinterpret_cast<const BYTE*>(&video));
}

// The playable stream most tests share. Its 16:9 aspect differs from the 5:4 of 720 x 576, so a
// test can tell a given aspect from the fallback to the frame size, and 25 frames per second
// divide evenly into 400000 units of 100 ns.
const CVideoStream kPal = StreamOf(MakeVideo(720, 576, 25.0, 16, 9));

// A proposal's format block, exactly as long as it claims, so a read past it is caught.
class CProposal {
 public:
  // Builds a proposal from its claims, true or not. With bHasBlock FALSE the type still announces
  // cbFormat bytes but carries a NULL pointer, which is how the MissingBlock case separates the
  // claimed length from the block itself.
  CProposal(const GUID& formattype, const GUID& subtype, ULONG cbFormat, BOOL bHasBlock,
            LONG biWidth, LONG biHeight)
      : m_block(cbFormat, 0) {
    memset(&m_mt, 0, sizeof(m_mt));
    m_mt.majortype = MEDIATYPE_Video;
    m_mt.subtype = subtype;
    m_mt.formattype = formattype;
    m_mt.cbFormat = cbFormat;
    m_mt.pbFormat = bHasBlock && cbFormat > 0 ? m_block.data() : NULL;
    // The bitmap header starts at byte 48 of the first header and at byte 72 of the second. A
    // format type that is neither, such as FORMAT_WaveFormatEx, takes the first offset, which is
    // enough for a case that is refused for its type.
    const size_t cbOffset = IsEqualGUID(formattype, FORMAT_VideoInfo2)
                                ? offsetof(VIDEOINFOHEADER2, bmiHeader)
                                : offsetof(VIDEOINFOHEADER, bmiHeader);
    // A block too short for the bitmap header stays all zero instead of being written past its
    // end. For example, 88 bytes under FORMAT_VideoInfo2 would need 72 + 40 = 112, so nothing is
    // stored.
    if (cbOffset + sizeof(BITMAPINFOHEADER) <= m_block.size()) {
      BITMAPINFOHEADER bmi;
      memset(&bmi, 0, sizeof(bmi));
      bmi.biSize = sizeof(bmi);
      bmi.biWidth = biWidth;
      bmi.biHeight = biHeight;
      memcpy(m_block.data() + cbOffset, &bmi, sizeof(bmi));
    }
  }
  AM_MEDIA_TYPE& Type() { return m_mt; }

 private:
  // Owns the bytes that m_mt.pbFormat points to, so the type must not be released with
  // FreeMediaType, must not outlive this object, and a copied CProposal would still point into the
  // original's block.
  std::vector<BYTE> m_block;
  AM_MEDIA_TYPE m_mt;
};

// ---- frame times

struct FrameTimeCase : NamedCase {
  double dFramesPerSecond;
  REFERENCE_TIME rtFrameLength;
  // The frame length rounded to the nearest millisecond, not cut like rtFrameLength: at 24 frames
  // per second 41.67 ms gives 42, and at 30 frames per second 33.33 ms gives 33.
  int nFrameLengthMs;
  REFERENCE_TIME rtAvgTimePerFrame;
};

class VideoFormatFrameTime : public testing::TestWithParam<FrameTimeCase> {};

// The length is truncated and the announced average rounded, so they differ at some rates.
TEST_P(VideoFormatFrameTime, TruncatesTheLengthAndRoundsTheAverage) {
  const CVideoStream stream = StreamOf(MakeVideo(720, 576, GetParam().dFramesPerSecond));
  // Stops here for an unusable stream, whose times are 0, so that a wrong rate check shows up as
  // one failure and not as a string of wrong times.
  ASSERT_TRUE(stream.IsUsable());
  EXPECT_EQ(GetParam().rtFrameLength, stream.FrameLength());
  EXPECT_EQ(GetParam().nFrameLengthMs, stream.FrameLengthMs());
  EXPECT_EQ(GetParam().rtAvgTimePerFrame, stream.AvgTimePerFrame());

  // Both header kinds must announce the same rounded average. FALSE asks for VIDEOINFOHEADER2 and
  // TRUE for VIDEOINFOHEADER, so each cast has to match the flag of the call before it.
  CMediaType mt;
  ASSERT_EQ(S_OK, stream.GetMediaType(0, FALSE, &mt));
  EXPECT_EQ(GetParam().rtAvgTimePerFrame,
            reinterpret_cast<const VIDEOINFOHEADER2*>(mt.Format())->AvgTimePerFrame);
  ASSERT_EQ(S_OK, stream.GetMediaType(0, TRUE, &mt));
  EXPECT_EQ(GetParam().rtAvgTimePerFrame,
            reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format())->AvgTimePerFrame);
}

// Each row follows from 10000000 divided by the rate. 23.976 gives 417083.75, cut to 417083 and
// rounded to 417084, while 29.97 gives just over 333667.0, so both values agree there. 59.94 gives
// just over 166833.5, which is the closest call for the rounding.
INSTANTIATE_TEST_SUITE_P(
    Rates, VideoFormatFrameTime,
    testing::Values(FrameTimeCase{{"Film23_976"}, 23.976, 417083, 42, 417084},
                    FrameTimeCase{{"Film24"}, 24.0, 416666, 42, 416667},
                    FrameTimeCase{{"Pal25"}, 25.0, 400000, 40, 400000},
                    FrameTimeCase{{"Ntsc29_97"}, 29.97, 333667, 33, 333667},
                    FrameTimeCase{{"Thirty"}, 30.0, 333333, 33, 333333},
                    FrameTimeCase{{"Fifty"}, 50.0, 200000, 20, 200000},
                    FrameTimeCase{{"Ntsc59_94"}, 59.94, 166833, 17, 166834},
                    FrameTimeCase{{"Sixty"}, 60.0, 166666, 17, 166667}),
    CaseName());

// ---- streams that cannot be played

struct UnusableCase : NamedCase {
  int nWidth;
  int nHeight;
  double dFramesPerSecond;
};

class VideoFormatUnusableStream : public testing::TestWithParam<UnusableCase> {};

TEST_P(VideoFormatUnusableStream, OffersAcceptsAndTimesNothing) {
  const CVideoStream stream =
      StreamOf(MakeVideo(GetParam().nWidth, GetParam().nHeight, GetParam().dFramesPerSecond));
  EXPECT_FALSE(stream.IsUsable());
  EXPECT_EQ(0, stream.FrameLength());
  EXPECT_EQ(0, stream.FrameLengthMs());
  EXPECT_EQ(0, stream.AvgTimePerFrame());
  EXPECT_EQ(0, stream.SampleBufferSize());

  // The stream is refused in both header forms, and the type passed in must come back without a
  // format block, so a caller that ignores the result finds no half-built header.
  for (BOOL bLegacy : {FALSE, TRUE}) {
    CMediaType mt;
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, stream.GetMediaType(0, bLegacy, &mt));
    EXPECT_TRUE(mt.Format() == NULL);
  }
  // A subtype that the playable stream accepts, so the refusal can only come from the stream
  // itself.
  CMediaType rgb32(&MEDIATYPE_Video);
  rgb32.SetSubtype(&MEDIASUBTYPE_RGB32);
  EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, stream.CheckMediaType(&rgb32));
  // The same type, header and rows are accepted for the playable stream in the WiderRowVih2 case.
  // Here they must be refused, and the -7 marks show that a refusal leaves the caller's layout as
  // it was.
  CProposal proposal(FORMAT_VideoInfo2, MEDIASUBTYPE_RGB32, sizeof(VIDEOINFOHEADER2), TRUE,
                     1024, 576);
  RowLayout layout = {-7, -7};
  EXPECT_EQ(S_FALSE, stream.ParseProposal(&proposal.Type(), &layout));
  EXPECT_EQ(-7, layout.lStride);
  EXPECT_EQ(-7, layout.lBiHeight);
}

// NaN compares false with every number, so a check such as rate <= 0 would let it through on its
// own. Infinity is greater than 0 and would make the frame length 0.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

// The rate limits follow from the frame length: 1e8 frames per second gives 0.1 units, which is
// cut to 0, and 1e-7 gives 1e14 units or 1e10 ms, above the 2147483647 an int holds. With INT_MAX
// for both sides, 5 x W x H exceeds even an unsigned 64-bit number, so the size check cannot
// simply multiply and compare.
INSTANTIATE_TEST_SUITE_P(
    Streams, VideoFormatUnusableStream,
    testing::Values(UnusableCase{{"RateZero"}, 720, 576, 0.0},
                    UnusableCase{{"RateNegative"}, 720, 576, -1.0},
                    UnusableCase{{"RateNaN"}, 720, 576, kNaN},
                    UnusableCase{{"RateInfinite"}, 720, 576, kInfinity},
                    UnusableCase{{"RateMinusInfinite"}, 720, 576, -kInfinity},
                    // A frame shorter than 100 ns.
                    UnusableCase{{"Rate1e8"}, 720, 576, 1e8},
                    // A frame whose whole milliseconds overflow an int.
                    UnusableCase{{"Rate1e_7"}, 720, 576, 1e-7},
                    UnusableCase{{"WidthZero"}, 0, 576, 25.0},
                    UnusableCase{{"WidthNegative"}, -720, 576, 25.0},
                    UnusableCase{{"HeightZero"}, 720, 0, 25.0},
                    UnusableCase{{"HeightNegative"}, 720, -576, 25.0},
                    // 5 x W x H is one past the largest LONG.
                    UnusableCase{{"BufferOverflowsLong"}, 1, 429496730, 25.0},
                    UnusableCase{{"BufferOverflowsLongWide"}, INT_MAX, INT_MAX, 25.0}),
    CaseName());

TEST(VideoFormatStream, WithoutABlockIsUnusable) {
  EXPECT_FALSE(CVideoStream(NULL).IsUsable());
  EXPECT_EQ(0, CVideoStream(NULL).Width());
}

// The limit from its good side: 5 x 429496729 = 2147483645 still fits a LONG, and one row more
// gives 2147483650, which the BufferOverflowsLong case expects to be refused. Before a proposal
// arrives, the layout is the frame's own width in pixels and its height with a positive sign.
TEST(VideoFormatStream, AsksForFiveBytesAPixelUpToTheLargestLong) {
  EXPECT_EQ(5 * 720 * 576, kPal.SampleBufferSize());
  const CVideoStream largest = StreamOf(MakeVideo(1, 429496729, 25.0));
  ASSERT_TRUE(largest.IsUsable());
  EXPECT_EQ(2147483645, largest.SampleBufferSize());
  const RowLayout initial = kPal.InitialLayout();
  EXPECT_EQ(720, initial.lStride);
  EXPECT_EQ(576, initial.lBiHeight);
}

// ---- offered types

struct OfferCase : NamedCase {
  int iPosition;
  GUID subtype;
  WORD wBitCount;
  DWORD dwCompression;
  DWORD dwSizeImage;
};

class VideoFormatOffer : public testing::TestWithParam<OfferCase> {};

// The bitmap header shared by both header forms. The size is written as 40 and not as sizeof, so
// the expected value does not move together with the structure the code under test uses.
BITMAPINFOHEADER ExpectedHeader(const OfferCase& row) {
  BITMAPINFOHEADER bmi;
  memset(&bmi, 0, sizeof(bmi));
  bmi.biSize = 40;
  bmi.biWidth = 720;
  bmi.biHeight = 576;
  bmi.biPlanes = 1;
  bmi.biBitCount = row.wBitCount;
  bmi.biCompression = row.dwCompression;
  bmi.biSizeImage = row.dwSizeImage;
  return bmi;
}

// Checks what lies outside the format block and is the same for both header forms. The sample size
// is 1 even though the frames are far larger; the image size is announced in biSizeImage.
void ExpectTypeFrame(const CMediaType& mt, const GUID& subtype, const GUID& formattype) {
  EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Video, *mt.Type()));
  EXPECT_TRUE(IsEqualGUID(subtype, *mt.Subtype()));
  EXPECT_TRUE(IsEqualGUID(formattype, *mt.FormatType()));
  EXPECT_TRUE(mt.IsFixedSize());
  EXPECT_EQ(1u, mt.GetSampleSize());
  EXPECT_FALSE(mt.IsTemporalCompressed());
  EXPECT_TRUE(mt.pUnk == NULL);
}

// The whole block is compared, so every field not named stays 0.
TEST_P(VideoFormatOffer, BuildsTheSecondHeaderWithTheStreamAspect) {
  CMediaType mt;
  ASSERT_EQ(S_OK, kPal.GetMediaType(GetParam().iPosition, FALSE, &mt));
  ExpectTypeFrame(mt, GetParam().subtype, FORMAT_VideoInfo2);
  VIDEOINFOHEADER2 expected;
  // Needed for the memcmp below: it clears every byte of the expected block, so the fields left
  // unset compare as 0 and not as leftover stack contents.
  memset(&expected, 0, sizeof(expected));
  expected.AvgTimePerFrame = 400000;
  expected.dwPictAspectRatioX = 16;
  expected.dwPictAspectRatioY = 9;
  expected.bmiHeader = ExpectedHeader(GetParam());
  // An ASSERT and not an EXPECT, because the memcmp reads sizeof(expected) bytes and would run
  // past a shorter block. The length is 72 bytes before the bitmap header plus its 40.
  ASSERT_EQ(112u, mt.FormatLength());
  EXPECT_EQ(0, memcmp(&expected, mt.Format(), sizeof(expected)));
}

TEST_P(VideoFormatOffer, BuildsTheLegacyHeaderWithoutAspect) {
  CMediaType mt;
  ASSERT_EQ(S_OK, kPal.GetMediaType(GetParam().iPosition, TRUE, &mt));
  ExpectTypeFrame(mt, GetParam().subtype, FORMAT_VideoInfo);
  VIDEOINFOHEADER expected;
  memset(&expected, 0, sizeof(expected));
  expected.AvgTimePerFrame = 400000;
  expected.bmiHeader = ExpectedHeader(GetParam());
  ASSERT_EQ(88u, mt.FormatLength());
  EXPECT_EQ(0, memcmp(&expected, mt.Format(), sizeof(expected)));
}

INSTANTIATE_TEST_SUITE_P(
    Positions, VideoFormatOffer,
    testing::Values(
        OfferCase{{"Yv12"}, 0, MEDIASUBTYPE_YV12, 12, 0x32315659, 720 * 576 * 3 / 2},
        OfferCase{{"Yuy2"}, 1, MEDIASUBTYPE_YUY2, 16, 0x32595559, 720 * 576 * 2},
        OfferCase{{"Rgb32"}, 2, MEDIASUBTYPE_RGB32, 32, BI_RGB, 720 * 576 * 4},
        OfferCase{{"Rgb24"}, 3, MEDIASUBTYPE_RGB24, 24, BI_RGB, 720 * 576 * 3}),
    CaseName());

TEST(VideoFormatOffer, PositionsOutsideTheFourAndANullType) {
  CMediaType mt;
  EXPECT_EQ(E_INVALIDARG, kPal.GetMediaType(-1, FALSE, &mt));
  // VFW_S_NO_MORE_ITEMS is a success code, so the exact value is compared; a SUCCEEDED check could
  // not tell the end of the list from an offered type.
  EXPECT_EQ(VFW_S_NO_MORE_ITEMS, kPal.GetMediaType(4, FALSE, &mt));
  EXPECT_EQ(VFW_S_NO_MORE_ITEMS, kPal.GetMediaType(4, TRUE, &mt));
  EXPECT_FALSE(mt.IsValid());
  // The pointer is judged before the position: a NULL type gives E_POINTER even for -1 and 4,
  // which otherwise have answers of their own.
  for (int iPosition : {-1, 0, 4}) EXPECT_EQ(E_POINTER, kPal.GetMediaType(iPosition, FALSE, NULL));
}

// YV12's image size of an odd frame rounds down.
TEST(VideoFormatOffer, Yv12ImageSizeOfAnOddFrameRoundsDown) {
  CMediaType mt;
  ASSERT_EQ(S_OK, StreamOf(MakeVideo(721, 575, 25.0)).GetMediaType(0, FALSE, &mt));
  // 721 x 575 = 414575 pixels, and 414575 x 3 / 2 = 621862.5 is cut to 621862. The halving comes
  // last: cutting the chroma sides to 360 x 287 first would give 621215 instead.
  EXPECT_EQ(621862u, reinterpret_cast<const VIDEOINFOHEADER2*>(mt.Format())->bmiHeader.biSizeImage);
}

struct AspectCase : NamedCase {
  int nAspectX;
  int nAspectY;
  DWORD dwExpectedX;
  DWORD dwExpectedY;
};

class VideoFormatAspect : public testing::TestWithParam<AspectCase> {};

// One zero replaces both values, not just the missing one: 0:9 becomes 720:576 and not 720:9,
// since mixing a frame side with a given aspect would describe no real shape.
TEST_P(VideoFormatAspect, FallsBackToTheFrameSizeWhenTheProductIsZero) {
  const CVideoStream stream =
      StreamOf(MakeVideo(720, 576, 25.0, GetParam().nAspectX, GetParam().nAspectY));
  CMediaType mt;
  ASSERT_EQ(S_OK, stream.GetMediaType(2, FALSE, &mt));
  const VIDEOINFOHEADER2* pvih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.Format());
  EXPECT_EQ(GetParam().dwExpectedX, pvih2->dwPictAspectRatioX);
  EXPECT_EQ(GetParam().dwExpectedY, pvih2->dwPictAspectRatioY);
}

INSTANTIATE_TEST_SUITE_P(
    Aspects, VideoFormatAspect,
    testing::Values(AspectCase{{"Given"}, 4, 3, 4, 3}, AspectCase{{"None"}, 0, 0, 720, 576},
                    AspectCase{{"NoX"}, 0, 9, 720, 576}, AspectCase{{"NoY"}, 16, 0, 720, 576},
                    // 65536 x 65536 is 0 in 32 bits.
                    AspectCase{{"ProductWrapsToZero"}, 65536, 65536, 720, 576}),
    CaseName());

// ---- the connection check

struct CheckCase : NamedCase {
  GUID majortype;
  GUID subtype;
  HRESULT hrExpected;
};

class VideoFormatCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(VideoFormatCheck, JudgesMajorTypeAndSubtypeOnly) {
  // The type carries an audio format type and no format block, yet the four offered subtypes pass.
  // Looking into the header is left to ParseProposal.
  CMediaType mt(&GetParam().majortype);
  mt.SetSubtype(&GetParam().subtype);
  mt.SetFormatType(&FORMAT_WaveFormatEx);  // the format is not looked at
  EXPECT_EQ(GetParam().hrExpected, kPal.CheckMediaType(&mt));
}

INSTANTIATE_TEST_SUITE_P(
    Types, VideoFormatCheck,
    testing::Values(CheckCase{{"Yv12"}, MEDIATYPE_Video, MEDIASUBTYPE_YV12, S_OK},
                    CheckCase{{"Yuy2"}, MEDIATYPE_Video, MEDIASUBTYPE_YUY2, S_OK},
                    CheckCase{{"Rgb32"}, MEDIATYPE_Video, MEDIASUBTYPE_RGB32, S_OK},
                    CheckCase{{"Rgb24"}, MEDIATYPE_Video, MEDIASUBTYPE_RGB24, S_OK},
                    CheckCase{{"Rgb565"}, MEDIATYPE_Video, MEDIASUBTYPE_RGB565, E_INVALIDARG},
                    CheckCase{{"NoSubtype"}, MEDIATYPE_Video, GUID_NULL, E_INVALIDARG},
                    CheckCase{{"Audio"}, MEDIATYPE_Audio, MEDIASUBTYPE_RGB32, E_INVALIDARG}),
    CaseName());

TEST(VideoFormatCheck, RefusesANullType) { EXPECT_EQ(E_POINTER, kPal.CheckMediaType(NULL)); }

// ---- downstream proposals

struct ProposalCase : NamedCase {
  GUID formattype;
  GUID subtype;
  // The length the type claims, which stays in place when bHasBlock is FALSE.
  ULONG cbFormat;
  BOOL bHasBlock;
  LONG biWidth;
  LONG biHeight;
  HRESULT hrExpected;
  const wchar_t* pszReason;  // what a refusal says (the trace's text); NULL when accepted
};

class VideoFormatProposal : public testing::TestWithParam<ProposalCase> {};

TEST_P(VideoFormatProposal, TakesTheRowLayoutOnlyFromAWholeUsableHeader) {
  const ProposalCase& row = GetParam();
  CProposal proposal(row.formattype, row.subtype, row.cbFormat, row.bHasBlock, row.biWidth,
                     row.biHeight);
  // No case proposes -7, so finding it afterwards proves that a refused proposal wrote nothing to
  // the layout.
  RowLayout layout = {-7, -7};
  const WCHAR* pszReason = NULL;
  EXPECT_EQ(row.hrExpected, kPal.ParseProposal(&proposal.Type(), &layout, &pszReason));
  if (row.pszReason == NULL) {
    EXPECT_EQ(nullptr, pszReason);
  } else {
    // Must stop the test here, because building a std::wstring from a NULL pointer is undefined.
    // The texts are then compared by content and not by address.
    ASSERT_NE(nullptr, pszReason);
    EXPECT_EQ(std::wstring(row.pszReason), std::wstring(pszReason));
  }
  const BOOL bAccepted = row.hrExpected == S_OK;
  // On acceptance the width and the height are taken over as proposed, with the height's sign,
  // which later decides the row order of the RGB copies.
  EXPECT_EQ(bAccepted ? row.biWidth : -7, layout.lStride);
  EXPECT_EQ(bAccepted ? row.biHeight : -7, layout.lBiHeight);
}

const ULONG kVih = sizeof(VIDEOINFOHEADER);
const ULONG kVih2 = sizeof(VIDEOINFOHEADER2);

// The accepted rows show that the stream takes a proposal in each of its four subtypes, with rows
// at least as long as the frame, so 720 passes and 719 does not. The refused rows are each built
// to fail for one reason, because the trace text is compared as well.
INSTANTIATE_TEST_SUITE_P(
    Proposals, VideoFormatProposal,
    testing::Values(
        ProposalCase{{"WiderRowVih2"}, FORMAT_VideoInfo2, MEDIASUBTYPE_RGB32, kVih2, TRUE,
                     1024, 576, S_OK, NULL},
        ProposalCase{{"WiderRowVih"}, FORMAT_VideoInfo, MEDIASUBTYPE_RGB32, kVih, TRUE, 1024,
                     576, S_OK, NULL},
        ProposalCase{{"NegativeHeight"}, FORMAT_VideoInfo2, MEDIASUBTYPE_RGB24, kVih2, TRUE,
                     720, -576, S_OK, NULL},
        ProposalCase{{"AnotherOfTheFour"}, FORMAT_VideoInfo, MEDIASUBTYPE_YV12, kVih, TRUE, 768,
                     576, S_OK, NULL},
        ProposalCase{{"BlockLongerThanHeader"}, FORMAT_VideoInfo2, MEDIASUBTYPE_YUY2,
                     kVih2 + 12, TRUE, 720, 576, S_OK, NULL},
        ProposalCase{{"OtherSubtype"}, FORMAT_VideoInfo2, MEDIASUBTYPE_RGB565, kVih2, TRUE, 720,
                     576, S_FALSE, L"subtype not offered"},
        ProposalCase{{"WrongFormatType"}, FORMAT_WaveFormatEx, MEDIASUBTYPE_RGB32, kVih2, TRUE,
                     720, 576, S_FALSE, L"not a VIDEOINFOHEADER or VIDEOINFOHEADER2 format"},
        ProposalCase{{"ShortBlockVih"}, FORMAT_VideoInfo, MEDIASUBTYPE_RGB32, kVih - 1, TRUE,
                     720, 576, S_FALSE, L"format block shorter than its header"},
        // A first header's length under the second header's name.
        ProposalCase{{"ShortBlockVih2"}, FORMAT_VideoInfo2, MEDIASUBTYPE_RGB32, kVih, TRUE, 720,
                     576, S_FALSE, L"format block shorter than its header"},
        ProposalCase{{"MissingBlock"}, FORMAT_VideoInfo2, MEDIASUBTYPE_RGB32, kVih2, FALSE,
                     1024, 576, S_FALSE, L"format block shorter than its header"},
        ProposalCase{{"NarrowRow"}, FORMAT_VideoInfo2, MEDIASUBTYPE_RGB32, kVih2, TRUE, 719,
                     576, S_FALSE, L"rows shorter than the frame"}),
    CaseName());

TEST(VideoFormatProposal, NullPointers) {
  CProposal proposal(FORMAT_VideoInfo2, MEDIASUBTYPE_RGB32, kVih2, TRUE, 720, 576);
  RowLayout layout = {};
  EXPECT_EQ(E_POINTER, kPal.ParseProposal(NULL, &layout));
  EXPECT_EQ(E_POINTER, kPal.ParseProposal(&proposal.Type(), NULL));
}

// One word carries both values whole, whatever their signs.
TEST(VideoFormatRowLayout, PacksAndUnpacksBothValues) {
  // The mixed signs guard against sign extension: if the -1 of a pair were widened with its sign
  // before being merged into the 64-bit word, its upper 32 one bits would overwrite the other
  // value. The LONG extremes show that no bit of either half is lost.
  const RowLayout layouts[] = {{720, 576}, {1024, -576}, {-1, 1}, {1, -1}, {0, 0},
                               {kLongMax, kLongMin}, {kLongMin, kLongMax}};
  for (const RowLayout& layout : layouts) {
    SCOPED_TRACE(testing::Message() << layout.lStride << " x " << layout.lBiHeight);
    const RowLayout back = RowLayout::Unpack(layout.Pack());
    EXPECT_EQ(layout.lStride, back.lStride);
    EXPECT_EQ(layout.lBiHeight, back.lBiHeight);
  }
  EXPECT_NE((RowLayout{-1, 1}.Pack()), (RowLayout{1, -1}.Pack()));
}

// ---- the copy plan

struct PlanCase : NamedCase {
  GUID subtype;
  RowLayout layout;
  LONG nFrameHeight;
  LONG cbBuffer;
  HRESULT hrExpected;
  int nPixelFormat;
  // The bytes of one row at the layout's stride. For YV12 that is a luma row, so 720 and not 1080,
  // although cbData counts the chroma planes too.
  ULONGLONG cbRow;
  // YV12 expects 1 and YUY2 expects 0 whatever the height's sign. For the RGB subtypes the sign
  // decides: a positive height gives 0 and a negative one gives 1.
  int nCopyFlag;
  ULONGLONG cbData;
};

class VideoFormatCopyPlan : public testing::TestWithParam<PlanCase> {};

TEST_P(VideoFormatCopyPlan, GivesTheHostFormatRowFlagAndLength) {
  const PlanCase& row = GetParam();
  CopyPlan plan;
  // Fills the plan with junk so that a field left unwritten is noticed. An unknown subtype or a
  // bad size must zero the plan, while a buffer that is too small still gets the full plan along
  // with VFW_E_BUFFER_OVERFLOW.
  memset(&plan, 0xA5, sizeof(plan));
  EXPECT_EQ(row.hrExpected,
            video_format::PlanCopy(row.subtype, row.layout, row.nFrameHeight, row.cbBuffer,
                                   &plan));
  EXPECT_EQ(row.nPixelFormat, plan.nPixelFormat);
  EXPECT_EQ(row.cbRow, plan.cbRow);
  EXPECT_EQ(row.nCopyFlag, plan.nCopyFlag);
  EXPECT_EQ(row.cbData, plan.cbData);
}

const LONG kPalBuffer = 5 * 720 * 576;

// The length is the row bytes times nFrameHeight, and the layout's height lends only its sign:
// Rgb32TopDown passes -1 and still expects 576 rows. For the wide rows, 1024 x 4 x 576 = 2359296
// bytes exceed the stream's 2073600. In LargestLayout the product is 2^64 - 2^34 + 4, which just
// fits an unsigned 64-bit number, and BufferNegative would look huge if compared as unsigned.
INSTANTIATE_TEST_SUITE_P(
    Subtypes, VideoFormatCopyPlan,
    testing::Values(
        PlanCase{{"Yv12"}, MEDIASUBTYPE_YV12, {720, 576}, 576, kPalBuffer, S_OK, 4, 720, 1,
                 720 * 576 * 3 / 2},
        PlanCase{{"Yv12TopDown"}, MEDIASUBTYPE_YV12, {720, -576}, 576, kPalBuffer, S_OK, 4, 720,
                 1, 720 * 576 * 3 / 2},
        PlanCase{{"Yv12OddFrame"}, MEDIASUBTYPE_YV12, {721, 575}, 575, kPalBuffer, S_OK, 4, 721,
                 1, 621862},
        PlanCase{{"Yuy2"}, MEDIASUBTYPE_YUY2, {720, 576}, 576, kPalBuffer, S_OK, 5, 1440, 0,
                 720 * 576 * 2},
        PlanCase{{"Yuy2TopDown"}, MEDIASUBTYPE_YUY2, {720, -576}, 576, kPalBuffer, S_OK, 5, 1440,
                 0, 720 * 576 * 2},
        PlanCase{{"Rgb24"}, MEDIASUBTYPE_RGB24, {720, 576}, 576, kPalBuffer, S_OK, 1, 2160, 0,
                 720 * 576 * 3},
        PlanCase{{"Rgb24TopDown"}, MEDIASUBTYPE_RGB24, {720, -576}, 576, kPalBuffer, S_OK, 1,
                 2160, 1, 720 * 576 * 3},
        PlanCase{{"Rgb32"}, MEDIASUBTYPE_RGB32, {720, 576}, 576, kPalBuffer, S_OK, 2, 2880, 0,
                 720 * 576 * 4},
        PlanCase{{"Rgb32TopDown"}, MEDIASUBTYPE_RGB32, {720, -1}, 576, kPalBuffer, S_OK, 2, 2880,
                 1, 720 * 576 * 4},
        // A 1024-wide proposal on the 720-wide stream, in a buffer that holds it exactly.
        PlanCase{{"Rgb32WideRows"}, MEDIASUBTYPE_RGB32, {1024, 576}, 576, 1024 * 576 * 4, S_OK,
                 2, 4096, 0, 1024 * 576 * 4},
        // The same rows overflow the pin's own 5-bytes-a-pixel buffer of the stream.
        PlanCase{{"Rgb32WideRowsInStreamBuffer"}, MEDIASUBTYPE_RGB32, {1024, 576}, 576,
                 kPalBuffer, VFW_E_BUFFER_OVERFLOW, 2, 4096, 0, 1024 * 576 * 4},
        PlanCase{{"BufferOneByteShort"}, MEDIASUBTYPE_RGB24, {720, 576}, 576, 720 * 576 * 3 - 1,
                 VFW_E_BUFFER_OVERFLOW, 1, 2160, 0, 720 * 576 * 3},
        PlanCase{{"BufferNegative"}, MEDIASUBTYPE_YV12, {720, 576}, 576, -1,
                 VFW_E_BUFFER_OVERFLOW, 4, 720, 1, 720 * 576 * 3 / 2},
        // The largest stride and height: counted without wrapping.
        PlanCase{{"LargestLayout"}, MEDIASUBTYPE_RGB32, {kLongMax, 1}, kLongMax, kPalBuffer,
                 VFW_E_BUFFER_OVERFLOW, 2, 4ull * kLongMax, 0, 4ull * kLongMax * kLongMax},
        PlanCase{{"UnknownSubtype"}, MEDIASUBTYPE_RGB565, {720, 576}, 576, kPalBuffer, S_FALSE,
                 0, 0, 0, 0},
        PlanCase{{"StrideZero"}, MEDIASUBTYPE_RGB32, {0, 576}, 576, kPalBuffer, E_INVALIDARG, 0,
                 0, 0, 0},
        PlanCase{{"StrideNegative"}, MEDIASUBTYPE_RGB32, {-720, 576}, 576, kPalBuffer,
                 E_INVALIDARG, 0, 0, 0, 0},
        PlanCase{{"HeightZero"}, MEDIASUBTYPE_YV12, {720, 576}, 0, kPalBuffer, E_INVALIDARG, 0,
                 0, 0, 0}),
    CaseName());

TEST(VideoFormatCopyPlan, RefusesANullPlan) {
  EXPECT_EQ(E_POINTER,
            video_format::PlanCopy(MEDIASUBTYPE_RGB32, kPal.InitialLayout(), 576, kPalBuffer,
                                   NULL));
}

// ---- the YV12 black fill

struct FillCase : NamedCase {
  RowLayout layout;
  LONG nFrameHeight;
  LONG cbBuffer;
  HRESULT hrExpected;
  size_t cbLuma;    // bytes of 16 expected
  size_t cbChroma;  // bytes of 128 expected behind them
};

class VideoFormatBlackFill : public testing::TestWithParam<FillCase> {};

// The buffer is exactly cbBuffer long, so a write past it is caught; what is not filled keeps its
// marker bytes.
TEST_P(VideoFormatBlackFill, PaintsLumaThenChromaAndNothingBeyond) {
  const FillCase& row = GetParam();
  // Differs from both 16 and 128, so an untouched byte cannot be taken for a painted one.
  const BYTE kMarker = 0xCD;
  std::vector<BYTE> buffer(static_cast<size_t>(row.cbBuffer), kMarker);
  EXPECT_EQ(row.hrExpected, video_format::FillYv12Black(buffer.data(), row.cbBuffer, row.layout,
                                                        row.nFrameHeight));
  for (size_t i = 0; i < buffer.size(); ++i) {
    // Luma first, then the chroma bytes as one run, then the marker. A refused case expects 0 and
    // 0, so every byte must still be the marker, which proves that nothing was painted before the
    // error was found.
    const BYTE expected =
        i < row.cbLuma ? 16 : i < row.cbLuma + row.cbChroma ? 128 : kMarker;
    ASSERT_EQ(expected, buffer[i]) << "byte " << i;
  }
}

// The padding of a wide stride is painted too: 12 x 4 = 48 luma and 24 chroma bytes. The negative
// height in RoomToSpare changes nothing, since the row count comes from nFrameHeight, and its
// bytes 48 to 63 keep the marker.
INSTANTIATE_TEST_SUITE_P(
    Layouts, VideoFormatBlackFill,
    testing::Values(FillCase{{"Exact"}, {8, 4}, 4, 48, S_OK, 32, 16},
                    FillCase{{"RoomToSpare"}, {8, -4}, 4, 64, S_OK, 32, 16},
                    FillCase{{"WideStride"}, {12, 4}, 4, 72, S_OK, 48, 24},
                    // 5 x 3 luma bytes and half of them, rounded down, of chroma.
                    FillCase{{"OddFrame"}, {5, 3}, 3, 22, S_OK, 15, 7},
                    FillCase{{"OneByteShort"}, {8, 4}, 4, 47, VFW_E_BUFFER_OVERFLOW, 0, 0},
                    FillCase{{"StrideZero"}, {0, 4}, 4, 48, E_INVALIDARG, 0, 0}),
    CaseName());

TEST(VideoFormatBlackFill, RefusesANullBuffer) {
  EXPECT_EQ(E_POINTER, video_format::FillYv12Black(NULL, 48, RowLayout{8, 4}, 4));
}

// ---- the YV12 margins of a frame as asked, and the guards that show a short copy

struct MarginCase : NamedCase {
  RowLayout layout;
  LONG nWidth, nHeight;
  LONG cbBuffer;
  HRESULT hrExpected;
};

class VideoFormatYv12Margins : public testing::TestWithParam<MarginCase> {};

// Where a plane's row of the picture lies: offset, length, black; -1 for a byte outside them.
struct PictureByte {
  BOOL bInRow;
  BOOL bInTail;   // one of the row's last three bytes (all but the first of a shorter row)
  BOOL bGuard;    // the byte before them
  BYTE bBlack;
};

// Works out, independently of the code under test, what byte i of a YV12 buffer is. At stride 12,
// width 8 and height 4, byte 20 lies past the luma row (x = 8) and is padding, while byte 48 is
// the first of the V plane. The width must be at least 2, or the chroma row would be empty and
// cbRow - 1 would wrap.
PictureByte ClassifyYv12Byte(size_t i, LONG lStride, LONG nWidth, LONG nHeight) {
  const size_t cbLuma = static_cast<size_t>(lStride) * nHeight;
  const size_t cbChroma = static_cast<size_t>(lStride / 2) * (nHeight / 2);
  size_t cbStride = lStride, cbRow = nWidth, cbIn = i;
  BYTE bBlack = 16;
  if (i >= cbLuma) {
    bBlack = 128;
    // Bytes behind both chroma planes belong to no row. At stride 13 and height 4 the planes take
    // 52 + 12 + 12 = 76 bytes of the 78 in the frame, so bytes 76 and 77 are plain black.
    // Returning here also keeps the modulo below from dividing by an empty plane.
    if (i >= cbLuma + 2 * cbChroma) return {FALSE, FALSE, FALSE, 128};
    cbStride = lStride / 2;
    cbRow = nWidth / 2;
    // V and U have the same shape, so the offset is folded into a single plane.
    cbIn = (i - cbLuma) % cbChroma;
  }
  const size_t x = cbIn % cbStride;
  // A row of 8 has its guard at byte 4 and its black tail at bytes 5 to 7; a row of one byte is
  // all guard. A copy that stops just behind the guard therefore goes unnoticed, but the at most
  // three bytes it missed are already black.
  const size_t cbTail = cbRow > 3 ? 3 : cbRow - 1;
  return {x < cbRow, x < cbRow && x >= cbRow - cbTail, x == cbRow - cbTail - 1, bBlack};
}

// The buffer is exactly cbBuffer long; the picture's rows start as a marker. Painted: every byte
// outside the rows black, the rows' tails black, their guards flipped; nothing else changes.
// A copy of every row makes the guards go; one that leaves any row's end leaves one.
TEST_P(VideoFormatYv12Margins, PaintsOnlyWhatTheCopyLeavesAndGuardsEveryRowsEnd) {
  const MarginCase& c = GetParam();
  const BYTE kMarker = 0x3C;
  std::vector<BYTE> buffer(static_cast<size_t>(c.cbBuffer), kMarker);
  std::vector<BYTE> guards(static_cast<size_t>(video_format::Yv12RowCount(c.nHeight)), 0);
  ASSERT_EQ(c.hrExpected, video_format::PrepareYv12Margins(buffer.data(), c.cbBuffer, c.layout,
                                                           c.nWidth, c.nHeight, guards.data()));
  // A refusal must leave the buffer untouched, and the later check must answer FALSE, so a caller
  // that goes on regardless does not take the frame for complete.
  if (c.hrExpected != S_OK) {
    for (size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(kMarker, buffer[i]) << "byte " << i;
    EXPECT_FALSE(video_format::Yv12RowsWritten(buffer.data(), c.cbBuffer, c.layout, c.nWidth,
                                               c.nHeight, guards.data()));
    return;
  }
  const size_t cbData = static_cast<size_t>(c.layout.lStride) * c.nHeight * 3 / 2;
  for (size_t i = 0; i < buffer.size(); ++i) {
    const PictureByte at = ClassifyYv12Byte(i, c.layout.lStride, c.nWidth, c.nHeight);
    BYTE expected = kMarker;
    if (i < cbData && (!at.bInRow || at.bInTail)) expected = at.bBlack;
    // Comes after the black rule because the guard lies inside the row but outside its tail. The
    // flipped marker is 0x3C ^ 0x80 = 0xBC, which differs from the marker, 16 and 128.
    if (i < cbData && at.bGuard) expected = kMarker ^ 0x80;
    ASSERT_EQ(expected, buffer[i]) << "byte " << i;
  }
  EXPECT_FALSE(video_format::Yv12RowsWritten(buffer.data(), c.cbBuffer, c.layout, c.nWidth,
                                             c.nHeight, guards.data()));

  // A copy of every row but the last one's last four bytes, then of that too.
  std::vector<size_t> rowBytes;
  for (size_t i = 0; i < cbData; ++i) {
    if (ClassifyYv12Byte(i, c.layout.lStride, c.nWidth, c.nHeight).bInRow) rowBytes.push_back(i);
  }
  // The last four bytes are the last row's guard and tail, so leaving them out must be noticed.
  // The sum n + 4 avoids a subtraction that could wrap. For the 2 x 2 frame there are six row
  // bytes; two are written here, and the other four are the whole of the remaining rows.
  for (size_t n = 0; n + 4 < rowBytes.size(); ++n) buffer[rowBytes[n]] = kMarker;
  EXPECT_FALSE(video_format::Yv12RowsWritten(buffer.data(), c.cbBuffer, c.layout, c.nWidth,
                                             c.nHeight, guards.data()));
  for (size_t n = rowBytes.size() - 4; n < rowBytes.size(); ++n) buffer[rowBytes[n]] = kMarker;
  EXPECT_TRUE(video_format::Yv12RowsWritten(buffer.data(), c.cbBuffer, c.layout, c.nWidth,
                                            c.nHeight, guards.data()));
}

// The cases refused with E_INVALIDARG have a buffer large enough for their stride and height, so
// only the shape can be the reason: an odd side, or a stride shorter than the picture.
INSTANTIATE_TEST_SUITE_P(
    Layouts, VideoFormatYv12Margins,
    testing::Values(MarginCase{{"Exact"}, {8, 4}, 8, 4, 48, S_OK},
                    MarginCase{{"RoomToSpare"}, {8, 4}, 8, 4, 64, S_OK},
                    MarginCase{{"WideStride"}, {12, 4}, 8, 4, 72, S_OK},
                    // Chroma rows of 6 at a stride of 6 leave a tail behind the U plane.
                    MarginCase{{"OddStride"}, {13, 4}, 12, 4, 78, S_OK},
                    // Chroma rows of one byte: a guard and no black tail.
                    MarginCase{{"TwoPixelsWide"}, {2, 2}, 2, 2, 6, S_OK},
                    MarginCase{{"OneByteShort"}, {8, 4}, 8, 4, 47, VFW_E_BUFFER_OVERFLOW},
                    MarginCase{{"OddWidth"}, {8, 4}, 7, 4, 48, E_INVALIDARG},
                    MarginCase{{"OddHeight"}, {8, 3}, 8, 3, 48, E_INVALIDARG},
                    MarginCase{{"StrideBelowTheWidth"}, {6, 4}, 8, 4, 48, E_INVALIDARG}),
    CaseName());

// Apart from the NULL, the arguments are those of the accepted Exact case. The check reports a
// missing pointer as rows not written, since it has no error code to return.
TEST(VideoFormatYv12Margins, RefuseANullBufferOrGuards) {
  BYTE buffer[48] = {};
  BYTE guards[8] = {};
  EXPECT_EQ(E_POINTER, video_format::PrepareYv12Margins(NULL, 48, RowLayout{8, 4}, 8, 4, guards));
  EXPECT_EQ(E_POINTER, video_format::PrepareYv12Margins(buffer, 48, RowLayout{8, 4}, 8, 4, NULL));
  EXPECT_FALSE(video_format::Yv12RowsWritten(NULL, 48, RowLayout{8, 4}, 8, 4, guards));
  EXPECT_FALSE(video_format::Yv12RowsWritten(buffer, 48, RowLayout{8, 4}, 8, 4, NULL));
}

}  // namespace
