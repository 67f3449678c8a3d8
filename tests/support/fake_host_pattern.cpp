/*
 * Computes the bytes a fake host hands out and checks received buffers against them. Audio bytes
 * are hashed from the stream number and the absolute byte offset, frame bytes from a seed per
 * image row and the column. No state is kept, so filling and verifying can run in any order and
 * still agree. Both frame functions go through VisitFrameRows for offsets and seeds, so a change
 * to row order or seeding reaches the writer and the checker together.
 */
#include "tests/support/fake_host_pattern.h"

#include <cstdint>
#include <cstring>

namespace vt_test {
namespace {

// A 32-bit mix (the finaliser of a well-known hash): every input bit reaches every output bit.
uint32_t Mix(uint32_t h) {
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

uint32_t Combine(uint32_t seed, uint64_t value) {
  // Folding in the halves one after the other makes their positions count. With seed and value
  // both 0 the first mix gives 0, and the constant keeps the second from giving 0 as well.
  seed = Mix(seed ^ static_cast<uint32_t>(value));
  return Mix(seed ^ static_cast<uint32_t>(value >> 32) ^ 0x9E3779B9u);
}

// Bytes of a row follow from the row's seed by a cheap step, so a full-size frame stays cheap.
BYTE RowByte(uint32_t rowSeed, int nColumn) {
  // Multiplication binds tighter than the shift, so the byte is the top eight bits of the product
  // modulo 2^32.
  return static_cast<BYTE>((rowSeed + static_cast<uint32_t>(nColumn) * 0x9E3779B1u) *
                               0x85EBCA77u >> 24);
}

uint32_t RowSeed(const FrameId& frame, int nPlane, int nRow) {
  uint32_t seed = Combine(0x5EEDu, static_cast<uint64_t>(frame.rtTag));
  // Each field goes through uint32_t before it is widened; without that a negative value would be
  // sign-extended and spill ones into the other half.
  seed = Combine(seed, static_cast<uint64_t>(static_cast<uint32_t>(frame.nStream)) << 32 |
                           static_cast<uint32_t>(frame.nPixelFormat));
  seed = Combine(seed, static_cast<uint64_t>(static_cast<uint32_t>(frame.nWidth)) << 32 |
                           static_cast<uint32_t>(frame.nHeight));
  return Combine(seed, static_cast<uint64_t>(static_cast<uint32_t>(nPlane)) << 32 |
                           static_cast<uint32_t>(nRow));
}

// The memory row that holds image row nRow of a plane.
int MemoryRow(const HostFramePlane& plane, int nRow, bool bTopDown) {
  // Of four rows stored bottom-up, image row 0 lies in memory row 3.
  return bTopDown ? nRow : plane.nRows - 1 - nRow;
}

}  // namespace

BYTE AudioPatternByte(int nStream, LONGLONG llOffset) {
  // Blocks of four bytes share one hash; each byte takes a different quarter of it.
  const uint32_t h = Combine(0xA0D10u + static_cast<uint32_t>(nStream),
                             static_cast<uint64_t>(llOffset) >> 2);
  // Offset 6 is byte 2 of block 1, so it takes bits 16 to 23 of that block's hash.
  return static_cast<BYTE>(h >> (8 * (llOffset & 3)));
}

LONGLONG AudioByteOffset(const WAVEFORMATEX& wfx, LONGLONG llPositionMs) {
  if (wfx.nAvgBytesPerSec == 0 || wfx.nBlockAlign == 0) return 0;
  // At 176400 bytes a second with 4-byte blocks, 5 ms gives 882 bytes, cut to 880.
  const LONGLONG llBytes = llPositionMs * static_cast<LONGLONG>(wfx.nAvgBytesPerSec) / 1000;
  return llBytes - llBytes % wfx.nBlockAlign;
}

void FillAudioPattern(int nStream, LONGLONG llOffset, BYTE* pDest, size_t cb) {
  for (size_t i = 0; i < cb; ++i)
    pDest[i] = AudioPatternByte(nStream, llOffset + static_cast<LONGLONG>(i));
}

::testing::AssertionResult VerifyAudioPattern(int nStream, LONGLONG llOffset, const BYTE* pData,
                                              size_t cb) {
  // An empty range passes even with a null pointer.
  if (cb > 0 && pData == nullptr) return ::testing::AssertionFailure() << "no data";
  for (size_t i = 0; i < cb; ++i) {
    const BYTE expected = AudioPatternByte(nStream, llOffset + static_cast<LONGLONG>(i));
    if (pData[i] != expected) {
      return ::testing::AssertionFailure()
             << "audio byte " << i << " of " << cb << " (stream offset " << llOffset + i
             << ") is " << int(pData[i]) << ", expected " << int(expected);
    }
  }
  return ::testing::AssertionSuccess();
}

namespace {

// Calls visit(row offset from the destination, row seed, plane, image row, bytes in the row) for
// every row CopyTo writes, in image order, until visit returns false.
template <class Visit>
bool VisitFrameRows(const FrameId& frame, int cbStride, int nFlag, Visit visit) {
  HostFrameLayout layout;
  // A refused layout returns false just as a stopped visit does, so a caller that must tell the
  // two apart checks the layout first.
  if (FAILED(GetHostFrameLayout(frame.nPixelFormat, frame.nWidth, frame.nHeight, cbStride,
                                &layout))) {
    return false;
  }
  const bool bTopDown = HostRowsTopDown(frame.nPixelFormat, nFlag);
  for (int p = 0; p < layout.cPlanes; ++p) {
    const HostFramePlane& plane = layout.aPlanes[p];
    for (int nRow = 0; nRow < plane.nRows; ++nRow) {
      // The seed follows the image row and the offset the memory row, so a flipped image has its
      // rows in the wrong places and fails the check.
      const size_t cbRowOffset =
          plane.cbOffset + static_cast<size_t>(plane.cbStride) * MemoryRow(plane, nRow, bTopDown);
      if (!visit(cbRowOffset, RowSeed(frame, p, nRow), p, nRow, plane.cbRowBytes)) return false;
    }
  }
  return true;
}

}  // namespace

void RenderFramePattern(const FrameId& frame, BYTE* pDest, int cbStride, int nFlag) {
  VisitFrameRows(frame, cbStride, nFlag,
                 [pDest](size_t cbRowOffset, uint32_t seed, int, int, int cbRowBytes) {
                   // Padding past cbRowBytes is left as it was.
                   for (int c = 0; c < cbRowBytes; ++c) pDest[cbRowOffset + c] = RowByte(seed, c);
                   return true;
                 });
}

::testing::AssertionResult VerifyFramePattern(const FrameId& frame, const BYTE* pData,
                                              size_t cbData, int cbStride, int nFlag) {
  if (cbStride < HostFrameRowBytes(frame.nPixelFormat, frame.nWidth)) {
    return ::testing::AssertionFailure() << "stride " << cbStride << " is below one row";
  }
  HostFrameLayout layout;
  if (FAILED(GetHostFrameLayout(frame.nPixelFormat, frame.nWidth, frame.nHeight, cbStride,
                                &layout))) {
    return ::testing::AssertionFailure() << "no such frame layout";
  }
  // The visitor below indexes pData without a bounds check, so the whole span must fit before it
  // runs.
  if (pData == nullptr || cbData < layout.cbSpan) {
    return ::testing::AssertionFailure()
           << "frame needs " << layout.cbSpan << " bytes, got " << cbData;
  }
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  // The outcome travels in result; returning false only ends the walk at the first mismatch.
  VisitFrameRows(frame, cbStride, nFlag,
                 [&](size_t cbRowOffset, uint32_t seed, int nPlane, int nRow, int cbRowBytes) {
                   for (int c = 0; c < cbRowBytes; ++c) {
                     const BYTE actual = pData[cbRowOffset + c];
                     if (actual != RowByte(seed, c)) {
                       result = ::testing::AssertionFailure()
                                << "frame tag " << frame.rtTag << " format " << frame.nPixelFormat
                                << " plane " << nPlane << " image row " << nRow << " byte " << c
                                << " is " << int(actual) << ", expected " << int(RowByte(seed, c));
                       return false;
                     }
                   }
                   return true;
                 });
  return result;
}

}  // namespace vt_test
