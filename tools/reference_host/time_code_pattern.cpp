/*
 * Draws a timeline time into a picture as a grid of black and white blocks, and reads it back from
 * a frame in a host pixel format. RenderTestPicture and DecodeFrameTime share the grid constants
 * and CodeWord, so a change to the bit order or the grid has to suit both. The decoder averages
 * luma inside each block, then rebuilds the code word from the time it read and accepts only an
 * exact match.
 */
#include "tools/reference_host/time_code_pattern.h"

namespace {

const int kColumns = 12;
const int kRows = 4;
// 40 bits of 100 ns units reach about 30.5 hours. With the 8 bits of the CRC they fill the 48
// blocks exactly.
const int kTimeBits = 40;
const int kCodeBits = kColumns * kRows;
// Each block row is a tenth of the picture height.
const int kRowsPerHeight = 10;
const REFERENCE_TIME kBarPeriod = 20000000;   // 2 s

// Seeded so that neither an all-black nor an all-white band passes as a code.
BYTE Crc8(ULONGLONG llValue, int cBytes) {
  BYTE crc = 0xA5;
  for (int i = 0; i < cBytes; ++i) {
    // Bytes enter lowest first, while the bits within each byte are processed from the highest.
    crc ^= static_cast<BYTE>(llValue >> (8 * i));
    for (int b = 0; b < 8; ++b) {
      crc = static_cast<BYTE>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
  }
  return crc;
}

ULONGLONG CodeWord(REFERENCE_TIME rtTime) {
  const ULONGLONG llTime = static_cast<ULONGLONG>(rtTime);
  // The time takes bits 0 to 39 and the CRC bits 40 to 47. A time wider than 40 bits would run
  // into the CRC, so the renderer checks the range first.
  return llTime | static_cast<ULONGLONG>(Crc8(llTime, kTimeBits / 8)) << kTimeBits;
}

void PutBgr(BYTE* p, BYTE r, BYTE g, BYTE b) {
  p[0] = b;
  p[1] = g;
  p[2] = r;
  p[3] = 0xFF;
}

// Full-range luma of a DIB pixel (blue first).
int LumaOfBgr(const BYTE* p) { return (29 * p[0] + 150 * p[1] + 77 * p[2] + 128) >> 8; }

int LumaAt(const BYTE* pData, const HostFrameLayout& layout, int nPixelFormat, bool bTopDown,
           int x, int y) {
  const HostFramePlane& plane = layout.aPlanes[0];
  // In a bottom-up picture the top row is the last one in memory.
  const int nMemoryRow = bTopDown ? y : plane.nRows - 1 - y;
  const BYTE* pbRow = pData + plane.cbOffset + static_cast<size_t>(plane.cbStride) * nMemoryRow;
  switch (nPixelFormat) {
    case HostPixelFormat::RGB24:
      return LumaOfBgr(pbRow + 3 * x);
    case HostPixelFormat::RGB32:
      return LumaOfBgr(pbRow + 4 * x);
    case HostPixelFormat::YUY2:
      // YUY2 stores Y, U, Y, V, so luma is every second byte.
      return pbRow[2 * x];
    default:
      return pbRow[x];
  }
}

}  // namespace

HRESULT RenderTestPicture(REFERENCE_TIME rtTime, CFramePixels* pPixels) {
  if (pPixels == nullptr) return E_POINTER;
  if (pPixels->IsEmpty() || pPixels->PixelFormat() != HostPixelFormat::RGB32) return E_INVALIDARG;
  if (rtTime < 0 || rtTime > kMaxTimeCode) return E_INVALIDARG;

  const ULONGLONG llCode = CodeWord(rtTime);
  const int nWidth = pPixels->Width();
  const int nHeight = pPixels->Height();
  // At width 320 and 0.5 s the bar starts at 5000000 * 320 / 20000000 = 80 and, being 20 wide,
  // covers columns 80 to 99. Near the end of the period it runs off the right edge without
  // wrapping.
  const int nBarLeft = static_cast<int>((rtTime % kBarPeriod) * nWidth / kBarPeriod);
  const int nBarRight = nBarLeft + (nWidth + 15) / 16;
  for (int y = 0; y < nHeight; ++y) {
    BYTE* pbRow = pPixels->Plane(0) + static_cast<size_t>(pPixels->Stride(0)) * y;
    const int nCodeRow = static_cast<int>(static_cast<LONGLONG>(y) * kRowsPerHeight / nHeight);
    for (int x = 0; x < nWidth; ++x) {
      BYTE* p = pbRow + 4 * x;
      if (nCodeRow < kRows) {
        const int nColumn = static_cast<int>(static_cast<LONGLONG>(x) * kColumns / nWidth);
        // Bits run left to right, then down: row 1, column 2 is bit 14.
        const bool bOne = (llCode >> (nCodeRow * kColumns + nColumn)) & 1;
        const BYTE v = bOne ? 0xFF : 0x00;
        PutBgr(p, v, v, v);
      } else if (x >= nBarLeft && x < nBarRight) {
        PutBgr(p, 0xFF, 0xFF, 0x00);
      } else {
        // Red rises to the right and green downwards; blue steps every 10 ms and repeats after 640
        // ms.
        PutBgr(p, static_cast<BYTE>(x * 255 / nWidth), static_cast<BYTE>(y * 255 / nHeight),
               static_cast<BYTE>(96 + (rtTime / 100000) % 64));
      }
    }
  }
  return S_OK;
}

HRESULT DecodeFrameTime(const BYTE* pData, size_t cbData, int nPixelFormat, int nWidth,
                        int nHeight, int cbStride, int nFlag, REFERENCE_TIME* prtTime) {
  if (pData == nullptr || prtTime == nullptr) return E_POINTER;
  *prtTime = 0;
  HostFrameLayout layout = {};
  HRESULT hr = GetHostFrameLayout(nPixelFormat, nWidth, nHeight, cbStride, &layout);
  if (FAILED(hr)) return hr;
  if (cbData < layout.cbSpan || nWidth < kMinDecodableWidth || nHeight < kMinDecodableHeight) {
    return E_INVALIDARG;
  }

  const bool bTopDown = HostRowsTopDown(nPixelFormat, nFlag);
  ULONGLONG llCode = 0;
  for (int nBit = 0; nBit < kCodeBits; ++nBit) {
    const int nRow = nBit / kColumns;
    const int nColumn = nBit % kColumns;
    // The middle half of the block in each direction: clear of the edges that scaling blurs.
    const int x0 = static_cast<int>((4LL * nColumn + 1) * nWidth / (4 * kColumns));
    const int x1 = static_cast<int>((4LL * nColumn + 3) * nWidth / (4 * kColumns));
    // At 320 x 240 the first block spans 26 columns and 24 rows, of which columns 6 to 19 and rows
    // 6 to 17 are sampled.
    const int y0 = static_cast<int>((4LL * nRow + 1) * nHeight / (4 * kRowsPerHeight));
    const int y1 = static_cast<int>((4LL * nRow + 3) * nHeight / (4 * kRowsPerHeight));
    LONGLONG llSum = 0;
    LONGLONG cPixels = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        llSum += LumaAt(pData, layout, nPixelFormat, bTopDown, x, y);
        ++cPixels;
      }
    }
    // Compares the mean with 128 without dividing; a block with no sampled pixels reads as 0.
    if (cPixels > 0 && llSum > 128 * cPixels) llCode |= 1ULL << nBit;
  }

  const ULONGLONG llTime = llCode & ((1ULL << kTimeBits) - 1);
  // A mismatch means that the picture carries no intact code, and *prtTime stays 0.
  if (CodeWord(static_cast<REFERENCE_TIME>(llTime)) != llCode) return E_FAIL;
  *prtTime = static_cast<REFERENCE_TIME>(llTime);
  return S_OK;
}
