// The time coded in the reference host's frames, read back after every conversion, scaling, row
// length and row order the filter's video pins ask for.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quenVantrel.h"
#include "tests/reference_host/frame_copy.h"
#include "tests/support/sample_hash.h"
#include "tools/reference_host/frame_layout.h"
#include "tools/reference_host/reference_timeline.h"
#include "tools/reference_host/time_code_pattern.h"

namespace {

const int kTimelineMs = 3600000;
const int kFetchMs = 123440;  // frame 3086 of 25 fps: a fetch by milliseconds gives that frame

const char* FormatName(int nPixelFormat) {
  switch (nPixelFormat) {
    case HostPixelFormat::RGB24: return "RGB24";
    case HostPixelFormat::RGB32: return "RGB32";
    case HostPixelFormat::YV12: return "YV12";
    case HostPixelFormat::YUY2: return "YUY2";
    default: return "unknown";
  }
}

const int kFormats[] = {HostPixelFormat::RGB24, HostPixelFormat::RGB32, HostPixelFormat::YV12,
                        HostPixelFormat::YUY2};

// One frame's road through a video pin: fetched at a size in its stream's native format, then
// (as CopyFrameToSample does) resized when the size differs, set to the sample's format, in the
// export form also converted, and copied at a row length with a flag.
struct CopyCase {
  // Serves as the test's name in googletest, so it must be unique and hold only letters, digits
  // and underscores.
  std::string sName;
  int nNativeFormat;
  int nFetchWidth, nFetchHeight;
  int nFormat;
  int nWidth, nHeight;
  int cbPad;   // row length beyond the row's bytes
  int nFlag;
  bool bExportForm;
};

// Builds 64 cases: 32 from the format pairs, 16 from the sizes and 16 from the resizes.
std::vector<CopyCase> CopyCases() {
  std::vector<CopyCase> cases;
  auto add = [&](int nNative, int nFetchW, int nFetchH, int nFormat, int nW, int nH, int cbPad,
                 int nFlag, bool bExport) {
    // Every field goes into the name, which keeps cases apart, as in
    // RGB32_320x240_to_YV12_320x240_pad0_flag1_live. A negative padding would put a minus sign
    // into it, which googletest does not accept.
    std::string sName = std::string(FormatName(nNative)) + "_" + std::to_string(nFetchW) + "x" +
                        std::to_string(nFetchH) + "_to_" + FormatName(nFormat) + "_" +
                        std::to_string(nW) + "x" + std::to_string(nH) + "_pad" +
                        std::to_string(cbPad) + "_flag" + std::to_string(nFlag) +
                        (bExport ? "_export" : "_live");
    cases.push_back({sName, nNative, nFetchW, nFetchH, nFormat, nW, nH, cbPad, nFlag, bExport});
  };
  // Every pair of formats, both row orders, both forms of the copy.
  for (int nNative : kFormats) {
    for (int nFormat : kFormats) {
      // The live form has tight rows and flag 1, the export form padded rows and flag 0, so each
      // pair of formats meets both flags in two cases instead of four.
      add(nNative, 320, 240, nFormat, 320, 240, 0, 1, false);
      add(nNative, 320, 240, nFormat, 320, 240, 64, 0, true);
    }
  }
  // Sizes, with wider rows than the frame (a renderer's stride).
  for (int nFormat : kFormats) {
    // Fetch size and sample size agree in this group, so Resize is not called.
    add(HostPixelFormat::RGB32, 64, 48, nFormat, 64, 48, 0, 1, false);
    add(HostPixelFormat::RGB32, 176, 144, nFormat, 176, 144, 16, 0, true);
    add(HostPixelFormat::YUY2, 720, 576, nFormat, 720, 576, 1024, 1, false);
    add(HostPixelFormat::YV12, 1920, 1080, nFormat, 1920, 1080, 128, 0, true);
  }
  // Resize: up, down by four and by ten, to another aspect.
  for (int nFormat : kFormats) {
    add(HostPixelFormat::RGB32, 640, 480, nFormat, 1280, 720, 0, 1, false);
    add(HostPixelFormat::YUY2, 640, 480, nFormat, 160, 120, 0, 0, false);
    add(HostPixelFormat::RGB24, 640, 480, nFormat, 64, 48, 8, 1, false);
    // Only the width changes here, 640 to 720, which stretches the picture sideways.
    add(HostPixelFormat::YV12, 640, 480, nFormat, 720, 480, 32, 0, false);
  }
  return cases;
}

class FrameTimeCopyTest : public testing::TestWithParam<CopyCase> {};

TEST_P(FrameTimeCopyTest, DecodesTheFetchTime) {
  const CopyCase& c = GetParam();
  CReferenceTimeline timeline(kTimelineMs);
  ASSERT_EQ(S_OK, timeline.AddVideoStream(ReferenceVideoFormat{
                      c.nFetchWidth, c.nFetchHeight, 25.0, 0, 0, c.nNativeFormat}));

  {
    // The inner scope releases the frame before the outstanding references are counted below.
    CHostRef<ISourceFrame> frame;
    ASSERT_EQ(S_OK, timeline.GetVideoFrame(0, kFetchMs, &frame, c.nFetchWidth, c.nFetchHeight));
    ASSERT_TRUE(frame);
    FrameInfo info = {};
    info.cbSize = sizeof info;
    ASSERT_EQ(S_OK, frame->GetFrameInfo(&info));
    EXPECT_EQ(c.nFetchWidth, info.nWidth);
    EXPECT_EQ(c.nFetchHeight, info.nHeight);
    EXPECT_EQ(c.nNativeFormat, info.nPixelFormat);
    // The size is changed while the frame is still in its native format, so a new size must suit
    // that format as well as the sample's. The info was read before this step, and its pixel
    // format still holds afterwards because Resize keeps the format.
    if (info.nWidth != c.nWidth || info.nHeight != c.nHeight) {
      ASSERT_EQ(S_OK, frame->Resize(c.nWidth, c.nHeight, 1, 1));
    }
    if (info.nPixelFormat != c.nFormat) {
      ASSERT_EQ(S_OK, frame->SetPixelFormat(c.nFormat));
      if (c.bExportForm) {
        ASSERT_EQ(S_OK, frame->Convert());
      }
    }
    // An RGB32 row of 176 pixels with a padding of 16 gives 704 + 16 = 720 bytes.
    const int cbStride = HostFrameRowBytes(c.nFormat, c.nWidth) + c.cbPad;
    // The expected time is the fetch time itself, 123457 ms or 1234570000 units, not the start of
    // the frame interval around it.
    EXPECT_TRUE(CopiesTime(frame.Get(), c.nFormat, c.nWidth, c.nHeight, cbStride, c.nFlag,
                           VtMsToRefTime(kFetchMs)));
  }
  EXPECT_EQ(0, timeline.OutstandingReferences());
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameTimeCopyTest, testing::ValuesIn(CopyCases()),
                         [](const testing::TestParamInfo<CopyCase>& info) {
                           return info.param.sName;
                         });

class FrameTimeTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, m_timeline.AddVideoStream(ReferenceVideoFormat{320, 240}));
  }
  CHostRef<ISourceFrame> Fetch(int nMs) {
    CHostRef<ISourceFrame> frame;
    // googletest's ASSERT macros need a function that returns void, so a failed fetch is only
    // recorded here and the caller may receive an empty reference.
    EXPECT_EQ(S_OK, m_timeline.GetVideoFrame(0, nMs, &frame, 320, 240));
    return frame;
  }
  CReferenceTimeline m_timeline{kTimelineMs};
};

TEST_F(FrameTimeTest, RgbRowsReadInTheOtherOrderAreRefused) {
  for (int nFormat : {HostPixelFormat::RGB24, HostPixelFormat::RGB32}) {
    SCOPED_TRACE(FormatName(nFormat));
    CHostRef<ISourceFrame> frame = Fetch(kFetchMs);
    ASSERT_EQ(S_OK, frame->SetPixelFormat(nFormat));
    const int cbStride = HostFrameRowBytes(nFormat, 320);
    const CopiedFrame bottomUp = CopyFrame(frame.Get(), nFormat, 320, 240, cbStride, 0);
    ASSERT_EQ(S_OK, bottomUp.hrCopy);
    REFERENCE_TIME rt = -1;
    // The rows were copied with flag 0, so reading them with flag 1 turns the picture upside down.
    // The decoder has to refuse it and not report a wrong time.
    EXPECT_EQ(E_FAIL, DecodeFrameTime(bottomUp.buffer.data(), bottomUp.buffer.size(), nFormat, 320,
                                      240, cbStride, 1, &rt));
    EXPECT_EQ(S_OK, DecodeFrameTime(bottomUp.buffer.data(), bottomUp.buffer.size(), nFormat, 320,
                                    240, cbStride, 0, &rt));
    EXPECT_EQ(VtMsToRefTime(kFetchMs), rt);
  }
}

TEST_F(FrameTimeTest, YuvRowsAreTopDownWhateverTheFlag) {
  for (int nFormat : {HostPixelFormat::YV12, HostPixelFormat::YUY2}) {
    SCOPED_TRACE(FormatName(nFormat));
    CHostRef<ISourceFrame> frame = Fetch(kFetchMs);
    ASSERT_EQ(S_OK, frame->SetPixelFormat(nFormat));
    const int cbStride = HostFrameRowBytes(nFormat, 320);
    const CopiedFrame flag0 = CopyFrame(frame.Get(), nFormat, 320, 240, cbStride, 0);
    const CopiedFrame flag1 = CopyFrame(frame.Get(), nFormat, 320, 240, cbStride, 1);
    ASSERT_EQ(S_OK, flag0.hrCopy);
    ASSERT_EQ(S_OK, flag1.hrCopy);
    // Whole buffers are compared, chroma included, so the flag may not change a single byte.
    EXPECT_EQ(flag0.buffer, flag1.buffer);
  }
}

// Any instant a time-exact fetch asks for is the one its pixels carry.
TEST_F(FrameTimeTest, EveryFrameCarriesItsOwnTime) {
  m_timeline.SetFaces(ReferenceFaces{false, false, true, false});
  CHostRef<IFrameSourceEx> frameSource;
  ASSERT_EQ(S_OK, HostQueryInterface(&m_timeline, frameSource));
  for (int nMs : {0, 1, 40, 999, 59999, kTimelineMs - 1}) {
    SCOPED_TRACE(nMs);
    CHostRef<ISourceFrame> frame;
    ASSERT_EQ(S_OK, frameSource->GetFrameAtTime(0, VtMsToRefTime(nMs), &frame, 320, 240));
    EXPECT_TRUE(CopiesTime(frame.Get(), HostPixelFormat::RGB32, 320, 240, 1280, 1,
                           VtMsToRefTime(nMs)));
  }
}

TEST(FrameTimeCode, TimesUpToTheLastOneTheCodeHolds) {
  // 30 hours and a half: the longest timeline whose every frame time the code can carry.
  const int nTimelineMs = static_cast<int>(kMaxTimeCode / 10000) + 1;
  CReferenceTimeline timeline(nTimelineMs);
  ASSERT_EQ(S_OK, timeline.AddVideoStream(ReferenceVideoFormat{}));
  ReferenceFaces faces;
  // GetVideoFrame takes whole milliseconds, so single units of 100 ns can be asked for only
  // through this optional face, which has to be switched on first.
  faces.bFrameSourceEx = true;
  timeline.SetFaces(faces);
  CHostRef<IFrameSourceEx> frameSource;
  ASSERT_EQ(S_OK, HostQueryInterface(&timeline, frameSource));
  for (REFERENCE_TIME rt : {REFERENCE_TIME{0}, REFERENCE_TIME{1}, kMaxTimeCode}) {
    SCOPED_TRACE(rt);
    CHostRef<ISourceFrame> frame;
    ASSERT_EQ(S_OK, frameSource->GetFrameAtTime(0, rt, &frame, 320, 240));
    EXPECT_TRUE(CopiesTime(frame.Get(), HostPixelFormat::RGB32, 320, 240, 1280, 1, rt));
  }
  CHostRef<ISourceFrame> frame;
  // One unit more no longer fits the code, and the fetch is refused instead of giving a frame with
  // a wrong time.
  EXPECT_EQ(E_INVALIDARG, frameSource->GetFrameAtTime(0, kMaxTimeCode + 1, &frame, 320, 240));
  EXPECT_FALSE(frame);
}

// The whole picture, byte for byte, on every target: the digest of a buffer preset to 0xCD
// (the row padding and the bytes past the layout included, which the drawing must not touch).
// The YUY2 sizes take in a single pair, a bar that starts on a pair's right pixel (322 wide,
// 1920 wide) and odd heights and row lengths; the digests are those of the first drawing.
TEST(FramePicture, EveryFormatDrawsTheSameBytes) {
  struct PictureCase {
    int nFormat, nWidth, nHeight, cbPad, nFlag;
    REFERENCE_TIME rtTime;
    unsigned long long ullDigest;
  };
  const PictureCase kCases[] = {
      {HostPixelFormat::YUY2, 2, 2, 0, 0, 0, 0x37471c920ca1d477ull},
      {HostPixelFormat::YUY2, 16, 16, 0, 0, 400000, 0x507ddb3887083495ull},
      {HostPixelFormat::YUY2, 322, 241, 17, 0, 987654321, 0xb806e018a678147dull},
      {HostPixelFormat::YUY2, 1920, 1080, 0, 1, 12345678, 0x4741e85c971c59a7ull},
      {HostPixelFormat::YV12, 16, 16, 2, 0, 400000, 0x5eb31f2ffb3efd73ull},
      {HostPixelFormat::YV12, 1920, 1080, 0, 0, 12345678, 0xf88044b2520d139full},
      {HostPixelFormat::RGB32, 17, 9, 4, 0, 19999999, 0x610c7eb0649a0eb6ull},
      {HostPixelFormat::RGB24, 33, 21, 1, 1, kMaxTimeCode, 0x4fe73112689ed50cull},
  };
  for (const PictureCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << FormatName(c.nFormat) << " " << c.nWidth << "x"
                                    << c.nHeight << " pad " << c.cbPad << " flag " << c.nFlag);
    const int cbStride = HostFrameRowBytes(c.nFormat, c.nWidth) + c.cbPad;
    HostFrameLayout layout = {};
    ASSERT_EQ(S_OK, GetHostFrameLayout(c.nFormat, c.nWidth, c.nHeight, cbStride, &layout));
    std::vector<BYTE> buffer(layout.cbSpan + 16, 0xCD);
    ASSERT_EQ(S_OK, DrawTestPicture(c.rtTime, c.nFormat, c.nWidth, c.nHeight, buffer.data(),
                                    cbStride, c.nFlag));
    const unsigned long long ullDigest = Fnv1a64(buffer.data(), buffer.size());
    EXPECT_EQ(c.ullDigest, ullDigest) << std::hex << ullDigest;
  }
}

TEST(FrameTimeCode, PlainPicturesAndShortBuffersAreRefused) {
  struct Plain {
    const char* pszName;
    BYTE bValue;
  };
  const int cbStride = 320 * 4;
  std::vector<BYTE> buffer(static_cast<size_t>(cbStride) * 240);
  REFERENCE_TIME rt = -1;
  for (const Plain& plain : {Plain{"black", 0x00}, Plain{"white", 0xFF}, Plain{"grey", 0x80}}) {
    SCOPED_TRACE(plain.pszName);
    // A uniform picture of the right size passes the argument checks, so E_FAIL here means that no
    // code was found in it.
    buffer.assign(buffer.size(), plain.bValue);
    EXPECT_EQ(E_FAIL, DecodeFrameTime(buffer.data(), buffer.size(), HostPixelFormat::RGB32, 320,
                                      240, cbStride, 1, &rt));
  }
  // From here on each call spoils one argument of an otherwise valid one. The buffer is still
  // grey, so E_INVALIDARG instead of E_FAIL shows that the arguments are checked before the pixels
  // are read.
  EXPECT_EQ(E_INVALIDARG, DecodeFrameTime(buffer.data(), buffer.size() - 1,
                                          HostPixelFormat::RGB32, 320, 240, cbStride, 1, &rt));
  EXPECT_EQ(E_INVALIDARG, DecodeFrameTime(buffer.data(), buffer.size(), HostPixelFormat::RGB32,
                                          320, 240, cbStride - 1, 1, &rt));
  EXPECT_EQ(E_INVALIDARG, DecodeFrameTime(buffer.data(), buffer.size(), 3, 320, 240, cbStride, 1,
                                          &rt));
  EXPECT_EQ(E_INVALIDARG, DecodeFrameTime(buffer.data(), buffer.size(), HostPixelFormat::RGB32,
                                          kMinDecodableWidth - 1, 240, cbStride, 1, &rt));
  EXPECT_EQ(E_POINTER, DecodeFrameTime(nullptr, buffer.size(), HostPixelFormat::RGB32, 320, 240,
                                       cbStride, 1, &rt));
}

}  // namespace

namespace {

// Plain ints, so that the conversion sums can go below 0 or above 255 before they are clamped.
struct Rgb {
  int r, g, b;
};

int Clamp255(int n) { return n < 0 ? 0 : n > 255 ? 255 : n; }

// The colour of pixel (x, y) of a frame laid out as CopyTo writes it.
Rgb PixelAt(const std::vector<BYTE>& buffer, int nPixelFormat, int nWidth, int nHeight,
            int cbStride, int nFlag, int x, int y) {
  HostFrameLayout layout = {};
  EXPECT_EQ(S_OK, GetHostFrameLayout(nPixelFormat, nWidth, nHeight, cbStride, &layout));
  // Bottom-up rows are counted from the other end: y = 180 of 240 is stored as row 59.
  const int nRow = HostRowsTopDown(nPixelFormat, nFlag) ? y : nHeight - 1 - y;
  const BYTE* pbRow = buffer.data() + static_cast<size_t>(cbStride) * nRow;
  int nY = 0, nU = 0, nV = 0;
  switch (nPixelFormat) {
    case HostPixelFormat::RGB24:
      // The bytes of a pixel are stored blue, green, red, hence the falling offsets.
      return {pbRow[3 * x + 2], pbRow[3 * x + 1], pbRow[3 * x]};
    case HostPixelFormat::RGB32:
      return {pbRow[4 * x + 2], pbRow[4 * x + 1], pbRow[4 * x]};
    case HostPixelFormat::YUY2:
      // Two pixels share four bytes, Y U Y V. For x = 8 the luma is byte 16, U is byte 17 and V
      // byte 19.
      nY = pbRow[2 * x];
      nU = pbRow[4 * (x / 2) + 1];
      nV = pbRow[4 * (x / 2) + 3];
      break;
    case HostPixelFormat::YV12: {
      nY = pbRow[x];
      // In YV12 the V plane comes before the U plane, each with half the rows and columns. Pixel
      // (8, 180) takes its chroma from row 90, column 4.
      const HostFramePlane& v = layout.aPlanes[1];
      const HostFramePlane& u = layout.aPlanes[2];
      nV = buffer[v.cbOffset + static_cast<size_t>(v.cbStride) * (y / 2) + x / 2];
      nU = buffer[u.cbOffset + static_cast<size_t>(u.cbStride) * (y / 2) + x / 2];
      break;
    }
  }
  // Integer form of the BT.601 conversion for luma 16 to 235, scaled by 256, where the added 128
  // rounds. Yellow with Y 210, U 16, V 146 gives c = 57812, d = -112, e = 18, and so red 255,
  // green 255, blue 0.
  const int c = 298 * (nY - 16), d = nU - 128, e = nV - 128;
  return {Clamp255((c + 409 * e + 128) >> 8), Clamp255((c - 100 * d - 208 * e + 128) >> 8),
          Clamp255((c + 516 * d + 128) >> 8)};
}

// At time 0 the moving bar, yellow, stands at the left edge below the code: a converter that
// swaps the chroma planes or the colour channels turns it another colour.
TEST(FrameColours, TheYellowBarStaysYellowThroughEveryConversion) {
  for (int nNative : kFormats) {
    for (int nFormat : kFormats) {
      SCOPED_TRACE(testing::Message() << FormatName(nNative) << " to " << FormatName(nFormat));
      CReferenceTimeline timeline(1000);
      ASSERT_EQ(S_OK,
                timeline.AddVideoStream(ReferenceVideoFormat{320, 240, 25.0, 0, 0, nNative}));
      CHostRef<ISourceFrame> frame;
      ASSERT_EQ(S_OK, timeline.GetVideoFrame(0, 0, &frame, 320, 240));
      ASSERT_EQ(S_OK, frame->SetPixelFormat(nFormat));
      const int cbStride = HostFrameRowBytes(nFormat, 320);
      const CopiedFrame copy = CopyFrame(frame.Get(), nFormat, 320, 240, cbStride, 0);
      ASSERT_EQ(S_OK, copy.hrCopy);
      // Pixel (8, 180) lies inside the bar. The flag passed here must be the one given to
      // CopyFrame, or the row would be taken from the other half of the picture.
      const Rgb bar = PixelAt(copy.buffer, nFormat, 320, 240, cbStride, 0, 8, 180);
      // The bounds leave room for rounding but not for a swap. Exchanging U and V in that yellow
      // brings red down to about 47, and exchanging red and blue makes the bar cyan.
      EXPECT_GT(bar.r, 200);
      EXPECT_GT(bar.g, 200);
      EXPECT_LT(bar.b, 60);
    }
  }
}

}  // namespace
