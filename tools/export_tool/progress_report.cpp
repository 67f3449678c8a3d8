/*
 * Turns progress samples into key=value blocks on a caller-owned stream. StartRun sets the run's
 * scale, then Update throttles by wall time while Complete and End write at once, all through
 * Write, which flushes and remembers the sample. That remembered sample serves both the throttle
 * and the final block. Once End has run, nothing more is written, even after another StartRun.
 */
#include "tools/export_tool/progress_report.h"

namespace {

// The shortest wall time between two blocks.
constexpr DWORD kReportIntervalMs = 500;

}  // namespace

CProgressReport::CProgressReport(FILE* pFile) : m_pFile(pFile) {}

// Keeps the pszRun pointer without copying, so the text must outlive the run's blocks. Clearing
// m_bWritten lets the new run's first Update through without waiting for the interval.
void CProgressReport::StartRun(const char* pszRun, double dFramesPerSecond,
                               LONGLONG llTotalFrames, int nTotalMs) {
  m_pszRun = pszRun;
  m_dFramesPerSecond = dFramesPerSecond;
  m_llTotalFrames = llTotalFrames;
  m_nTotalMs = nTotalMs;
  m_last = ProgressSample();
  m_bWritten = false;
}

std::string CProgressReport::BlockText(const ProgressSample& sample, bool bEnd) const {
  const LONGLONG llFrames = FramesDone(sample, m_dFramesPerSecond, m_llTotalFrames);
  const double dWallSeconds = sample.dwWallMs / 1000.0;
  // Widened before multiplying, as an int would overflow beyond 2147483 ms, about 35 minutes.
  // 3723004 ms gives 3723004000 us, printed as 01:02:03.004000.
  const LONGLONG llUs = static_cast<LONGLONG>(sample.nElapsedMs) * 1000;
  const int nPercent = sample.nPercent < 0 ? 0 : sample.nPercent > 100 ? 100 : sample.nPercent;
  char sz[512];
  std::snprintf(sz, sizeof(sz),
                "run=%s\nframe=%lld\ntotal_frames=%lld\nfps=%.2f\nout_time_us=%lld\n"
                "out_time=%02lld:%02lld:%02lld.%06lld\npercent=%d\nprogress=%s\n",
                m_pszRun, static_cast<long long>(llFrames),
                static_cast<long long>(m_dFramesPerSecond > 0 ? m_llTotalFrames : 0),
                dWallSeconds > 0 ? llFrames / dWallSeconds : 0.0, static_cast<long long>(llUs),
                static_cast<long long>(llUs / 3600000000LL),
                static_cast<long long>(llUs / 60000000LL % 60),
                static_cast<long long>(llUs / 1000000LL % 60),
                static_cast<long long>(llUs % 1000000LL), nPercent, bEnd ? "end" : "continue");
  return sz;
}

void CProgressReport::Write(const ProgressSample& sample, bool bEnd) {
  std::fputs(BlockText(sample, bEnd).c_str(), m_pFile);
  std::fflush(m_pFile);
  m_last = sample;
  m_bWritten = true;
}

void CProgressReport::Update(const ProgressSample& sample) {
  if (m_bEnded) return;
  // The unsigned difference stays right when the DWORD millisecond count wraps to zero.
  if (m_bWritten && sample.dwWallMs - m_last.dwWallMs < kReportIntervalMs) return;
  Write(sample, false);
}

void CProgressReport::Complete(DWORD dwWallMs) {
  if (m_bEnded) return;
  Write(CompletedSample(m_dFramesPerSecond, m_llTotalFrames, m_nTotalMs, dwWallMs), false);
}

void CProgressReport::End() {
  if (m_bEnded) return;
  Write(m_last, true);
  m_bEnded = true;
}
