// The video pins' stream description, media types and copy plans (see the header).
#include "pins/video_format.h"

#include <mmsystem.h>
#include <string.h>

#include <cmath>
#include <cstddef>
#include <limits>

#include "pins/byte_fill.h"
#include "pins/host_arithmetic.h"

namespace video_format {

namespace {

// The third CopyTo argument: fixed for the YUV formats, the row order for RGB.
enum CopyFlagRule { kFlagZero, kFlagOne, kFlagRowOrder };

// One of the four uncompressed formats, in the order the pins offer them.
struct OfferedFormat {
  const GUID* pSubtype;
  WORD wBitCount;
  DWORD dwCompression;
  int nPixelFormat;       // HostPixelFormat
  int nRowBytesPerPixel;  // CopyTo's row length per pixel of stride (YV12: the Y plane)
  BOOL bPlanar;           // YV12: V and U planes follow the Y plane and add half its bytes
  CopyFlagRule flag;
};

const OfferedFormat kOfferedFormats[kOfferedTypeCount] = {
    {&MEDIASUBTYPE_YV12, 12, MAKEFOURCC('Y', 'V', '1', '2'), HostPixelFormat::YV12, 1, TRUE,
     kFlagOne},
    {&MEDIASUBTYPE_YUY2, 16, MAKEFOURCC('Y', 'U', 'Y', '2'), HostPixelFormat::YUY2, 2, FALSE,
     kFlagZero},
    {&MEDIASUBTYPE_RGB32, 32, BI_RGB, HostPixelFormat::RGB32, 4, FALSE, kFlagRowOrder},
    {&MEDIASUBTYPE_RGB24, 24, BI_RGB, HostPixelFormat::RGB24, 3, FALSE, kFlagRowOrder},
};

const OfferedFormat* FindFormat(REFGUID subtype) {
  for (const OfferedFormat& format : kOfferedFormats) {
    if (IsEqualGUID(*format.pSubtype, subtype)) return &format;
  }
  return NULL;
}

// YV12 black.
const BYTE kLumaBlack = 16;
const BYTE kChromaBlack = 128;
// How a row the copy must write is prepared: its last bytes (up to kBlackTail, one fewer than
// the row) are painted black, so that a copy a few bytes short leaves black there, and the byte
// before them is a guard, the byte it held with its top bit flipped: a guard differs from the
// picture last written there, so a picture that stays the same never looks unwritten.
const size_t kBlackTail = 3;
const BYTE kGuardFlip = 0x80;

// One plane of a YV12 picture as a host copy lays it out (Y, then V, then U at half the stride,
// width and height): rows of cbRow bytes of pixels, cbStride apart, the rest of each row black.
struct Yv12Plane {
  size_t cbOffset;
  size_t cbStride;
  size_t cbRow;
  LONG nRows;
  BYTE bBlack;
};

struct Yv12Picture {
  Yv12Plane aPlanes[3];
  size_t cbPlanes;  // from the start to the end of the U plane's last row
  size_t cbData;    // the sample's data length, S x H x 3 / 2
};

// The one sample buffer holds 5 bytes per pixel of the frame.
const LONGLONG kBufferBytesPerPixel = 5;
// LONG is 32 bits on both targets, unlike the C long of LONG_MAX.
const LONGLONG kLongMax = std::numeric_limits<LONG>::max();

BOOL HasUsableSize(int nWidth, int nHeight) {
  // The pixel count of two ints fits 64 bits; five bytes of each may not.
  return nWidth > 0 && nHeight > 0 &&
         static_cast<LONGLONG>(nWidth) * nHeight <= kLongMax / kBufferBytesPerPixel;
}

// A frame shorter than one 100-ns unit would give samples without duration, and one whose whole
// milliseconds overflow an int has no elapsed-time step; neither can be timed.
BOOL HasUsableRate(double dFramesPerSecond) {
  if (!std::isfinite(dFramesPerSecond) || !(dFramesPerSecond > 0.0)) return FALSE;
  const double dFrameMs = 1000.0 / dFramesPerSecond;
  return dFrameMs * 10000.0 >= 1.0 && dFrameMs + 0.5 < 2147483648.0;
}

BITMAPINFOHEADER BitmapHeader(const OfferedFormat& format, int nWidth, int nHeight) {
  BITMAPINFOHEADER bmi;
  memset(&bmi, 0, sizeof(bmi));
  bmi.biSize = sizeof(BITMAPINFOHEADER);
  bmi.biWidth = nWidth;
  bmi.biHeight = nHeight;  // positive: bottom-up for the RGB types
  bmi.biPlanes = 1;
  bmi.biBitCount = format.wBitCount;
  bmi.biCompression = format.dwCompression;
  bmi.biSizeImage =
      static_cast<DWORD>(static_cast<LONGLONG>(nWidth) * nHeight * format.wBitCount / 8);
  return bmi;
}

// The planes of an even nWidth x nHeight picture at layout's stride in a buffer of cbBuffer.
HRESULT PlanYv12Picture(RowLayout layout, LONG nWidth, LONG nHeight, LONG cbBuffer,
                        Yv12Picture* pPicture) {
  if (nWidth <= 0 || nHeight <= 0 || nWidth % 2 != 0 || nHeight % 2 != 0) return E_INVALIDARG;
  if (layout.lStride < nWidth) return E_INVALIDARG;
  CopyPlan plan;
  const HRESULT hr = PlanCopy(MEDIASUBTYPE_YV12, layout, nHeight, cbBuffer, &plan);
  if (hr != S_OK) return hr;
  // The plan fits a LONG, and so does every offset inside it.
  const size_t cbStride = static_cast<size_t>(layout.lStride);
  const size_t cbLuma = cbStride * static_cast<size_t>(nHeight);
  const size_t cbChroma = (cbStride / 2) * static_cast<size_t>(nHeight / 2);
  const size_t cbWidth = static_cast<size_t>(nWidth);
  pPicture->aPlanes[0] = {0, cbStride, cbWidth, nHeight, kLumaBlack};
  pPicture->aPlanes[1] = {cbLuma, cbStride / 2, cbWidth / 2, nHeight / 2, kChromaBlack};
  pPicture->aPlanes[2] = {cbLuma + cbChroma, cbStride / 2, cbWidth / 2, nHeight / 2,
                          kChromaBlack};
  pPicture->cbPlanes = cbLuma + 2 * cbChroma;
  pPicture->cbData = static_cast<size_t>(plan.cbData);
  return S_OK;
}

size_t BlackTail(const Yv12Plane& plane) {
  return plane.cbRow > kBlackTail ? kBlackTail : plane.cbRow - 1;
}

// A row still as PrepareYv12Margins left it at its end: the guard and the black behind it.
BOOL RowEndUnwritten(const BYTE* pRow, const Yv12Plane& plane, BYTE bGuard) {
  const size_t cbTail = BlackTail(plane);
  const BYTE* const pGuard = pRow + plane.cbRow - cbTail - 1;
  if (*pGuard != bGuard) return FALSE;
  for (size_t i = 1; i <= cbTail; ++i) {
    if (pGuard[i] != plane.bBlack) return FALSE;
  }
  return TRUE;
}

}  // namespace

ULONGLONG RowLayout::Pack() const {
  return (static_cast<ULONGLONG>(static_cast<ULONG>(lStride)) << 32) |
         static_cast<ULONG>(lBiHeight);
}

RowLayout RowLayout::Unpack(ULONGLONG ullPacked) {
  return RowLayout{static_cast<LONG>(static_cast<ULONG>(ullPacked >> 32)),
                   static_cast<LONG>(static_cast<ULONG>(ullPacked))};
}

CVideoStream::CVideoStream(const BYTE* pVideoBlock)
    : m_bUsable(FALSE), m_rtFrameLength(0), m_nFrameLengthMs(0), m_rtAvgTimePerFrame(0) {
  memset(&m_block, 0, sizeof(m_block));
  if (pVideoBlock != NULL) memcpy(&m_block, pVideoBlock, sizeof(m_block));
  m_bUsable = HasUsableRate(FrameRate()) && HasUsableSize(Width(), Height());
  if (!m_bUsable) return;
  // Double precision throughout; the length is truncated, the announced average rounded.
  const double dFrameMs = 1000.0 / FrameRate();
  m_rtFrameLength = static_cast<REFERENCE_TIME>(dFrameMs * 10000.0);
  m_nFrameLengthMs = static_cast<int>(dFrameMs + 0.5);
  m_rtAvgTimePerFrame = static_cast<REFERENCE_TIME>(10000000.0 / FrameRate() + 0.5);
}

LONG CVideoStream::SampleBufferSize() const {
  if (!m_bUsable) return 0;
  return static_cast<LONG>(kBufferBytesPerPixel * Width() * Height());
}

HRESULT CVideoStream::GetMediaType(int iPosition, BOOL bLegacyFormat, CMediaType* pmt) const {
  if (pmt == NULL) return E_POINTER;
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition >= kOfferedTypeCount) return VFW_S_NO_MORE_ITEMS;
  if (!m_bUsable) return VFW_E_TYPE_NOT_ACCEPTED;

  const OfferedFormat& format = kOfferedFormats[iPosition];
  const ULONG cbBlock = bLegacyFormat ? sizeof(VIDEOINFOHEADER) : sizeof(VIDEOINFOHEADER2);
  pmt->InitMediaType();
  BYTE* pBlock = pmt->AllocFormatBuffer(cbBlock);
  if (pBlock == NULL) return E_OUTOFMEMORY;
  memset(pBlock, 0, cbBlock);
  const BITMAPINFOHEADER bmi = BitmapHeader(format, Width(), Height());
  if (bLegacyFormat) {
    VIDEOINFOHEADER* pvih = reinterpret_cast<VIDEOINFOHEADER*>(pBlock);
    pvih->AvgTimePerFrame = m_rtAvgTimePerFrame;
    pvih->bmiHeader = bmi;
  } else {
    VIDEOINFOHEADER2* pvih2 = reinterpret_cast<VIDEOINFOHEADER2*>(pBlock);
    pvih2->AvgTimePerFrame = m_rtAvgTimePerFrame;
    // A stream without an aspect (its 32-bit product 0) shows its pixels square.
    const BOOL bHasAspect = host_arithmetic::HasArea(m_block.nAspectX, m_block.nAspectY);
    pvih2->dwPictAspectRatioX = static_cast<DWORD>(bHasAspect ? m_block.nAspectX : Width());
    pvih2->dwPictAspectRatioY = static_cast<DWORD>(bHasAspect ? m_block.nAspectY : Height());
    pvih2->bmiHeader = bmi;
  }
  pmt->SetType(&MEDIATYPE_Video);
  pmt->SetSubtype(format.pSubtype);
  pmt->SetFormatType(bLegacyFormat ? &FORMAT_VideoInfo : &FORMAT_VideoInfo2);
  return S_OK;
}

HRESULT CVideoStream::CheckMediaType(const CMediaType* pmt) const {
  if (pmt == NULL) return E_POINTER;
  if (!m_bUsable) return VFW_E_TYPE_NOT_ACCEPTED;
  if (!IsEqualGUID(*pmt->Type(), MEDIATYPE_Video)) return E_INVALIDARG;
  return FindFormat(*pmt->Subtype()) != NULL ? S_OK : E_INVALIDARG;
}

HRESULT ReadBitmapHeader(const AM_MEDIA_TYPE* pmt, BITMAPINFOHEADER* pbmi,
                         const WCHAR** ppszReason) {
  if (pmt == NULL || pbmi == NULL) return E_POINTER;
  size_t cbHeader = 0;
  size_t cbBitmapOffset = 0;
  if (IsEqualGUID(pmt->formattype, FORMAT_VideoInfo)) {
    cbHeader = sizeof(VIDEOINFOHEADER);
    cbBitmapOffset = offsetof(VIDEOINFOHEADER, bmiHeader);
  } else if (IsEqualGUID(pmt->formattype, FORMAT_VideoInfo2)) {
    cbHeader = sizeof(VIDEOINFOHEADER2);
    cbBitmapOffset = offsetof(VIDEOINFOHEADER2, bmiHeader);
  } else {
    if (ppszReason != NULL) *ppszReason = L"not a VIDEOINFOHEADER or VIDEOINFOHEADER2 format";
    return S_FALSE;
  }
  // The header is read only where the block holds all of it.
  if (pmt->pbFormat == NULL || pmt->cbFormat < cbHeader) {
    if (ppszReason != NULL) *ppszReason = L"format block shorter than its header";
    return S_FALSE;
  }
  memcpy(pbmi, pmt->pbFormat + cbBitmapOffset, sizeof(*pbmi));
  return S_OK;
}

HRESULT CVideoStream::ParseProposal(const AM_MEDIA_TYPE* pmt, RowLayout* pLayout,
                                    const WCHAR** ppszReason) const {
  if (pmt == NULL || pLayout == NULL) return E_POINTER;
  const WCHAR* pszUnused = NULL;
  const WCHAR*& pszReason = ppszReason != NULL ? *ppszReason : pszUnused;
  if (!m_bUsable) {
    pszReason = L"the stream cannot be played";
    return S_FALSE;
  }

  BITMAPINFOHEADER bmi;
  if (ReadBitmapHeader(pmt, &bmi, &pszReason) != S_OK) return S_FALSE;
  if (FindFormat(pmt->subtype) == NULL) {
    pszReason = L"subtype not offered";
    return S_FALSE;
  }
  // Rows shorter than the picture would make the host's rows overlap.
  if (bmi.biWidth < Width()) {
    pszReason = L"rows shorter than the frame";
    return S_FALSE;
  }
  *pLayout = RowLayout{bmi.biWidth, bmi.biHeight};
  return S_OK;
}

HRESULT PlanCopy(REFGUID subtype, RowLayout layout, LONG nFrameHeight, LONG cbBuffer,
                 CopyPlan* pPlan) {
  if (pPlan == NULL) return E_POINTER;
  *pPlan = CopyPlan();
  const OfferedFormat* pFormat = FindFormat(subtype);
  if (pFormat == NULL) return S_FALSE;
  if (layout.lStride <= 0 || nFrameHeight <= 0) return E_INVALIDARG;

  // Unsigned 64-bit: the largest stride and height with four bytes a pixel still fit.
  pPlan->nPixelFormat = pFormat->nPixelFormat;
  pPlan->cbRow = static_cast<ULONGLONG>(layout.lStride) * pFormat->nRowBytesPerPixel;
  switch (pFormat->flag) {
    case kFlagZero: pPlan->nCopyFlag = 0; break;
    case kFlagOne: pPlan->nCopyFlag = 1; break;
    case kFlagRowOrder: pPlan->nCopyFlag = layout.IsTopDown() ? 1 : 0; break;
  }
  const ULONGLONG cbRows = pPlan->cbRow * static_cast<ULONGLONG>(nFrameHeight);
  pPlan->cbData = pFormat->bPlanar ? cbRows * 3 / 2 : cbRows;
  if (cbBuffer < 0 || pPlan->cbData > static_cast<ULONGLONG>(cbBuffer)) {
    return VFW_E_BUFFER_OVERFLOW;
  }
  return S_OK;
}

HRESULT FillYv12Black(BYTE* pBuffer, LONG cbBuffer, RowLayout layout, LONG nFrameHeight) {
  if (pBuffer == NULL) return E_POINTER;
  CopyPlan plan;
  const HRESULT hr = PlanCopy(MEDIASUBTYPE_YV12, layout, nFrameHeight, cbBuffer, &plan);
  if (hr != S_OK) return hr;
  // Black: luma 16 over the Y plane, chroma 128 over the V and U planes behind it.
  const size_t cbLuma = static_cast<size_t>(plan.cbRow) * nFrameHeight;
  FillBytes(pBuffer, cbLuma, kLumaBlack);
  FillBytes(pBuffer + cbLuma, static_cast<size_t>(plan.cbData) - cbLuma, kChromaBlack);
  return S_OK;
}

HRESULT PrepareYv12Margins(BYTE* pBuffer, LONG cbBuffer, RowLayout layout, LONG nWidth,
                           LONG nHeight, BYTE* pGuards) {
  if (pBuffer == NULL || pGuards == NULL) return E_POINTER;
  Yv12Picture picture;
  const HRESULT hr = PlanYv12Picture(layout, nWidth, nHeight, cbBuffer, &picture);
  if (hr != S_OK) return hr;
  for (const Yv12Plane& plane : picture.aPlanes) {
    BYTE* pRow = pBuffer + plane.cbOffset;
    const size_t cbTail = BlackTail(plane);
    const size_t cbPadding = plane.cbStride - plane.cbRow;
    for (LONG nRow = 0; nRow < plane.nRows; ++nRow, pRow += plane.cbStride) {
      BYTE* const pGuard = pRow + plane.cbRow - cbTail - 1;
      *pGuard ^= kGuardFlip;
      *pGuards++ = *pGuard;
      for (size_t i = 1; i <= cbTail; ++i) pGuard[i] = plane.bBlack;
      if (cbPadding > 0) FillBytes(pRow + plane.cbRow, cbPadding, plane.bBlack);
    }
  }
  FillBytes(pBuffer + picture.cbPlanes, picture.cbData - picture.cbPlanes, kChromaBlack);
  return S_OK;
}

BOOL Yv12RowsWritten(const BYTE* pBuffer, LONG cbBuffer, RowLayout layout, LONG nWidth,
                     LONG nHeight, const BYTE* pGuards) {
  Yv12Picture picture;
  if (pBuffer == NULL || pGuards == NULL ||
      PlanYv12Picture(layout, nWidth, nHeight, cbBuffer, &picture) != S_OK) {
    return FALSE;
  }
  for (const Yv12Plane& plane : picture.aPlanes) {
    const BYTE* pRow = pBuffer + plane.cbOffset;
    for (LONG nRow = 0; nRow < plane.nRows; ++nRow, pRow += plane.cbStride) {
      if (RowEndUnwritten(pRow, plane, *pGuards++)) return FALSE;
    }
  }
  return TRUE;
}

}  // namespace video_format
