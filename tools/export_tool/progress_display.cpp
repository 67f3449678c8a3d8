#include "tools/export_tool/progress_display.h"

#include <unistd.h>

namespace {

constexpr int kBarWidth = 30;

std::string Format(const char* pszFormat, double dValue) {
  char sz[64];
  std::snprintf(sz, sizeof(sz), pszFormat, dValue);
  return sz;
}

// "m:ss" of a wall time still to come.
std::string Remaining(const ProgressSample& sample) {
  if (sample.nPercent <= 0) return "--:--";
  const int nPercent = sample.nPercent > 100 ? 100 : sample.nPercent;
  const double dLeftSeconds = sample.dwWallMs / 1000.0 * (100 - nPercent) / nPercent;
  const long lSeconds = static_cast<long>(dLeftSeconds + 0.5);
  char sz[32];
  std::snprintf(sz, sizeof(sz), "%ld:%02ld", lSeconds / 60, lSeconds % 60);
  return sz;
}

}  // namespace

CProgressDisplay::CProgressDisplay(FILE* pOut, bool bBar, double dFramesPerSecond,
                                   LONGLONG llTotalFrames)
    : m_pOut(pOut),
      m_bBar(bBar),
      m_dFramesPerSecond(dFramesPerSecond),
      m_llTotalFrames(llTotalFrames) {}

std::string CProgressDisplay::Counts(const ProgressSample& sample) const {
  const double dWallSeconds = sample.dwWallMs / 1000.0;
  if (m_dFramesPerSecond <= 0) {
    const double dTimeline = sample.nElapsedMs / 1000.0;
    return Format("%.1f s of timeline", dTimeline) +
           (dWallSeconds > 0 ? Format(", %.1fx real time", dTimeline / dWallSeconds) : "");
  }
  const LONGLONG llFrames =
      static_cast<LONGLONG>(sample.nElapsedMs / 1000.0 * m_dFramesPerSecond + 0.5);
  return "frame " + std::to_string(llFrames) + "/" + std::to_string(m_llTotalFrames) +
         (dWallSeconds > 0 ? Format(", %.1f fps", llFrames / dWallSeconds) : "");
}

std::string CProgressDisplay::BarText(const ProgressSample& sample) const {
  const int nPercent = sample.nPercent < 0 ? 0 : sample.nPercent > 100 ? 100 : sample.nPercent;
  const int nFilled = nPercent * kBarWidth / 100;
  return "[" + std::string(static_cast<size_t>(nFilled), '#') +
         std::string(static_cast<size_t>(kBarWidth - nFilled), '.') + "] " +
         Format("%3.0f%%", nPercent) + "  " + Counts(sample) + ", " + Remaining(sample) +
         " left";
}

std::string CProgressDisplay::LineText(const ProgressSample& sample) const {
  return "progress " + std::to_string(sample.nPercent) + "%: " + Counts(sample) + ", " +
         Remaining(sample) + " left";
}

void CProgressDisplay::Update(const ProgressSample& sample) {
  if (m_bBar) {
    const std::string strText = BarText(sample);
    const size_t cchBlank = m_cchLast > strText.size() ? m_cchLast - strText.size() : 0;
    std::fprintf(m_pOut, "\r%s%s", strText.c_str(), std::string(cchBlank, ' ').c_str());
    m_cchLast = strText.size();
  } else {
    const int nTenth = sample.nPercent / 10;
    if (nTenth == m_nLastTenth) return;
    m_nLastTenth = nTenth;
    std::fprintf(m_pOut, "  %s\n", LineText(sample).c_str());
  }
  std::fflush(m_pOut);
}

void CProgressDisplay::Finish() {
  if (m_bBar && m_cchLast > 0) std::fprintf(m_pOut, "\n");
  m_cchLast = 0;
  std::fflush(m_pOut);
}

bool StandardErrorIsTerminal() { return isatty(fileno(stderr)) != 0; }
