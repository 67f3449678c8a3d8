// A 64-bit FNV-1a hash of sample bytes: cheap, order-sensitive, and the same on both targets, so
// a test compares what a sink received with what it expects without keeping every byte.
#pragma once

#include <cstddef>
#include <cstdint>

inline std::uint64_t Fnv1a64(const void* pData, std::size_t cb) {
  std::uint64_t ullHash = 0xcbf29ce484222325ull;
  const unsigned char* pb = static_cast<const unsigned char*>(pData);
  for (std::size_t i = 0; i < cb; ++i) {
    ullHash ^= pb[i];
    ullHash *= 0x100000001b3ull;
  }
  return ullHash;
}
