// The Y4M sink's conversions on Linux, by libswscale: BT.601 limited-range I420. The picture is
// copied out of the sample top row first into rows aligned and padded as the library wants
// them (it reads and writes whole vector blocks), and the planes are copied out the same way.
#include "tools/sinks/y4m_conversion.h"


extern "C" {
#include <libswscale/swscale.h>
}

namespace {

BOOL PixelFormatOf(Y4mSource eSource, AVPixelFormat* peFormat, LONG* pcbPixel) {
  switch (eSource) {
    case Y4mSource::Yuy2:
      *peFormat = AV_PIX_FMT_YUYV422;
      *pcbPixel = 2;
      return TRUE;
    case Y4mSource::Rgb32:  // B, G, R, X in memory
      *peFormat = AV_PIX_FMT_BGR0;
      *pcbPixel = 4;
      return TRUE;
    case Y4mSource::Rgb24:  // B, G, R in memory
      *peFormat = AV_PIX_FMT_BGR24;
      *pcbPixel = 3;
      return TRUE;
    case Y4mSource::Yv12:
      break;
  }
  return FALSE;
}

SwsContext* ContextOf(void* p) { return static_cast<SwsContext*>(p); }

// Row lengths a multiple of this, and this much slack after each buffer.
const LONG kAlignment = 64;

LONG Aligned(LONG cb) { return (cb + kAlignment - 1) / kAlignment * kAlignment; }
}  // namespace

BOOL Y4mConverts(Y4mSource eSource) {
  AVPixelFormat eFormat;
  LONG cbPixel = 0;
  return PixelFormatOf(eSource, &eFormat, &cbPixel);
}

CY4mConverter::~CY4mConverter() { sws_freeContext(ContextOf(m_pContext)); }

HRESULT CY4mConverter::Prepare(const Y4mLayout& layout) {
  AVPixelFormat eFormat;
  LONG cbPixel = 0;
  if (!PixelFormatOf(layout.eSource, &eFormat, &cbPixel)) return VFW_E_TYPE_NOT_ACCEPTED;
  // Exact sizes in and out: a conversion, never a scale, so the filter choice only matters
  // for chroma, where bilinear averages the rows that 4:2:0 merges.
  SwsContext* pContext =
      sws_getContext(layout.lWidth, layout.lHeight, eFormat, layout.lWidth, layout.lHeight,
                     AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND, NULL, NULL, NULL);
  if (pContext == NULL) return E_OUTOFMEMORY;
  const LONG cbChromaStride = Aligned((layout.lWidth + 1) / 2);
  try {
    m_Source.assign(static_cast<size_t>(Aligned(layout.lWidth * cbPixel)) * layout.lHeight +
                        kAlignment,
                    0);
    m_Target.assign(static_cast<size_t>(Aligned(layout.lWidth)) * layout.lHeight +
                        2 * static_cast<size_t>(cbChromaStride) * ((layout.lHeight + 1) / 2) +
                        kAlignment,
                    0);
  } catch (...) {
    sws_freeContext(pContext);
    return E_OUTOFMEMORY;
  }
  sws_freeContext(ContextOf(m_pContext));
  m_pContext = pContext;
  m_Layout = layout;
  return S_OK;
}

HRESULT CY4mConverter::Convert(const BYTE* pbBuffer, BYTE* pbY, BYTE* pbCb, BYTE* pbCr) {
  AVPixelFormat eFormat;
  LONG cbPixel = 0;
  if (m_pContext == NULL || !PixelFormatOf(m_Layout.eSource, &eFormat, &cbPixel)) {
    return E_UNEXPECTED;
  }
  const Y4mLayout& l = m_Layout;
  // The picture's first row: from the top of the buffer, or from its end when bottom-up.
  const LONG lFirstRow = l.bBottomUp ? l.lRows - 1 - l.lTop : l.lTop;
  const BYTE* pbFirst = pbBuffer + static_cast<size_t>(lFirstRow) * l.lRowBytes +
                        static_cast<size_t>(l.lLeft) * cbPixel;
  const LONG cbSourceStride = Aligned(l.lWidth * cbPixel);
  CopyRows(m_Source.data(), cbSourceStride, pbFirst, l.bBottomUp ? -l.lRowBytes : l.lRowBytes,
           l.lWidth * cbPixel, l.lHeight);

  const LONG cxChroma = (l.lWidth + 1) / 2;
  const LONG cyChroma = (l.lHeight + 1) / 2;
  const LONG cbLumaStride = Aligned(l.lWidth);
  const LONG cbChromaStride = Aligned(cxChroma);
  BYTE* pbTargetY = m_Target.data();
  BYTE* pbTargetCb = pbTargetY + static_cast<size_t>(cbLumaStride) * l.lHeight;
  BYTE* pbTargetCr = pbTargetCb + static_cast<size_t>(cbChromaStride) * cyChroma;
  const uint8_t* pSource[1] = {m_Source.data()};
  const int nSourceStride[1] = {cbSourceStride};
  uint8_t* pTarget[3] = {pbTargetY, pbTargetCb, pbTargetCr};
  const int nTargetStride[3] = {cbLumaStride, cbChromaStride, cbChromaStride};
  const int cRows = sws_scale(ContextOf(m_pContext), pSource, nSourceStride, 0, l.lHeight,
                              pTarget, nTargetStride);
  if (cRows != l.lHeight) return E_FAIL;
  CopyRows(pbY, l.lWidth, pbTargetY, cbLumaStride, l.lWidth, l.lHeight);
  CopyRows(pbCb, cxChroma, pbTargetCb, cbChromaStride, cxChroma, cyChroma);
  CopyRows(pbCr, cxChroma, pbTargetCr, cbChromaStride, cxChroma, cyChroma);
  return S_OK;
}
