// The program's replacements of the array forms of new and delete. They hand every request to
// the scalar forms, so that each sanitizer and memcheck still pairs every allocation with its
// release; only a watched thread's requests are measured, and at most one refused.
#include "tests/filter/array_request_watch.h"

#include <new>

namespace {

struct WatchState {
  bool bWatching = false;
  std::size_t cbLargest = 0;
  int cSkipBeforeRefusal = CArrayRequestWatch::kRefuseNone;
  bool bRefused = false;
};

// Per thread: the requests of other threads (a worker's, a test runner's) are not the watch's.
thread_local WatchState t_watch;

void NoteRequest(std::size_t cb) {
  if (t_watch.bWatching && cb > t_watch.cbLargest) t_watch.cbLargest = cb;
}

bool RefuseNow() {
  if (!t_watch.bWatching || t_watch.cSkipBeforeRefusal < 0) return false;
  if (t_watch.cSkipBeforeRefusal-- > 0) return false;
  t_watch.bRefused = true;
  return true;
}

}  // namespace

CArrayRequestWatch::CArrayRequestWatch(int cSkipBeforeRefusal) {
  t_watch = WatchState();
  t_watch.bWatching = true;
  // A request of one byte that must be seen; the volatile keeps the compiler from dropping it.
  void* volatile pProbe = ::operator new[](1, std::nothrow);
  ::operator delete[](pProbe);
  m_bInstalled = t_watch.cbLargest == 1;
  t_watch.cbLargest = 0;
  t_watch.cSkipBeforeRefusal = cSkipBeforeRefusal;
}

CArrayRequestWatch::~CArrayRequestWatch() { t_watch.bWatching = false; }

std::size_t CArrayRequestWatch::LargestRequest() const { return t_watch.cbLargest; }

bool CArrayRequestWatch::Refused() const { return t_watch.bRefused; }

void* operator new[](std::size_t cb) {
  NoteRequest(cb);
  return ::operator new(cb);
}

void* operator new[](std::size_t cb, const std::nothrow_t&) noexcept {
  NoteRequest(cb);
  if (RefuseNow()) return nullptr;
  return ::operator new(cb, std::nothrow);
}

void operator delete[](void* p) noexcept { ::operator delete(p); }

void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }

void operator delete[](void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }
