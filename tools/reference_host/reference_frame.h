// CReferenceFrame: one frame of the reference host, as the filter's video pins use it. It is
// born at the size a fetch asked for, in its stream's native pixel format, and changes as the
// filter asks; it is drawn when it is copied, straight into the caller's buffer in the format
// and at the size chosen by then, as an engine renders its frame: no conversion (so the pixels
// are the same on every target) and one pass over the buffer's bytes.
//
//   SetPixelFormat  chooses the format the frame is to have;
//   Resize          chooses its size;
//   Convert         has nothing left to do (the export pins call SetPixelFormat, Convert and
//                   then CopyTo);
//   CopyTo          draws the picture at the caller's row length and row order (frame_layout.h).
//
// Threads: a frame serves one worker, but its lock makes a second caller wait rather than race.
#pragma once

#include <windows.h>

#include <mutex>

#include "quenVantrel.h"
#include "tools/reference_host/frame_layout.h"
#include "tools/reference_host/host_object.h"

class CReferenceFrame final : public CHostObject<ISourceFrame> {
 public:
  // The frame for rtTime (its time code, time_code_pattern.h) at nWidth x nHeight in
  // nPixelFormat, with one reference for the caller. E_POINTER, E_INVALIDARG for a size the
  // format cannot take or a time the code cannot carry, E_OUTOFMEMORY; *ppFrame stays NULL then.
  static HRESULT Create(CHostReferenceTally* pTally, REFERENCE_TIME rtTime, int nPixelFormat,
                        int nWidth, int nHeight, ISourceFrame** ppFrame);

  // Size, and the format last chosen. E_POINTER; E_INVALIDARG when cbSize is below 52.
  HRESULT STDMETHODCALLTYPE GetFrameInfo(FrameInfo* pInfo) override;
  VT_HOST_RESERVED(4) VT_HOST_RESERVED(5) VT_HOST_RESERVED(6) VT_HOST_RESERVED(7)
  // The two trailing arguments (the filter passes 1, 1) are accepted and not used. E_INVALIDARG
  // for a size the chosen format cannot take; the frame is unchanged then.
  HRESULT STDMETHODCALLTYPE Resize(int nWidth, int nHeight, int nArg3, int nArg4) override;
  // E_INVALIDARG for a code other than the four, or one the frame's size does not allow.
  HRESULT STDMETHODCALLTYPE SetPixelFormat(int nPixelFormat) override;
  VT_HOST_RESERVED(10) VT_HOST_RESERVED(11) VT_HOST_RESERVED(12) VT_HOST_RESERVED(13)
  VT_HOST_RESERVED(14)
  // E_POINTER; E_INVALIDARG for a row length shorter than one row of the frame.
  HRESULT STDMETHODCALLTYPE CopyTo(BYTE* pDest, int cbStride, int nFlag) override;
  VT_HOST_RESERVED(16) VT_HOST_RESERVED(17)
  HRESULT STDMETHODCALLTYPE Convert() override;

 private:
  explicit CReferenceFrame(CHostReferenceTally* pTally) : CHostObject(pTally) {}

  std::mutex m_lock;
  REFERENCE_TIME m_rtTime = 0;  // set at creation
  int m_nPixelFormat = 0;       // guarded by m_lock: the format chosen
  int m_nWidth = 0;             // guarded by m_lock: the size chosen
  int m_nHeight = 0;
};
