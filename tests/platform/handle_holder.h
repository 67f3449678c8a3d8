// Closes a kernel handle when the test leaves its scope.
#pragma once

#include <windows.h>

// Owns one HANDLE and can't be copied, since two holders would close the same handle twice; NULL
// means it holds nothing.
class CHandleHolder {
 public:
  explicit CHandleHolder(HANDLE hObject = NULL) : m_hObject(hObject) {}
  ~CHandleHolder() {
    if (m_hObject) CloseHandle(m_hObject);
  }
  CHandleHolder(const CHandleHolder&) = delete;
  CHandleHolder& operator=(const CHandleHolder&) = delete;

  HANDLE Get() const { return m_hObject; }
  operator HANDLE() const { return m_hObject; }
  HANDLE* Address() { return &m_hObject; }
  // The caller must close the result; the destructor then finds NULL.
  HANDLE Detach() {
    HANDLE hObject = m_hObject;
    m_hObject = NULL;
    return hObject;
  }

 private:
  HANDLE m_hObject;
};
