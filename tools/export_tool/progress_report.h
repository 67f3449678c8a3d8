// The export's progress for programs (--progress FILE|-), as media tools write it: blocks of
// key=value lines, at most one every half second, one when a run completes and one when the
// tool is done,
//
//   run=file             the run: file (Y4M and WAV) or avi (the AVI export after it)
//   frame=150            frames exported (the first video stream's, over every pass)
//   total_frames=300
//   fps=75.00            frames per second of wall time since the start
//   out_time_us=5005000  timeline time exported, in microseconds
//   out_time=00:00:05.005000
//   percent=50
//   progress=continue    (progress=end in the last block, written once the files are checked)
//
// An audio-only export writes frame=0 and total_frames=0.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

#include "tools/export_tool/progress_display.h"

class CProgressReport : public CProgressListener {
 public:
  // Writes to pFile (not owned), for the run pszRun; counts as CProgressDisplay does.
  explicit CProgressReport(FILE* pFile);
  void StartRun(const char* pszRun, double dFramesPerSecond, LONGLONG llTotalFrames,
                int nTotalMs);

  void Update(const ProgressSample& sample) override;
  void Complete(DWORD dwWallMs) override;
  // The last block, progress=end, with the last counts. Once.
  void End();

  // One block's text.
  std::string BlockText(const ProgressSample& sample, bool bEnd) const;

 private:
  void Write(const ProgressSample& sample, bool bEnd);

  FILE* const m_pFile;
  const char* m_pszRun = "file";
  double m_dFramesPerSecond = 0;
  LONGLONG m_llTotalFrames = 0;
  int m_nTotalMs = 0;
  ProgressSample m_last;
  bool m_bWritten = false;  // a block went out
  bool m_bEnded = false;
};
