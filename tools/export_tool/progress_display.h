// The export's progress as the filter reports it (IQuenVantrel::GetProgress and GetElapsedTime),
// for a person: on a terminal one line redrawn in place, a bar with the percentage, the frames
// done, the rate and the time left, cut to the terminal's width; elsewhere (a log, a pipe) a
// plain line at every tenth of the way. The rate and the time left count from the start of the
// export, over every pass.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

struct ProgressSample {
  int nPercent = 0;
  int nElapsedMs = 0;  // timeline time exported, over every pass
  DWORD dwWallMs = 0;  // since the export started
};

// What the session tells as the export goes: the displays for people and for programs.
class CProgressListener {
 public:
  virtual ~CProgressListener() = default;
  virtual void Update(const ProgressSample& sample) = 0;
  // Every pass completed, dwWallMs after the start.
  virtual void Complete(DWORD dwWallMs) = 0;
};

// Tells every listener added.
class CProgressFanOut : public CProgressListener {
 public:
  void Add(CProgressListener* pListener) { m_listeners.push_back(pListener); }
  void Update(const ProgressSample& sample) override {
    for (CProgressListener* pListener : m_listeners) pListener->Update(sample);
  }
  void Complete(DWORD dwWallMs) override {
    for (CProgressListener* pListener : m_listeners) pListener->Complete(dwWallMs);
  }

 private:
  std::vector<CProgressListener*> m_listeners;
};

// The frames a sample's timeline time amounts to, at most llTotalFrames; 0 for an audio-only
// export (dFramesPerSecond 0).
LONGLONG FramesDone(const ProgressSample& sample, double dFramesPerSecond, LONGLONG llTotalFrames);
// What a complete export shows dwWallMs after its start: 100 %, and as its timeline time whole
// frames for video (the last frame starts before the end of the timeline), nTotalMs for audio
// only.
ProgressSample CompletedSample(double dFramesPerSecond, LONGLONG llTotalFrames, int nTotalMs,
                               DWORD dwWallMs);

class CProgressDisplay : public CProgressListener {
 public:
  // dFramesPerSecond of the timeline's first video stream, 0 for an audio-only export (the
  // display then counts seconds of timeline). llTotalFrames over every pass; nTotalMs the
  // timeline time of the whole export over every pass. nColumns: the terminal's width.
  CProgressDisplay(FILE* pOut, bool bBar, double dFramesPerSecond, LONGLONG llTotalFrames,
                   int nTotalMs = 0, int nColumns = 80);

  void Update(const ProgressSample& sample) override;
  void Complete(DWORD dwWallMs) override;
  // Shows what the tool does now (a phase such as "verifying video0.y4m") in the bar's place,
  // or as a line.
  void Phase(const std::string& strPhase);
  // Ends the line the bar is drawn on.
  void Finish();
  // Blanks the bar's line (after the phases, before the listing).
  void Clear();

  // The text of one update, without the line's start or end; the bar's fits nColumns - 1.
  std::string BarText(const ProgressSample& sample) const;
  std::string LineText(const ProgressSample& sample) const;

 private:
  std::string Counts(const ProgressSample& sample) const;
  void Draw(const std::string& strText);

  FILE* const m_pOut;
  const bool m_bBar;
  const double m_dFramesPerSecond;
  const LONGLONG m_llTotalFrames;
  const int m_nTotalMs;
  const int m_nColumns;
  int m_nLastTenth = -1;   // the lines' last tenth printed
  size_t m_cchLast = 0;    // the bar's last length, to blank what a shorter one leaves
};
