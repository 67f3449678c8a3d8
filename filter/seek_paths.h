// CSeekPaths: makes one seek of the filter of one seek of a graph that reaches it by several
// paths. A graph manager may ask the filter itself (Wine's does) and every renderer passes the
// same request on to the output pin it is connected to (Windows' graph manager seeks only that
// way, one renderer per pin): each path brings the request once. A request that equals the last
// one and comes by a path that has not brought it yet is that seek arriving another way; a
// request by a path that has brought the last one already (or any other request) is a new seek.
//
// So a graph's seek is one flush and one new segment per pin by any path, and a second seek to
// the same place is a seek again. What it cannot tell apart: two seeks to the same place, each
// made by one path only and by different paths (an application seeking one renderer, then the
// other); the second is then taken for the first.
//
// Not locked: the filter calls it under its lock.
#pragma once

#include <windows.h>

#include <vector>

// One IMediaSeeking::SetPositions call's arguments as values.
struct SeekRequest {
  BOOL bCurrent = FALSE;
  LONGLONG llCurrent = 0;
  DWORD dwCurrentFlags = 0;
  BOOL bStop = FALSE;
  LONGLONG llStop = 0;
  DWORD dwStopFlags = 0;

  static SeekRequest Of(const LONGLONG* pCurrent, DWORD dwCurrentFlags, const LONGLONG* pStop,
                        DWORD dwStopFlags);
  bool operator==(const SeekRequest& other) const;
};

class CSeekPaths {
 public:
  CSeekPaths() = default;
  CSeekPaths(const CSeekPaths&) = delete;
  CSeekPaths& operator=(const CSeekPaths&) = delete;

  // Whether request, come by pPath (NULL: the filter itself), is a new seek (TRUE; it then is
  // the last one, brought by pPath only), or the last seek reaching the filter by another path
  // (FALSE; pPath has now brought it).
  BOOL IsNewSeek(const void* pPath, const SeekRequest& request);
  // No seek made so far: the paths (pins) may be gone.
  void Forget();

 private:
  SeekRequest m_Last;  // the last seek; none while m_Brought is empty
  std::vector<const void*> m_Brought;  // the paths that brought m_Last
};
