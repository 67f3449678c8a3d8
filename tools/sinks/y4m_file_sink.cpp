/*
 * Turns video samples into a YUV4MPEG2 stream, one frame per sample. SetInputType stores the
 * connection's type as m_Layout; BeginFile prints the stream header from it and sizes m_Frame, and
 * WriteSample fills m_Frame with one picture and appends it. YV12 planes are copied directly,
 * while other sources go through m_Converter. A type must therefore be set before BeginFile, and
 * BeginFile must succeed before WriteSample.
 */
#include "tools/sinks/y4m_file_sink.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// {2f7c9d41-6a3e-4b85-8d12-e94b0c6a7f58}: never registered; it only answers GetClassID.
const CLSID kClsidY4mFileSink = {
    0x2f7c9d41, 0x6a3e, 0x4b85, {0x8d, 0x12, 0xe9, 0x4b, 0x0c, 0x6a, 0x7f, 0x58}};

const char kFrameMarker[] = "FRAME\n";
// Leaves out the terminating NUL, so 6 bytes go to the file.
const LONG kFrameMarkerBytes = sizeof(kFrameMarker) - 1;

// The picture's planes of a YV12 buffer (Y, V, U) in Y4M's order (Y, Cb = U, Cr = V).
void CopyYv12Planes(const Y4mLayout& l, const BYTE* pbData, BYTE* pbOutY, BYTE* pbOutCb,
                    BYTE* pbOutCr) {
  // Both halvings are exact because DescribeY4mLayout refuses odd YV12 strides and row counts. For
  // a 720 x 576 buffer, V starts at byte 414720 and U a further 360 * 288 = 103680 bytes on.
  const LONG lChromaStride = l.lStride / 2;
  const LONG cbChromaPlane = lChromaStride * (l.lRows / 2);
  const BYTE* pbY = pbData;
  const BYTE* pbV = pbY + static_cast<size_t>(l.lStride) * l.lRows;
  const BYTE* pbU = pbV + cbChromaPlane;
  // The picture's corner is even in both directions, so halving it lands on the matching chroma
  // sample: left 8, top 2, stride 720 gives luma offset 1448 and chroma offset 364.
  const size_t cbLumaOrigin = static_cast<size_t>(l.lTop) * l.lStride + l.lLeft;
  const size_t cbChromaOrigin = static_cast<size_t>(l.lTop / 2) * lChromaStride + l.lLeft / 2;
  const LONG cxChroma = (l.lWidth + 1) / 2;
  const LONG cyChroma = (l.lHeight + 1) / 2;
  CopyRows(pbOutY, l.lWidth, pbY + cbLumaOrigin, l.lStride, l.lWidth, l.lHeight);
  CopyRows(pbOutCb, cxChroma, pbU + cbChromaOrigin, lChromaStride, cxChroma, cyChroma);
  CopyRows(pbOutCr, cxChroma, pbV + cbChromaOrigin, lChromaStride, cxChroma, cyChroma);
}

}  // namespace

HRESULT CY4mFileSink::Create(LPCWSTR pszPath, LONG cx, LONG cy, CY4mFileSink** ppSink,
                             FileOpener opener) {
  // The picture size is either 0 x 0 or positive on both sides; one zero side alone is refused.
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

// CheckInputType and SetInputType both decide through this, so they accept the same types.
HRESULT CY4mFileSink::DescribeInput(const CMediaType* pmt, Y4mLayout* pLayout) {
  const HRESULT hr = DescribeY4mLayout(*pmt, m_cxPicture, m_cyPicture, pLayout);
  if (FAILED(hr)) return hr;
  return pLayout->eSource == Y4mSource::Yv12 || Y4mConverts(pLayout->eSource)
             ? S_OK
             : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CY4mFileSink::CheckInputType(const CMediaType* pmt) {
  Y4mLayout layout;
  return DescribeInput(pmt, &layout);
}

HRESULT CY4mFileSink::SetInputType(const CMediaType* pmt) {
  Y4mLayout layout;
  HRESULT hr = DescribeInput(pmt, &layout);
  if (FAILED(hr)) return hr;
  CAutoLock lock(&m_csStream);
  // Once the header is out, a new row length is welcome but the picture must stay as it says.
  if (m_File.IsOpen() &&
      (layout.lWidth != m_Layout.lWidth || layout.lHeight != m_Layout.lHeight ||
       layout.ullRateNum != m_Layout.ullRateNum || layout.ullRateDen != m_Layout.ullRateDen)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Prepare runs before m_Layout is replaced, and keeps its own last layout when it fails, so a
  // refused type leaves layout and converter matching each other.
  if (layout.eSource != Y4mSource::Yv12) {
    hr = m_Converter.Prepare(layout);
    if (FAILED(hr)) return hr;
  }
  m_Layout = layout;
  return S_OK;
}

HRESULT CY4mFileSink::BeginFile() {
  // A described layout has a positive stride, so 0 means that no type has been set.
  if (m_Layout.lStride == 0) return VFW_E_NOT_CONNECTED;
  char szHeader[160];
  const int cch = std::snprintf(szHeader, sizeof(szHeader),
                                "YUV4MPEG2 W%ld H%ld F%llu:%llu Ip A%lu:%lu C420jpeg\n",
                                static_cast<long>(m_Layout.lWidth),
                                static_cast<long>(m_Layout.lHeight), m_Layout.ullRateNum,
                                m_Layout.ullRateDen, static_cast<unsigned long>(m_Layout.ulAspectX),
                                static_cast<unsigned long>(m_Layout.ulAspectY));
  // snprintf returns the length the full text needs, so a result of sizeof(szHeader) or more means
  // the header was cut short.
  if (cch <= 0 || static_cast<size_t>(cch) >= sizeof(szHeader)) return E_UNEXPECTED;
  // The marker is copied in once here; WriteSample overwrites only the plane bytes behind it.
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
  const LONG cxChroma = (l.lWidth + 1) / 2;
  const LONG cyChroma = (l.lHeight + 1) / 2;
  // The planes lie without row padding behind the marker. A 5 x 3 picture takes 15 + 6 + 6 bytes,
  // as odd sides round up to 3 x 2 chroma samples.
  BYTE* pbOutY = m_Frame.data() + kFrameMarkerBytes;
  BYTE* pbOutCb = pbOutY + static_cast<size_t>(l.lWidth) * l.lHeight;
  BYTE* pbOutCr = pbOutCb + static_cast<size_t>(cxChroma) * cyChroma;
  if (l.eSource == Y4mSource::Yv12) {
    CopyYv12Planes(l, pbData, pbOutY, pbOutCb, pbOutCr);
  } else {
    const HRESULT hrConvert = m_Converter.Convert(pbData, pbOutY, pbOutCb, pbOutCr);
    if (FAILED(hrConvert)) return hrConvert;
  }
  return m_File.Append(m_Frame.data(), static_cast<ULONG>(m_Frame.size()));
}
