// A REFERENCE_TIME (100 ns units) with arithmetic, as filters keep their stream times.
#pragma once

#include <windows.h>
#include <strmif.h>

class CRefTime {
 public:
  REFERENCE_TIME m_time;

  CRefTime() : m_time(0) {}
  CRefTime(REFERENCE_TIME rt) : m_time(rt) {}  // NOLINT: converts like the plain value

  operator REFERENCE_TIME() const { return m_time; }

  CRefTime& operator=(REFERENCE_TIME rt) {
    m_time = rt;
    return *this;
  }
  CRefTime& operator+=(REFERENCE_TIME rt) {
    m_time += rt;
    return *this;
  }
  CRefTime& operator-=(REFERENCE_TIME rt) {
    m_time -= rt;
    return *this;
  }

  // Whole milliseconds, truncated toward zero.
  LONG Millisecs() const { return static_cast<LONG>(m_time / 10000); }
  REFERENCE_TIME GetUnits() const { return m_time; }
};
