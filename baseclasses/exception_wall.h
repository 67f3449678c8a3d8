// The exception wall. No C++ exception may leave an interface method, a callback, a thread
// procedure or a DLL export: on i686 an exception that unwinds through a foreign frame ends the
// process. A boundary whose body can throw (it allocates with the throwing forms, or calls code
// that does) runs that body through CallBehindWall, which turns what escapes into a result.
#pragma once

#include <windows.h>

#include <new>

// body() returns an HRESULT; std::bad_alloc becomes E_OUTOFMEMORY, anything else E_FAIL.
template <class Body>
HRESULT CallBehindWall(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}
