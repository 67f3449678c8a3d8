// The video pins' host-independent arithmetic: the stream's description and whether it can be
// played at all, the frame times, the four offered media types and the rules for accepting one,
// the row layout a downstream proposal asks for, and the plan of one frame copy into a sample.
//
// Threads: nothing here takes a lock or keeps state. A CVideoStream is immutable after its
// construction, so the worker and the application thread may read one pin's copy together. The
// row layout that QueryAccept writes on one thread and the worker reads on another packs into one
// 64-bit word, so a std::atomic<ULONGLONG> hands it over whole: a frame never mixes the stride of
// one proposal with the row order of another.
#pragma once

#include "baseclasses/streams.h"
#include "quenVantrel.h"

namespace video_format {

// Types offered at positions 0 to kOfferedTypeCount - 1: YV12, YUY2, RGB32, RGB24.
const int kOfferedTypeCount = 4;

// The layout of the rows in a sample buffer: what the last accepted proposal asked for.
struct RowLayout {
  LONG lStride;    // row length in pixels (the proposal's biWidth)
  LONG lBiHeight;  // only its sign counts: negative asks for top-down RGB rows

  BOOL IsTopDown() const { return lBiHeight < 0; }
  // One word holding both values; Unpack(Pack()) gives them back unchanged.
  ULONGLONG Pack() const;
  static RowLayout Unpack(ULONGLONG ullPacked);
};

// How one frame goes into a sample buffer of the connection's subtype.
struct CopyPlan {
  int nPixelFormat;  // the HostPixelFormat the frame must be in; 0: the subtype is not copied
  ULONGLONG cbRow;   // row length passed to CopyTo, in bytes
  int nCopyFlag;     // third CopyTo argument
  // The sample's data length; also every byte the copy, and the export form's black fill
  // before it, writes (a YV12 fill's S x H + S x H / 2 equals the (S x H x 3) / 2 of the copy).
  ULONGLONG cbData;
};

// The video block of a stream (StreamInfo bytes 136 to 183) and what follows from it.
class CVideoStream {
 public:
  // pVideoBlock: the 48-byte block, read whole; NULL reads as all zero (an unusable stream).
  explicit CVideoStream(const BYTE* pVideoBlock);

  const StreamVideoInfo& Block() const { return m_block; }
  int Width() const { return m_block.nWidth; }
  int Height() const { return m_block.nHeight; }
  double FrameRate() const { return m_block.dFramesPerSecond; }

  // FALSE when the frame rate is not finite, not positive, so high that a frame lasts less than
  // 100 ns or so low that its whole milliseconds overflow an int, or when width or height is not
  // positive or a 5 x W x H buffer overflows a LONG. Such a stream offers and accepts no type,
  // asks for no buffer and is never fetched.
  BOOL IsUsable() const { return m_bUsable; }

  // One frame in 100 ns, truncated (sample stop = start + FrameLength()); 0 when unusable.
  REFERENCE_TIME FrameLength() const { return m_rtFrameLength; }
  // One frame in whole milliseconds, rounded (the elapsed-time step); 0 when unusable.
  int FrameLengthMs() const { return m_nFrameLengthMs; }
  // One frame in 100 ns, rounded, as the offered types announce it; 0 when unusable. It can be
  // one unit above FrameLength().
  REFERENCE_TIME AvgTimePerFrame() const { return m_rtAvgTimePerFrame; }

  // Bytes of the one sample buffer the pin asks for: 5 x W x H, more than any of the four
  // formats needs; 0 when unusable.
  LONG SampleBufferSize() const;
  // The layout before any proposal: rows of the frame width, bottom-up.
  RowLayout InitialLayout() const { return RowLayout{Width(), Height()}; }

  // Fills pmt with the offered type at iPosition, a VIDEOINFOHEADER2 block or, with
  // bLegacyFormat, a VIDEOINFOHEADER one. E_POINTER, E_INVALIDARG below 0, VFW_S_NO_MORE_ITEMS
  // above the last, VFW_E_TYPE_NOT_ACCEPTED when unusable, E_OUTOFMEMORY without a block.
  HRESULT GetMediaType(int iPosition, BOOL bLegacyFormat, CMediaType* pmt) const;
  // S_OK for a video type of one of the four subtypes, whatever its format; E_POINTER,
  // E_INVALIDARG for any other type, VFW_E_TYPE_NOT_ACCEPTED when the stream is unusable.
  HRESULT CheckMediaType(const CMediaType* pmt) const;
  // A downstream proposal (QueryAccept): S_OK with its row layout when it is a VIDEOINFOHEADER
  // or VIDEOINFOHEADER2 block of full length, of one of the four subtypes, with rows no shorter
  // than the frame; S_FALSE otherwise (and when unusable), *pLayout untouched, and the reason
  // in *ppszReason when given (static text). E_POINTER.
  HRESULT ParseProposal(const AM_MEDIA_TYPE* pmt, RowLayout* pLayout,
                        const WCHAR** ppszReason = NULL) const;

 private:
  StreamVideoInfo m_block;
  BOOL m_bUsable;
  REFERENCE_TIME m_rtFrameLength;
  int m_nFrameLengthMs;
  REFERENCE_TIME m_rtAvgTimePerFrame;
};

// The bitmap header of a type's VIDEOINFOHEADER or VIDEOINFOHEADER2 block, copied out (the
// block need not be aligned), where the block holds the whole header: S_OK; S_FALSE otherwise,
// *pbmi untouched, with the reason in *ppszReason when given (static text). E_POINTER.
HRESULT ReadBitmapHeader(const AM_MEDIA_TYPE* pmt, BITMAPINFOHEADER* pbmi,
                         const WCHAR** ppszReason = NULL);

// The copy of a frame of nFrameHeight rows laid out as layout into a sample of the connection's
// subtype, with cbBuffer bytes. S_OK; S_FALSE with an empty plan (nothing to copy, data length
// 0) for a subtype other than the four; VFW_E_BUFFER_OVERFLOW, plan filled, when its bytes
// exceed cbBuffer (nothing may be written then); E_INVALIDARG for a stride or height that is not
// positive; E_POINTER. After S_OK every byte count of the plan fits cbBuffer and so a LONG.
HRESULT PlanCopy(REFGUID subtype, RowLayout layout, LONG nFrameHeight, LONG cbBuffer,
                 CopyPlan* pPlan);

// Paints a YV12 frame of nFrameHeight rows at layout's stride black: S x H bytes of 16, then
// S x H / 2 bytes of 128. VFW_E_BUFFER_OVERFLOW, nothing written, when they exceed cbBuffer;
// E_INVALIDARG for a stride or height that is not positive; E_POINTER.
HRESULT FillYv12Black(BYTE* pBuffer, LONG cbBuffer, RowLayout layout, LONG nFrameHeight);

// The black of a YV12 sample that a host frame of nWidth x nHeight (both even) then fills at
// layout's stride. Only what its copy does not write is painted: the row ends past the picture
// in each plane (luma 16, chroma 128) and the bytes behind the last chroma row. Each row the copy
// must write gets its last three bytes painted black (so a copy a few bytes short leaves black)
// and the byte before them turned into a guard that differs from what it held (its top bit
// flipped), kept in pGuards, one byte a row (Yv12RowCount), so that Yv12RowsWritten can tell a
// copy that ended a row short. VFW_E_BUFFER_OVERFLOW, nothing written, when the frame's
// S x H x 3 / 2 bytes exceed cbBuffer; E_INVALIDARG for a size that is not positive or odd, or a
// stride below the width; E_POINTER.
HRESULT PrepareYv12Margins(BYTE* pBuffer, LONG cbBuffer, RowLayout layout, LONG nWidth,
                           LONG nHeight, BYTE* pGuards);
// After a copy into a sample PrepareYv12Margins prepared with the same arguments: whether every
// row of the three planes was written to its end (none still ends in its guard and the black
// behind it). A copy that ended a row, a plane or the frame short leaves a guard; a host that
// wrote just those values is taken for one that did not, which costs a repaint, never a
// picture. FALSE as well for arguments PrepareYv12Margins refuses.
BOOL Yv12RowsWritten(const BYTE* pBuffer, LONG cbBuffer, RowLayout layout, LONG nWidth,
                     LONG nHeight, const BYTE* pGuards);
// Rows of a YV12 picture nHeight rows high: its Y rows and as many V and U rows together.
inline LONGLONG Yv12RowCount(LONG nHeight) { return nHeight + 2 * static_cast<LONGLONG>(nHeight / 2); }

}  // namespace video_format
