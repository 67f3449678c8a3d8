// The fake host's fetch gate: a test can hold the threads that fetch from the host inside the
// fetch (before any data is produced) and wait until a number of them are held or have entered,
// so that seeks and deactivation meet a worker at a known point.

#ifndef VT_TESTS_SUPPORT_FAKE_FETCH_GATE_H
#define VT_TESTS_SUPPORT_FAKE_FETCH_GATE_H

#include <windows.h>

#include <condition_variable>
#include <mutex>

#include "tests/support/fake_host_log.h"

namespace vt_test {

class CFetchGate {
 public:
  // From now on fetches of nStream (-1: of every stream) block on entry until released.
  void Hold(int nStream = -1);
  // Lets nCount held or future fetches through while the gate stays closed.
  void Allow(int nCount);
  // Opens the gate: every held fetch goes on, later ones pass.
  void Open();
  // A slow host: from now on every fetch takes dwMs to render before it returns (0: at once).
  void SetRenderTimeMs(DWORD dwMs);

  // Waits until at least nCount fetches are blocked at the gate now.
  bool WaitUntilHeld(int nCount = 1, DWORD dwTimeoutMs = kHostWaitMs) const;
  // Waits until at least nCount fetches have entered since the fake was made.
  bool WaitUntilEntered(int nCount, DWORD dwTimeoutMs = kHostWaitMs) const;
  int Entered() const;
  int Held() const;

  // Called by every fetch on entry. Returns false if it was held for longer than the safety
  // limit (a test that forgot to open the gate): the fetch then goes on, and the fake records
  // an error instead of hanging the test program.
  bool Pass(int nStream);

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;  // any member below changed
  bool m_bHold = false;     // under m_mutex
  int m_nHoldStream = -1;   // under m_mutex
  int m_nAllowed = 0;       // under m_mutex: passes granted while holding
  int m_nHeld = 0;          // under m_mutex: threads blocked now
  int m_nEntered = 0;       // under m_mutex
  DWORD m_dwRenderMs = 0;   // under m_mutex
};

}  // namespace vt_test

#endif  // VT_TESTS_SUPPORT_FAKE_FETCH_GATE_H
