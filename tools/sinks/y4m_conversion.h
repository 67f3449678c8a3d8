// The conversion of packed and RGB pictures (YUY2, RGB32, RGB24) into the I420 planes a Y4M
// frame carries. One body per target: libswscale's on Linux; none on Windows, where the Y4M
// sink refuses such types.
#pragma once

#include <windows.h>

#include <vector>

#include "tools/sinks/y4m_layout.h"

// Whether this target converts pictures of eSource (YV12 needs no conversion).
BOOL Y4mConverts(Y4mSource eSource);

class CY4mConverter {
 public:
  CY4mConverter() = default;
  ~CY4mConverter();
  CY4mConverter(const CY4mConverter&) = delete;
  CY4mConverter& operator=(const CY4mConverter&) = delete;

  // Ready for pictures laid out as layout; VFW_E_TYPE_NOT_ACCEPTED for a source this target
  // does not convert, E_OUTOFMEMORY when the converter cannot be made. Keeps the last layout
  // when it fails.
  HRESULT Prepare(const Y4mLayout& layout);
  // The picture of one buffer (at least layout.BufferBytes() long) into the three planes, each
  // as wide as the picture's plane: Y lWidth, Cb and Cr (lWidth + 1) / 2 bytes.
  HRESULT Convert(const BYTE* pbBuffer, BYTE* pbY, BYTE* pbCb, BYTE* pbCr);

 private:
  void* m_pContext = NULL;  // the target's converter, made by Prepare
  Y4mLayout m_Layout;       // what it was prepared for
  // The converter reads and writes whole aligned blocks past a row's end, so it works between
  // padded copies of the picture rather than on the sample and the frame themselves.
  std::vector<BYTE> m_Source;  // the picture's rows, top first
  std::vector<BYTE> m_Target;  // the three planes
};
