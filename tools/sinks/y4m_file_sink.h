// CY4mFileSink: writes YV12 video (MEDIATYPE_Video, MEDIASUBTYPE_YV12 in a VIDEOINFOHEADER or a
// VIDEOINFOHEADER2) into a YUV4MPEG2 file: the header
//     YUV4MPEG2 W<w> H<h> F<num>:<den> Ip A<x>:<y> C420jpeg
// then per sample "FRAME" and the picture's planes in Y4M's order Y, U (Cb), V (Cr), where a
// YV12 buffer holds Y, V, U. Rows in the buffer are biWidth bytes long (the row length the
// source writes with) and the picture is cut from them: its size is the one the sink was
// created with, else the type's rcSource, else biWidth x |biHeight|.
//
// Packed and RGB types (YUY2, RGB32, RGB24) are refused with VFW_E_TYPE_NOT_ACCEPTED: the sink
// converts nothing.
#pragma once

#include <vector>

#include "tools/sinks/file_writer_sink.h"

// How a YV12 type's buffers are laid out and what the file says about them.
struct Y4mLayout {
  LONG lStride = 0;    // luma row length in bytes: biWidth
  LONG lRows = 0;      // luma rows in the buffer: |biHeight|
  LONG lLeft = 0;      // the picture inside the buffer; even, so chroma starts on a whole sample
  LONG lTop = 0;
  LONG lWidth = 0;
  LONG lHeight = 0;
  ULONGLONG ullRateNum = 0;  // frames per second as a reduced fraction
  ULONGLONG ullRateDen = 0;
  ULONG ulAspectX = 1;  // pixel aspect ratio, reduced
  ULONG ulAspectY = 1;

  LONG BufferBytes() const;  // what one sample must hold: stride x rows x 3 / 2
  LONG FrameBytes() const;   // the picture's three planes in the file
};

// The layout of a YV12 type for a picture of cx x cy (0 x 0: rcSource, or the whole buffer).
// VFW_E_TYPE_NOT_ACCEPTED for anything else, a format block shorter than its header, odd or
// empty sizes, a picture outside the buffer, or no frame rate.
HRESULT DescribeY4mLayout(const CMediaType& mt, LONG cx, LONG cy, Y4mLayout* pLayout);

// F's fraction for a frame length: the NTSC rates by their usual lengths, else 10^7 / length
// reduced. FALSE for a length of 0 or less.
BOOL Y4mFrameRate(REFERENCE_TIME rtAvgTimePerFrame, ULONGLONG* pullNum, ULONGLONG* pullDen);

class CY4mFileSink : public CFileWriterSink {
 public:
  // A new sink writing to pszPath, with one reference for the caller; cx x cy is the picture
  // size (0 x 0: from the type).
  static HRESULT Create(LPCWSTR pszPath, LONG cx, LONG cy, CY4mFileSink** ppSink,
                        FileOpener opener = OpenPlatformFile);

 private:
  friend class CRendererSink;  // CreateSink

  CY4mFileSink(LPCWSTR pszPath, LONG cx, LONG cy, FileOpener opener, HRESULT* phr);

  HRESULT CheckInputType(const CMediaType* pmt) override;
  HRESULT SetInputType(const CMediaType* pmt) override;
  HRESULT BeginFile() override;
  HRESULT WriteSample(IMediaSample* pSample) override;
  HRESULT EndFile() override { return S_OK; }

  const LONG m_cxPicture;  // the configured picture size; fixed at creation
  const LONG m_cyPicture;
  Y4mLayout m_Layout;           // the current type's; under m_csFilter and m_csStream
  std::vector<BYTE> m_Frame;    // one frame as written; under m_csStream
};
