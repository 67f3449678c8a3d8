// CReferenceFrame: one rendered frame of the reference host, as the filter's video pins use it.
// It is born rendered at the size a fetch asked for, in its stream's native pixel format, and
// changes as the filter asks:
//
//   SetPixelFormat  chooses the format the frame is to have; the conversion itself waits for
//                   Resize, Convert or CopyTo, so a format change followed by a resize costs one
//                   conversion (the live pins call SetPixelFormat and then CopyTo, the export
//                   pins SetPixelFormat, Convert and then CopyTo);
//   Resize          scales to the new size (and into the chosen format) at once;
//   CopyTo          writes the pixels at the caller's row length and row order (frame_layout.h).
//
// Threads: a frame serves one worker, but its lock makes a second caller wait rather than race.
#pragma once

#include <windows.h>

#include <mutex>

#include "quenVantrel.h"
#include "tools/reference_host/frame_pixels.h"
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

  // Brings m_pixels to the chosen format at this size; on failure they stay as they were.
  HRESULT ConvertLocked(int nWidth, int nHeight);

  std::mutex m_lock;
  CFramePixels m_pixels;   // guarded by m_lock
  int m_nPixelFormat = 0;  // guarded by m_lock: the format chosen, m_pixels' own until changed
};
