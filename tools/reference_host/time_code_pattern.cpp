#include "tools/reference_host/time_code_pattern.h"

#include <cstring>
#include <vector>

namespace {

const int kColumns = 12;
const int kRows = 4;
const int kTimeBits = 40;
const int kCodeBits = kColumns * kRows;
// Each block row is a tenth of the picture height.
const int kRowsPerHeight = 10;
const REFERENCE_TIME kBarPeriod = 20000000;   // 2 s

// Seeded so that neither an all-black nor an all-white band passes as a code.
BYTE Crc8(ULONGLONG llValue, int cBytes) {
  BYTE crc = 0xA5;
  for (int i = 0; i < cBytes; ++i) {
    crc ^= static_cast<BYTE>(llValue >> (8 * i));
    for (int b = 0; b < 8; ++b) {
      crc = static_cast<BYTE>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
  }
  return crc;
}

ULONGLONG CodeWord(REFERENCE_TIME rtTime) {
  const ULONGLONG llTime = static_cast<ULONGLONG>(rtTime);
  return llTime | static_cast<ULONGLONG>(Crc8(llTime, kTimeBits / 8)) << kTimeBits;
}


// Full-range luma of a DIB pixel (blue first).
int LumaOfBgr(const BYTE* p) { return (29 * p[0] + 150 * p[1] + 77 * p[2] + 128) >> 8; }

int LumaAt(const BYTE* pData, const HostFrameLayout& layout, int nPixelFormat, bool bTopDown,
           int x, int y) {
  const HostFramePlane& plane = layout.aPlanes[0];
  const int nMemoryRow = bTopDown ? y : plane.nRows - 1 - y;
  const BYTE* pbRow = pData + plane.cbOffset + static_cast<size_t>(plane.cbStride) * nMemoryRow;
  switch (nPixelFormat) {
    case HostPixelFormat::RGB24:
      return LumaOfBgr(pbRow + 3 * x);
    case HostPixelFormat::RGB32:
      return LumaOfBgr(pbRow + 4 * x);
    case HostPixelFormat::YUY2:
      return pbRow[2 * x];
    default:
      return pbRow[x];
  }
}

}  // namespace

namespace {

// BT.601 with video levels, 8-bit fixed point: the colour model of every YUV frame here.
struct Yuv {
  BYTE y, u, v;
};
Yuv YuvOf(int r, int g, int b) {
  return {static_cast<BYTE>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16),
          static_cast<BYTE>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128),
          static_cast<BYTE>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128)};
}

// The picture's layout at one size and time: which rows are code and which columns each
// block covers, where the bar is, and the background's colour terms.
class CPictureLayout {
 public:
  CPictureLayout(REFERENCE_TIME rtTime, int nWidth, int nHeight)
      : m_llCode(CodeWord(rtTime)),
        m_nWidth(nWidth),
        m_nHeight(nHeight),
        m_nBarLeft(static_cast<int>((rtTime % kBarPeriod) * nWidth / kBarPeriod)),
        m_nBarRight(m_nBarLeft + (nWidth + 15) / 16),
        m_nBlue(96 + static_cast<int>((rtTime / 100000) % 64)),
        m_columnRed(static_cast<size_t>(nWidth)),
        m_columnBlock(static_cast<size_t>(nWidth)) {
    for (int x = 0; x < nWidth; ++x) {
      m_columnRed[x] = static_cast<BYTE>(x * 255 / nWidth);
      m_columnBlock[x] = static_cast<BYTE>(static_cast<LONGLONG>(x) * kColumns / nWidth);
    }
  }

  // The block row of picture row y, or -1 below the code.
  int CodeRow(int y) const {
    const int nCodeRow = static_cast<int>(static_cast<LONGLONG>(y) * kRowsPerHeight / m_nHeight);
    return nCodeRow < kRows ? nCodeRow : -1;
  }
  bool Bit(int nCodeRow, int x) const {
    return (m_llCode >> (nCodeRow * kColumns + m_columnBlock[x])) & 1;
  }
  bool InBar(int x) const { return x >= m_nBarLeft && x < m_nBarRight; }
  int BarLeft() const { return m_nBarLeft; }
  int BarRight() const { return m_nBarRight < m_nWidth ? m_nBarRight : m_nWidth; }
  BYTE Red(int x) const { return m_columnRed[x]; }
  BYTE Green(int y) const { return static_cast<BYTE>(y * 255 / m_nHeight); }
  BYTE Blue() const { return static_cast<BYTE>(m_nBlue); }

 private:
  const ULONGLONG m_llCode;
  const int m_nWidth;
  const int m_nHeight;
  const int m_nBarLeft;
  const int m_nBarRight;
  const int m_nBlue;
  std::vector<BYTE> m_columnRed;    // the background's red by column
  std::vector<BYTE> m_columnBlock;  // the code block by column
};

// Where the rows of each plane go: a layout (frame_layout.h) and its row order.
struct Target {
  BYTE* pbData;
  HostFrameLayout layout;
  bool bTopDown;
  BYTE* Row(int nPlane, int y) const {
    const HostFramePlane& plane = layout.aPlanes[nPlane];
    const int nRow = bTopDown ? y : plane.nRows - 1 - y;
    return pbData + plane.cbOffset + static_cast<size_t>(plane.cbStride) * nRow;
  }
};

void PutPixel32(BYTE* p, ULONG ulPixel) { std::memcpy(p, &ulPixel, 4); }

// RGB rows, cbPixel 3 or 4 bytes (blue first, then green, red and for 4 an opaque byte). The
// four code rows are drawn once each and copied to every picture row they cover.
void DrawRgb(const CPictureLayout& picture, int cbPixel, int nWidth, int nHeight,
             const Target& target) {
  const size_t cbRow = static_cast<size_t>(cbPixel) * nWidth;
  std::vector<BYTE> codeRows[kRows];
  std::vector<ULONG> columnRed(static_cast<size_t>(nWidth));
  for (int x = 0; x < nWidth; ++x) {
    columnRed[x] = static_cast<ULONG>(picture.Red(x)) << 16 | 0xFF000000u;
  }
  for (int y = 0; y < nHeight; ++y) {
    BYTE* pbRow = target.Row(0, y);
    const int nCodeRow = picture.CodeRow(y);
    if (nCodeRow >= 0) {
      std::vector<BYTE>& code = codeRows[nCodeRow];
      if (code.empty()) {
        code.resize(cbRow);
        for (int x = 0; x < nWidth; ++x) {
          BYTE* p = code.data() + cbPixel * x;
          const BYTE v = picture.Bit(nCodeRow, x) ? 0xFF : 0x00;
          p[0] = v;
          p[1] = v;
          p[2] = v;
          if (cbPixel == 4) p[3] = 0xFF;
        }
      }
      std::memcpy(pbRow, code.data(), cbRow);
      continue;
    }
    const BYTE g = picture.Green(y), b = picture.Blue();
    if (cbPixel == 4) {
      const ULONG ulRow = static_cast<ULONG>(b) | static_cast<ULONG>(g) << 8;
      for (int x = 0; x < nWidth; ++x) PutPixel32(pbRow + 4 * x, columnRed[x] | ulRow);
    } else {
      for (int x = 0; x < nWidth; ++x) {
        BYTE* p = pbRow + 3 * x;
        p[0] = b;
        p[1] = g;
        p[2] = picture.Red(x);
      }
    }
    for (int x = picture.BarLeft(); x < picture.BarRight(); ++x) {
      BYTE* p = pbRow + cbPixel * x;
      p[0] = 0x00;
      p[1] = 0xFF;
      p[2] = 0xFF;
    }
  }
}

// YUY2 (Y0 U Y1 V) and YV12 (Y, then V and U at half size): each chroma sample is the pixel's
// at its pair's (and for YV12 its square's) top left. The background's terms are split into a
// column's and a row's part (BT.601 is linear in R, G and B), so a row is a few adds a pixel.
void DrawYuv(const CPictureLayout& picture, bool bPlanar, int nWidth, int nHeight,
             const Target& target) {
  const Yuv white = YuvOf(255, 255, 255), black = YuvOf(0, 0, 0), bar = YuvOf(255, 255, 0);
  const int nPairs = (nWidth + 1) / 2;
  std::vector<int> columnY(static_cast<size_t>(nWidth)), pairU(static_cast<size_t>(nPairs)),
      pairV(static_cast<size_t>(nPairs));
  for (int x = 0; x < nWidth; ++x) columnY[x] = 66 * picture.Red(x);
  for (int i = 0; i < nPairs; ++i) {
    pairU[i] = -38 * picture.Red(2 * i);
    pairV[i] = 112 * picture.Red(2 * i);
  }
  // The code rows' luma, drawn once per block row.
  std::vector<BYTE> codeLuma[kRows];
  std::vector<BYTE> luma(static_cast<size_t>(nWidth)), blue(static_cast<size_t>(nPairs)),
      red(static_cast<size_t>(nPairs));
  const int b = picture.Blue();
  for (int y = 0; y < nHeight; ++y) {
    const int nCodeRow = picture.CodeRow(y);
    // YV12 is drawn in place; YUY2's planes are drawn aside and interleaved.
    BYTE* const pbY = bPlanar ? target.Row(0, y) : luma.data();
    const bool bChroma = !bPlanar || (y & 1) == 0;
    BYTE* const pbU = bPlanar ? (bChroma ? target.Row(2, y / 2) : nullptr) : blue.data();
    BYTE* const pbV = bPlanar ? (bChroma ? target.Row(1, y / 2) : nullptr) : red.data();
    if (nCodeRow >= 0) {
      std::vector<BYTE>& code = codeLuma[nCodeRow];
      if (code.empty()) {
        code.resize(static_cast<size_t>(nWidth));
        for (int x = 0; x < nWidth; ++x) code[x] = picture.Bit(nCodeRow, x) ? white.y : black.y;
      }
      std::memcpy(pbY, code.data(), code.size());
      if (bChroma) {
        std::memset(pbU, white.u, static_cast<size_t>(nPairs));
        std::memset(pbV, white.v, static_cast<size_t>(nPairs));
      }
    } else {
      const int g = picture.Green(y);
      const int nRowY = 129 * g + 25 * b + 128, nRowU = -74 * g + 112 * b + 128,
                nRowV = -94 * g - 18 * b + 128;
      const int* const pnY = columnY.data();
      for (int x = 0; x < nWidth; ++x) pbY[x] = static_cast<BYTE>(((pnY[x] + nRowY) >> 8) + 16);
      if (bChroma) {
        const int* const pnU = pairU.data();
        const int* const pnV = pairV.data();
        for (int i = 0; i < nPairs; ++i) {
          pbU[i] = static_cast<BYTE>(((pnU[i] + nRowU) >> 8) + 128);
          pbV[i] = static_cast<BYTE>(((pnV[i] + nRowV) >> 8) + 128);
        }
      }
      for (int x = picture.BarLeft(); x < picture.BarRight(); ++x) {
        pbY[x] = bar.y;
        if (bChroma && (x & 1) == 0) {
          pbU[x / 2] = bar.u;
          pbV[x / 2] = bar.v;
        }
      }
    }
    if (!bPlanar) {
      BYTE* pbRow = target.Row(0, y);
      for (int i = 0; i < nWidth / 2; ++i) {
        PutPixel32(pbRow + 4 * i, static_cast<ULONG>(pbY[2 * i]) |
                                      static_cast<ULONG>(pbU[i]) << 8 |
                                      static_cast<ULONG>(pbY[2 * i + 1]) << 16 |
                                      static_cast<ULONG>(pbV[i]) << 24);
      }
    }
  }
}

}  // namespace

HRESULT DrawTestPicture(REFERENCE_TIME rtTime, int nPixelFormat, int nWidth, int nHeight,
                        BYTE* pDest, int cbStride, int nFlag) {
  if (pDest == nullptr) return E_POINTER;
  if (rtTime < 0 || rtTime > kMaxTimeCode) return E_INVALIDARG;
  Target target = {pDest, {}, HostRowsTopDown(nPixelFormat, nFlag)};
  const HRESULT hr = GetHostFrameLayout(nPixelFormat, nWidth, nHeight, cbStride, &target.layout);
  if (FAILED(hr)) return hr;
  const CPictureLayout picture(rtTime, nWidth, nHeight);
  switch (nPixelFormat) {
    case HostPixelFormat::RGB32:
      DrawRgb(picture, 4, nWidth, nHeight, target);
      break;
    case HostPixelFormat::RGB24:
      DrawRgb(picture, 3, nWidth, nHeight, target);
      break;
    default:
      DrawYuv(picture, nPixelFormat == HostPixelFormat::YV12, nWidth, nHeight, target);
      break;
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
    if (cPixels > 0 && llSum > 128 * cPixels) llCode |= 1ULL << nBit;
  }

  const ULONGLONG llTime = llCode & ((1ULL << kTimeBits) - 1);
  if (CodeWord(static_cast<REFERENCE_TIME>(llTime)) != llCode) return E_FAIL;
  *prtTime = static_cast<REFERENCE_TIME>(llTime);
  return S_OK;
}
