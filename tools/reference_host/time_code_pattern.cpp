#include "tools/reference_host/time_code_pattern.h"

#include <cstring>
#include <vector>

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


// Full-range luma of a DIB pixel (blue first).
int LumaOfBgr(const BYTE* p) { return (29 * p[0] + 150 * p[1] + 77 * p[2] + 128) >> 8; }

int LumaAt(const BYTE* pData, const HostFrameLayout& layout, int nPixelFormat, bool bTopDown,
           int x, int y) {
  const BYTE* pbRow = pData + HostPlaneRowOffset(layout.aPlanes[0], y, bTopDown);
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
    return pbData + HostPlaneRowOffset(layout.aPlanes[nPlane], y, bTopDown);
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

// The background's colour terms of a YUV picture. BT.601 is linear in R, G and B, so each
// component splits into a column's part (red) and a row's part (green, blue, the rounding and
// the component's offset, folded in as a multiple of 256 so that one shift ends the sum).
struct RowTerms {
  int nY, nU, nV;
};
RowTerms RowTermsOf(int g, int b) {
  return {129 * g + 25 * b + 128 + (16 << 8), -74 * g + 112 * b + 128 + (128 << 8),
          -94 * g - 18 * b + 128 + (128 << 8)};
}
int ColumnY(const CPictureLayout& picture, int x) { return 66 * picture.Red(x); }
int ColumnU(const CPictureLayout& picture, int x) { return -38 * picture.Red(x); }
int ColumnV(const CPictureLayout& picture, int x) { return 112 * picture.Red(x); }
BYTE Component(int nColumn, int nRow) { return static_cast<BYTE>((nColumn + nRow) >> 8); }

// Draws the rows of one plane, a row whose key is that of the row above as a byte copy of it:
// drawRow(y, pbRow) draws only the rows whose key is new.
template <class KeyOf, class DrawRow>
void DrawRowsOnce(const Target& target, int nPlane, int nHeight, KeyOf keyOf, DrawRow drawRow) {
  const size_t cbRow = static_cast<size_t>(target.layout.aPlanes[nPlane].cbRowBytes);
  for (int y = 0; y < nHeight; ++y) {
    BYTE* const pbRow = target.Row(nPlane, y);
    if (y > 0 && keyOf(y) == keyOf(y - 1)) {
      std::memcpy(pbRow, target.Row(nPlane, y - 1), cbRow);
    } else {
      drawRow(y, pbRow);
    }
  }
}

// A picture row's key for DrawRowsOnce: its code row, or below the code its green. Rows with
// the same key are the same bytes: the background changes down the rows only with its green (a
// few picture rows each) and the bar spans the whole height.
int RowKey(const CPictureLayout& picture, int y) {
  const int nCodeRow = picture.CodeRow(y);
  return nCodeRow >= 0 ? nCodeRow : kRows + picture.Green(y);
}

ULONG Yuy2Word(BYTE y0, BYTE u, BYTE y1, BYTE v) {
  return static_cast<ULONG>(y0) | static_cast<ULONG>(u) << 8 | static_cast<ULONG>(y1) << 16 |
         static_cast<ULONG>(v) << 24;
}

// YUY2 (Y0 U Y1 V), drawn straight into the target: each chroma sample is the colour of its
// pair's left pixel. The column terms are laid out by pair, as the words are written.
class CYuy2Painter {
 public:
  CYuy2Painter(const CPictureLayout& picture, int nWidth)
      : m_picture(picture), m_nPairs(nWidth / 2), m_pairTerms(static_cast<size_t>(m_nPairs)) {
    for (int i = 0; i < m_nPairs; ++i) {
      m_pairTerms[i] = {ColumnY(picture, 2 * i), ColumnY(picture, 2 * i + 1),
                        ColumnU(picture, 2 * i), ColumnV(picture, 2 * i)};
    }
  }

  void Draw(int nHeight, const Target& target) const {
    DrawRowsOnce(target, 0, nHeight, [this](int y) { return RowKey(m_picture, y); },
                 [this](int y, BYTE* pbRow) { DrawRow(y, pbRow); });
  }

 private:
  struct PairTerms {
    int nY0, nY1, nU, nV;
  };

  void DrawRow(int y, BYTE* pbRow) const {
    const int nCodeRow = m_picture.CodeRow(y);
    if (nCodeRow >= 0) {
      DrawCodeRow(nCodeRow, pbRow);
    } else {
      DrawBackgroundRow(RowTermsOf(m_picture.Green(y), m_picture.Blue()), pbRow);
      DrawBar(pbRow);
    }
  }

  void DrawCodeRow(int nCodeRow, BYTE* pbRow) const {
    const Yuv white = YuvOf(255, 255, 255), black = YuvOf(0, 0, 0);
    for (int i = 0; i < m_nPairs; ++i) {
      const BYTE y0 = m_picture.Bit(nCodeRow, 2 * i) ? white.y : black.y;
      const BYTE y1 = m_picture.Bit(nCodeRow, 2 * i + 1) ? white.y : black.y;
      PutPixel32(pbRow + 4 * i, Yuy2Word(y0, white.u, y1, white.v));
    }
  }

  void DrawBackgroundRow(const RowTerms& row, BYTE* pbRow) const {
    const PairTerms* const pTerms = m_pairTerms.data();
    for (int i = 0; i < m_nPairs; ++i) {
      const PairTerms& pair = pTerms[i];
      PutPixel32(pbRow + 4 * i, Yuy2Word(Component(pair.nY0, row.nY), Component(pair.nU, row.nU),
                                         Component(pair.nY1, row.nY), Component(pair.nV, row.nV)));
    }
  }

  // The bar's luma on each of its pixels; its chroma on the pairs whose left pixel it covers.
  void DrawBar(BYTE* pbRow) const {
    const Yuv bar = YuvOf(255, 255, 0);
    for (int x = m_picture.BarLeft(); x < m_picture.BarRight(); ++x) {
      pbRow[2 * x] = bar.y;
      if ((x & 1) == 0) {
        pbRow[2 * x + 1] = bar.u;
        pbRow[2 * x + 3] = bar.v;
      }
    }
  }

  const CPictureLayout& m_picture;
  const int m_nPairs;
  std::vector<PairTerms> m_pairTerms;
};

// YV12 (Y, then V and U at half size), in place: each chroma sample is the colour of its
// square's top-left pixel.
void DrawYv12(const CPictureLayout& picture, int nWidth, int nHeight, const Target& target) {
  const Yuv white = YuvOf(255, 255, 255), black = YuvOf(0, 0, 0), bar = YuvOf(255, 255, 0);
  const int nPairs = nWidth / 2;
  std::vector<int> columnY(static_cast<size_t>(nWidth)), pairU(static_cast<size_t>(nPairs)),
      pairV(static_cast<size_t>(nPairs));
  for (int x = 0; x < nWidth; ++x) columnY[x] = ColumnY(picture, x);
  for (int i = 0; i < nPairs; ++i) {
    pairU[i] = ColumnU(picture, 2 * i);
    pairV[i] = ColumnV(picture, 2 * i);
  }
  // The code rows' luma, drawn once per block row.
  std::vector<BYTE> codeLuma[kRows];
  const int b = picture.Blue();
  for (int y = 0; y < nHeight; ++y) {
    const int nCodeRow = picture.CodeRow(y);
    BYTE* const pbY = target.Row(0, y);
    const bool bChroma = (y & 1) == 0;
    BYTE* const pbU = bChroma ? target.Row(2, y / 2) : nullptr;
    BYTE* const pbV = bChroma ? target.Row(1, y / 2) : nullptr;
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
      const RowTerms row = RowTermsOf(picture.Green(y), b);
      const int* const pnY = columnY.data();
      for (int x = 0; x < nWidth; ++x) pbY[x] = Component(pnY[x], row.nY);
      if (bChroma) {
        const int* const pnU = pairU.data();
        const int* const pnV = pairV.data();
        for (int i = 0; i < nPairs; ++i) {
          pbU[i] = Component(pnU[i], row.nU);
          pbV[i] = Component(pnV[i], row.nV);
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
    case HostPixelFormat::YUY2:
      CYuy2Painter(picture, nWidth).Draw(nHeight, target);
      break;
    default:
      DrawYv12(picture, nWidth, nHeight, target);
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
