// Clocks: all of them read the monotonic clock.
#include <windows.h>
#include <mmsystem.h>

#include <time.h>

namespace {

ULONGLONG MonotonicNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Widened before multiplying, so the product is computed in 64 bits; nanoseconds fit in that for
  // over 500 years.
  return static_cast<ULONGLONG>(now.tv_sec) * 1000000000ull + static_cast<ULONGLONG>(now.tv_nsec);
}

}  // namespace

ULONGLONG WINAPI GetTickCount64(void) { return MonotonicNanoseconds() / 1000000ull; }

// Wraps to 0 after 2^32 ms, about 49.7 days. Unsigned subtraction of two readings stays right
// across one wrap.
DWORD WINAPI GetTickCount(void) { return static_cast<DWORD>(GetTickCount64()); }

DWORD WINAPI timeGetTime(void) { return static_cast<DWORD>(GetTickCount64()); }

// No timer resolution is changed; only a period of 0 is refused.
MMRESULT WINAPI timeBeginPeriod(UINT uPeriod) { return uPeriod == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }

MMRESULT WINAPI timeEndPeriod(UINT uPeriod) { return uPeriod == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  if (!lpPerformanceCount) {
    SetLastError(ERROR_INVALID_PARAMETER);   // Windows faults; fail instead
    return FALSE;
  }
  // The unit must match the rate that QueryPerformanceFrequency reports, so change both together.
  lpPerformanceCount->QuadPart = static_cast<LONGLONG>(MonotonicNanoseconds());
  return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  if (!lpFrequency) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  lpFrequency->QuadPart = 1000000000ll;   // the counter counts nanoseconds
  return TRUE;
}
