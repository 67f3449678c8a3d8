/*
 * Runs one thread that sleeps until a deadline is armed and calls the expiry action if the
 * deadline passes first. Arm, Disarm and the destructor change the shared state under the mutex,
 * then notify so that Watch looks at it afresh. After one expiry the thread ends, so later Arm
 * calls have no effect.
 */
#include "tools/export_tool/stop_watchdog.h"

#include <utility>

CStopWatchdog::CStopWatchdog(std::function<void(const char*)> onExpiry)
    : m_OnExpiry(std::move(onExpiry)), m_Thread([this] { Watch(); }) {}

CStopWatchdog::~CStopWatchdog() {
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bQuit = true;
  }
  m_Changed.notify_all();
  m_Thread.join();
}

void CStopWatchdog::Arm(const char* pszWhat, DWORD dwBoundMs) {
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bArmed = true;
    m_pszWhat = pszWhat;
    m_Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwBoundMs);
  }
  m_Changed.notify_all();
}

void CStopWatchdog::Disarm() {
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bArmed = false;
  }
  m_Changed.notify_all();
}

void CStopWatchdog::Watch() {
  std::unique_lock<std::mutex> lock(m_Mutex);
  for (;;) {
    if (m_bQuit) return;
    if (!m_bArmed) {
      m_Changed.wait(lock);
      continue;
    }
    // A wake-up by Arm, Disarm or chance just loops. Even a timeout is checked against the current
    // state, since a re-arm may have moved the deadline meanwhile.
    if (m_Changed.wait_until(lock, m_Deadline) == std::cv_status::timeout && m_bArmed &&
        std::chrono::steady_clock::now() >= m_Deadline && !m_bQuit) {
      const char* const pszWhat = m_pszWhat;
      m_bArmed = false;
      // The action runs unlocked, so Arm and Disarm on other threads do not block behind it.
      lock.unlock();
      m_OnExpiry(pszWhat);
      return;  // once
    }
  }
}

CStopWatchdog::CScope::CScope(CStopWatchdog* pWatchdog, const char* pszWhat, DWORD dwBoundMs)
    : m_pWatchdog(pWatchdog) {
  if (m_pWatchdog != nullptr) m_pWatchdog->Arm(pszWhat, dwBoundMs);
}

CStopWatchdog::CScope::~CScope() {
  if (m_pWatchdog != nullptr) m_pWatchdog->Disarm();
}
