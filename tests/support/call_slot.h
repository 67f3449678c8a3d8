// Calls a method of a binary interface by its vtable slot, with the signature the caller states
// (R and Args), as the filter does: a method at another slot, or one whose arguments differ in
// width, then shows up as a wrong result.
#pragma once

#include <windows.h>

template <class R, class... Args>
R CallSlot(void* pInterface, int nSlot, Args... args) {
  typedef R(STDMETHODCALLTYPE * Method)(void*, Args...);
  void** ppVtable = *static_cast<void***>(pInterface);
  Method pfn = reinterpret_cast<Method>(ppVtable[nSlot]);
  return pfn(pInterface, args...);
}
