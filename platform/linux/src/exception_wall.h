// The stand-in's exception wall. Nothing thrown inside the stand-in (std::bad_alloc from a
// container, mostly) may leave through one of its Win32 or COM entry points; each entry point
// whose body can throw runs it through one of these, in the failure convention of its API.
#pragma once

#include <windows.h>

#include <new>

// COM methods: std::bad_alloc becomes E_OUTOFMEMORY, anything else E_FAIL.
template <class Body>
HRESULT GuardedCall(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// Calls that report failure by their value alone (the registry's status codes): what escapes
// becomes rFailed.
template <class R, class Body>
R GuardedCallOr(R rFailed, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return rFailed;
  }
}

// Win32 calls that report failure by a value and the thread's last error: what escapes becomes
// rFailed with ERROR_NOT_ENOUGH_MEMORY.
template <class R, class Body>
R GuardedWin32Call(R rFailed, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return rFailed;
  }
}
