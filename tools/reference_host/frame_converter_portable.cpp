// The win32 converter, written by hand because Debian offers no libswscale built for mingw: every
// pair goes through a 32-bit RGB frame (unpack, bilinear scale, pack). Slower than libswscale and
// with its own rounding, but the same colour model, so the frames it gives look alike.
#include "tools/reference_host/frame_converter.h"

namespace {

// Video-level YUV can describe colours outside RGB, and a plain cast to BYTE would wrap them round
// instead of saturating.
BYTE Clamp(int n) { return static_cast<BYTE>(n < 0 ? 0 : n > 255 ? 255 : n); }

// BT.601, video levels, 8-bit fixed point.
BYTE LumaOf(int r, int g, int b) { return Clamp(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16); }
// The weights of each colour difference sum to zero, so any grey gives exactly 128, the neutral
// chroma value.
BYTE BlueDifferenceOf(int r, int g, int b) {
  return Clamp(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
}
BYTE RedDifferenceOf(int r, int g, int b) {
  return Clamp(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}
// Writes blue, green, red, alpha. Luma 16 with neutral chroma gives 0; luma 235 gives (298 * 219 +
// 128) >> 8 = 255.
void RgbOf(int y, int u, int v, BYTE* pbBgra) {
  const int c = 298 * (y - 16);
  const int d = u - 128;
  const int e = v - 128;
  pbBgra[0] = Clamp((c + 516 * d + 128) >> 8);
  pbBgra[1] = Clamp((c - 100 * d - 208 * e + 128) >> 8);
  pbBgra[2] = Clamp((c + 409 * e + 128) >> 8);
  pbBgra[3] = 0xFF;
}

// Valid only for an RGB32 frame, since it steps four bytes per pixel; byte 0 is blue.
BYTE* RgbaAt(CFramePixels& rgb, int x, int y) { return rgb.Plane(0) + y * rgb.Stride(0) + 4 * x; }
const BYTE* RgbaAt(const CFramePixels& rgb, int x, int y) {
  return rgb.Plane(0) + y * rgb.Stride(0) + 4 * x;
}

// rgb must already be an RGB32 frame of the same size as from. Source alpha is dropped and
// replaced by 0xFF.
void Unpack(const CFramePixels& from, CFramePixels& rgb) {
  const int nWidth = from.Width();
  for (int y = 0; y < from.Height(); ++y) {
    const BYTE* pbRow = from.Plane(0) + y * from.Stride(0);
    for (int x = 0; x < nWidth; ++x) {
      BYTE* pbTo = RgbaAt(rgb, x, y);
      switch (from.PixelFormat()) {
        case HostPixelFormat::RGB24:
          pbTo[0] = pbRow[3 * x];
          pbTo[1] = pbRow[3 * x + 1];
          pbTo[2] = pbRow[3 * x + 2];
          pbTo[3] = 0xFF;
          break;
        case HostPixelFormat::RGB32:
          pbTo[0] = pbRow[4 * x];
          pbTo[1] = pbRow[4 * x + 1];
          pbTo[2] = pbRow[4 * x + 2];
          pbTo[3] = 0xFF;
          break;
        case HostPixelFormat::YUY2: {
          // Two pixels share four bytes, Y0 U Y1 V. For x = 5 the pair starts at byte 8, so luma
          // is byte 10, U byte 9 and V byte 11.
          const BYTE* pbPair = pbRow + 4 * (x / 2);
          RgbOf(pbRow[2 * x], pbPair[1], pbPair[3], pbTo);
          break;
        }
        case HostPixelFormat::YV12: {
          // Plane 1 is V and plane 2 is U. Chroma is repeated over its 2x2 group, not
          // interpolated: pixel (5, 3) reads column 2 of chroma row 1.
          const BYTE v = from.Plane(1)[(y / 2) * from.Stride(1) + x / 2];
          const BYTE u = from.Plane(2)[(y / 2) * from.Stride(2) + x / 2];
          RgbOf(pbRow[x], u, v, pbTo);
          break;
        }
      }
    }
  }
}

// Chroma of a pair or a 2x2 group: the mean of its pixels' differences.
void GroupChroma(const CFramePixels& rgb, int x, int y, int nRows, BYTE* pbU, BYTE* pbV) {
  // Reads the pixel to the right, and with nRows 2 the row below, without a bounds check. That
  // holds because YUY2 and YV12 frames have the even sides IsHostFrameSize demands.
  int nU = 0;
  int nV = 0;
  for (int dy = 0; dy < nRows; ++dy) {
    for (int dx = 0; dx < 2; ++dx) {
      const BYTE* p = RgbaAt(rgb, x + dx, y + dy);
      nU += BlueDifferenceOf(p[2], p[1], p[0]);
      nV += RedDifferenceOf(p[2], p[1], p[0]);
    }
  }
  // Adding half the count rounds to nearest: 100, 101, 101, 101 sum to 403, and (403 + 2) / 4 =
  // 101.
  const int cPixels = 2 * nRows;
  *pbU = static_cast<BYTE>((nU + cPixels / 2) / cPixels);
  *pbV = static_cast<BYTE>((nV + cPixels / 2) / cPixels);
}

// The inverse of Unpack: rgb must have the same size as to, whose own format selects the packing.
void Pack(const CFramePixels& rgb, CFramePixels& to) {
  const int nWidth = to.Width();
  for (int y = 0; y < to.Height(); ++y) {
    BYTE* pbRow = to.Plane(0) + y * to.Stride(0);
    for (int x = 0; x < nWidth; ++x) {
      const BYTE* p = RgbaAt(rgb, x, y);
      switch (to.PixelFormat()) {
        case HostPixelFormat::RGB24:
          pbRow[3 * x] = p[0];
          pbRow[3 * x + 1] = p[1];
          pbRow[3 * x + 2] = p[2];
          break;
        case HostPixelFormat::RGB32:
          pbRow[4 * x] = p[0];
          pbRow[4 * x + 1] = p[1];
          pbRow[4 * x + 2] = p[2];
          pbRow[4 * x + 3] = 0xFF;
          break;
        case HostPixelFormat::YUY2:
          pbRow[2 * x] = LumaOf(p[2], p[1], p[0]);
          // The even pixel writes the chroma for its pair, at offsets 1 and 3 from its luma; the
          // odd pixel then adds only its luma at offset 2.
          if (x % 2 == 0) GroupChroma(rgb, x, y, 1, &pbRow[2 * x + 1], &pbRow[2 * x + 3]);
          break;
        case HostPixelFormat::YV12:
          pbRow[x] = LumaOf(p[2], p[1], p[0]);
          if (x % 2 == 0 && y % 2 == 0) {
            // GroupChroma returns U first, so plane 2 is passed before plane 1 to match the Y, V,
            // U plane order.
            GroupChroma(rgb, x, y, 2, &to.Plane(2)[(y / 2) * to.Stride(2) + x / 2],
                        &to.Plane(1)[(y / 2) * to.Stride(1) + x / 2]);
          }
          break;
      }
    }
  }
}

// Bilinear, sampling at pixel centres, in 16.16 fixed point.
void Scale(const CFramePixels& from, CFramePixels& to) {
  const int nFromW = from.Width();
  const int nFromH = from.Height();
  for (int y = 0; y < to.Height(); ++y) {
    // This is (y + 0.5) * from / to - 0.5 in 16.16. Halving 4 rows to 2 puts row 0 at 32768,
    // midway between source rows 0 and 1. The product needs 64 bits, but the result fits an int
    // for sides up to kMaxHostFrameSide.
    const LONGLONG llSy = ((2LL * y + 1) * nFromH * 65536) / (2LL * to.Height()) - 32768;
    // Enlarging puts the first centres before the source's edge: 2 rows to 4 gives -16384 for row
    // 0, which is held at 0 so the edge row repeats.
    const int nSy = llSy < 0 ? 0 : static_cast<int>(llSy);
    const int y0 = nSy >> 16 < nFromH ? nSy >> 16 : nFromH - 1;
    // On the last row both neighbours are the same row, so the blend cannot read past the image.
    const int y1 = y0 + 1 < nFromH ? y0 + 1 : y0;
    const int fy = nSy & 0xFFFF;
    for (int x = 0; x < to.Width(); ++x) {
      const LONGLONG llSx = ((2LL * x + 1) * nFromW * 65536) / (2LL * to.Width()) - 32768;
      const int nSx = llSx < 0 ? 0 : static_cast<int>(llSx);
      const int x0 = nSx >> 16 < nFromW ? nSx >> 16 : nFromW - 1;
      const int x1 = x0 + 1 < nFromW ? x0 + 1 : x0;
      const int fx = nSx & 0xFFFF;
      BYTE* pbTo = RgbaAt(to, x, y);
      for (int c = 0; c < 4; ++c) {
        const LONGLONG top =
            RgbaAt(from, x0, y0)[c] * (65536LL - fx) + RgbaAt(from, x1, y0)[c] * fx;
        const LONGLONG bottom =
            RgbaAt(from, x0, y1)[c] * (65536LL - fx) + RgbaAt(from, x1, y1)[c] * fx;
        // Each axis's weights sum to 65536, so the total weight is 2^32. Adding 2^31 rounds to
        // nearest, and the result cannot exceed 255.
        pbTo[c] = static_cast<BYTE>((top * (65536 - fy) + bottom * fy + (1LL << 31)) >> 32);
      }
    }
  }
}

}  // namespace

HRESULT ConvertFramePixels(const CFramePixels& source, CFramePixels* pTarget) {
  if (pTarget == nullptr) return E_POINTER;
  if (source.IsEmpty() || pTarget->IsEmpty()) return E_INVALIDARG;

  // The target's own size and format say what is wanted. Nothing is written to it until the
  // intermediate frames are allocated, so an allocation failure leaves its pixels alone.
  const bool bSameSize =
      source.Width() == pTarget->Width() && source.Height() == pTarget->Height();
  CFramePixels rgbFrom;
  HRESULT hr = rgbFrom.Allocate(HostPixelFormat::RGB32, source.Width(), source.Height());
  if (FAILED(hr)) return hr;
  Unpack(source, rgbFrom);
  if (bSameSize) {
    Pack(rgbFrom, *pTarget);
    return S_OK;
  }
  CFramePixels rgbTo;
  hr = rgbTo.Allocate(HostPixelFormat::RGB32, pTarget->Width(), pTarget->Height());
  if (FAILED(hr)) return hr;
  Scale(rgbFrom, rgbTo);
  Pack(rgbTo, *pTarget);
  return S_OK;
}
