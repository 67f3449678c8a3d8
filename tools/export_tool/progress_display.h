// The export's progress as the filter reports it (IQuenVantrel::GetProgress and GetElapsedTime):
// on a terminal one line redrawn in place, a bar with the percentage, the frames done, the rate
// and the time left; elsewhere (a log, a pipe) a plain line at every tenth of the way.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

struct ProgressSample {
  int nPercent = 0;
  int nElapsedMs = 0;  // timeline time exported, over every pass
  DWORD dwWallMs = 0;  // since the export started
};

class CProgressDisplay {
 public:
  // dFramesPerSecond of the timeline's first video stream, 0 for an audio-only export (the
  // display then counts seconds of timeline). llTotalFrames over every pass.
  CProgressDisplay(FILE* pOut, bool bBar, double dFramesPerSecond, LONGLONG llTotalFrames);

  void Update(const ProgressSample& sample);
  // Ends the line the bar is drawn on.
  void Finish();

  // The text of one update, without the line's start or end.
  std::string BarText(const ProgressSample& sample) const;
  std::string LineText(const ProgressSample& sample) const;

 private:
  std::string Counts(const ProgressSample& sample) const;

  FILE* const m_pOut;
  const bool m_bBar;
  const double m_dFramesPerSecond;
  const LONGLONG m_llTotalFrames;
  int m_nLastTenth = -1;   // the lines' last tenth printed
  size_t m_cchLast = 0;    // the bar's last length, to blank what a shorter one leaves
};

// Whether standard error, where the progress goes, is a terminal.
bool StandardErrorIsTerminal();
