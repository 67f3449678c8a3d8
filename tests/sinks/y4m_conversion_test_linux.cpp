// The Y4M sink on Linux converts packed and RGB pictures into I420 (BT.601, limited range): the
// planes read back hold the picture's colours, in the picture's row order whichever way the
// buffer stores its rows, cut from rows longer than the picture.
#include "tools/sinks/y4m_file_sink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/sinks/sink_test_rig.h"
#include "tests/sinks/video_types.h"
#include "tests/support/param_name.h"

namespace {

struct Colour {
  BYTE r, g, b;
};

// Limited-range BT.601 values of the colours the cases paint.
struct Expected {
  int nY, nCb, nCr;
};

const Colour kRed = {255, 0, 0};
const Colour kBlue = {0, 0, 255};
const Expected kRedYcc = {82, 90, 240};
const Expected kBlueYcc = {41, 240, 110};
const int kTolerance = 2;  // rounding and the chroma filter

struct ConversionCase {
  const char* pszName;
  VideoShape shape;
  LONG cx, cy;  // the configured picture, 0 x 0 for the whole buffer
  // Fills the buffer of one frame.
  std::vector<BYTE> (*fill)(const VideoShape& shape);
  // The value a plane's sample must have (-1: not looked at, near a colour edge).
  int (*expectY)(LONG x, LONG y);
  int (*expectCb)(LONG x, LONG y);
  int (*expectCr)(LONG x, LONG y);
};

LONG RowsOf(const VideoShape& shape) { return std::abs(shape.biHeight); }

// YUY2 rows 12 pixels long: Y rises along and down the picture, Cb 90 and Cr 200 everywhere.
std::vector<BYTE> FillYuy2(const VideoShape& shape) {
  std::vector<BYTE> bytes;
  for (LONG y = 0; y < RowsOf(shape); ++y) {
    for (LONG x = 0; x < shape.biWidth; x += 2) {
      bytes.insert(bytes.end(), {static_cast<BYTE>(30 + y * 20 + x), 90,
                                 static_cast<BYTE>(30 + y * 20 + x + 1), 200});
    }
  }
  return bytes;
}

// An RGB picture whose top half is red and bottom half blue, stored bottom-up when biHeight is
// positive; rows padded to a DWORD, the padding a colour of its own.
std::vector<BYTE> FillRgbHalves(const VideoShape& shape) {
  const LONG cbPixel = shape.subtype == MEDIASUBTYPE_RGB32 ? 4 : 3;
  const LONG cbRow = (shape.biWidth * cbPixel + 3) & ~3;
  const LONG cRows = RowsOf(shape);
  std::vector<BYTE> bytes(static_cast<size_t>(cbRow) * cRows, 0xEE);
  for (LONG y = 0; y < cRows; ++y) {
    const LONG lMemoryRow = shape.biHeight > 0 ? cRows - 1 - y : y;
    const Colour& c = y < cRows / 2 ? kRed : kBlue;
    for (LONG x = 0; x < shape.biWidth; ++x) {
      BYTE* p = &bytes[static_cast<size_t>(lMemoryRow) * cbRow + x * cbPixel];
      p[0] = c.b;
      p[1] = c.g;
      p[2] = c.r;
      if (cbPixel == 4) p[3] = 0;
    }
  }
  return bytes;
}

int Yuy2Luma(LONG x, LONG y) { return 30 + y * 20 + x; }
int Cb90(LONG, LONG) { return 90; }
int Cr200(LONG, LONG) { return 200; }
// Eight rows: red above row 4, blue from it; chroma rows 1 and 2 straddle the edge.
int HalvesLuma(LONG, LONG y) { return y < 4 ? kRedYcc.nY : kBlueYcc.nY; }
int HalvesCb(LONG, LONG y) { return y == 0 ? kRedYcc.nCb : y == 3 ? kBlueYcc.nCb : -1; }
int HalvesCr(LONG, LONG y) { return y == 0 ? kRedYcc.nCr : y == 3 ? kBlueYcc.nCr : -1; }

VideoShape Shape(const GUID& subtype, LONG biWidth, LONG biHeight) {
  return WithSubtype(Yv12(TRUE, biWidth, biHeight), subtype);
}

const ConversionCase kConversionCases[] = {
    {"Yuy2RowsLongerThanThePicture", Shape(MEDIASUBTYPE_YUY2, 12, 4), 8, 4, FillYuy2, Yuy2Luma,
     Cb90, Cr200},
    {"Rgb32BottomUp", Shape(MEDIASUBTYPE_RGB32, 8, 8), 0, 0, FillRgbHalves, HalvesLuma, HalvesCb,
     HalvesCr},
    {"Rgb32TopDown", Shape(MEDIASUBTYPE_RGB32, 8, -8), 0, 0, FillRgbHalves, HalvesLuma, HalvesCb,
     HalvesCr},
    // Six pixels: chroma rows of three, narrower than the library's blocks.
    {"Rgb24TopDownX6", Shape(MEDIASUBTYPE_RGB24, 6, -8), 0, 0, FillRgbHalves, HalvesLuma,
     HalvesCb, HalvesCr},
    {"Rgb24PaddedRowsBottomUp", Shape(MEDIASUBTYPE_RGB24, 6, 8), 0, 0, FillRgbHalves, HalvesLuma,
     HalvesCb, HalvesCr},
};

class Y4mConversionTest : public FileSinkTest,
                          public testing::WithParamInterface<ConversionCase> {};

// Compares a plane of cx x cy samples at pb with what the case expects, within kTolerance.
void ExpectPlane(const char* pszPlane, const BYTE* pb, LONG cx, LONG cy,
                 int (*expect)(LONG, LONG)) {
  for (LONG y = 0; y < cy; ++y) {
    for (LONG x = 0; x < cx; ++x) {
      const int nExpected = expect(x, y);
      if (nExpected < 0) continue;
      EXPECT_NEAR(nExpected, pb[y * cx + x], kTolerance) << pszPlane << " at " << x << "," << y;
    }
  }
}

TEST_P(Y4mConversionTest, WritesThePicturesColoursAsI420) {
  const ConversionCase& c = GetParam();
  CComRef<CY4mFileSink> pSink;
  ASSERT_EQ(S_OK, CY4mFileSink::Create(m_strPath.c_str(), c.cx, c.cy, &pSink));
  FedSample sample;
  sample.bytes = c.fill(c.shape);
  sample.rtStop = c.shape.rtAvgTimePerFrame;
  ASSERT_TRUE(m_Rig.Connect(VideoType(c.shape), static_cast<LONG>(sample.bytes.size()), pSink,
                            pSink->InputPin()));
  ASSERT_EQ(S_OK, m_Rig.Run());
  ASSERT_EQ(S_OK, m_Rig.Feeder()->Send(sample));
  ASSERT_EQ(S_OK, m_Rig.Feeder()->SendEndOfStream());
  ASSERT_EQ(S_OK, pSink->Outcome());
  ASSERT_EQ(S_OK, m_Rig.Stop());

  const LONG cx = c.cx > 0 ? c.cx : c.shape.biWidth;
  const LONG cy = c.cy > 0 ? c.cy : RowsOf(c.shape);
  const std::vector<BYTE> file = ReadFileBytes(m_strPath);
  const std::string strText(file.begin(), file.end());
  const std::string strHeader = "YUV4MPEG2 W" + std::to_string(cx) + " H" + std::to_string(cy) +
                                " F25:1 Ip A1:1 C420jpeg\nFRAME\n";
  ASSERT_EQ(0u, strText.find(strHeader));
  const LONG cxChroma = (cx + 1) / 2, cyChroma = (cy + 1) / 2;
  ASSERT_EQ(strHeader.size() + cx * cy + 2 * cxChroma * cyChroma, file.size());
  const BYTE* pbY = file.data() + strHeader.size();
  const BYTE* pbCb = pbY + cx * cy;
  const BYTE* pbCr = pbCb + cxChroma * cyChroma;
  ExpectPlane("Y", pbY, cx, cy, c.expectY);
  ExpectPlane("Cb", pbCb, cxChroma, cyChroma, c.expectCb);
  ExpectPlane("Cr", pbCr, cxChroma, cyChroma, c.expectCr);
}

INSTANTIATE_TEST_SUITE_P(Types, Y4mConversionTest, testing::ValuesIn(kConversionCases),
                         NameFromParam());

}  // namespace
