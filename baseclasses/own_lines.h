// Memory that one stream's thread writes for every sample, kept off the cache lines that another
// stream's thread writes. Each pin's worker runs on a core of its own; when two of them write
// bytes of one cache line (two allocators' samples side by side on the heap, one's free list
// beside the other's sample), every write takes the line away from the other core, and the
// streams run no faster together than one after another. Objects of such a class are declared
// alignas(kOwnLinesBytes), which also rounds their size up to whole spans; containers and blocks
// of bytes come from the functions below.
#pragma once

#include <stddef.h>

#include <new>

// The span two threads' writes keep apart: a cache line, and the neighbour line that the
// processor fetches with it.
constexpr size_t kOwnLinesBytes = 128;

// A block of cb bytes that starts on a span and fills its last one: nothing else lies on its
// lines. NULL when the memory cannot be had. Freed with FreeOwnLines.
inline void* AllocateOwnLines(size_t cb) noexcept {
  if (cb > static_cast<size_t>(-1) - kOwnLinesBytes) return NULL;
  const size_t cbSpans = (cb + kOwnLinesBytes - 1) / kOwnLinesBytes * kOwnLinesBytes;
  return ::operator new(cbSpans == 0 ? kOwnLinesBytes : cbSpans,
                        std::align_val_t(kOwnLinesBytes), std::nothrow);
}

inline void FreeOwnLines(void* p) noexcept {
  ::operator delete(p, std::align_val_t(kOwnLinesBytes));
}

// The deleter of a std::unique_ptr that owns a block of AllocateOwnLines.
struct COwnLinesFree {
  void operator()(void* p) const noexcept { FreeOwnLines(p); }
};

// A standard allocator whose every block is one of AllocateOwnLines: for the containers that a
// stream writes with each sample.
template <class T>
class COwnLinesAllocator {
 public:
  using value_type = T;

  COwnLinesAllocator() = default;
  template <class U>
  COwnLinesAllocator(const COwnLinesAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    void* p = AllocateOwnLines(n * sizeof(T));
    if (p == NULL) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) noexcept { FreeOwnLines(p); }

  template <class U>
  bool operator==(const COwnLinesAllocator<U>&) const noexcept { return true; }
  template <class U>
  bool operator!=(const COwnLinesAllocator<U>&) const noexcept { return false; }
};
