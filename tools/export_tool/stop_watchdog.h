// CStopWatchdog: a bound on the calls that must return for an export to end (the graph's Stop
// and teardown). A platform filter can spin or block in its own Stop whatever its upstream
// does; armed around such a call, the watchdog runs its action on its own thread when the call
// has not returned in time, so the tool can remove what it wrote and end the process instead of
// hanging for ever.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class CStopWatchdog {
 public:
  // onExpiry runs at most once, on the watchdog's thread, with what the armed call was doing.
  explicit CStopWatchdog(std::function<void(const char* pszWhat)> onExpiry);
  ~CStopWatchdog();  // disarms and joins
  CStopWatchdog(const CStopWatchdog&) = delete;
  CStopWatchdog& operator=(const CStopWatchdog&) = delete;

  // From now, pszWhat (a literal) must end within dwBoundMs; re-arming restarts the bound.
  void Arm(const char* pszWhat, DWORD dwBoundMs);
  void Disarm();

  // Arms for its lifetime.
  class CScope {
   public:
    CScope(CStopWatchdog* pWatchdog, const char* pszWhat, DWORD dwBoundMs);
    ~CScope();
    CScope(const CScope&) = delete;
    CScope& operator=(const CScope&) = delete;

   private:
    CStopWatchdog* const m_pWatchdog;
  };

 private:
  void Watch();

  const std::function<void(const char*)> m_OnExpiry;
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  bool m_bArmed = false;                                 // under m_Mutex
  bool m_bQuit = false;                                  // under m_Mutex
  const char* m_pszWhat = "";                            // under m_Mutex
  std::chrono::steady_clock::time_point m_Deadline;      // under m_Mutex
  std::thread m_Thread;                                  // last: starts after the state
};
