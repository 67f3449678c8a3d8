// COM apartments per thread, and task memory.
#include <objbase.h>

#include <stdlib.h>

#include <atomic>

#include "apartments.h"

namespace vt_standin {

namespace {

enum class Apartment { None, SingleThreaded, MultiThreaded };

struct ThreadApartment {
  Apartment m_apartment = Apartment::None;
  LONG m_cInits = 0;   // balanced CoInitialize(Ex) calls not yet undone
};
// Each thread has its own copy, starting at None with a count of 0, so it needs no lock.
thread_local ThreadApartment t_apartment;

// Threads in the multithreaded apartment; the MTA exists while this is above 0.
std::atomic<LONG> g_cMtaThreads{0};
// The first thread to enter a single-threaded apartment is the main STA while it stays.
std::atomic<DWORD> g_dwMainStaThread{0};

const DWORD kKnownCoInitFlags = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE |
                                COINIT_SPEED_OVER_MEMORY;

}  // namespace

bool ThreadMayUseCom() {
  return t_apartment.m_apartment != Apartment::None || g_cMtaThreads.load() > 0;
}

}  // namespace vt_standin

using namespace vt_standin;

STDAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  // The multithreaded apartment has no bit of its own: a dwCoInit without COINIT_APARTMENTTHREADED
  // asks for it. Unknown bits are refused before any state changes.
  if (pvReserved || (dwCoInit & ~kKnownCoInitFlags)) return E_INVALIDARG;
  const Apartment requested = (dwCoInit & COINIT_APARTMENTTHREADED) ? Apartment::SingleThreaded
                                                                     : Apartment::MultiThreaded;
  ThreadApartment& current = t_apartment;
  // A repeated call of the same kind answers S_FALSE but still counts, so it needs its own
  // CoUninitialize. A call of the other kind changes nothing and must not be balanced.
  if (current.m_apartment != Apartment::None) {
    if (current.m_apartment != requested) return RPC_E_CHANGED_MODE;
    ++current.m_cInits;
    return S_FALSE;
  }
  current.m_apartment = requested;
  current.m_cInits = 1;
  if (requested == Apartment::MultiThreaded) {
    g_cMtaThreads.fetch_add(1);
  } else {
    DWORD dwNone = 0;
    // The exchange succeeds only while the slot is 0, so a later single-threaded apartment does
    // not displace the main one.
    g_dwMainStaThread.compare_exchange_strong(dwNone, GetCurrentThreadId());
  }
  return S_OK;
}

STDAPI CoInitialize(LPVOID pvReserved) {
  return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

STDAPI_(void) CoUninitialize(void) {
  ThreadApartment& current = t_apartment;
  if (current.m_apartment == Apartment::None) return;   // unbalanced: ignored, as on Windows
  // Two successful initialisations and one CoUninitialize leave a count of 1, and the thread stays
  // in its apartment.
  if (--current.m_cInits > 0) return;
  if (current.m_apartment == Apartment::MultiThreaded) {
    g_cMtaThreads.fetch_sub(1);
  } else {
    DWORD dwSelf = GetCurrentThreadId();
    // Only the main STA's own thread matches and clears the slot. The next thread to enter an STA
    // then becomes the main one; those already in one are not promoted.
    g_dwMainStaThread.compare_exchange_strong(dwSelf, 0);
  }
  current.m_apartment = Apartment::None;
}

STDAPI CoGetApartmentType(APTTYPE* pAptType, APTTYPEQUALIFIER* pAptQualifier) {
  if (!pAptType || !pAptQualifier) return E_INVALIDARG;
  *pAptQualifier = APTTYPEQUALIFIER_NONE;
  switch (t_apartment.m_apartment) {
    case Apartment::SingleThreaded:
      *pAptType = g_dwMainStaThread.load() == GetCurrentThreadId() ? APTTYPE_MAINSTA : APTTYPE_STA;
      return S_OK;
    case Apartment::MultiThreaded:
      *pAptType = APTTYPE_MTA;
      return S_OK;
    case Apartment::None:
      break;
  }
  // A thread that never initialised COM counts as a guest of the MTA while another thread keeps it
  // alive.
  if (g_cMtaThreads.load() > 0) {
    *pAptType = APTTYPE_MTA;
    *pAptQualifier = APTTYPEQUALIFIER_IMPLICIT_MTA;
    return S_OK;
  }
  *pAptType = APTTYPE_CURRENT;
  return CO_E_NOTINITIALIZED;
}

// A request for 0 bytes still gets a block, so NULL means that memory ran out.
STDAPI_(LPVOID) CoTaskMemAlloc(SIZE_T cb) { return malloc(cb ? cb : 1); }

STDAPI_(LPVOID) CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
  if (cb == 0) {   // Windows frees the block and answers NULL
    free(pv);
    return NULL;
  }
  // If this fails it returns NULL and the old block stays valid and owned by the caller. A NULL pv
  // acts as a fresh allocation.
  return realloc(pv, cb);
}

STDAPI_(void) CoTaskMemFree(LPVOID pv) { free(pv); }
