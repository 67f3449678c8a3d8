/*
 * Turns a video media type into the picture geometry, frame rate and pixel aspect that a Y4M
 * stream needs, and copies rows between buffers of different strides. DescribeY4mLayout does the
 * main work: it maps the subtype to a source kind, reads the format block through ReadVideoFormat,
 * then works out row length, crop, rate and aspect. It builds a local layout and hands it over
 * only after every check has passed, so a refused type leaves the caller's layout untouched.
 * BufferBytes and FrameBytes multiply in LONG and rely on the side limit enforced there.
 */
#include "tools/sinks/y4m_layout.h"

#include <dvdmedia.h>

#include <cstring>

namespace {

// Euclid's algorithm. The result is nonzero when either argument is, so callers may divide by it.
ULONGLONG Gcd(ULONGLONG a, ULONGLONG b) {
  while (b != 0) {
    const ULONGLONG r = a % b;
    a = b;
    b = r;
  }
  return a;
}

// The header parts a YV12 type carries, wherever its format block keeps them.
struct VideoFormat {
  // Points into the media type's own format block, so it is valid only while that block lives.
  const BITMAPINFOHEADER* pbmi = NULL;
  RECT rcSource = {};
  REFERENCE_TIME rtAvgTimePerFrame = 0;
  DWORD dwPictAspectX = 0;  // 0: the type gives no picture aspect
  DWORD dwPictAspectY = 0;
};

BOOL ReadVideoFormat(const CMediaType& mt, VideoFormat* pFormat) {
  if (mt.Format() == NULL) return FALSE;
  // The length is tested before the cast, so a short block is refused rather than read past its
  // end.
  if (*mt.FormatType() == FORMAT_VideoInfo && mt.FormatLength() >= sizeof(VIDEOINFOHEADER)) {
    const VIDEOINFOHEADER* pvih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format());
    pFormat->pbmi = &pvih->bmiHeader;
    pFormat->rcSource = pvih->rcSource;
    pFormat->rtAvgTimePerFrame = pvih->AvgTimePerFrame;
    return TRUE;
  }
  if (*mt.FormatType() == FORMAT_VideoInfo2 && mt.FormatLength() >= sizeof(VIDEOINFOHEADER2)) {
    const VIDEOINFOHEADER2* pvih = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.Format());
    pFormat->pbmi = &pvih->bmiHeader;
    pFormat->rcSource = pvih->rcSource;
    pFormat->rtAvgTimePerFrame = pvih->AvgTimePerFrame;
    pFormat->dwPictAspectX = pvih->dwPictAspectRatioX;
    pFormat->dwPictAspectY = pvih->dwPictAspectRatioY;
    return TRUE;
  }
  return FALSE;
}

BOOL SourceOf(const GUID& subtype, Y4mSource* peSource) {
  struct Named {
    const GUID* pSubtype;
    Y4mSource eSource;
  };
  // A subtype added here also needs a case in DescribeY4mLayout's switch, which sets its row
  // length.
  static const Named kSources[] = {{&MEDIASUBTYPE_YV12, Y4mSource::Yv12},
                                   {&MEDIASUBTYPE_YUY2, Y4mSource::Yuy2},
                                   {&MEDIASUBTYPE_RGB32, Y4mSource::Rgb32},
                                   {&MEDIASUBTYPE_RGB24, Y4mSource::Rgb24}};
  for (const Named& named : kSources) {
    if (*named.pSubtype == subtype) {
      *peSource = named.eSource;
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

LONG Y4mLayout::BufferBytes() const {
  // YV12 adds two quarter-size chroma planes to the luma: 640 x 480 gives 307200 / 2 * 3 = 460800.
  return eSource == Y4mSource::Yv12 ? lRowBytes * lRows / 2 * 3 : lRowBytes * lRows;
}

LONG Y4mLayout::FrameBytes() const {
  // Chroma sides round up for odd pictures: 5 x 3 takes 15 + 2 * 3 * 2 = 27 bytes.
  return lWidth * lHeight + 2 * ((lWidth + 1) / 2) * ((lHeight + 1) / 2);
}

namespace {

// Whether a source would give rtLength for a frame of ullDen / ullNum seconds: 10^7 x that,
// rounded or truncated.
bool IsLengthOf(REFERENCE_TIME rtLength, ULONGLONG ullNum, ULONGLONG ullDen) {
  // A frame longer than two seconds rounds to a rate of 0, which must not reach the divisions
  // below.
  if (ullNum == 0) return false;
  const ULONGLONG ullTicks = 10000000ULL * ullDen;
  const ULONGLONG ullTruncated = ullTicks / ullNum;
  const ULONGLONG ullRounded = (ullTicks + ullNum / 2) / ullNum;
  const ULONGLONG ullLength = static_cast<ULONGLONG>(rtLength);
  return ullLength == ullTruncated || ullLength == ullRounded;
}

}  // namespace

BOOL Y4mFrameRate(REFERENCE_TIME rtAvgTimePerFrame, ULONGLONG* pullNum, ULONGLONG* pullDen) {
  if (rtAvgTimePerFrame <= 0) return FALSE;
  // A whole rate (30 for 333333), then an NTSC one (30000:1001 for 333667 or 333666): the rate
  // the stream was made at, not the fraction its rounded length reduces to.
  const ULONGLONG ullLength = static_cast<ULONGLONG>(rtAvgTimePerFrame);
  // Nearest whole rate: 333333 gives 30, which IsLengthOf then confirms.
  const ULONGLONG ullWhole = (10000000ULL + ullLength / 2) / ullLength;
  if (IsLengthOf(rtAvgTimePerFrame, ullWhole, 1)) {
    *pullNum = ullWhole;
    *pullDen = 1;
    return TRUE;
  }
  // NTSC rates are also given in decimals (23.976, 59.94: n x 0.999), whose lengths differ.
  const ULONGLONG ullNtsc = (10010000ULL + ullLength / 2) / ullLength * 1000;
  // 417084 is the rounded length of 23.976, not of 24000:1001 (417083), so only the second test
  // matches it; both are reported as 24000:1001.
  if (IsLengthOf(rtAvgTimePerFrame, ullNtsc, 1001) ||
      IsLengthOf(rtAvgTimePerFrame, ullNtsc / 1000 * 999, 1000)) {
    *pullNum = ullNtsc;
    *pullDen = 1001;
    return TRUE;
  }
  // Any other length becomes an exact fraction: 800000 gives 25:2.
  const ULONGLONG ullGcd = Gcd(10000000, ullLength);
  *pullNum = 10000000 / ullGcd;
  *pullDen = ullLength / ullGcd;
  return TRUE;
}

HRESULT DescribeY4mLayout(const CMediaType& mt, LONG cx, LONG cy, Y4mLayout* pLayout) {
  if (pLayout == NULL) return E_POINTER;
  Y4mLayout layout;
  VideoFormat format;
  if (*mt.Type() != MEDIATYPE_Video || !SourceOf(*mt.Subtype(), &layout.eSource) ||
      !ReadVideoFormat(mt, &format)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Sizes far beyond any picture would overflow the buffer arithmetic.
  const LONG kMaxSide = 16384;
  // The sign is needed later: a positive height means bottom-up rows for RGB, while YV12 and YUY2
  // ignore it.
  const LONG biHeight = format.pbmi->biHeight;
  layout.lStride = format.pbmi->biWidth;
  layout.lRows = biHeight < 0 ? -biHeight : biHeight;
  if (layout.lStride <= 0 || layout.lRows <= 0 || layout.lStride > kMaxSide ||
      layout.lRows > kMaxSide) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  switch (layout.eSource) {
    case Y4mSource::Yv12:
      // Both chroma planes are half the luma plane's width and height.
      if (layout.lStride % 2 != 0 || layout.lRows % 2 != 0) return VFW_E_TYPE_NOT_ACCEPTED;
      layout.lRowBytes = layout.lStride;
      break;
    case Y4mSource::Yuy2:
      // Two pixels share one chroma pair.
      if (layout.lStride % 2 != 0) return VFW_E_TYPE_NOT_ACCEPTED;
      layout.lRowBytes = layout.lStride * 2;
      break;
    case Y4mSource::Rgb32:
      layout.lRowBytes = layout.lStride * 4;
      layout.bBottomUp = biHeight > 0;
      break;
    case Y4mSource::Rgb24:
      // A stride of 5 pixels is 15 bytes, padded to 16.
      layout.lRowBytes = (layout.lStride * 3 + 3) & ~3;  // DIB rows end on a DWORD
      layout.bBottomUp = biHeight > 0;
      break;
  }
  const RECT& rc = format.rcSource;
  // A configured size needs both sides positive; it then overrides rcSource entirely, offset
  // included.
  if (cx > 0 && cy > 0) {
    layout.lWidth = cx;
    layout.lHeight = cy;
  } else if (rc.right > rc.left && rc.bottom > rc.top) {
    layout.lLeft = rc.left;
    layout.lTop = rc.top;
    layout.lWidth = rc.right - rc.left;
    layout.lHeight = rc.bottom - rc.top;
  } else {
    layout.lWidth = layout.lStride;
    layout.lHeight = layout.lRows;
  }
  // Offsets must be even because a chroma sample covers two pixels each way; the width and height
  // may be odd. The sign tests come first, so the subtractions cannot overflow.
  if (layout.lLeft < 0 || layout.lTop < 0 || layout.lLeft % 2 != 0 || layout.lTop % 2 != 0 ||
      layout.lWidth <= 0 || layout.lHeight <= 0 ||
      layout.lWidth > layout.lStride - layout.lLeft ||
      layout.lHeight > layout.lRows - layout.lTop) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  if (!Y4mFrameRate(format.rtAvgTimePerFrame, &layout.ullRateNum, &layout.ullRateDen)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // A 16:9 picture of 720 x 576 gives 9216:6480, reduced to 64:45.
  if (format.dwPictAspectX != 0 && format.dwPictAspectY != 0) {
    // Pixel aspect = picture aspect / (width / height).
    const ULONGLONG ullX = static_cast<ULONGLONG>(format.dwPictAspectX) * layout.lHeight;
    const ULONGLONG ullY = static_cast<ULONGLONG>(format.dwPictAspectY) * layout.lWidth;
    const ULONGLONG ullGcd = Gcd(ullX, ullY);
    // A ratio that does not fit 32 bits leaves the layout's default aspect in place.
    if (ullX / ullGcd <= 0xFFFFFFFF && ullY / ullGcd <= 0xFFFFFFFF) {
      layout.ulAspectX = static_cast<ULONG>(ullX / ullGcd);
      layout.ulAspectY = static_cast<ULONG>(ullY / ullGcd);
    }
  }
  *pLayout = layout;
  return S_OK;
}

// Copies cb bytes per row and leaves any stride padding alone. A negative cbInStride walks a
// bottom-up picture, with pbIn at its top row, the last in memory; the ptrdiff_t cast keeps that
// sign. The two buffers must not overlap.
void CopyRows(BYTE* pbOut, LONG cbOutStride, const BYTE* pbIn, LONG cbInStride, LONG cb,
              LONG cRows) {
  for (LONG y = 0; y < cRows; ++y) {
    std::memcpy(pbOut + static_cast<size_t>(y) * cbOutStride,
                pbIn + static_cast<ptrdiff_t>(y) * cbInStride, static_cast<size_t>(cb));
  }
}
