// CY4mFileSink: writes video (MEDIATYPE_Video, MEDIASUBTYPE_YV12 in a VIDEOINFOHEADER or a
// VIDEOINFOHEADER2) into a YUV4MPEG2 file: the header
//     YUV4MPEG2 W<w> H<h> F<num>:<den> Ip A<x>:<y> C420jpeg
// then per sample "FRAME" and the picture's planes in Y4M's order Y, U (Cb), V (Cr), where a
// YV12 buffer holds Y, V, U. Rows in the buffer are biWidth pixels long (the row length the
// source writes with) and the picture is cut from them: its size is the one the sink was
// created with, else the type's rcSource, else biWidth x |biHeight|.
//
// Packed and RGB types (YUY2, RGB32, RGB24) are converted to those planes where the target has a
// converter (libswscale on Linux) and refused with VFW_E_TYPE_NOT_ACCEPTED where it has none
// (Windows).
#pragma once

#include <vector>

#include "tools/sinks/file_writer_sink.h"
#include "tools/sinks/y4m_conversion.h"
#include "tools/sinks/y4m_layout.h"

class CY4mFileSink : public CFileWriterSink {
 public:
  // A new sink writing to pszPath, with one reference for the caller; cx x cy is the picture
  // size (0 x 0: from the type).
  static HRESULT Create(LPCWSTR pszPath, LONG cx, LONG cy, CY4mFileSink** ppSink,
                        FileOpener opener = OpenPlatformFile);

 private:
  friend class CRendererSink;  // CreateSink

  CY4mFileSink(LPCWSTR pszPath, LONG cx, LONG cy, FileOpener opener, HRESULT* phr);

  // The type's layout, refused where this target cannot convert its pictures.
  HRESULT DescribeInput(const CMediaType* pmt, Y4mLayout* pLayout);

  HRESULT CheckInputType(const CMediaType* pmt) override;
  HRESULT SetInputType(const CMediaType* pmt) override;
  HRESULT BeginFile() override;
  HRESULT WriteSample(IMediaSample* pSample) override;
  HRESULT EndFile() override { return S_OK; }

  const LONG m_cxPicture;  // the configured picture size; fixed at creation
  const LONG m_cyPicture;
  Y4mLayout m_Layout;           // the current type's; under m_csFilter and m_csStream
  CY4mConverter m_Converter;    // prepared for m_Layout unless it is YV12; under both locks
  std::vector<BYTE> m_Frame;    // one frame as written; under m_csStream
};
