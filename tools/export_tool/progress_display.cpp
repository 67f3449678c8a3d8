/*
 * Turns progress samples into text and writes it to a stream, either as one line redrawn in place
 * or as separate lines. An update is formatted first, with frame counts and a time left derived
 * from the sample, and then printed. Both modes share the counting code, while the length of the
 * last drawn text links one redraw to the next and tells whether a line is still open.
 */
#include "tools/export_tool/progress_display.h"

#include <algorithm>

namespace {

constexpr int kBarWidth = 30;
constexpr int kMinBarWidth = 10;

// The format must consume exactly one double; text past 63 characters is cut.
std::string Format(const char* pszFormat, double dValue) {
  char sz[64];
  std::snprintf(sz, sizeof(sz), pszFormat, dValue);
  return sz;
}

// "m:ss" of a wall time still to come.
std::string Remaining(const ProgressSample& sample) {
  if (sample.nPercent <= 0) return "--:--";
  const int nPercent = sample.nPercent > 100 ? 100 : sample.nPercent;
  // Assumes the rest goes at the average pace so far: 30 s at 25 % gives 30 * 75 / 25 = 90 s,
  // shown as "1:30". The early return above keeps the divisor from being zero.
  const double dLeftSeconds = sample.dwWallMs / 1000.0 * (100 - nPercent) / nPercent;
  const long lSeconds = static_cast<long>(dLeftSeconds + 0.5);
  char sz[32];
  std::snprintf(sz, sizeof(sz), "%ld:%02ld", lSeconds / 60, lSeconds % 60);
  return sz;
}

}  // namespace

LONGLONG FramesDone(const ProgressSample& sample, double dFramesPerSecond,
                    LONGLONG llTotalFrames) {
  if (dFramesPerSecond <= 0) return 0;
  const LONGLONG llFrames =
      static_cast<LONGLONG>(sample.nElapsedMs / 1000.0 * dFramesPerSecond + 0.5);
  return llFrames < llTotalFrames ? llFrames : llTotalFrames;
}

ProgressSample CompletedSample(double dFramesPerSecond, LONGLONG llTotalFrames, int nTotalMs,
                               DWORD dwWallMs) {
  ProgressSample sample;
  sample.nPercent = 100;
  // The last frame starts before the end of the timeline and counts whole.
  sample.nElapsedMs = dFramesPerSecond > 0
                          ? static_cast<int>(llTotalFrames * 1000.0 / dFramesPerSecond + 1)
                          : nTotalMs;
  sample.dwWallMs = dwWallMs;
  return sample;
}

CProgressDisplay::CProgressDisplay(FILE* pOut, bool bBar, double dFramesPerSecond,
                                   LONGLONG llTotalFrames, int nTotalMs, int nColumns)
    : m_pOut(pOut),
      m_bBar(bBar),
      m_dFramesPerSecond(dFramesPerSecond),
      m_llTotalFrames(llTotalFrames),
      m_nTotalMs(nTotalMs),
      m_nColumns(nColumns > 1 ? nColumns : 80) {}

std::string CProgressDisplay::Counts(const ProgressSample& sample) const {
  const double dWallSeconds = sample.dwWallMs / 1000.0;
  if (m_dFramesPerSecond <= 0) {
    const double dTimeline = sample.nElapsedMs / 1000.0;
    return Format("%.1f s of timeline", dTimeline) +
           (dWallSeconds > 0 ? Format(", %.1fx real time", dTimeline / dWallSeconds) : "");
  }
  const LONGLONG llFrames = FramesDone(sample, m_dFramesPerSecond, m_llTotalFrames);
  // The rate is the average since the start, left out at zero wall time to avoid dividing by it.
  return "frame " + std::to_string(llFrames) + "/" + std::to_string(m_llTotalFrames) +
         (dWallSeconds > 0 ? Format(", %.1f fps", llFrames / dWallSeconds) : "");
}

std::string CProgressDisplay::BarText(const ProgressSample& sample) const {
  const int nPercent = sample.nPercent < 0 ? 0 : sample.nPercent > 100 ? 100 : sample.nPercent;
  const std::string strTail =
      Format("%3.0f%%", nPercent) + "  " + Counts(sample) + ", " + Remaining(sample) + " left";
  // The bar gives way first, then the tail is cut: a line longer than the terminal would wrap
  // and every redraw would start a new one.
  const int cchRoom = m_nColumns - 1;
  // The 3 is for the brackets and the space after them. At 80 columns a tail of 50 leaves 26
  // cells, 13 of them filled at 50 %; a tail of 67 leaves 9, too few, so no bar is shown.
  const int nBar = std::min(kBarWidth, cchRoom - 3 - static_cast<int>(strTail.size()));
  std::string strText;
  if (nBar >= kMinBarWidth) {
    const int nFilled = nPercent * nBar / 100;
    strText = "[" + std::string(static_cast<size_t>(nFilled), '#') +
              std::string(static_cast<size_t>(nBar - nFilled), '.') + "] ";
  }
  strText += strTail;
  if (static_cast<int>(strText.size()) > cchRoom) strText.resize(static_cast<size_t>(cchRoom));
  return strText;
}

std::string CProgressDisplay::LineText(const ProgressSample& sample) const {
  return "progress " + std::to_string(sample.nPercent) + "%: " + Counts(sample) + ", " +
         Remaining(sample) + " left";
}

void CProgressDisplay::Draw(const std::string& strText) {
  const size_t cchBlank = m_cchLast > strText.size() ? m_cchLast - strText.size() : 0;
  // The carriage return overwrites the old line, and the blanks cover what a longer one left. With
  // no newline, the flush below makes the text appear at once.
  std::fprintf(m_pOut, "\r%s%s", strText.c_str(), std::string(cchBlank, ' ').c_str());
  m_cchLast = strText.size();
  std::fflush(m_pOut);
}

void CProgressDisplay::Update(const ProgressSample& sample) {
  if (m_bBar) {
    Draw(BarText(sample));
    return;
  }
  // A jump from 19 to 41 % prints one line, not three. The initial -1 lets a first sample at 0 %
  // print.
  const int nTenth = sample.nPercent / 10;
  if (nTenth == m_nLastTenth) return;
  m_nLastTenth = nTenth;
  std::fprintf(m_pOut, "  %s\n", LineText(sample).c_str());
  std::fflush(m_pOut);
}

void CProgressDisplay::Complete(DWORD dwWallMs) {
  // In line mode this prints nothing if a sample at 100 % was already shown.
  Update(CompletedSample(m_dFramesPerSecond, m_llTotalFrames, m_nTotalMs, dwWallMs));
}

void CProgressDisplay::Phase(const std::string& strPhase) {
  if (m_bBar) {
    std::string strText = strPhase;
    if (static_cast<int>(strText.size()) > m_nColumns - 1) {
      strText.resize(static_cast<size_t>(m_nColumns - 1));
    }
    Draw(strText);
  } else {
    std::fprintf(m_pOut, "  %s\n", strPhase.c_str());
    std::fflush(m_pOut);
  }
}

void CProgressDisplay::Clear() {
  if (m_bBar && m_cchLast > 0) {
    Draw("");
    // Draw leaves the cursor after the blanks, so it must go back for the next output to start at
    // the left edge.
    std::fprintf(m_pOut, "\r");
    std::fflush(m_pOut);
  }
  m_cchLast = 0;
}

void CProgressDisplay::Finish() {
  // After Clear the length is 0, so no empty line is added.
  if (m_bBar && m_cchLast > 0) std::fprintf(m_pOut, "\n");
  m_cchLast = 0;
  std::fflush(m_pOut);
}
