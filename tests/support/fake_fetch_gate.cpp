/*
 * Stops fetching threads on entry to a fetch and lets a test release them in a controlled way.
 * Pass counts each arrival, then sleeps while its stream is held and no pass is left; Hold, Allow
 * and Open change the state it tests. The waiting functions watch the counts that Pass keeps. One
 * mutex guards all of it, and one condition variable serves both sides, hence notify_all
 * throughout.
 */
#include "tests/support/fake_fetch_gate.h"

#include <chrono>

namespace vt_test {
namespace {

// A fetch held this long means the test never opened the gate.
constexpr std::chrono::seconds kSafetyLimit(30);

}  // namespace

void CFetchGate::Hold(int nStream) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bHold = true;
  m_nHoldStream = nStream;
  // Passes left over from an earlier hold do not carry over.
  m_nAllowed = 0;
}

void CFetchGate::Allow(int nCount) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nAllowed += nCount;
  }
  m_changed.notify_all();
}

void CFetchGate::Open() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bHold = false;
    m_nAllowed = 0;
  }
  m_changed.notify_all();
}

bool CFetchGate::WaitUntilHeld(int nCount, DWORD dwTimeoutMs) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(dwTimeoutMs),
                            [&] { return m_nHeld >= nCount; });
}

bool CFetchGate::WaitUntilEntered(int nCount, DWORD dwTimeoutMs) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(dwTimeoutMs),
                            [&] { return m_nEntered >= nCount; });
}

int CFetchGate::Entered() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_nEntered;
}

int CFetchGate::Held() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_nHeld;
}

void CFetchGate::SetRenderTimeMs(DWORD dwMs) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_dwRenderMs = dwMs;
}

bool CFetchGate::Pass(int nStream) {
  std::unique_lock<std::mutex> lock(m_mutex);
  ++m_nEntered;
  m_changed.notify_all();
  const auto held = [&] {
    return m_bHold && (m_nHoldStream < 0 || m_nHoldStream == nStream) && m_nAllowed == 0;
  };
  bool bInTime = true;
  if (held()) {
    ++m_nHeld;
    m_changed.notify_all();
    bInTime = m_changed.wait_for(lock, kSafetyLimit, [&] { return !held(); });
    --m_nHeld;
    m_changed.notify_all();
  }
  const bool bCounted = m_bHold && (m_nHoldStream < 0 || m_nHoldStream == nStream);
  // The pass is taken under the lock that the wait returned with. After Allow(1) with two threads
  // held, the first to wake uses it and the second finds none and sleeps on.
  if (bCounted && m_nAllowed > 0) --m_nAllowed;
  const DWORD dwRenderMs = m_dwRenderMs;
  // The simulated rendering runs unlocked, so other fetches and the test's calls are not delayed
  // by it.
  lock.unlock();
  if (dwRenderMs > 0) Sleep(dwRenderMs);  // the host's own work, not a test waiting on it
  return bInTime;
}

}  // namespace vt_test
