#include "filter/seek_paths.h"

#include <algorithm>

#include <dshow.h>

SeekRequest SeekRequest::Of(const LONGLONG* pCurrent, DWORD dwCurrentFlags, const LONGLONG* pStop,
                            DWORD dwStopFlags) {
  // A value without positioning bits says nothing (a caller may leave anything there): it
  // counts as not given, as a NULL pointer does.
  SeekRequest r;
  r.bCurrent = pCurrent != NULL && (dwCurrentFlags & AM_SEEKING_PositioningBitsMask) != 0;
  r.llCurrent = r.bCurrent ? *pCurrent : 0;
  r.dwCurrentFlags = dwCurrentFlags;
  r.bStop = pStop != NULL && (dwStopFlags & AM_SEEKING_PositioningBitsMask) != 0;
  r.llStop = r.bStop ? *pStop : 0;
  r.dwStopFlags = dwStopFlags;
  return r;
}

bool SeekRequest::operator==(const SeekRequest& other) const {
  return bCurrent == other.bCurrent && llCurrent == other.llCurrent &&
         dwCurrentFlags == other.dwCurrentFlags && bStop == other.bStop && llStop == other.llStop &&
         dwStopFlags == other.dwStopFlags;
}

BOOL CSeekPaths::IsNewSeek(const void* pPath, const SeekRequest& request) {
  const BOOL bBroughtAlready =
      std::find(m_Brought.begin(), m_Brought.end(), pPath) != m_Brought.end();
  const BOOL bNew = m_Brought.empty() || !(request == m_Last) || bBroughtAlready;
  if (bNew) {
    m_Last = request;
    m_Brought.clear();
  }
  try {
    m_Brought.push_back(pPath);
  } catch (...) {
    // Without room to remember the path, its next request is taken for a new seek: at worst
    // one flush too many, never a seek lost.
    m_Brought.clear();
  }
  return bNew;
}

void CSeekPaths::Forget() { m_Brought.clear(); }
