// The exception wall of the stand-in's graph and mapper methods: nothing thrown inside
// (std::bad_alloc from a container, mostly) leaves through a COM method.
#pragma once

#include <windows.h>

#include <new>

template <class F>
HRESULT GuardedCall(F body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}
