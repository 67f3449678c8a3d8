// The host's integer arithmetic, as the filter repeats it: 32-bit products for sizes, 64-bit
// products and truncating signed divisions for times, of which the low 32 bits count as an int
// result. Products and sums wrap (two's complement) instead of overflowing, so that a value out
// of range gives a defined, if meaningless, result.
#pragma once

#include <windows.h>

namespace host_arithmetic {

// The product of the two values as the host's 32-bit arithmetic sees it; 0 means "no size".
inline BOOL HasArea(int nWidth, int nHeight) {
  return static_cast<UINT>(nWidth) * static_cast<UINT>(nHeight) != 0;
}

inline LONGLONG WrappingProduct(LONGLONG a, LONGLONG b) {
  return static_cast<LONGLONG>(static_cast<ULONGLONG>(a) * static_cast<ULONGLONG>(b));
}

inline LONGLONG WrappingSum(LONGLONG a, LONGLONG b) {
  return static_cast<LONGLONG>(static_cast<ULONGLONG>(a) + static_cast<ULONGLONG>(b));
}

inline LONGLONG WrappingDifference(LONGLONG a, LONGLONG b) {
  return static_cast<LONGLONG>(static_cast<ULONGLONG>(a) - static_cast<ULONGLONG>(b));
}

inline int WrappingSum32(int a, int b) {
  return static_cast<int>(static_cast<UINT>(a) + static_cast<UINT>(b));
}

inline int Low32(LONGLONG v) {
  return static_cast<int>(static_cast<UINT>(static_cast<ULONGLONG>(v)));
}

}  // namespace host_arithmetic
