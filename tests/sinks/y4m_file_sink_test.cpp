// The Y4M sink: the header's rate table, planes read back in Y4M's order from buffers whose rows
// are longer than the picture, the picture cut by the configured size or rcSource, and the
// types it refuses.
#include "tools/sinks/y4m_file_sink.h"

#include <dvdmedia.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/sinks/sink_test_rig.h"
#include "tests/sinks/video_types.h"
#include "tests/support/graph_helpers.h"
#include "tests/support/param_name.h"

namespace {

// Distinct values per plane and position (and frame), so a swapped plane or a wrong row shows.
BYTE LumaAt(int nFrame, LONG x, LONG y) { return static_cast<BYTE>(16 + nFrame * 3 + y * 11 + x); }
// At the same frame and position Cb lies 80 above Cr: 208 against 128 for frame 1 at (2, 1).
// Swapped chroma planes therefore differ at every sample.
BYTE CbAt(int nFrame, LONG x, LONG y) { return static_cast<BYTE>(200 + nFrame + y * 5 + x); }
BYTE CrAt(int nFrame, LONG x, LONG y) { return static_cast<BYTE>(120 + nFrame + y * 5 + x); }

// A YV12 buffer: Y rows of lStride bytes, then V, then U at half the stride and height.
std::vector<BYTE> Yv12Buffer(int nFrame, LONG lStride, LONG lRows) {
  std::vector<BYTE> bytes;
  for (LONG y = 0; y < lRows; ++y) {
    for (LONG x = 0; x < lStride; ++x) bytes.push_back(LumaAt(nFrame, x, y));
  }
  // Cr comes first here and second in Y4mFrame, so the expected file matches only if the sink
  // swaps the two planes.
  for (BYTE (*chroma)(int, LONG, LONG) : {CrAt, CbAt}) {
    // Halves are rounded down, which is exact only for an even stride and row count. A buffer of 8
    // x 4 takes 32 + 8 + 8 = 48 bytes.
    for (LONG y = 0; y < lRows / 2; ++y) {
      for (LONG x = 0; x < lStride / 2; ++x) bytes.push_back(chroma(nFrame, x, y));
    }
  }
  return bytes;
}

// What the file holds for one frame of the picture at (left, top), cx x cy: Y, then Cb, then Cr.
std::vector<BYTE> Y4mFrame(int nFrame, LONG left, LONG top, LONG cx, LONG cy) {
  std::vector<BYTE> bytes = BytesOf("FRAME\n");
  for (LONG y = 0; y < cy; ++y) {
    for (LONG x = 0; x < cx; ++x) bytes.push_back(LumaAt(nFrame, left + x, top + y));
  }
  for (BYTE (*chroma)(int, LONG, LONG) : {CbAt, CrAt}) {
    // Rounded up, unlike in the buffer, so an odd edge keeps its chroma: a picture of 7 x 6 has
    // chroma planes of 4 x 3.
    for (LONG y = 0; y < (cy + 1) / 2; ++y) {
      for (LONG x = 0; x < (cx + 1) / 2; ++x) {
        // A corner at (2, 2) in the luma plane is (1, 1) in the chroma planes. The halving is
        // exact only for even corners.
        bytes.push_back(chroma(nFrame, left / 2 + x, top / 2 + y));
      }
    }
  }
  return bytes;
}

struct PictureCase {
  const char* pszName;
  VideoShape shape;
  // Zero for both sizes leaves the picture to the media type: rcSource if it has one, otherwise
  // the whole buffer.
  LONG cxConfigured;
  LONG cyConfigured;
  RECT rcPicture;  // where the file's picture is in the buffer
  const char* pszHeader;
};


// The pixel aspect follows from the picture aspect and the cut size: 7 x 6 shown at 4:3 gives 4 *
// 6 : 3 * 7 = 24:21 = 8:7. The negative height expects the same row order as a positive one, since
// YUV rows are not flipped.
const PictureCase kPictureCases[] = {
    {"Vih1WholeBuffer", Yv12(FALSE, 8, 4), 0, 0, {0, 0, 8, 4},
     "YUV4MPEG2 W8 H4 F25:1 Ip A1:1 C420jpeg\n"},
    {"Vih2RowsLongerThanTheConfiguredPicture", Yv12(TRUE, 16, 6, 333667), 10, 6, {0, 0, 10, 6},
     "YUV4MPEG2 W10 H6 F30000:1001 Ip A1:1 C420jpeg\n"},
    {"Vih2RcSourceCutsAnOddWidthWithItsAspect",
     WithSource(Yv12(TRUE, 12, 8, 417084), {2, 2, 9, 8}, 4, 3), 0, 0, {2, 2, 9, 8},
     "YUV4MPEG2 W7 H6 F24000:1001 Ip A8:7 C420jpeg\n"},
    {"TopDownHeight", Yv12(TRUE, 8, -4, 166834), 0, 0, {0, 0, 8, 4},
     "YUV4MPEG2 W8 H4 F60000:1001 Ip A1:1 C420jpeg\n"},
};

class Y4mFileSinkTest : public FileSinkTest {
 protected:
  CComRef<CY4mFileSink> m_pSink;
};

class Y4mFileSinkPictureTest : public Y4mFileSinkTest,
                               public testing::WithParamInterface<PictureCase> {};

TEST_P(Y4mFileSinkPictureTest, WritesTheHeaderThenEachFramesPlanesAsY4mOrdersThem) {
  const PictureCase& c = GetParam();
  ASSERT_EQ(S_OK, CY4mFileSink::Create(m_strPath.c_str(), c.cxConfigured, c.cyConfigured,
                                       &m_pSink));
  const LONG lStride = c.shape.biWidth;
  const LONG lRows = c.shape.biHeight < 0 ? -c.shape.biHeight : c.shape.biHeight;
  // Room for more than a YV12 frame, which takes one and a half times stride by rows: 64 bytes
  // against 48 for 8 x 4.
  ASSERT_TRUE(m_Rig.Connect(VideoType(c.shape), lStride * lRows * 2, m_pSink, m_pSink->InputPin()));
  ASSERT_EQ(S_OK, m_Rig.Run());
  std::vector<BYTE> expected = BytesOf(c.pszHeader);
  // Two frames show that the stream header is written once and the FRAME line before each picture.
  for (int nFrame = 0; nFrame < 2; ++nFrame) {
    FedSample sample;
    sample.bytes = Yv12Buffer(nFrame, lStride, lRows);
    sample.rtStart = nFrame * c.shape.rtAvgTimePerFrame;
    sample.rtStop = sample.rtStart + c.shape.rtAvgTimePerFrame;
    ASSERT_EQ(S_OK, m_Rig.Feeder()->Send(sample));
    const RECT& rc = c.rcPicture;
    const std::vector<BYTE> frame =
        Y4mFrame(nFrame, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    expected.insert(expected.end(), frame.begin(), frame.end());
  }
  ASSERT_EQ(S_OK, m_Rig.Feeder()->SendEndOfStream());
  EXPECT_EQ(S_OK, m_pSink->Outcome());
  ASSERT_EQ(S_OK, m_Rig.Stop());
  const std::vector<BYTE> file = ReadFileBytes(m_strPath);
  const std::string strHeader(c.pszHeader);
  // Guards the iterator below, which would run past the end of a file shorter than the header.
  ASSERT_GE(file.size(), strHeader.size());
  // Compared apart from the planes so that a wrong header shows up as readable text.
  EXPECT_EQ(strHeader, std::string(file.begin(), file.begin() + strHeader.size()));
  EXPECT_EQ(expected, file);
}

INSTANTIATE_TEST_SUITE_P(Pictures, Y4mFileSinkPictureTest, testing::ValuesIn(kPictureCases),
                         NameFromParam());

struct RateCase {
  const char* pszName;
  REFERENCE_TIME rtAvgTimePerFrame;
  ULONGLONG ullNum;
  ULONGLONG ullDen;
};

// Lengths are in units of 100 ns. 30000:1001 lasts 333666.67 units and 30:1 lasts 333333.33, so
// 333667 and 333333 must land on different rates. A length near no known rate is reduced as it
// stands: 10000000 / 6666666 divides by 2 into 5000000:3333333, and 10000000 / 333000 by 1000 into
// 10000:333.
const RateCase kRateCases[] = {
    {"Ntsc30", 333667, 30000, 1001},       {"Ntsc24Rounded", 417084, 24000, 1001},
    {"Ntsc24Truncated", 417083, 24000, 1001}, {"Ntsc60", 166834, 60000, 1001},
    {"Pal25", 400000, 25, 1},              {"Fifty", 200000, 50, 1},
    // Whole rates as asked (a stream made at 30 fps), from either rounding of their lengths.
    {"Thirty", 333333, 30, 1},             {"TwentyFour", 416667, 24, 1},
    {"TwentyFourTruncated", 416666, 24, 1}, {"Sixty", 166667, 60, 1},
    {"Ntsc120", 83417, 120000, 1001},      {"OneAndAHalf", 6666666, 5000000, 3333333},
    {"NoCommonRate", 333000, 10000, 333},
};

class Y4mFrameRateTest : public testing::TestWithParam<RateCase> {};

TEST_P(Y4mFrameRateTest, GivesTheReducedFraction) {
  ULONGLONG ullNum = 0, ullDen = 0;
  ASSERT_TRUE(Y4mFrameRate(GetParam().rtAvgTimePerFrame, &ullNum, &ullDen));
  EXPECT_EQ(GetParam().ullNum, ullNum);
  EXPECT_EQ(GetParam().ullDen, ullDen);
}

INSTANTIATE_TEST_SUITE_P(Rates, Y4mFrameRateTest, testing::ValuesIn(kRateCases), NameFromParam());

TEST(Y4mFrameRateTest, HasNoFractionForAZeroOrNegativeLength) {
  // The sevens show that a refused length leaves both outputs as they were.
  ULONGLONG ullNum = 7, ullDen = 7;
  EXPECT_FALSE(Y4mFrameRate(0, &ullNum, &ullDen));
  EXPECT_FALSE(Y4mFrameRate(-400000, &ullNum, &ullDen));
  EXPECT_EQ(7u, ullNum);
  EXPECT_EQ(7u, ullDen);
}

struct RefusedVideo {
  const char* pszName;
  VideoShape shape;
  LONG cxConfigured;
  LONG cyConfigured;
};



// Each row departs from an accepted shape in one respect. Cut takes a single byte, leaving the
// block just short of its header. The source from 2 to 10 is only as wide as the 8-pixel row, but
// its offset carries it past the end. A left edge at 1 would split a pair of pixels that share one
// chroma sample.
const RefusedVideo kRefusedVideo[] = {
    {"Nv12", WithSubtype(Yv12(TRUE, 8, 4), MEDIASUBTYPE_NV12), 0, 0},
    {"Vih1BlockShorterThanItsHeader", Cut(Yv12(FALSE, 8, 4), 1), 0, 0},
    {"Vih2BlockShorterThanItsHeader", Cut(Yv12(TRUE, 8, 4), 1), 0, 0},
    {"OddRowLength", Yv12(TRUE, 7, 4), 0, 0},
    {"OddRowCount", Yv12(TRUE, 8, 5), 0, 0},
    {"NoRows", Yv12(TRUE, 8, 0), 0, 0},
    {"NoFrameRate", Yv12(TRUE, 8, 4, 0), 0, 0},
    {"ConfiguredPictureWiderThanTheRows", Yv12(TRUE, 8, 4), 10, 4},
    {"ConfiguredPictureTallerThanTheRows", Yv12(TRUE, 8, 4), 8, 6},
    {"SourceBeyondTheBuffer", WithSource(Yv12(TRUE, 8, 4), {2, 0, 10, 4}), 0, 0},
    {"SourceAtAnOddColumn", WithSource(Yv12(TRUE, 8, 4), {1, 0, 7, 4}), 0, 0},
};

class Y4mFileSinkRefusalTest : public Y4mFileSinkTest,
                               public testing::WithParamInterface<RefusedVideo> {};

TEST_P(Y4mFileSinkRefusalTest, RefusesTheType) {
  const RefusedVideo& c = GetParam();
  ASSERT_EQ(S_OK, CY4mFileSink::Create(m_strPath.c_str(), c.cxConfigured, c.cyConfigured,
                                       &m_pSink));
  const CMediaType mt = VideoType(c.shape);
  EXPECT_EQ(S_FALSE, m_pSink->InputPin()->QueryAccept(&mt));
  CComRef<CSampleFeeder> pFeeder;
  ASSERT_EQ(S_OK, CSampleFeeder::Create(mt, 4096, &pFeeder));
  // The type must fail in a real connection as well as when the pin is merely asked.
  EXPECT_TRUE(FAILED(pFeeder->OutputPin()->Connect(m_pSink->InputPin(), &mt)));
}

INSTANTIATE_TEST_SUITE_P(Types, Y4mFileSinkRefusalTest, testing::ValuesIn(kRefusedVideo),
                         NameFromParam());

TEST_F(Y4mFileSinkTest, ASampleShorterThanItsPlanesLosesTheFile) {
  ASSERT_EQ(S_OK, CY4mFileSink::Create(m_strPath.c_str(), 0, 0, &m_pSink));
  ASSERT_TRUE(m_Rig.Connect(VideoType(Yv12(TRUE, 8, 4)), 4096, m_pSink, m_pSink->InputPin()));
  ASSERT_EQ(S_OK, m_Rig.Run());
  FedSample sample;
  sample.bytes = Yv12Buffer(0, 8, 4);
  // A whole 8 x 4 frame is 48 bytes, so at 47 only the last Cb sample is missing. The buffer
  // itself holds 4096; it is the sample's length that falls short.
  sample.bytes.pop_back();
  EXPECT_EQ(E_INVALIDARG, m_Rig.Feeder()->Send(sample));
  // The same code must still be reported once the stream has ended: the end does not turn a failed
  // file into a finished one.
  EXPECT_TRUE(m_Rig.EndExpectingNoFile(m_pSink, E_INVALIDARG));
}

}  // namespace
