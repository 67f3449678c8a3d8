#include "tools/sinks/y4m_file_sink.h"

#include <dvdmedia.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// {2f7c9d41-6a3e-4b85-8d12-e94b0c6a7f58}: never registered; it only answers GetClassID.
const CLSID kClsidY4mFileSink = {
    0x2f7c9d41, 0x6a3e, 0x4b85, {0x8d, 0x12, 0xe9, 0x4b, 0x0c, 0x6a, 0x7f, 0x58}};

const char kFrameMarker[] = "FRAME\n";
const LONG kFrameMarkerBytes = sizeof(kFrameMarker) - 1;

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
  const BITMAPINFOHEADER* pbmi = NULL;
  RECT rcSource = {};
  REFERENCE_TIME rtAvgTimePerFrame = 0;
  DWORD dwPictAspectX = 0;  // 0: the type gives no picture aspect
  DWORD dwPictAspectY = 0;
};

BOOL ReadVideoFormat(const CMediaType& mt, VideoFormat* pFormat) {
  if (mt.Format() == NULL) return FALSE;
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

// Copies cRows rows of cb bytes, lStride apart, to pbOut; returns the end of what it wrote.
BYTE* CopyRows(BYTE* pbOut, const BYTE* pbIn, LONG lStride, LONG cb, LONG cRows) {
  for (LONG y = 0; y < cRows; ++y) {
    std::memcpy(pbOut, pbIn + static_cast<size_t>(y) * lStride, static_cast<size_t>(cb));
    pbOut += cb;
  }
  return pbOut;
}

}  // namespace

LONG Y4mLayout::BufferBytes() const { return lStride * lRows / 2 * 3; }

LONG Y4mLayout::FrameBytes() const {
  return lWidth * lHeight + 2 * ((lWidth + 1) / 2) * ((lHeight + 1) / 2);
}

BOOL Y4mFrameRate(REFERENCE_TIME rtAvgTimePerFrame, ULONGLONG* pullNum, ULONGLONG* pullDen) {
  struct NamedRate {
    REFERENCE_TIME rtLength;
    ULONGLONG ullNum;
  };
  // The NTSC rates' lengths as sources round or truncate them.
  static const NamedRate kNtscRates[] = {
      {333667, 30000}, {417084, 24000}, {417083, 24000}, {166834, 60000}};
  if (rtAvgTimePerFrame <= 0) return FALSE;
  for (const NamedRate& rate : kNtscRates) {
    if (rate.rtLength == rtAvgTimePerFrame) {
      *pullNum = rate.ullNum;
      *pullDen = 1001;
      return TRUE;
    }
  }
  const ULONGLONG ullLength = static_cast<ULONGLONG>(rtAvgTimePerFrame);
  const ULONGLONG ullGcd = Gcd(10000000, ullLength);
  *pullNum = 10000000 / ullGcd;
  *pullDen = ullLength / ullGcd;
  return TRUE;
}

HRESULT DescribeY4mLayout(const CMediaType& mt, LONG cx, LONG cy, Y4mLayout* pLayout) {
  if (pLayout == NULL) return E_POINTER;
  VideoFormat format;
  if (*mt.Type() != MEDIATYPE_Video || *mt.Subtype() != MEDIASUBTYPE_YV12 ||
      !ReadVideoFormat(mt, &format)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Sizes far beyond any picture would overflow the buffer arithmetic.
  const LONG kMaxSide = 16384;
  Y4mLayout layout;
  layout.lStride = format.pbmi->biWidth;
  layout.lRows = format.pbmi->biHeight < 0 ? -format.pbmi->biHeight : format.pbmi->biHeight;
  if (layout.lStride <= 0 || layout.lRows <= 0 || layout.lStride > kMaxSide ||
      layout.lRows > kMaxSide || layout.lStride % 2 != 0 || layout.lRows % 2 != 0) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  const RECT& rc = format.rcSource;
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
  if (layout.lLeft < 0 || layout.lTop < 0 || layout.lLeft % 2 != 0 || layout.lTop % 2 != 0 ||
      layout.lWidth <= 0 || layout.lHeight <= 0 ||
      layout.lWidth > layout.lStride - layout.lLeft ||
      layout.lHeight > layout.lRows - layout.lTop) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  if (!Y4mFrameRate(format.rtAvgTimePerFrame, &layout.ullRateNum, &layout.ullRateDen)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  if (format.dwPictAspectX != 0 && format.dwPictAspectY != 0) {
    // Pixel aspect = picture aspect / (width / height).
    const ULONGLONG ullX = static_cast<ULONGLONG>(format.dwPictAspectX) * layout.lHeight;
    const ULONGLONG ullY = static_cast<ULONGLONG>(format.dwPictAspectY) * layout.lWidth;
    const ULONGLONG ullGcd = Gcd(ullX, ullY);
    if (ullX / ullGcd <= 0xFFFFFFFF && ullY / ullGcd <= 0xFFFFFFFF) {
      layout.ulAspectX = static_cast<ULONG>(ullX / ullGcd);
      layout.ulAspectY = static_cast<ULONG>(ullY / ullGcd);
    }
  }
  *pLayout = layout;
  return S_OK;
}

HRESULT CY4mFileSink::Create(LPCWSTR pszPath, LONG cx, LONG cy, CY4mFileSink** ppSink,
                             FileOpener opener) {
  if (pszPath == NULL || *pszPath == L'\0' || !opener || cx < 0 || cy < 0 ||
      (cx == 0) != (cy == 0)) {
    return E_INVALIDARG;
  }
  return CreateSink(ppSink, pszPath, cx, cy, std::move(opener));
}

CY4mFileSink::CY4mFileSink(LPCWSTR pszPath, LONG cx, LONG cy, FileOpener opener, HRESULT* phr)
    : CFileWriterSink(TEXT("y4m file sink"), kClsidY4mFileSink, pszPath, std::move(opener), phr),
      m_cxPicture(cx),
      m_cyPicture(cy) {}

HRESULT CY4mFileSink::CheckInputType(const CMediaType* pmt) {
  Y4mLayout layout;
  return DescribeY4mLayout(*pmt, m_cxPicture, m_cyPicture, &layout);
}

HRESULT CY4mFileSink::SetInputType(const CMediaType* pmt) {
  Y4mLayout layout;
  const HRESULT hr = DescribeY4mLayout(*pmt, m_cxPicture, m_cyPicture, &layout);
  if (FAILED(hr)) return hr;
  CAutoLock lock(&m_csStream);
  // Once the header is out, a new row length is welcome but the picture must stay as it says.
  if (m_File.IsOpen() &&
      (layout.lWidth != m_Layout.lWidth || layout.lHeight != m_Layout.lHeight ||
       layout.ullRateNum != m_Layout.ullRateNum || layout.ullRateDen != m_Layout.ullRateDen)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  m_Layout = layout;
  return S_OK;
}

HRESULT CY4mFileSink::BeginFile() {
  if (m_Layout.lStride == 0) return VFW_E_NOT_CONNECTED;
  char szHeader[160];
  const int cch = std::snprintf(szHeader, sizeof(szHeader),
                                "YUV4MPEG2 W%ld H%ld F%llu:%llu Ip A%lu:%lu C420jpeg\n",
                                static_cast<long>(m_Layout.lWidth),
                                static_cast<long>(m_Layout.lHeight), m_Layout.ullRateNum,
                                m_Layout.ullRateDen, static_cast<unsigned long>(m_Layout.ulAspectX),
                                static_cast<unsigned long>(m_Layout.ulAspectY));
  if (cch <= 0 || static_cast<size_t>(cch) >= sizeof(szHeader)) return E_UNEXPECTED;
  m_Frame.assign(static_cast<size_t>(kFrameMarkerBytes + m_Layout.FrameBytes()), 0);
  std::memcpy(m_Frame.data(), kFrameMarker, kFrameMarkerBytes);
  return m_File.Append(szHeader, static_cast<ULONG>(cch));
}

HRESULT CY4mFileSink::WriteSample(IMediaSample* pSample) {
  const BYTE* pbData = NULL;
  LONG cbActual = 0;
  const HRESULT hr = GetSampleBytes(pSample, &pbData, &cbActual);
  if (FAILED(hr)) return hr;
  // A short buffer would have the planes read past its end.
  if (cbActual < m_Layout.BufferBytes()) return E_INVALIDARG;
  const Y4mLayout& l = m_Layout;
  if (m_Frame.size() != static_cast<size_t>(kFrameMarkerBytes + l.FrameBytes())) {
    return E_UNEXPECTED;  // the row length changed, never the picture: the frame keeps its size
  }
  const LONG lChromaStride = l.lStride / 2;
  const LONG cbChromaPlane = lChromaStride * (l.lRows / 2);
  const BYTE* pbY = pbData;
  const BYTE* pbV = pbY + static_cast<size_t>(l.lStride) * l.lRows;
  const BYTE* pbU = pbV + cbChromaPlane;
  const size_t cbLumaOrigin = static_cast<size_t>(l.lTop) * l.lStride + l.lLeft;
  const size_t cbChromaOrigin = static_cast<size_t>(l.lTop / 2) * lChromaStride + l.lLeft / 2;
  const LONG cxChroma = (l.lWidth + 1) / 2;
  const LONG cyChroma = (l.lHeight + 1) / 2;

  BYTE* pbOut = m_Frame.data() + kFrameMarkerBytes;
  pbOut = CopyRows(pbOut, pbY + cbLumaOrigin, l.lStride, l.lWidth, l.lHeight);
  pbOut = CopyRows(pbOut, pbU + cbChromaOrigin, lChromaStride, cxChroma, cyChroma);
  CopyRows(pbOut, pbV + cbChromaOrigin, lChromaStride, cxChroma, cyChroma);
  return m_File.Append(m_Frame.data(), static_cast<ULONG>(m_Frame.size()));
}
